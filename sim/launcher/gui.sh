# The front panel of the simulated instrument: the display it shows on and the front_panel
# program. Sourced by run-simulator.sh (after processes.sh), which sets subnet and bin_dir.
#
# The display is the user's ($DISPLAY) when set; otherwise an Xvfb of the touch screen's size
# that the launcher starts (no TCP listener, the first free display number, chosen by Xvfb
# itself) and stops. front_panel runs in the host's root, so it maps the host's channel records
# and shares its upgrade folder, media and presets; it is ready once its log holds its start
# line. Started after the host and stopped first (the launcher stops in reverse start order):
# GUI, then Xvfb, then the host and the modules.

# Seconds the display server and the GUI each get to become ready.
gui_start_bound=60
# The touch screen of the portable model.
gui_screen=1280x800x24
# The line front_panel writes to its log once it runs.
gui_start_line="start Portable GUI application"
# The display the GUI shows on, and the program table indexes of the GUI and of our Xvfb.
gui_display=""
gui_index=""
xvfb_index=""

gui_log() { echo "$1/home/kavri/orvak/log/front_panel.log"; }

# Fails with a message when front_panel is not built, or when there is no display to show it
# on: called before anything starts.
check_gui_programs() {
  if [[ ! -x "$bin_dir/front_panel" ]]; then
    echo "run-simulator: the front panel is not built; missing: $bin_dir/front_panel" >&2
    exit 1
  fi
  if [[ -z "${DISPLAY-}" ]] && ! command -v Xvfb >/dev/null; then
    echo "run-simulator: no display for the front panel: DISPLAY is not set and Xvfb is not installed" >&2
    exit 1
  fi
}

# start_display <folder>: takes the user's display, or starts an Xvfb whose log and display
# number file go into the folder, and waits until it accepts clients. Sets gui_display.
start_display() {
  local folder=$1 number_file number_fd
  if [[ -n "${DISPLAY-}" ]]; then
    gui_display=$DISPLAY
    return 0
  fi
  mkdir -p -- "$folder" || return 1
  number_file="$folder/xvfb.display"
  : >"$number_file" || return 1
  # Xvfb writes the display number it took to this descriptor once it accepts clients.
  exec {number_fd}>"$number_file"
  local status=0
  start_program "display (Xvfb)" "$folder/xvfb.log" "" "$folder" \
    Xvfb -displayfd "$number_fd" -screen 0 "$gui_screen" -nolisten tcp || status=$?
  exec {number_fd}>&-
  (( status == 0 )) || return 1
  xvfb_index=$started_index
  wait_until_ready "$xvfb_index" "Xvfb" display_taken "$number_file" || return 1
  gui_display=":$(<"$number_file")"
}

# True once the file holds a display number.
display_taken() {
  local number=""
  { IFS= read -r number <"$1"; } 2>/dev/null || true
  [[ "$number" =~ ^[0-9]+$ ]]
}

# wait_until_ready <index> <what> <check command...>: polls the check while the program runs;
# false, with the end of its logs, when it ends first or gui_start_bound passes.
wait_until_ready() {
  local index=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + gui_start_bound))
  while true; do
    if process_ended "${program_pids[index]}"; then
      echo "run-simulator: $what did not start" >&2
      # An exit status of 0 is reported by no one else.
      if reap_program "$index"; then show_log_end "$index"; fi
      return 1
    fi
    "$@" && return 0
    if (( SECONDS >= deadline )); then
      echo "run-simulator: $what was not ready within $gui_start_bound s" >&2
      show_log_end "$index"
      return 1
    fi
    sleep 0.05
  done
}

# start_front_panel <host root>: front_panel on gui_display, in the host's root and subnet.
# eth0 of the host's simulated sysfs has its carrier, so the LAN panel opens. The style sheets'
# font names get the faces of sim/fonts/fonts.conf, as in the GUI tests.
start_front_panel() {
  local root=$1
  if ! mkdir -p -- "$root/var/log" "$(dirname -- "$(gui_log "$root")")" "$root/sys/class/net/eth0" ||
     ! echo 1 >"$root/sys/class/net/eth0/carrier"; then
    echo "run-simulator: cannot prepare the front panel's files under $root" >&2
    return 1
  fi
  start_program "front panel (front_panel)" "$root/var/log/front_panel.out.log" "$(gui_log "$root")" "$root" \
    env KAVRI_ROOT="$root" KAVRI_SIMULATION=1 KAVRI_MODULE_SUBNET="$subnet" DISPLAY="$gui_display" \
    QT_QPA_PLATFORM=xcb FONTCONFIG_FILE="$source_dir/sim/fonts/fonts.conf" "$bin_dir/front_panel" || return 1
  gui_index=$started_index
}

# True when this run's part of the GUI's log holds its start line.
gui_started() {
  log_since "${program_own_logs[gui_index]}" "${program_own_log_starts[gui_index]}" \
    "${program_own_log_files[gui_index]}" | grep -qF -- "$gui_start_line"
}

# wait_for_front_panel: until the GUI's log holds its start line while the GUI runs.
wait_for_front_panel() {
  wait_until_ready "$gui_index" "the front panel (display $gui_display)" gui_started
}

print_front_panel() {
  if [[ -n "$xvfb_index" ]]; then
    echo "front panel: display $gui_display (Xvfb ${gui_screen%x*})"
  else
    echo "front panel: display $gui_display"
  fi
}
