#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# unit, simulator, view (offscreen) and end-to-end tests; then a short run of each fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

./scripts/install-deps.sh
jobs=$(nproc)

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFLC_SANITIZE=ON -DFLC_BENCH=OFF >/dev/null
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/tests/lsan.supp
ctest --test-dir build/asan --output-on-failure -j "$jobs"

# Fuzz the parsers of outside bytes for a short while: a crash or sanitizer report fails.
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFLC_FUZZ=ON \
  -DFLC_GUI=OFF -DFLC_BENCH=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" --target fuzz_targets
for target in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target" | sed 's/^fuzz_//')
  corpus=build/fuzz/corpus/$name
  mkdir -p "$corpus"
  cp -n tests/fuzz/corpus/"$name"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${FUZZ_SECONDS:-12} s"
  (cd build/fuzz && "../../$target" -max_total_time="${FUZZ_SECONDS:-12}" -print_final_stats=0 \
    "corpus/$name" 2>&1 | tail -n 2)
done
# The Debian package: installs, runs and removes it on this machine, so only as root or with sudo.
if [ "$(id -u)" -eq 0 ] || sudo -n true 2>/dev/null; then
  ./scripts/package-test.sh
else
  echo "package test skipped: it installs a package and needs root or sudo"
fi
echo "all tests passed"
