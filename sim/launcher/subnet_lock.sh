# The subnet's lock, shared with the tests' subnet lease (tests/support, net_lease), so that
# tests and simulators keep off each other's subnet. Sourced by run-simulator.sh.

subnet_lock_folder=/tmp/kavri-test-locks

# lock_subnet <127.K>: takes /tmp/kavri-test-locks/subnet-K.lock (flock) on a descriptor the
# launcher keeps, and the programs it starts inherit, until they all end. A caller that
# leased the subnet (the tests' launcher harness) hands its locked descriptor on: locking
# that one again succeeds. Says why and fails when the lock cannot be taken.
lock_subnet() {
  local file="$subnet_lock_folder/subnet-${1#127.}.lock" fd
  if ! mkdir -p -- "$subnet_lock_folder" 2>/dev/null || ! { exec {subnet_lock}>>"$file"; } 2>/dev/null; then
    echo "run-simulator: cannot open the lock file of subnet $1 ($file)" >&2
    return 1
  fi
  flock -n "$subnet_lock" && return 0
  for fd in /proc/$$/fd/*; do
    fd=${fd##*/}
    [[ "$fd" != "$subnet_lock" && "$(readlink -- "/proc/$$/fd/$fd" 2>/dev/null)" == "$file" ]] || continue
    if flock -n "$fd"; then
      exec {subnet_lock}>&-
      subnet_lock=$fd
      return 0
    fi
  done
  echo "run-simulator: subnet $1 is taken: another simulator or a test run holds $file" >&2
  return 1
}
