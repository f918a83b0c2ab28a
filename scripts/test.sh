#!/usr/bin/env bash
# Set-up, sanitizer build of everything, then every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/test"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DQUORVINA_SANITIZE=ON -DQUORVINA_BUILD_TESTS=ON >/dev/null
cmake --build "$build"
cd "$build"
exec ctest --output-on-failure --timeout 600 -j"$(nproc)" "$@"
