#!/usr/bin/env bash
# Builds in Release and runs the mailbox benchmark against a private Dovecot
# on loopback; writes bench/results.md. Options go to mailbox_bench.py
# (e.g. --sizes 1000,10000 --delays 0,10 --runs 3 --no-peers; --only-command-line
# times purgelet --list beside the floor into its own section; --only-imap
# times IMAP, and POP3 and IMAP over TLS, beside their floors; --only-accounts
# times Check All Accounts and Delete Now keeping copies beside theirs).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
# mpop is a peer; at-spi2-core and dbus-run-session give the window an accessibility bus.
if ! command -v mpop >/dev/null || [ ! -x /usr/libexec/at-spi-bus-launcher ] || ! command -v dbus-run-session >/dev/null; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends mpop at-spi2-core dbus-daemon
fi
cmake -S "$root" -B "$root/build-release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPURGELET_TESTS=OFF >/dev/null
cmake --build "$root/build-release" -j2 --target bench_mailbox bench_accounts bench_wire_floor purgelet
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
state="$root/build-release/bench-server"
. "$root/scripts/lib/xsession.sh"
trap 'xs_stop; bash "$root/tests/fixtures/dovecot.sh" stop "$state"' EXIT
# IMAP and TLS are timed against a server with TLS (its test authority
# trusted by the run); the rest without.
case " $* " in
    *" --only-imap "*) bash "$root/tests/fixtures/dovecot.sh" start "$state" ;;
    *) bash "$root/tests/fixtures/dovecot.sh" start "$state" --no-tls ;;
esac
xs_start   # the window is measured on a real X display
python3 "$root/bench/mailbox_bench.py" "$root/build-release/bin" "$state" "$@"
