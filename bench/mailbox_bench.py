#!/usr/bin/env python3
"""Header download and deletion timed side by side with other POP3 clients,
on generated mailboxes in a private Dovecot, directly and through a latency
proxy. Writes bench/results.md.

  mailbox_bench.py BUILD_BIN_DIR STATE_DIR [--sizes 1000,10000,50000] [--delays 0,10]
"""
import argparse
import datetime
import os
import pathlib
import platform
import re
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "tests" / "fixtures"
PASSWORD = "secret"
SLOWEST_PEER_RUN_S = 400   # sequential runs estimated to take longer are skipped


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def timed(cmd, env=None):
    start = time.monotonic()
    result = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=3600)
    elapsed = time.monotonic() - start
    if result.returncode != 0:
        raise RuntimeError(f"{cmd[0]} failed: {result.stderr.strip()[-500:]}")
    return elapsed, result.stdout


class Proxy:
    def __init__(self, target, delay_ms):
        self.process = subprocess.Popen([sys.executable, str(HERE.parent / "tests" / "fixtures" / "latency_proxy.py"), "0", str(target), str(delay_ms)],
                                        stdout=subprocess.PIPE, text=True)
        self.port = int(self.process.stdout.readline().split()[1])

    def close(self):
        self.process.terminate()
        self.process.wait()


def machine():
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    mem = next((int(l.split()[1]) // 1024 // 1024 for l in open("/proc/meminfo") if l.startswith("MemTotal")), 0)
    return f"{cpu}, {os.cpu_count()} cores, {mem} GiB, {platform.platform()}"


def median(values):
    return sorted(values)[len(values) // 2]


def purgelet(bin_dir, port, user, platform_name, accessibility_bus=False, scheme="", ca=None):
    """One run of the window. With accessibility_bus, in a D-Bus session of its own whose
    accessibility bus (at-spi2-core's, started on demand) Qt talks to, as with a screen reader.
    scheme: "imap://", "imaps://", "pop3s://" in front of the address; ca: a certificate authority to trust."""
    env = dict(os.environ, QT_QPA_PLATFORM=platform_name)
    command = [os.path.join(bin_dir, "bench_mailbox"), f"{scheme}127.0.0.1:{port}", user, PASSWORD]
    if ca:
        command += ["--ca", str(ca)]
    if accessibility_bus:
        env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        command = ["dbus-run-session", "--"] + command
    _, out = timed(command, env=env)
    return {k: float(v) for k, v in (item.split("=", 1) for item in out.split())}


def floor(bin_dir, port, user, *args):
    _, out = timed([os.path.join(bin_dir, "bench_wire_floor"), "127.0.0.1", str(port), user, PASSWORD, *map(str, args)])
    return float(dict(item.split("=", 1) for item in out.split())["seconds"])


def command_line(bin_dir, port, user, config_dir):
    """purgelet --list, start to exit, with no display and no secret store."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(XDG_CONFIG_HOME=str(config_dir), DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bench-bus")
    seconds, out = timed([os.path.join(bin_dir, "purgelet"), "--list", "--host", f"127.0.0.1:{port}", "--user", user,
                          "--password-command", f"echo {PASSWORD}", "--rules", str(FIXTURES / "demo-filters.txt")], env=env)
    return seconds, out.count("\n")


def replace_section(text, title, section):
    """The file's text with its "## title" section (to the next "## " or the end) replaced or added."""
    start = text.find(f"## {title}\n")
    if start < 0:
        return text.rstrip("\n") + "\n\n" + section
    end = text.find("\n## ", start + 1)
    return text[:start] + section + (text[end + 1:] if end >= 0 else "")


def write_section(title, intro, rows, ratio_header, notes=()):
    """Writes the "## title" section of results.md: the intro, a table of (size, round trip, what, seconds,
    ratio) rows and the notes; the file's other sections stay."""
    table = [f"| messages | round trip | what | seconds | {ratio_header} |", "|---:|---:|---|---:|---:|"]
    table += [f"| {s} | {r} ms | {t} | {sec:.3f} | {ratio:.2f} |" for s, r, t, sec, ratio in rows]
    section = "\n".join([f"## {title}", "", *intro, "", *table, "", *[f"- {n}" for n in notes], ""])
    results_file = HERE / "results.md"
    text = results_file.read_text() if results_file.exists() else "# Mailbox benchmark\n"
    results_file.write_text(replace_section(text, title, section))
    print("\n" + section)


def imap_and_tls(args, sizes, delays, runs, state, server_env):
    """The IMAP listing, first and second, beside the IMAP floors; POP3 and IMAP over TLS beside theirs."""
    ca = pathlib.Path(server_env["PURGELET_FIXTURE_DIR"]) / "ca.crt"
    ports = {name: int(server_env[key]) for name, key in (("imap", "PURGELET_IMAP_PORT"), ("imaps", "PURGELET_IMAPS_PORT"),
                                                          ("pop3s", "PURGELET_POP3S_PORT"))}
    rows = []
    for size in sizes:
        for delay in delays:
            rtt = 2 * delay
            prefix = f"i{size}d{delay}"
            window_users = {name: [f"{prefix}{name}{k}" for k in range(runs)] for name in ("imap", "imaps", "pop3s")}
            for user in sum(window_users.values(), []) + [f"{prefix}f"]:
                run(["bash", str(FIXTURES / "dovecot.sh"), "add-user", str(state), user, "--generated", str(size)])
            proxies = {name: Proxy(port, delay) if delay else None for name, port in ports.items()}
            port = {name: proxies[name].port if proxies[name] else ports[name] for name in ports}
            wire = f"{prefix}f"
            floor(args.bin, port["imap"], wire, "imap-list")  # Dovecot builds its index at a mailbox's first session
            plain = {
                "IMAP wire floor: STARTTLS, then LOGIN, EXAMINE, one UID FETCH of sizes and headers, at once":
                    median([floor(args.bin, port["imap"], wire, "imap-list", "--starttls", "--ca", ca) for _ in range(runs)]),
                "IMAP wire floor: the same with the UIDs and sizes only (what a listing of known mail needs)":
                    median([floor(args.bin, port["imap"], wire, "imap-uids", "--starttls", "--ca", ca) for _ in range(runs)]),
                "IMAP over TLS wire floor (imaps): LOGIN, EXAMINE, one UID FETCH, at once":
                    median([floor(args.bin, port["imaps"], wire, "imap-list", "--tls", "--ca", ca) for _ in range(runs)]),
                "POP3 over TLS wire floor (pop3s): USER, PASS, LIST, UIDL, every TOP, at once":
                    median([floor(args.bin, port["pop3s"], wire, "list", size, "--tls", "--ca", ca) for _ in range(runs)]),
            }
            windows = {"imap": [], "imaps": [], "pop3s": []}
            for k in range(runs):
                for name in windows:
                    user = window_users[name][k]
                    floor(args.bin, ports["imap"], user, "imap-list")
                    windows[name].append(purgelet(args.bin, port[name], user, "xcb", scheme=f"{name}://", ca=ca))
            [first, uids, imaps, pop3s] = plain.values()
            results = [
                (list(plain)[0], first, first),
                ("Purgelet, X display, imap://: click Check Mails to painted list", median([r["download_s"] for r in windows["imap"]]), first),
                (list(plain)[1], uids, uids),
                ("Purgelet, X display, imap://: the second Check Mails, every header known",
                 median([r["download2_s"] for r in windows["imap"]]), uids),
                (list(plain)[2], imaps, imaps),
                ("Purgelet, X display, imaps://: click Check Mails to painted list", median([r["download_s"] for r in windows["imaps"]]), imaps),
                (list(plain)[3], pop3s, pop3s),
                ("Purgelet, X display, pop3s://: click Check Mails to painted list", median([r["download_s"] for r in windows["pop3s"]]), pop3s),
            ]
            for what, seconds, against in results:
                rows.append((size, rtt, what, seconds, seconds / against))
                print(f"{size:>7} {rtt:>4} ms  {what:<90} {seconds:8.3f} s  {seconds / against:6.2f}x", flush=True)
            for proxy in proxies.values():
                if proxy:
                    proxy.close()
    write_section("IMAP, and POP3 and IMAP over TLS", [
        f"Run {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {machine()}, Dovecot (with TLS, its test certificate "
        "trusted) and generated mailboxes as above.",
        "The real window on an X display, from the click on Check Mails to the painted list, beside a compiled client that",
        "writes the whole command stream at once and reads to the end, in the same run and through the same latency proxy.",
        "Each window figure stands beside its own floor: IMAP's first listing beside LOGIN, EXAMINE and one UID FETCH of",
        "sizes and headers; the second listing of the same folder (every header known) beside the same with UIDs and",
        "sizes only; imaps:// and pop3s:// beside their floors over TLS (Qt's TLS in both). imap:// switches to TLS",
        "(STARTTLS) as the server offers it, and so do its floors, which wait for the answer to STARTTLS only.",
        f"Medians of {runs} runs."], rows, "ratio to its floor")


def accounts_and_copies(args, delays, runs, state, pop3_port):
    """Check All Accounts on three accounts beside each account alone and the wire floors; Delete Now keeping
    copies beside the same without them and beside a floor that RETRs and DELEs the same messages at once."""
    per_account, deleted_from = args.accounts_size, args.delete_size
    window = ["bash", str(HERE.parent / "scripts" / "with-secret-store.sh"), os.path.join(args.bin, "bench_accounts")]
    env = dict(os.environ, QT_QPA_PLATFORM="xcb")

    def add(user, size):
        run(["bash", str(FIXTURES / "dovecot.sh"), "add-user", str(state), user, "--generated", str(size)])

    def warm(user, size):
        floor(args.bin, pop3_port, user, "list", size)

    def bench(*words):
        _, out = timed(window + [str(w) for w in words], env=env)
        return {k: v for k, v in (item.split("=", 1) for item in out.split() if "=" in item)}

    rows, notes = [], []
    for delay in delays:
        rtt = 2 * delay
        together = [[f"a{k}{j}d{delay}" for j in range(3)] for k in range(runs)]
        alone = [[f"s{k}{j}d{delay}" for j in range(3)] for k in range(runs)]
        wire = [f"w{j}d{delay}" for j in range(3)]
        for user in sum(together + alone, []) + wire:
            add(user, per_account)
        copying = {name: [f"{name}{k}d{delay}" for k in range(runs)] for name in ("dc", "dn", "fd", "fr")}
        for user in sum(copying.values(), []):
            add(user, deleted_from)
        proxy = Proxy(pop3_port, delay) if delay else None
        port = proxy.port if proxy else pop3_port
        host = f"127.0.0.1:{port}"

        all_runs, again_runs, slowest_alone, alone_runs = [], [], [], []
        for k in range(runs):
            for user in together[k]:
                warm(user, per_account)
            result = bench("check", host, PASSWORD, *together[k])
            if int(result["listed"]) != 3 * per_account:
                raise RuntimeError(f"Check All Accounts listed {result['listed']}, not {3 * per_account}")
            all_runs.append(float(result["check_s"]))
            again_runs.append(float(result["check2_s"]))
            each = []
            for user in alone[k]:
                warm(user, per_account)
                each.append(float(bench("check", host, PASSWORD, user)["check_s"]))
            alone_runs += each
            slowest_alone.append(max(each))
        for user in wire:
            warm(user, per_account)
        floors = [median([floor(args.bin, port, user, "list", per_account) for _ in range(runs)]) for user in wire]
        at_once = []
        for _ in range(runs):
            # Started together; each times its own connection, the slowest counts.
            running = [subprocess.Popen([os.path.join(args.bin, "bench_wire_floor"), "127.0.0.1", str(port), user, PASSWORD,
                                         "list", str(per_account)], stdout=subprocess.PIPE, text=True) for user in wire]
            outputs = [p.communicate(timeout=600)[0] for p in running]
            if any(p.returncode != 0 for p in running):
                raise RuntimeError("a wire floor failed")
            at_once.append(max(float(dict(i.split("=", 1) for i in out.split())["seconds"]) for out in outputs))
        slowest = median(slowest_alone)
        listing = [
            ("wire floor, each account alone (the slowest of the three)", max(floors)),
            ("wire floor, the three accounts at once (three connections side by side)", median(at_once)),
            ("wire floor, the three accounts one after the other (the sum)", sum(floors)),
            ("Purgelet, X display: Check Mails of one account, the slowest of the three", slowest),
            ("Purgelet, X display: Check All Accounts (three accounts read side by side), click to painted list",
             median(all_runs)),
            ("Purgelet, X display: Check All Accounts again, every header known", median(again_runs)),
        ]
        for what, seconds in listing:
            rows.append((f"3 x {per_account}", rtt, what, seconds, seconds / slowest))
        notes.append(f"{rtt} ms: Check Mails of each account alone, every run: "
                     + ", ".join(f"{t:.3f}" for t in alone_runs) + " s; Check All Accounts: "
                     + ", ".join(f"{t:.3f}" for t in all_runs) + " s")

        with_copies, without, copies = [], [], []
        for k in range(runs):
            for user, keep, into in ((copying["dc"][k], True, with_copies), (copying["dn"][k], False, without)):
                warm(user, deleted_from)
                result = bench("delete", host, PASSWORD, user, *(["--keep-copies"] if keep else []))
                into.append(float(result["delete_s"]))
                if keep:
                    copies.append(int(result["copies"]))
        floor_delete, floor_retr = [], []
        for k in range(runs):
            for user, mode, into in ((copying["fd"][k], "delete", floor_delete), (copying["fr"][k], "retr-delete", floor_retr)):
                warm(user, deleted_from)
                into.append(floor(args.bin, port, user, mode, deleted_from, 10))
        plain = median(without)
        deletion = [
            ("wire floor: DELE of every tenth message, at once", median(floor_delete)),
            ("wire floor: RETR and DELE of every tenth message, at once", median(floor_retr)),
            ("Purgelet, X display: Delete Now (10% checked) to painted new list, no copies", plain),
            ("Purgelet, X display: the same keeping a copy of each deleted message", median(with_copies)),
        ]
        for what, seconds in deletion:
            rows.append((f"{deleted_from}", rtt, what, seconds, seconds / plain))
        notes.append(f"{rtt} ms: copies written per deletion: {copies} (every one of the {deleted_from // 10} deleted)")
        if proxy:
            proxy.close()
    for size, rtt, what, seconds, ratio in rows:
        print(f"{size:>12} {rtt:>4} ms  {what:<100} {seconds:8.3f} s  {ratio:6.2f}x", flush=True)
    write_section("Several accounts, and copies of deleted mail", [
        f"Run {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {machine()}, Dovecot (POP3, no TLS) and generated "
        "mailboxes as above, each read once before it is timed.",
        "The real window on an X display (bench/AccountsBench.cpp), its secret store a gnome-keyring of the run's own.",
        "Check All Accounts: three remembered accounts, the first in the log-in boxes and the others' passwords in the",
        "secret store; the clock runs from the click on \"Check All Accounts\" in the open account picker to the painted",
        "list of all three. Beside it, Check Mails of each account alone (on a mailbox of its own, identical), and the",
        "wire floors of the three mailboxes: the ratio column is to the slowest account alone.",
        "Copies of deleted mail: Check Mails, every tenth line checked, then the clock from the click on Delete Now to the",
        "painted new list (the deletion session and the whole new listing); with \"Keep a copy of deleted mail\" on,",
        "each chosen message is read whole (RETR) and written to the Maildir before its DELE. The ratio column is to",
        f"the same deletion without copies. Medians of {runs} runs."], rows, "ratio", notes)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bin")
    parser.add_argument("state")
    parser.add_argument("--sizes", default="1000,10000,50000")
    parser.add_argument("--delays", default="0,10", help="one-way delays in ms")
    parser.add_argument("--runs", type=int, default=3, help="runs of the window and of the floor, median taken")
    parser.add_argument("--no-peers", action="store_true", help="leave out poplib and mpop")
    parser.add_argument("--only-command-line", action="store_true",
                        help="time only purgelet --list beside the floor, into its own section of results.md")
    parser.add_argument("--only-list", action="store_true",
                        help="time the window's listing, sorting and searching beside the floor, into its own section")
    parser.add_argument("--only-imap", action="store_true",
                        help="time IMAP, and POP3 and IMAP over TLS, beside their floors, into their own section "
                             "(the server must run with TLS)")
    parser.add_argument("--only-accounts", action="store_true",
                        help="time Check All Accounts and Delete Now keeping copies beside their floors, into their own section")
    parser.add_argument("--accounts-size", type=int, default=5000, help="messages in each of the three accounts")
    parser.add_argument("--delete-size", type=int, default=10000, help="messages in the mailbox a deletion keeps copies of")
    args = parser.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    delays = [int(d) for d in args.delays.split(",")]
    runs = args.runs
    state = pathlib.Path(args.state)
    env_file = state / "env"
    server_env = dict(l.split("=", 1) for l in env_file.read_text().split() if "=" in l)
    pop3_port = int(server_env["PURGELET_POP3_PORT"])
    if args.only_imap:
        imap_and_tls(args, sizes, delays, runs, state, server_env)
        return
    if args.only_accounts:
        accounts_and_copies(args, delays, runs, state, pop3_port)
        return

    # Identical mailboxes: one per window run (a deletion changes its mailbox),
    # one for the offscreen run, one for the floors and the peers.
    def users(size, delay):
        return ([f"x{size}d{delay}r{k}" for k in range(runs)], f"o{size}d{delay}", f"f{size}d{delay}")
    for size in sizes:
        for delay in delays:
            xcb, offscreen, wire = users(size, delay)
            window_users = xcb if args.only_list else xcb + [offscreen]
            for user in ([] if args.only_command_line else window_users) + [wire]:
                run(["bash", str(FIXTURES / "dovecot.sh"), "add-user", str(state), user, "--generated", str(size)])

    # Dovecot builds a mailbox's index at its first session, which makes that
    # session several times slower (a user's server has done so long before),
    # and a mailbox last read minutes ago is slower again. So every mailbox is
    # read once right before the run that is timed on it.
    def warm(user, size):
        floor(args.bin, pop3_port, user, "list", str(size))

    rows, notes = [], []
    for size in sizes:
        for delay in delays:
            xcb_users, offscreen_user, wire_user = users(size, delay)
            proxy = Proxy(pop3_port, delay) if delay else None
            port = proxy.port if proxy else pop3_port
            rtt = 2 * delay
            warm(wire_user, size)
            list_floor = median([floor(args.bin, port, wire_user, "list", str(size)) for _ in range(runs)])
            results = {"wire floor: listing (compiled client, all commands at once)": list_floor}
            cli_runs = [command_line(args.bin, port, wire_user, state / "cli-config") for _ in range(runs)]
            if any(lines != size for _, lines in cli_runs):
                raise RuntimeError(f"purgelet --list printed {[n for _, n in cli_runs]} lines, not {size}")
            results["Purgelet command line: purgelet --list, start to exit (no display)"] = median([t for t, _ in cli_runs])
            if args.only_list:
                list_runs, bus_runs = [], []
                for user in xcb_users:
                    warm(user, size)
                    list_runs.append(purgelet(args.bin, port, user, "xcb"))
                    warm(user, size)
                    bus_runs.append(purgelet(args.bin, port, user, "xcb", accessibility_bus=True))
                steps = [("click Check Mails to painted list", "download_s"),
                         ("click on the Subject column header to painted sorted list", "sort_subject_s"),
                         ("click on the Date column header to painted sorted list", "sort_date_s"),
                         ("\"offer\" typed into the search box key by key, all five keys", "search_s"),
                         ("the slowest of those keys, to its painted found lines", "search_key_max_s"),
                         ("search box cleared (Ctrl+A, Backspace) to painted full list", "search_clear_s"),
                         ("after a screen reader read the table: the slowest key", "read_search_key_max_s"),
                         ("after a screen reader read the table: search box cleared", "read_search_clear_s")]
                results = {"wire floor: listing (compiled client, all commands at once)": list_floor}
                for what, key in steps:
                    results[f"Purgelet, X display: {what}"] = median([r[key] for r in list_runs])
                for what, key in steps[4:]:
                    results[f"Purgelet, X display, accessibility bus on: {what}"] = median([r[key] for r in bus_runs])
                found = int(list_runs[0]["found"])
                for tool, seconds in results.items():
                    rows.append((size, rtt, tool, seconds, seconds / results[f"Purgelet, X display: {steps[0][0]}"]))
                    print(f"{size:>7} {rtt:>4} ms  {tool:<70} {seconds:8.3f} s", flush=True)
                notes.append(f"{size} messages: the search found {found} lines; last line made current "
                             f"{median([r['last_line_ms'] for r in list_runs]):.0f} ms, its check box "
                             f"{median([r['check_box_ms'] for r in list_runs]):.0f} ms, a page up "
                             f"{median([r['page_up_ms'] for r in list_runs]):.0f} ms; peak memory "
                             f"{max(r['peak_mb'] for r in list_runs):.0f} MB")
                if proxy:
                    proxy.close()
                continue
            if args.only_command_line:
                for tool, seconds in results.items():
                    rows.append((size, rtt, tool, seconds, seconds / list_floor))
                    print(f"{size:>7} {rtt:>4} ms  {tool:<70} {seconds:8.3f} s  {seconds / list_floor:6.2f}x", flush=True)
                if proxy:
                    proxy.close()
                continue

            if not args.no_peers:
                estimate = size * (rtt / 1000 + 0.0002)
                if estimate <= SLOWEST_PEER_RUN_S:
                    results["poplib, sequential TOP"], _ = timed(
                        [sys.executable, str(HERE / "pop3_peers.py"), "poplib", "127.0.0.1", str(port), wire_user, PASSWORD])
                else:
                    notes.append(f"poplib at {size} messages, {rtt} ms: skipped, about {estimate:.0f} s by its round trips")
                uidls = state / f"mpop-{wire_user}.uidls"
                mbox = state / f"mpop-{wire_user}.mbox"
                mbox.write_text("")
                uidls.unlink(missing_ok=True)
                results["mpop, headers only, --keep"], _ = timed([
                    "mpop", "--quiet", "-C", "/dev/null", "--host=127.0.0.1", f"--port={port}", "--auth=user",
                    f"--user={wire_user}", f"--passwordeval=echo {PASSWORD}", "--tls=off", "--keep=on",
                    "--only-new=off", "--filter=cat >/dev/null; exit 2", f"--delivery=mbox,{mbox}",
                    f"--uidls-file={uidls}", "--received-header=off"])

            window_runs = []
            for user in xcb_users:
                warm(user, size)
                window_runs.append(purgelet(args.bin, port, user, "xcb"))
            check = median([r["download_s"] for r in window_runs])
            delete = median([r["delete_s"] for r in window_runs])
            results["Purgelet, X display: click Check Mails to painted list"] = check
            results["Purgelet, X display: click Delete Now (10% checked) to painted new list"] = delete
            results["wire floor: deleting the same 10% (DELE stream at once)"] = floor(
                args.bin, port, wire_user, "delete", str(size), "10")
            warm(offscreen_user, size)
            off = purgelet(args.bin, port, offscreen_user, "offscreen")
            results["Purgelet, offscreen platform (no display): Check Mails"] = off["download_s"]
            results["Purgelet, offscreen platform (no display): Delete Now + new list"] = off["delete_s"]
            last = window_runs[len(window_runs) // 2]
            notes.append(f"Purgelet at {size} messages, {rtt} ms, X display (median of {runs}): listed "
                         f"{int(last['listed'])}, deleted {int(last['marked'])}, {int(last['left'])} left; "
                         f"peak memory {max(r['peak_mb'] for r in window_runs):.0f} MB; processor time of the "
                         f"listing {median([r['download_cpu_s'] for r in window_runs]):.2f} s; "
                         f"{int(last['repaints'])} paints of the status line, longest pause between two "
                         f"{int(last['longest_gap_ms'])} ms; on the full list, to the painted answer: last line made "
                         f"current with its preview {median([r['last_line_ms'] for r in window_runs]):.0f} ms, its "
                         f"check box {median([r['check_box_ms'] for r in window_runs]):.0f} ms, a page up "
                         f"{median([r['page_up_ms'] for r in window_runs]):.0f} ms")
            for tool, seconds in results.items():
                rows.append((size, rtt, tool, seconds, seconds / list_floor))
                print(f"{size:>7} {rtt:>4} ms  {tool:<70} {seconds:8.3f} s  {seconds / list_floor:6.2f}x", flush=True)
            if proxy:
                proxy.close()

    ratio_to = "the window's listing" if args.only_list else "the listing floor"
    if args.only_list:
        write_section("Sorting and searching the list", [
            f"Run {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {machine()}, Dovecot and generated mailboxes as above.",
            "The real window on an X display (Xvfb, xcb); each step is input queued with the window system (a click on",
            "a column header, keys typed into the search box) until the list is painted with its result and the X",
            "server has drawn it, on the full list the listing just painted. Each key of the search is timed on its",
            "own, from the key queued to its result painted. \"After a screen reader read the table\": accessibility",
            "on and an accessible object asked for every cell on screen, as a reader does, then the same keys.",
            "\"Accessibility bus on\": the same in a D-Bus session of the run's own whose accessibility bus",
            "(at-spi2-core) Qt sends every change to (QT_LINUX_ACCESSIBILITY_ALWAYS_ON). Each step's time stands",
            f"beside the listing's (first row of each size); medians of {runs} runs."], rows, f"ratio to {ratio_to}", notes)
        return
    if args.only_command_line:
        write_section("Command line", [
            f"Run {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {machine()}, Dovecot and generated mailboxes as above.",
            "`purgelet --list` from start to exit: log-in, every header, the rule file, one printed line per message;",
            "no display, no secret store (the password from --password-command). The floor is measured in the same",
            f"run; medians of {runs} runs."], rows, f"ratio to {ratio_to}")
        return
    table = [f"| messages | round trip | what | seconds | ratio to {ratio_to} |", "|---:|---:|---|---:|---:|"]
    table += [f"| {s} | {r} ms | {t} | {sec:.3f} | {ratio:.2f} |" for s, r, t, sec, ratio in rows]
    text = "\n".join([
        "# Mailbox benchmark", "",
        f"Run {datetime.datetime.now().strftime('%Y-%m-%d %H:%M')} on {machine()}.", "",
        "Dovecot on loopback; mailboxes generated by tests/fixtures/make_mailbox.py, about 1.2 kB of header",
        "per message, each read once right before it is timed, so that Dovecot has its index. Round trip 0 ms is a",
        "direct connection, otherwise every byte passes tests/fixtures/latency_proxy.py,",
        "delayed by half the round trip each way. Every tool reads the headers of every message (TOP n 0).",
        "The wire floor (bench/WireFloor.cpp) writes the whole command stream at once and reads to the end: what",
        "the server and the socket cost and nothing else. Purgelet is the real window on an X display (Xvfb, xcb",
        "platform), the click queued with the window system, the clock stopped when the filled list is painted",
        f"and the display has it (bench/MailboxBench.cpp); window and floor figures are medians of {runs} runs.",
        "The offscreen figures are the same program without a display, for comparison only. poplib and mpop",
        "include their start-up.", "",
        "Where the window's clock starts and stops, so that a screen recording of the same run shows the same",
        "figure: it starts when the mouse press and release on the button are handed to the window system (the",
        "frame of a recording in which the button goes down), with the window already shown, the log-in typed",
        "and nothing pending. It stops when the message list has been painted with every line of the finished",
        "flow and QGuiApplication::sync() has returned, that is, when the X server has drawn it (the first frame",
        "that shows the full list, the status line beside it). In between: the connection and log-in, every",
        "header, the rule file and filter pass, the list filling and its paint; for Delete Now also the deletion",
        "session and the whole new listing. Not in it: starting the program, typing, TLS (the benchmark's Dovecot",
        "runs without it, and so does the floor), and the index Dovecot builds at a mailbox's first session",
        "(each mailbox is read once before; a recording of the first check of a mailbox new to the server shows",
        "that cost too, on the floor as much as on the window).", "",
        *table, "", *[f"- {n}" for n in notes], ""])
    # The sections of the other modes stay.
    results_file = HERE / "results.md"
    before = results_file.read_text() if results_file.exists() else ""
    sections = before.find("\n## ")
    results_file.write_text(text + (before[sections:] if sections >= 0 else ""))
    print("\n" + text)


if __name__ == "__main__":
    main()
