#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the
# libFuzzer targets build too) into build-tests/ and runs every test.
# Usage: ./run-tests.sh [ctest arguments...]
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_TEST_PACKAGES[@]}"

build=build-tests
jobs=$(nproc)
if ! cmake -S . -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DKAVRI_SANITIZE=ON -DKAVRI_FUZZ=ON -DKAVRI_TESTS=ON -DKAVRI_BENCH=ON; then
  echo "error: configuring the test build failed" >&2
  exit 1
fi
if ! cmake --build "$build" -j "$jobs"; then
  echo "error: the test build failed" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
if ! ctest --output-on-failure -j "$jobs" "$@"; then
  echo "error: tests failed" >&2
  exit 1
fi
echo "All tests passed."
