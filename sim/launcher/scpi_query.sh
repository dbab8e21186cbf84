# A one-message SCPI exchange over bash's /dev/tcp. Sourced by run-simulator.sh.

# scpi_query <address> <port> <message> <seconds>
# Sends the message with "\n" on a new connection and prints the first reply line without
# its "\r\n". False when nothing listens there or no reply came within the seconds.
scpi_query() {
  local address=$1 port=$2 message=$3 seconds=$4 fd reply
  { exec {fd}<>"/dev/tcp/$address/$port"; } 2>/dev/null || return 1
  if ! { printf '%s\n' "$message" >&"$fd"; } 2>/dev/null || ! IFS= read -r -t "$seconds" -u "$fd" reply; then
    exec {fd}>&-
    return 1
  fi
  exec {fd}>&-
  printf '%s\n' "${reply%$'\r'}"
}
