#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs each for a bounded time (default 60 s
# each) from the seed corpus in fuzz/corpus/. Not part of CI.
#   scripts/fuzz.sh [seconds] [target...]     targets: requests paths writes values query
# New inputs go to build/fuzz/corpus/<target>; crashes to build/fuzz/crashes/<target>.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(requests paths writes values query)
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh [seconds] [target...]" >&2
  exit 2
fi
build="$root/build/fuzz"
CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j3 --target $(printf 'fuzz_%s ' "${targets[@]}")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  crashes="$build/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz_$target for ${seconds}s"
  # The committed seeds are read, never written: new inputs go to the build folder.
  if ! "$build/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
      -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$corpus" "$root/fuzz/corpus/$target" 2>"$build/$target.log"; then
    failed+=("$target")
    grep -E -A30 "ERROR:|property violated|runtime error" "$build/$target.log" | head -60 || true
  fi
  grep -E "^stat::(number_of_executed_units|new_units_added)|cov: " "$build/$target.log" | tail -3 || true
done
if ((${#failed[@]} > 0)); then
  echo "crashes in: ${failed[*]} (inputs under $build/crashes/)" >&2
  exit 1
fi
echo "no crashes"
