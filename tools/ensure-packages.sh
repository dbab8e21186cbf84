#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing:
# one apt-get update, then one install of what is missing.
# A package of another architecture is named with its suffix (libyaml-dev:armhf);
# that architecture is added to dpkg first when it is not there yet.
# Usage: tools/ensure-packages.sh <package>...
set -euo pipefail

native_arch=$(dpkg --print-architecture)

# True when the package is installed for the architecture it names, or, without
# a suffix, for the build machine's own architecture (or as "all").
installed() {
  local package=$1 line
  if [[ "$package" == *:* ]]; then
    [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == "install ok installed" ]]
    return
  fi
  while read -r line; do
    case "$line" in
      "install ok installed $native_arch" | "install ok installed all") return 0 ;;
    esac
  done < <(dpkg-query -W -f='${Status} ${Architecture}\n' "$package" 2>/dev/null || true)
  return 1
}

missing=()
new_arches=()
for package in "$@"; do
  installed "$package" && continue
  missing+=("$package")
  if [[ "$package" == *:* ]]; then
    arch=${package##*:}
    if [[ "$arch" != "$native_arch" && "$arch" != all ]] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch" &&
       [[ " ${new_arches[*]-} " != *" $arch "* ]]; then
      new_arches+=("$arch")
    fi
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  if command -v sudo >/dev/null; then
    sudo_cmd=(sudo)
  else
    echo "error: packages missing (${missing[*]}) and not root; install them or run as root" >&2
    exit 1
  fi
fi
for arch in "${new_arches[@]}"; do
  echo "Adding the $arch architecture to dpkg"
  if ! "${sudo_cmd[@]}" dpkg --add-architecture "$arch"; then
    echo "error: could not add the $arch architecture" >&2
    exit 1
  fi
done
export DEBIAN_FRONTEND=noninteractive

# A new machine often runs its own package updates in its first minutes: apt waits for the
# package lock they hold (install waits through apt's own option, which update ignores, so a
# refused lock is tried again), and the wait is said once.
lock_wait_seconds=600
lock_deadline=$((SECONDS + lock_wait_seconds))
said_waiting=0
say_waiting() {
  if [[ $said_waiting -eq 0 ]]; then
    echo "Waiting up to $((lock_wait_seconds / 60)) minutes for the package lock held by another apt or dpkg"
    said_waiting=1
  fi
}
apt_get() {
  local output status
  output=$(mktemp)
  while true; do
    set +e
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=$((lock_deadline > SECONDS ? lock_deadline - SECONDS : 0)) "$@" 2>&1 |
      tee "$output" | while IFS= read -r line; do
        case "$line" in
          "Waiting for cache lock"*) say_waiting ;;
          E:*) printf '%s\n' "$line" >&2 ;;
          *) printf '%s\n' "$line" ;;
        esac
      done
    status=${PIPESTATUS[0]}
    set -e
    grep -q "Waiting for cache lock" "$output" && said_waiting=1
    if [[ $status -ne 0 && $SECONDS -lt $lock_deadline ]] && grep -q "Could not get lock" "$output"; then
      say_waiting
      sleep 5
      continue
    fi
    rm -f "$output"
    return "$status"
  done
}

if ! apt_get update -q; then
  echo "error: apt-get update failed" >&2
  exit 1
fi
if ! apt_get install -y -q --no-install-recommends "${missing[@]}"; then
  echo "error: could not install: ${missing[*]}" >&2
  exit 1
fi
