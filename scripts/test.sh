#!/usr/bin/env bash
# Runs every test: the source format first, then unit, host and DSP tests
# and the editor tests in an X11 window (Release), the same under AddressSanitizer +
# UndefinedBehaviorSanitizer, the cross-thread tests under ThreadSanitizer,
# the fuzzers for a bounded time and the page tests. Installs whatever is
# missing first, so it also works on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)

scripts/deps.sh
if [ ! -d web/node_modules ] || [ web/package-lock.json -nt web/node_modules/.package-lock.json ]; then
  (cd web && npm ci --no-audit --no-fund)
fi

step() { printf '\n==== %s\n' "$*"; }

# Every C and C++ file as the project's .clang-format writes it.
step "Format"
git ls-files -z '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hh' '*.hpp' '*.hxx' '*.inc' '*.ipp' |
  xargs -0 clang-format --dry-run --Werror

# The editor tests embed the editor in an X11 window: a private Xvfb, on a
# display number it picks itself, for this run only.
xvfb_display=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$xvfb_display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$xvfb_display"' EXIT
for _ in $(seq 100); do
  [ -s "$xvfb_display" ] && break
  sleep 0.1
done
if [ ! -s "$xvfb_display" ]; then
  echo "error: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$xvfb_display")" BRINDLEWICK_TEST_REQUIRE_DISPLAY=1

step "Release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure --timeout 600

step "AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLEWICK_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 900 -LE slow

step "ThreadSanitizer (cross-thread tests)"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRINDLEWICK_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$jobs"
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -j "$jobs" --output-on-failure --timeout 900 -L cross_thread

if [ -x tests/fuzz/run.sh ]; then
  step "Fuzzers"
  tests/fuzz/run.sh
fi

if [ -f web/package.json ] && grep -q '"test"' web/package.json; then
  step "Page tests"
  (cd web && npm test)
fi

step "All tests passed"
