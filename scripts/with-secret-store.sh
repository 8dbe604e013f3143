#!/usr/bin/env bash
# Runs a command against a real Secret Service of its own: a private D-Bus
# session with gnome-keyring-daemon, its login keyring made and unlocked, in a
# home folder of its own that is removed afterwards.
#   with-secret-store.sh COMMAND [ARGUMENTS...]
set -euo pipefail
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- bash -c '
    printf "keyring-password-for-the-run" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
    gnome-keyring-daemon --start --components=secrets >/dev/null 2>&1
    "$@"' bash "$@" 2> >(grep -v "Failed to set fd limit" >&2)
