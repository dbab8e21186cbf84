# The simulated RF modules: their folders under the simulation root and their programs.
# Sourced by run-simulator.sh, which sets root_dir, subnet, bin_dir and fresh.
#
# Module n lives in <root>/module<n> (its KAVRI_ROOT and working folder), keeps its
# configuration in usr/local/kavri/conf below it (its KAVRIX_PATH, where flash.inf is
# looked for by default), serves SCPI at <subnet>.(6+n).1 port 6000+n and the maintenance
# protocol at the same address, UDP port 7502. Both programs of a module share its flash.inf.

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

# Fails with a message when the module programs are not in bin_dir.
check_module_programs() {
  local missing=()
  [[ -x "$bin_dir/module_scpi_server" ]] || missing+=("$bin_dir/module_scpi_server")
  [[ -x "$bin_dir/module_udp_service" ]] || missing+=("$bin_dir/module_udp_service")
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

# copy_calibration <n>: copies the sample calibration set into the module's data folder in one
# go (a file at a time costs seconds on a busy machine); the module is not running yet.
copy_calibration() {
  local source target
  source=$(module_calibration)
  target=$(module_data "$1")
  [[ -f "$source/calib_info.txt" ]] || { echo "run-simulator: no calibration set in $source" >&2; return 1; }
  if ! mkdir -p -- "$target" || ! cp -R -- "$source/." "$target/"; then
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
  flash_slots[U]=$(module_address "$n")
  flash_slots[W]=$(module_port "$n")
  for letter in {A..Z}; do
    [[ -v "flash_slots[$letter]" ]] && text+="[$letter]:[${flash_slots[$letter]}]"$'\n'
  done
  printf '%s' "$text" | replace_file "$file"
}

# prepare_module_root <n>: writes the module's configuration folder and its calibration set.
# Files the build and sim/ provide are replaced on every run, and so is the usb0 MAC address
# in the simulated sysfs; rt_config.txt (the module rewrites it) is written only when missing,
# and stored setups and other module data are left alone.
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

# start_module_scpi_server <n>
start_module_scpi_server() {
  local n=$1 root
  root=$(module_root "$n")
  start_program "module $n (module_scpi_server)" "$root/var/log/module_scpi_server.log" "$root" \
    env KAVRI_ROOT="$root" KAVRI_SIMULATION=1 KAVRIX_PATH="$(module_conf "$n")" \
    "$bin_dir/module_scpi_server" || return 1
  module_server_index[n]=$started_index
}

# start_module_udp_service <n>: the maintenance service of the module, on the same flash.inf.
start_module_udp_service() {
  local n=$1 root
  root=$(module_root "$n")
  start_program "module $n (module_udp_service)" "$root/var/log/module_udp_service.log" "$root" \
    env KAVRI_ROOT="$root" KAVRI_SIMULATION=1 "$bin_dir/module_udp_service" "$(module_conf "$n")/flash.inf" || return 1
  module_udp_index[n]=$started_index
}

# wait_for_module <n>: polls the module with *IDN? until it answers, then prints its endpoint.
# False when its server ends first, answers with an error, or the bound passes.
wait_for_module() {
  local n=$1 index=${module_server_index[$1]} address port reply deadline
  address=$(module_address "$n")
  port=$(module_port "$n")
  deadline=$((SECONDS + module_start_bound))
  while true; do
    if reply=$(scpi_query "$address" "$port" '*IDN?' 5); then
      if [[ -n "$reply" && "$reply" != *-ERR* ]]; then
        echo "module $n: $address:$port"
        return 0
      fi
      echo "run-simulator: module $n answers *IDN? with \"$reply\"" >&2
      show_log_end "$index"
      return 1
    fi
    if process_ended "${program_pids[index]}"; then
      reap_program "$index" || true
      echo "run-simulator: module $n did not start (log: ${program_logs[index]})" >&2
      return 1
    fi
    if (( SECONDS >= deadline )); then
      echo "run-simulator: module $n did not answer at $address:$port within $module_start_bound s" >&2
      show_log_end "$index"
      return 1
    fi
    sleep 0.1
  done
}

# wait_for_module_udp <n>: sends the module's maintenance service "MXID" until it answers,
# then prints its endpoint. False when the service ends first or the bound passes.
wait_for_module_udp() {
  local n=$1 index=${module_udp_index[$1]} address deadline
  address=$(module_address "$n")
  deadline=$((SECONDS + module_start_bound))
  until maint_identity "$address" "$module_maintenance_port" 1; do
    if process_ended "${program_pids[index]}"; then
      reap_program "$index" || true
      echo "run-simulator: the maintenance service of module $n did not start (log: ${program_logs[index]})" >&2
      return 1
    fi
    if (( SECONDS >= deadline )); then
      echo "run-simulator: module $n did not answer MXID at $address UDP $module_maintenance_port" \
           "within $module_start_bound s" >&2
      show_log_end "$index"
      return 1
    fi
    sleep 0.1
  done
  echo "module $n maintenance: $address:$module_maintenance_port (UDP)"
}
