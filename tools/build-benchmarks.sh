#!/usr/bin/env bash
# Builds the benchmark programs in the release configuration without the tests, the build
# release figures are taken from, into build-bench/ (nothing is run).
# KAVRI_JOBS sets the build parallelism (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/ensure-packages.sh libbenchmark-dev
exec tools/build-only.sh build-bench --target benchmarks -DKAVRI_TESTS=OFF -DKAVRI_BENCH=ON -DKAVRI_GUI=OFF
