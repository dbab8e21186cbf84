#!/usr/bin/env bash
# Configures and builds a release configuration without running anything: for CI, so that
# builds nothing runs (the board build's programs) keep compiling.
# Usage: tools/build-only.sh <build folder> [--target <target>] [CMake options...]
# Release without debug information, with the build machine's gcc: the boards' compiler
# family, at a fraction of the cost of a cross build. KAVRI_JOBS sets the parallelism;
# KAVRI_WERROR=ON makes every compiler warning fail the build (as run-tests.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
source tools/minutes.sh

if [[ $# -lt 1 || "$1" == -* ]]; then
  echo "usage: tools/build-only.sh <build folder> [--target <target>] [CMake options...]" >&2
  exit 2
fi
build=$1
shift
target=()
if [[ "${1-}" == --target ]]; then
  target=(--target "$2")
  shift 2
fi
jobs=${KAVRI_JOBS:-$(nproc)}

tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_GUI_PACKAGES[@]}"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${KAVRI_WERROR:-OFF}" "$@"; then
  echo "error: configuring $build failed" >&2
  exit 1
fi
started=$SECONDS
started_cpu=$(children_cpu_seconds)
if ! cmake --build "$build" "${target[@]}" -j "$jobs"; then
  echo "error: the build in $build failed" >&2
  exit 1
fi
echo "The build in $build took $(took "$started" "$started_cpu")."
