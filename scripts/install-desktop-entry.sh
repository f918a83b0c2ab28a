#!/bin/sh
# Registers the application as the handler of quorvina:// links for the current user:
# writes ~/.local/share/applications/quorvina.desktop pointing at the given binary and, when
# xdg-mime is there, makes it the default handler. Never needs root; a missing xdg-mime is
# not an error.
#   scripts/install-desktop-entry.sh <path-to-quorvina-binary>
set -eu

if [ $# -ne 1 ]; then
    echo "usage: $0 <path-to-quorvina-binary>" >&2
    exit 2
fi
case "$1" in
    /*) binary=$1 ;;
    *) binary=$(pwd)/$1 ;;
esac
if [ ! -f "$binary" ] || [ ! -x "$binary" ]; then
    echo "$0: not an executable file: $binary" >&2
    exit 2
fi

template=$(dirname "$0")/../resources/quorvina.desktop
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
mkdir -p "$apps"

# Exec= quoting: the path in double quotes, with ", `, $ and \ escaped by a backslash; the
# .desktop format then wants every backslash doubled once more.
quoted=$(printf '%s' "$binary" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g')
tmp=$(mktemp "$apps/.quorvina.desktop.XXXXXX")
trap 'rm -f "$tmp"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
    case "$line" in
        Exec=*) printf 'Exec="%s" %%u\n' "$quoted" ;;
        *) printf '%s\n' "$line" ;;
    esac
done < "$template" > "$tmp"
chmod 644 "$tmp"
mv -f "$tmp" "$apps/quorvina.desktop"
trap - EXIT

if command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database "$apps" >/dev/null 2>&1 || true
fi
if command -v xdg-mime >/dev/null 2>&1; then
    xdg-mime default quorvina.desktop x-scheme-handler/quorvina >/dev/null 2>&1 \
        || echo "$0: xdg-mime could not set the default handler; links may not open Quorvina" >&2
fi
echo "installed $apps/quorvina.desktop"
