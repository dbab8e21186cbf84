#!/usr/bin/env bash
# Checks that every C and C++ source of the tree follows .clang-format, with the version CI
# installs (clang-format-14, tools/packages.sh): names each file off the layout and exits 1
# when there is any. Nothing is changed; "clang-format-14 -i <file>" lays a file out.
# Usage: tools/check-format.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/packages.sh
tools/ensure-packages.sh "${KAVRI_FORMAT_PACKAGES[@]}"

# The sources git keeps (a clone); outside a clone, those under the top folder except the
# build trees.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -d '' sources < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
else
  mapfile -d '' sources < <(find . \( -path './build*' -o -path './sim-root' \) -prune -o \
    -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) -print0)
fi

# One run over every file (a process per file costs minutes on a busy machine); each place
# off the layout is reported as "<file>:<line>:<column>: error: ...".
report=$(clang-format-14 --dry-run --Werror "${sources[@]}" 2>&1) && status=0 || status=$?
mapfile -t off < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<< "$report" | sort -u)
if (( status != 0 && ${#off[@]} == 0 )); then
  echo "error: clang-format-14 failed:" >&2
  echo "$report" >&2
  exit 1
fi
if (( ${#off[@]} > 0 )); then
  echo "error: ${#off[@]} of ${#sources[@]} sources are not laid out as .clang-format says (clang-format-14):" >&2
  printf '  %s\n' "${off[@]}" >&2
  exit 1
fi
echo "All ${#sources[@]} sources follow .clang-format."
