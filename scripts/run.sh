#!/usr/bin/env bash
# Set-up, optimised build (no sanitizers), then start the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVINA_SANITIZE=OFF -DQUORVINA_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target quorvina
# Opened quorvina:// links reach the application through its desktop entry.
"$root/scripts/install-desktop-entry.sh" "$root/build/release/src/quorvina" || true
exec "$root/build/release/src/quorvina" "$@"
