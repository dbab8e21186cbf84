#!/usr/bin/env bash
# Builds the benchmark programs in the release configuration without the tests, the build
# release figures are taken from, into build-bench/ (nothing is run).
# KAVRI_JOBS sets the build parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" libbenchmark-dev
jobs=${KAVRI_JOBS:-$(nproc)}
if ! cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRI_TESTS=OFF -DKAVRI_BENCH=ON \
     -DKAVRI_GUI=OFF; then
  echo "error: configuring the benchmark build failed" >&2
  exit 1
fi
if ! cmake --build build-bench --target benchmarks -j "$jobs"; then
  echo "error: the benchmark build failed" >&2
  exit 1
fi
echo "The benchmark build passed (programs in build-bench/bin)."
