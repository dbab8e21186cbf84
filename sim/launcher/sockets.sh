# Who holds a loopback address and port, read from the kernel's socket tables, so that the
# launcher tells its own programs' sockets from anyone else's. Sourced by run-simulator.sh.

# proc_net_hex <dotted quad>: the address as /proc/net/tcp and udp print it (the 32-bit word
# in host order; the machines that run the simulator are little-endian).
proc_net_hex() {
  local a b c d
  IFS=. read -r a b c d <<<"$1"
  printf '%02X%02X%02X%02X' "$d" "$c" "$b" "$a"
}

# socket_inodes <tcp|udp> <address> <port>: prints the inode of every socket that holds the
# port on that address or on every address, IPv4 or IPv6 (which also takes IPv4): a listening
# socket for TCP, a bound one for UDP. A TCP socket that is bound but does not listen is not
# in the tables; the program's own bind failure reports that one.
socket_inodes() {
  local proto=$1 hex port tables=() table
  hex=$(proc_net_hex "$2")
  port=$(printf '%04X' "$3")
  for table in "/proc/net/$proto" "/proc/net/${proto}6"; do
    [[ -r "$table" ]] && tables+=("$table")
  done
  (( ${#tables[@]} > 0 )) || return 0
  awk -v proto="$proto" -v own="$hex:$port" -v any4="00000000:$port" \
      -v mapped="0000000000000000FFFF0000$hex:$port" -v any6="00000000000000000000000000000000:$port" '
    FNR > 1 && (proto != "tcp" || $4 == "0A") && ($2 == own || $2 == any4 || $2 == mapped || $2 == any6) { print $10 }
  ' "${tables[@]}"
}

# process_holds_socket <pid> <inode>: true when the process has the socket open.
process_holds_socket() {
  local fd
  for fd in /proc/"$1"/fd/*; do
    [[ "$(readlink -- "$fd" 2>/dev/null)" == "socket:[$2]" ]] && return 0
  done
  return 1
}

# endpoint_held_by <pid> <tcp|udp> <address> <port>: true when the process holds the port.
endpoint_held_by() {
  local inode
  for inode in $(socket_inodes "$2" "$3" "$4"); do
    process_holds_socket "$1" "$inode" && return 0
  done
  return 1
}

# endpoint_holders <tcp|udp> <address> <port>: prints "process <pid> (<name>)" for every
# process that holds the port there, or "an unknown process" when its owner is not visible.
# Empty when the port is free.
endpoint_holders() {
  local inode link pid name
  for inode in $(socket_inodes "$1" "$2" "$3"); do
    link=$(find /proc/[0-9]*/fd -lname "socket:\[$inode\]" -print -quit 2>/dev/null || true)
    if [[ "$link" =~ ^/proc/([0-9]+)/ ]]; then
      pid=${BASH_REMATCH[1]}
      name=$(cat "/proc/$pid/comm" 2>/dev/null || echo "?")
      echo "process $pid ($name)"
    else
      echo "an unknown process"
    fi
  done
}
