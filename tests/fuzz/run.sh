#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz/*_fuzz.cpp) with clang, under
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs each for a bounded
# time from its seed corpus. Any crash, leak or sanitizer report fails.
# FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=build/fuzz
seconds=${FUZZ_SECONDS:-30}

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DBRINDLEWICK_FUZZ=ON -DBRINDLEWICK_SANITIZE=address,undefined -DBRINDLEWICK_BENCH=OFF >/dev/null

targets=()
for source in tests/fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

mkdir -p "$build/artifacts"
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  # New inputs go to the build folder; the committed seeds are only read.
  corpora=("$build/corpus/$name")
  mkdir -p "${corpora[0]}"
  [ -d "tests/fuzz/corpus/$name" ] && corpora+=("tests/fuzz/corpus/$name")
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$name-")
  [ -f "tests/fuzz/$name.dict" ] && options+=(-dict="tests/fuzz/$name.dict")
  echo "== $target (${seconds}s)"
  log="$build/$name.log"
  status=0
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/$target" "${options[@]}" "${corpora[@]}" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log"
    echo "$target failed (exit $status); the input is in $build/artifacts/" >&2
    exit "$status"
  fi
  grep -E '^Done|stat::number_of_executed_units' "$log" || tail -n 3 "$log"
done
echo "fuzzers: no crash, leak or sanitizer report"
