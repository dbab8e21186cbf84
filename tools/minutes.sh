# Times the build scripts print. Sourced.

# minutes <seconds>: "12 min 5 s".
minutes() {
  printf '%d min %d s' $(($1 / 60)) $(($1 % 60))
}

# children_cpu_seconds: the processor time (user and system, whole seconds) of the script's
# finished children so far; on a shared machine it tells more than the time on the clock.
children_cpu_seconds() {
  local stat fields
  stat=$(< "/proc/$$/stat")
  # The fields after the command name, which may hold spaces: cutime and cstime are 14 and 15.
  read -r -a fields <<< "${stat##*) }"
  echo $(( (fields[13] + fields[14]) / $(getconf CLK_TCK) ))
}

# took <started seconds> <started cpu seconds>: "12 min 5 s (processor time 20 min 1 s)".
took() {
  echo "$(minutes $((SECONDS - $1))) (processor time $(minutes $(( $(children_cpu_seconds) - $2 ))))"
}
