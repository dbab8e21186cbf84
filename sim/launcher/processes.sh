# Programs started by run-simulator.sh: start in a session of their own, watch, and stop
# in reverse start order. Sourced by run-simulator.sh.

# The table of started programs, in start order. A pid is cleared once the program is reaped.
# Each program has its output log and may have a log it writes itself; logs are kept from run
# to run, so the file each was at the start and its size then tell where this run's lines begin.
program_pids=()
program_names=()
program_logs=()
program_log_starts=()
program_log_files=()
program_output_pids=()
program_own_logs=()
program_own_log_starts=()
program_own_log_files=()
# Seconds a program gets to stop after SIGTERM before it is killed.
stop_bound=15

# start_program <name> <output log> <own log> <working folder> <command> [args...]
# Starts the command in the background, its output bounded in the output log, and records it; the index in the table is left in
# `started_index`. The own log is the one the program writes itself ("" for none), shown with
# its output when it fails. The program runs in a session of its own, so a Ctrl-C on the
# terminal reaches only the launcher, which then stops the programs in order; it also gets
# SIGTERM when the launcher dies without stopping it. (The subshell is no process group
# leader, so setsid does not fork and the recorded pid is the program's.) It inherits the lock
# on the simulation root, so the root stays taken while any of its programs lives.
start_program() {
  local name=$1 log=$2 own_log=$3 folder=$4 log_start own_log_start=0 log_file own_log_file=""
  shift 4
  if ! : >>"$log"; then
    echo "run-simulator: $name: cannot write the log file $log" >&2
    return 1
  fi
  log_start=$(file_size "$log")
  log_file=$(file_identity "$log")
  if [[ -n "$own_log" ]]; then
    own_log_start=$(file_size "$own_log")
    own_log_file=$(file_identity "$own_log")
  fi
  # The output goes through a reader that bounds the log (1 MiB and one older copy, .1): a
  # talkative program never fills the disk. The reader ends when the program's output closes.
  local output output_pid
  if [[ ! -x "$bin_dir/kavri_output_log" ]] || ! exec {output}> >(exec "$bin_dir/kavri_output_log" "$log"); then
    echo "run-simulator: $name: cannot start $bin_dir/kavri_output_log for $log" >&2
    return 1
  fi
  output_pid=$!
  printf -- '---- %s: started by run-simulator.sh\n' "$(date '+%F %T')" >&"$output"
  (cd -- "$folder" && exec setsid setpriv --pdeathsig TERM -- "$@") </dev/null >&"$output" 2>&1 {output}>&- &
  exec {output}>&-
  started_index=${#program_pids[@]}
  program_pids+=("$!")
  program_output_pids+=("$output_pid")
  program_names+=("$name")
  program_logs+=("$log")
  program_log_starts+=("$log_start")
  program_log_files+=("$log_file")
  program_own_logs+=("$own_log")
  program_own_log_starts+=("$own_log_start")
  program_own_log_files+=("$own_log_file")
}

# The size of a file in bytes, 0 when there is none.
file_size() {
  stat -c %s -- "$1" 2>/dev/null || echo 0
}

# Which file a path names: "<device>:<inode>", empty when there is none. A log that was moved
# to <log>.1 keeps it; its successor at the path has another.
file_identity() {
  stat -c %d:%i -- "$1" 2>/dev/null || true
}

# True when the process has ended (gone or waiting to be reaped).
process_ended() {
  local stat
  { IFS= read -r stat </proc/"$1"/stat; } 2>/dev/null || return 0
  stat=${stat##*) }
  [[ "${stat:0:1}" == Z ]]
}

# How an exit status reads: "exit status 3", "signal 11".
describe_status() {
  if (( $1 > 128 )); then echo "signal $(($1 - 128))"; else echo "exit status $1"; fi
}

# log_since <file> <start> <identity>: what was written to the log since it was that file at
# that size, on stdout. A log moved to <file>.1 meanwhile goes on there from the start offset and
# then in the new file (all of <file>.1 is newer when it moved more than once); a log that was
# cut, or not there, is read whole.
log_since() {
  local log=$1 start=$2 identity=$3 older="$1.1"
  if [[ -n "$identity" && "$(file_identity "$log")" != "$identity" ]]; then
    if [[ "$(file_identity "$older")" == "$identity" ]]; then
      tail -c "+$((start + 1))" -- "$older" 2>/dev/null || true
    else
      cat -- "$older" 2>/dev/null || true
    fi
    start=0
  fi
  (( $(file_size "$log") >= start )) || start=0
  tail -c "+$((start + 1))" -- "$log" 2>/dev/null || true
}

# show_log_tail <file> <start> <identity>: the last lines written to the log since the start
# (log_since), on stderr.
show_log_tail() {
  local log=$1 start=$2 identity=$3
  if [[ -z "$identity" || "$(file_identity "$log")" == "$identity" ]] && (( $(file_size "$log") == start )); then
    echo "  nothing was written to $log" >&2
    return 0
  fi
  echo "  last lines of $log:" >&2
  log_since "$log" "$start" "$identity" | tail -n 15 | sed 's/^/  | /' >&2 || true
}

# output_written <index>: waits (at most 3 s) until the reader of an ended program's output
# has written what the program said last and ended.
output_written() {
  local pid=${program_output_pids[$1]} deadline=$((SECONDS + 3))
  while ! process_ended "$pid" && (( SECONDS < deadline )); do sleep 0.02; done
}

# Prints the end of this run's part of a program's output log and of its own log on stderr.
show_log_end() {
  output_written "$1"
  show_log_tail "${program_logs[$1]}" "${program_log_starts[$1]}" "${program_log_files[$1]}"
  [[ -z "${program_own_logs[$1]}" ]] ||
    show_log_tail "${program_own_logs[$1]}" "${program_own_log_starts[$1]}" "${program_own_log_files[$1]}"
}

# reap_program <index>: collects the status of an ended program; false when it did not end
# with status 0 (reported with the end of its log).
reap_program() {
  local index=$1 status=0
  wait "${program_pids[index]}" || status=$?
  program_pids[index]=""
  (( status == 0 )) && return 0
  echo "run-simulator: ${program_names[index]} ended with $(describe_status "$status")" >&2
  show_log_end "$index"
  return 1
}

# stop_program <index>: SIGTERM, wait for the end (SIGKILL after stop_bound seconds), reap.
stop_program() {
  local index=$1 pid=${program_pids[$1]} deadline
  kill -TERM "$pid" 2>/dev/null || true
  deadline=$((SECONDS + stop_bound))
  while ! process_ended "$pid"; do
    if (( SECONDS >= deadline )); then
      echo "run-simulator: ${program_names[index]} did not stop within ${stop_bound} s; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      program_pids[index]=""
      show_log_end "$index"
      return 1
    fi
    sleep 0.05
  done
  reap_program "$index"
}

# Stops every running program, last started first, and exits: with the given status, or 1
# when a program did not stop cleanly.
stop_all_and_exit() {
  local code=$1 index
  trap '' INT TERM HUP
  for ((index = ${#program_pids[@]} - 1; index >= 0; index--)); do
    [[ -n "${program_pids[index]}" ]] || continue
    stop_program "$index" || code=1
  done
  # Every program's last words are in its log before the launcher is gone.
  for index in "${!program_output_pids[@]}"; do output_written "$index"; done
  (( ${#program_pids[@]} == 0 )) || echo "Stopped." || true
  exit "$code"
}

# Runs until a stop signal (its trap stops everything) or until a program ends by itself,
# which is a fault: the others are stopped and the launcher exits 1.
watch_programs() {
  local ended index status pid live
  while true; do
    live=()
    for pid in "${program_pids[@]}"; do
      [[ -z "$pid" ]] || live+=("$pid")
    done
    ended=""
    status=0
    wait -n -p ended "${live[@]}" || status=$?
    [[ -n "$ended" ]] || continue
    for index in "${!program_pids[@]}"; do
      [[ "${program_pids[index]}" == "$ended" ]] || continue
      program_pids[index]=""
      echo "run-simulator: ${program_names[index]} ended by itself ($(describe_status "$status"))" >&2
      show_log_end "$index"
    done
    stop_all_and_exit 1
  done
}
