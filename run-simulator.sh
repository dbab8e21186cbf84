#!/usr/bin/env bash
# Builds the release configuration into build/ and runs the simulated instrument.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh

tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}"
if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRI_TESTS=OFF -DKAVRI_BENCH=OFF; then
  echo "error: configuring the release build failed" >&2
  exit 1
fi
if ! cmake --build build -j "$(nproc)"; then
  echo "error: the release build failed" >&2
  exit 1
fi
echo "The simulated instrument has no program yet: nothing to run."
