#!/bin/sh
# with-keyring.sh COMMAND [ARGS...]
# Runs COMMAND inside a private D-Bus session with a gnome-keyring unlocked by a throw-away
# password, in a private home: needs no desktop session, no terminal and no standard input,
# and never touches the caller's own keyring.
set -eu
if [ "$#" -lt 1 ]; then
    echo "usage: $0 COMMAND [ARGS...]" >&2
    exit 2
fi
for tool in dbus-run-session gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing (packages dbus and gnome-keyring)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorvina-keyring.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -m 700 "$scratch/home" "$scratch/runtime"
HOME="$scratch/home"
XDG_RUNTIME_DIR="$scratch/runtime"
XDG_DATA_HOME="$HOME/.local/share"
XDG_CONFIG_HOME="$HOME/.config"
XDG_CACHE_HOME="$HOME/.cache"
export HOME XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME
unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL

# The daemon's output goes to a file: left on ctest's pipe it would hold the test open for as
# long as the daemon lingers.
status=0
dbus-run-session -- sh -c '
    log="$1"; shift
    if ! printf "pw" | gnome-keyring-daemon --unlock --components=secrets >"$log" 2>&1; then
        echo "gnome-keyring-daemon did not start:" >&2
        cat "$log" >&2
        exit 1
    fi
    exec "$@"
' with-keyring "$scratch/keyring.log" "$@" || status=$?
exit "$status"
