#!/usr/bin/env bash
# Builds the benchmark programs in the release configuration without the tests, the build
# release figures are taken from, into build-bench/ (nothing is run).
# Usage: tools/build-benchmarks.sh [<build folder> [CMake options...]]: another folder and
# options after the release ones (CI compiles the same configuration without optimisation,
# in a folder of its own, so no figure is ever taken from that build).
# KAVRI_JOBS sets the build parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/ensure-packages.sh libbenchmark-dev
build=build-bench
if [[ $# -gt 0 ]]; then
  build=$1
  shift
fi
exec tools/build-only.sh "$build" --target benchmarks -DKAVRI_TESTS=OFF -DKAVRI_BENCH=ON -DKAVRI_GUI=OFF "$@"
