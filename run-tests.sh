#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (clang, so the
# libFuzzer targets build too) into build-tests/ and runs every test.
# With --armhf: cross-builds for the boards (32-bit ARM) into build-armhf/ with
# UndefinedBehaviorSanitizer, without the GUI, the fuzz targets, the benchmarks and the slow
# integration tests (they run natively), only the test programs and what they start, and
# runs those tests under qemu-user: the unit tests (codecs and record layouts on the boards'
# ABI among them), the module server and the host's front end.
# Usage: ./run-tests.sh [--armhf] [ctest arguments...]
# KAVRI_JOBS sets the build parallelism (default: the number of cores); KAVRI_TEST_JOBS the
# test parallelism (default: KAVRI_JOBS; most tests wait on sockets and on the programs they
# start rather than compute, so a quiet machine can take more). KAVRI_WERROR=ON makes every
# compiler warning fail the build (.ci/run sets it; default OFF, so that a newer compiler's
# new warnings never stop a developer).
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
source tools/minutes.sh

armhf=0
if [[ "${1-}" == --armhf ]]; then
  armhf=1
  shift
fi
jobs=${KAVRI_JOBS:-$(nproc)}
test_jobs=${KAVRI_TEST_JOBS:-$jobs}
werror=${KAVRI_WERROR:-OFF}

if [[ $armhf -eq 1 ]]; then
  # Native and armhf packages in one apt transaction.
  tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_ARMHF_PACKAGES[@]}"
  build=build-armhf
  # ASan is left to the native run: its leak checker cannot work under qemu-user.
  # -O0 without debug information: debug information of the test programs would take half of
  # the build time, and -O1 a third more than -O0 (the tests wait on sockets and programs
  # more than they compute, emulated or not).
  config=(-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-armhf.cmake -DCMAKE_BUILD_TYPE=Debug
          -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0
          -DKAVRI_HARDWARE=OFF -DKAVRI_UBSAN=ON -DKAVRI_SANITIZE=OFF -DKAVRI_FUZZ=OFF
          -DKAVRI_GUI=OFF -DKAVRI_TESTS=ON -DKAVRI_SLOW_TESTS=OFF -DKAVRI_BENCH=OFF)
  targets=(--target kavri_tests)
  what="armhf test build"
else
  tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_GUI_PACKAGES[@]}" "${KAVRI_TEST_PACKAGES[@]}"
  build=build-tests
  # lld links the sanitized test programs in half the time of the default linker.
  config=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
          -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld
          -DCMAKE_MODULE_LINKER_FLAGS=-fuse-ld=lld
          -DKAVRI_SANITIZE=ON -DKAVRI_FUZZ=ON -DKAVRI_TESTS=ON -DKAVRI_SLOW_TESTS=ON -DKAVRI_BENCH=ON)
  targets=()
  what="test build"
fi

config+=(-DCMAKE_COMPILE_WARNING_AS_ERROR="$werror")
if ! cmake -S . -B "$build" -G Ninja "${config[@]}"; then
  echo "error: configuring the $what failed" >&2
  exit 1
fi
started=$SECONDS
started_cpu=$(children_cpu_seconds)
if ! cmake --build "$build" -j "$jobs" "${targets[@]}"; then
  echo "error: the $what failed" >&2
  exit 1
fi
echo "The $what took $(took "$started" "$started_cpu")."

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd "$build"
started=$SECONDS
started_cpu=$(children_cpu_seconds)
if ! ctest --output-on-failure -j "$test_jobs" "$@"; then
  echo "error: tests of the $what failed" >&2
  exit 1
fi
echo "All tests of the $what passed in $(took "$started" "$started_cpu")."
