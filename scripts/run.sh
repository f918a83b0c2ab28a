#!/usr/bin/env bash
# Set-up, optimised build (no sanitizers), then start the application.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVINA_SANITIZE=OFF -DQUORVINA_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build/release" --target quorvina
exec "$root/build/release/src/quorvina" "$@"
