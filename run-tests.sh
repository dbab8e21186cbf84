#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the
# libFuzzer targets build too) into build-tests/ and runs every test.
# With --armhf: cross-builds for the boards (32-bit ARM) into build-armhf/ with
# UndefinedBehaviorSanitizer, without the GUI and the fuzz targets, and runs the tests
# under qemu-user.
# Usage: ./run-tests.sh [--armhf] [ctest arguments...]
# KAVRI_JOBS sets the build and test parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

armhf=0
if [[ "${1-}" == --armhf ]]; then
  armhf=1
  shift
fi
jobs=${KAVRI_JOBS:-$(nproc)}

if [[ $armhf -eq 1 ]]; then
  # Native and armhf packages in one apt transaction.
  tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_ARMHF_PACKAGES[@]}"
  build=build-armhf
  # ASan is left to the native run: its leak checker cannot work under qemu-user.
  # -O1 without debug information: the tests run emulated, and debug information of the
  # test programs would take half of the build time.
  config=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DCMAKE_BUILD_TYPE=Debug
          -DCMAKE_C_FLAGS_DEBUG=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-O1
          -DKAVRI_HARDWARE=OFF -DKAVRI_UBSAN=ON -DKAVRI_SANITIZE=OFF -DKAVRI_FUZZ=OFF
          -DKAVRI_GUI=OFF -DKAVRI_TESTS=ON -DKAVRI_BENCH=ON)
  what="armhf test build"
else
  tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_GUI_PACKAGES[@]}" "${KAVRI_TEST_PACKAGES[@]}"
  build=build-tests
  config=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
          -DKAVRI_SANITIZE=ON -DKAVRI_FUZZ=ON -DKAVRI_TESTS=ON -DKAVRI_BENCH=ON)
  what="test build"
fi

if ! cmake -S . -B "$build" -G Ninja "${config[@]}"; then
  echo "error: configuring the $what failed" >&2
  exit 1
fi
if ! cmake --build "$build" -j "$jobs"; then
  echo "error: the $what failed" >&2
  exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
if ! ctest --output-on-failure -j "$jobs" "$@"; then
  echo "error: tests of the $what failed" >&2
  exit 1
fi
echo "All tests of the $what passed."
