# A one-request exchange of the maintenance protocol over bash's /dev/udp. Sourced by
# run-simulator.sh.

# maint_identity <address> <port> <seconds>
# Sends "MXID" (the opcode alone) and succeeds when an answer that begins with "MXID"
# arrives within the seconds.
maint_identity() {
  local address=$1 port=$2 seconds=$3 fd reply
  { exec {fd}<>"/dev/udp/$address/$port"; } 2>/dev/null || return 1
  if ! { printf 'MXID' >&"$fd"; } 2>/dev/null; then
    exec {fd}>&-
    return 1
  fi
  # One read takes the whole datagram; its first four bytes are the opcode.
  reply=$(timeout "$seconds" head -c 4 <&"$fd" 2>/dev/null) || true
  exec {fd}>&-
  [[ "$reply" == MXID ]]
}
