# The simulated RF modules: their folders under the simulation root and their programs.
# Sourced by run-simulator.sh, which sets root_dir, subnet, bin_dir and fresh.
#
# Module n lives in <root>/module<n> (its KAVRI_ROOT and working folder), keeps its
# configuration in usr/local/kavri/conf below it (its KAVRIX_PATH, where flash.inf is
# looked for by default), serves SCPI at <subnet>.(6+n).1 port 6000+n and the maintenance
# protocol at the same address, UDP port 7502. Both programs of a module share its flash.inf.
#
# One rule for the files of a module folder:
# - renewed at each start: the register map, dal_config.txt, the command data base, the
#   calibration set (usr/local/kavri/data), the usb0 address and slots U and W of flash.inf.
#   The launcher owns the addressing: an address or port the module stored (over SCPI or by
#   MXIP) is replaced, with one line naming the value replaced.
# - kept: the other slots of flash.inf, rt_config.txt, the stored setups and the power-up
#   choice, the archives under usr/local/kavri/upgrades, the simulated FPGA flash under
#   var/lib/kavri/fpga, the image kept under tmp/ and the logs.
# - --fresh removes the whole folder first.
module_templates="$source_dir/sim/module"
# Seconds a module gets from its start until it answers *IDN?.
module_start_bound=60
# Program table index of each module's SCPI server and maintenance service.
module_server_index=()
module_udp_index=()
# UDP port of every module's maintenance service.
module_maintenance_port=7502

module_address() { echo "$subnet.$((6 + $1)).1"; }
module_port() { echo "$((6000 + $1))"; }
module_root() { echo "$root_dir/module$1"; }
module_conf() { echo "$root_dir/module$1/usr/local/kavri/conf"; }
# The MAC address of module n's USB link (usb0), as its simulated sysfs holds it.
module_mac() { printf '02:00:00:00:%02x:01\n' "$((6 + $1))"; }

# The command data base the build generates from module/conf/db.
module_data_base() { echo "$(dirname -- "$bin_dir")/conf/zrx_scpi_db.yaml"; }
# The sample calibration set the build generates (sim/calibration), and a module's data folder.
module_calibration() { echo "$(dirname -- "$bin_dir")/calibration"; }
module_data() { echo "$root_dir/module$1/usr/local/kavri/data"; }
# The logs the module programs write themselves, besides their output.
module_scpi_server_own_log() { echo "$root_dir/module$1/tmp/kavri40g.log"; }
module_udp_service_own_log() { echo "$root_dir/module$1/tmp/zrx_udp_service.log"; }

# Fails with a message when the module programs are not in bin_dir.
check_module_programs() {
  local missing=()
  [[ -x "$bin_dir/module_scpi_server" ]] || missing+=("$bin_dir/module_scpi_server")
  [[ -x "$bin_dir/module_udp_service" ]] || missing+=("$bin_dir/module_udp_service")
  [[ -x "$bin_dir/kavri_output_log" ]] || missing+=("$bin_dir/kavri_output_log")
  [[ -f "$(dirname -- "$bin_dir")/lib/libmodule_bsp.so" ]] || missing+=("$(dirname -- "$bin_dir")/lib/libmodule_bsp.so")
  [[ -f "$(module_data_base)" ]] || missing+=("$(module_data_base)")
  [[ -f "$(module_calibration)/calib_info.txt" ]] || missing+=("$(module_calibration)/calib_info.txt")
  if (( ${#missing[@]} > 0 )); then
    echo "run-simulator: the module programs are not built; missing:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    exit 1
  fi
}

# Removes the folders of every module, for --fresh.
remove_module_roots() {
  local n
  for n in 1 2 3 4; do
    rm -rf -- "$(module_root "$n")" || { echo "run-simulator: cannot remove $(module_root "$n")" >&2; return 1; }
  done
}

# replace_file <target>: replaces the target whole with standard input (a reader never
# sees half a file).
replace_file() {
  if ! cat >"$1.new" || ! mv -fT -- "$1.new" "$1"; then
    rm -f -- "$1.new" 2>/dev/null || true
    echo "run-simulator: cannot write $1" >&2
    return 1
  fi
}

# copy_file <source> <target>
copy_file() {
  [[ -f "$1" ]] || { echo "run-simulator: no file $1" >&2; return 1; }
  replace_file "$2" <"$1"
}

# copy_calibration <n>: renews the module's data folder with the sample calibration set: copied
# whole beside it (a file at a time costs seconds on a busy machine), then put in the old one's
# place, so nothing of an earlier set stays. The module is not running yet.
copy_calibration() {
  local source target
  source=$(module_calibration)
  target=$(module_data "$1")
  [[ -f "$source/calib_info.txt" ]] || { echo "run-simulator: no calibration set in $source" >&2; return 1; }
  if ! rm -rf -- "$target.new" || ! cp -R -- "$source" "$target.new" || ! rm -rf -- "$target" ||
     ! mv -T -- "$target.new" "$target"; then
    echo "run-simulator: cannot copy the calibration set into $target" >&2
    return 1
  fi
}

# read_flash_inf_slots: fills the array flash_slots (letter -> value) from the flash.inf
# lines on standard input; lines that are not "[<letter>]:[<value>]" are dropped.
read_flash_inf_slots() {
  local line
  while IFS= read -r line || [[ -n "$line" ]]; do
    if [[ "$line" =~ ^[[:space:]]*\[([A-Za-z])\]:\[([^]]*)\][[:space:]]*$ ]]; then
      flash_slots[${BASH_REMATCH[1]^^}]=${BASH_REMATCH[2]}
    fi
  done
}

# own_flash_slot <n> <letter> <value> <what>: puts the launcher's value in the slot of
# flash_slots, with a line naming the value the module had stored there instead.
own_flash_slot() {
  local n=$1 letter=$2 value=$3 what=$4
  if [[ -v "flash_slots[$letter]" && "${flash_slots[$letter]}" != "$value" ]]; then
    echo "module $n: replaced the $what \"${flash_slots[$letter]}\" stored in flash.inf (slot $letter) by $value"
  fi
  flash_slots[$letter]=$value
}

# write_module_flash_inf <n>: sets slots U (address) and W (SCPI port) of the module's
# flash.inf, keeping every other slot the module or the user stored; a module without one
# starts from the template.
write_module_flash_inf() {
  local n=$1 file letter text=""
  file="$(module_conf "$n")/flash.inf"
  declare -gA flash_slots=()
  if [[ -e "$file" ]]; then
    read_flash_inf_slots <"$file" || { echo "run-simulator: cannot read $file" >&2; return 1; }
  else
    read_flash_inf_slots < <(sed -e "s/@MODULE@/$n/g" -e "s/@ADDRESS@/$(module_address "$n")/g" \
                                 -e "s/@PORT@/$(module_port "$n")/g" "$module_templates/flash.inf.in")
  fi
  own_flash_slot "$n" U "$(module_address "$n")" "USB address"
  own_flash_slot "$n" W "$(module_port "$n")" "SCPI port"
  for letter in {A..Z}; do
    [[ -v "flash_slots[$letter]" ]] && text+="[$letter]:[${flash_slots[$letter]}]"$'\n'
  done
  printf '%s' "$text" | replace_file "$file"
}

# prepare_module_root <n>: renews what the rule above renews; rt_config.txt (the module
# rewrites it) is written only when missing.
prepare_module_root() {
  local n=$1 conf sysfs
  conf=$(module_conf "$n")
  sysfs="$(module_root "$n")/sys/class/net/usb0"
  if ! mkdir -p -- "$conf" "$(module_root "$n")/var/log" "$sysfs"; then
    echo "run-simulator: cannot create the folders of module $n under $(module_root "$n")" >&2
    return 1
  fi
  copy_file "$module_templates/memory_map.db" "$conf/memory_map.db" &&
    copy_file "$module_templates/dal_config.txt" "$conf/dal_config.txt" &&
    copy_file "$(module_data_base)" "$conf/zrx_scpi_db.yaml" &&
    { [[ -e "$conf/rt_config.txt" ]] || copy_file "$module_templates/rt_config.txt" "$conf/rt_config.txt"; } &&
    module_mac "$n" | replace_file "$sysfs/address" &&
    write_module_flash_inf "$n" &&
    copy_calibration "$n"
}

# check_module_endpoints: true when no program holds the SCPI or maintenance endpoint of any
# module; otherwise names each one taken and who holds it.
check_module_endpoints() {
  local n taken=0
  for ((n = 1; n <= modules; n++)); do
    endpoint_free "module $n" tcp "$(module_address "$n")" "$(module_port "$n")" || taken=1
    endpoint_free "module $n maintenance" udp "$(module_address "$n")" "$module_maintenance_port" || taken=1
  done
  (( taken == 0 )) && return 0
  echo "run-simulator: another simulator on subnet $subnet, or another program, uses these addresses;" \
       "stop it or choose another --subnet" >&2
  return 1
}

# endpoint_free <what> <tcp|udp> <address> <port>
endpoint_free() {
  local what=$1 holders
  holders=$(endpoint_holders "$2" "$3" "$4")
  [[ -n "$holders" ]] || return 0
  echo "run-simulator: $what: $3:$4 (${2^^}) is already taken by ${holders//$'\n'/, }" >&2
  return 1
}

# start_module_scpi_server <n>
start_module_scpi_server() {
  local n=$1 root
  root=$(module_root "$n")
  start_program "module $n (module_scpi_server)" "$root/var/log/module_scpi_server.log" \
    "$(module_scpi_server_own_log "$n")" "$root" \
    env KAVRI_ROOT="$root" KAVRI_SIMULATION=1 KAVRIX_PATH="$(module_conf "$n")" \
    "$bin_dir/module_scpi_server" || return 1
  module_server_index[n]=$started_index
}

# start_module_udp_service <n>: the maintenance service of the module, on the same flash.inf.
start_module_udp_service() {
  local n=$1 root
  root=$(module_root "$n")
  start_program "module $n (module_udp_service)" "$root/var/log/module_udp_service.log" \
    "$(module_udp_service_own_log "$n")" "$root" \
    env KAVRI_ROOT="$root" KAVRI_SIMULATION=1 "$bin_dir/module_udp_service" "$(module_conf "$n")/flash.inf" || return 1
  module_udp_index[n]=$started_index
}

# wait_for_endpoint <index> <what> <tcp|udp> <address> <port> <probe command...>
# Waits until the program holds the endpoint and then answers the probe there: an answer
# counts only from the launcher's own program, while it runs. The probe returns 0 for a good
# answer, 1 for none yet and 2 for a wrong one (left in probe_reply). False, with the end of
# the program's logs, when it ends first, answers wrongly or the bound passes.
wait_for_endpoint() {
  local index=$1 what=$2 proto=$3 address=$4 port=$5 deadline pid status
  shift 5
  pid=${program_pids[index]}
  deadline=$((SECONDS + module_start_bound))
  while true; do
    status=1
    if endpoint_held_by "$pid" "$proto" "$address" "$port"; then
      "$@" && status=0 || status=$?
    fi
    if process_ended "$pid"; then
      echo "run-simulator: $what did not start at $address:$port (${proto^^})" >&2
      # An exit status of 0 is reported by no one else.
      if reap_program "$index"; then show_log_end "$index"; fi
      return 1
    fi
    (( status != 0 )) || return 0
    if (( status == 2 )); then
      echo "run-simulator: $what answers \"$probe_reply\" at $address:$port (${proto^^})" >&2
      show_log_end "$index"
      return 1
    fi
    if (( SECONDS >= deadline )); then
      echo "run-simulator: $what did not answer at $address:$port (${proto^^}) within $module_start_bound s" >&2
      show_log_end "$index"
      return 1
    fi
    sleep 0.1
  done
}

# identity_answer <address> <port>: 0 when *IDN? gets an answer without an error, 2 when the
# answer is an error.
identity_answer() {
  probe_reply=$(scpi_query "$1" "$2" '*IDN?' 5) || return 1
  [[ -n "$probe_reply" && "$probe_reply" != *-ERR* ]] || return 2
}

# wait_for_module <n>: until its SCPI server answers *IDN? on its own socket.
wait_for_module() {
  local n=$1 address port
  address=$(module_address "$n")
  port=$(module_port "$n")
  wait_for_endpoint "${module_server_index[n]}" "module $n (module_scpi_server)" tcp "$address" "$port" \
    identity_answer "$address" "$port"
}

# wait_for_module_udp <n>: until its maintenance service answers "MXID" on its own socket.
wait_for_module_udp() {
  local n=$1 address
  address=$(module_address "$n")
  wait_for_endpoint "${module_udp_index[n]}" "module $n (module_udp_service)" udp "$address" \
    "$module_maintenance_port" maint_identity "$address" "$module_maintenance_port" 1
}

# print_module_endpoints <n>
print_module_endpoints() {
  echo "module $1: $(module_address "$1"):$(module_port "$1")"
  echo "module $1 maintenance: $(module_address "$1"):$module_maintenance_port (UDP)"
}
