# The simulated host: its folder under the simulation root and host_service. Sourced by
# run-simulator.sh after module.sh, which sets root_dir, subnet, bin_dir and modules.
#
# The host lives in <root>/host (its KAVRI_ROOT and working folder) and serves SCPI at
# <subnet>.0.1 on the port of its stored settings (5025 in a new root) and the maintenance
# protocol at the same address, UDP port 7502.
# The module count chooses the model: 1 the portable ZRX6735P, 2 the bench ZRX6736B, 4 the
# bench ZRX6738B; no model has 3 channels. KAVRI_SIM_DEVICE_FAMILY=second-line with 1 module
# runs the second-line QTW-7640 instead.
#
# One rule for the files of the host folder:
# - renewed at each start: the board profile and battery, eth0's MAC address and one RNDIS
#   link per module (sys/), the network script, and the model and module count inside the
#   stored settings; settings stored for another model also take this model's factory options
#   and maker, and its host name while theirs is still the old model's factory one.
# - kept: every other settings field (the SCPI port among them), the stored setups and presets,
#   the staging folder and the logs.
# - --fresh removes the whole folder first.
# The SCPI port the host serves, as its stored settings say (read_host_port, prepare_host_root).
host_port=""
host_maintenance_port=7502
# Seconds host_service gets from its start until it is ready and answers *IDN?.
host_start_bound=120
# Program table index of host_service.
host_index=""

host_address() { echo "$subnet.0.1"; }
host_root() { echo "$root_dir/host"; }
# The setup assets the build generates (sim/host): factory setups, presets, network script.
host_assets() { echo "$(dirname -- "$bin_dir")/sim/host"; }
host_ready_file() { echo "$root_dir/host/run/kavri/scpi-ready"; }
# The device family of the model, as host_service's simulation builds it: KAVRI_SIM_DEVICE_FAMILY
# when the user set it ("second-line" runs the 40 GHz QTW-7640 with its one module), otherwise the
# module count's.
host_family() {
  if [[ -n "${KAVRI_SIM_DEVICE_FAMILY:-}" ]]; then echo "$KAVRI_SIM_DEVICE_FAMILY"
  elif (( modules == 1 )); then echo portable
  else echo bench
  fi
}

# Fails with a message when host_service or what the host folder is made of is not built.
check_host_programs() {
  local missing=() assets
  assets=$(host_assets)
  [[ -x "$bin_dir/host_service" ]] || missing+=("$bin_dir/host_service")
  [[ -x "$bin_dir/prepare_host_root" ]] || missing+=("$bin_dir/prepare_host_root")
  [[ -f "$assets/json/ch1.json" ]] || missing+=("$assets/json/ch1.json")
  [[ -f "$assets/bin/mx_get_net_config.sh" ]] || missing+=("$assets/bin/mx_get_net_config.sh")
  if (( ${#missing[@]} > 0 )); then
    echo "run-simulator: the host programs are not built; missing:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
}

# take_host_port <output of prepare_host_root>: host_port from its "host: SCPI port <n>" line.
take_host_port() {
  local line port=""
  while IFS= read -r line; do
    [[ "$line" != "host: SCPI port "* ]] || port=${line#host: SCPI port }
  done <<<"$1"
  if [[ ! "$port" =~ ^[1-9][0-9]{0,4}$ ]] || (( port > 65535 )); then
    echo "run-simulator: prepare_host_root named no SCPI port for the host" >&2
    return 1
  fi
  host_port=$port
}

# read_host_port: host_port as the root's stored settings hold it (a new root's with --fresh),
# read before anything is written.
read_host_port() {
  local args=(--scpi-port) output
  (( fresh )) || args+=("$(host_root)")
  if ! output=$("$bin_dir/prepare_host_root" "${args[@]}"); then
    echo "run-simulator: cannot read the host's settings in $(host_root)" >&2
    return 1
  fi
  take_host_port "$output"
}

# check_host_endpoints: true when no program holds the host's SCPI or maintenance endpoint;
# otherwise names each one taken and who holds it.
check_host_endpoints() {
  local taken=0
  read_host_port || return 1
  endpoint_free "host" tcp "$(host_address)" "$host_port" || taken=1
  endpoint_free "host maintenance" udp "$(host_address)" "$host_maintenance_port" || taken=1
  (( taken == 0 )) && return 0
  echo "run-simulator: another simulator on subnet $subnet, or another program, uses the host's address;" \
       "stop it, choose another --subnet or run --no-host" >&2
  return 1
}

remove_host_root() {
  rm -rf -- "$(host_root)" || { echo "run-simulator: cannot remove $(host_root)" >&2; return 1; }
}

# prepare_host_root: the network script renewed, the factory setups and preset folders put in
# when missing, then the board, links and settings written by the build's prepare_host_root,
# which names the SCPI port the host will serve.
prepare_host_root() {
  local root assets n output
  root=$(host_root)
  assets=$(host_assets)
  if ! mkdir -p -- "$root/usr/local/bin" "$root/home/kavri/orvak/json" "$root/var/log"; then
    echo "run-simulator: cannot create the host's folders under $root" >&2
    return 1
  fi
  copy_file "$assets/bin/mx_get_net_config.sh" "$root/usr/local/bin/mx_get_net_config.sh" &&
    chmod 0755 -- "$root/usr/local/bin/mx_get_net_config.sh" || return 1
  for n in 1 2 3 4; do
    mkdir -p -- "$root/home/kavri/orvak/preset/$n" || { echo "run-simulator: cannot create the host's presets" >&2; return 1; }
    [[ -e "$root/home/kavri/orvak/json/ch$n.json" ]] ||
      copy_file "$assets/json/ch$n.json" "$root/home/kavri/orvak/json/ch$n.json" || return 1
  done
  # The links of an earlier run, which may have had more modules, go first.
  if ! rm -rf -- "$root/sys" "$root/var/lib/kavri-sim/net/"usb[0-9]; then
    echo "run-simulator: cannot remove the host's network links under $root" >&2
    return 1
  fi
  if ! output=$(KAVRI_SIM_DEVICE_FAMILY="$(host_family)" "$bin_dir/prepare_host_root" "$root" "$modules" "$subnet"); then
    echo "run-simulator: cannot prepare the host folder $root" >&2
    return 1
  fi
  # What it renewed of settings stored for another model is the user's to know.
  grep -- '^host: settings stored for ' <<<"$output" || true
  take_host_port "$output"
}

start_host() {
  local root
  root=$(host_root)
  # A file left by an earlier run must not pass for this one's readiness.
  rm -f -- "$(host_ready_file)" || { echo "run-simulator: cannot remove $(host_ready_file)" >&2; return 1; }
  # The simulated board has no supplies to settle: its power-up pauses (1 s after the board
  # set-up, 2 s or 3 s after the modules' supply is switched on) are cut to 1 ms.
  start_program "host (host_service)" "$root/var/log/host_service.log" "$root/var/log/syslog" "$root" \
    env KAVRI_ROOT="$root" KAVRI_SIMULATION=1 KAVRI_MODULE_SUBNET="$subnet" \
    KAVRI_SIM_DEVICE_FAMILY="$(host_family)" \
    KAVRI_TEST_HARDWARE_SETTLE_MS=1 KAVRI_TEST_EXPANDER_SETTLE_MS=1 "$bin_dir/host_service" || return 1
  host_index=$started_index
}

# host_answer <address> <port>: 1 until the readiness file is there, then as identity_answer.
host_answer() {
  [[ -s "$(host_ready_file)" ]] || return 1
  identity_answer "$1" "$2"
}

# wait_for_host: until host_service has written its readiness file and answers *IDN? on its
# own socket.
wait_for_host() {
  local module_start_bound=$host_start_bound address
  address=$(host_address)
  wait_for_endpoint "$host_index" "host (host_service)" tcp "$address" "$host_port" \
    host_answer "$address" "$host_port"
}

print_host_endpoints() {
  echo "host: $(host_address):$host_port (maintenance UDP $host_maintenance_port)"
}
