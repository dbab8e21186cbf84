#!/usr/bin/env bash
# Runs the simulated instrument in the foreground until Ctrl-C or SIGTERM, then stops
# everything it started. See usage below and the README's "Simulation" section.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: ./run-simulator.sh [options]

Runs the simulated instrument on loopback addresses until Ctrl-C (or SIGTERM), then
stops every program it started, the host first. Each RF module n gets its own folder
<root>/module<n>, serves SCPI at <subnet>.(6+n).1, port 6000+n, and the maintenance protocol
(MXID, MXIP, MXOT, MXPD, MXSU, MXCT) at the same address, UDP port 7502. Once the modules
answer, the host (host_service) starts in <root>/host and serves SCPI at <subnet>.0.1, on the
port its stored settings hold (5025 in a new root; the line "host: <address>:<port>" shows it),
and its maintenance protocol at the same address, UDP port 7502.

The module count chooses the instrument: 1 module the portable ZRX6735P, 2 the bench
ZRX6736B, 4 the bench ZRX6738B. No model has 3 channels: 3 modules run only with --no-host.

Options:
  --modules N     number of RF modules, 1 to 4 (default 1)
  --no-host       run the modules alone, without the host
  --gui           once the host answers, show the front panel (front_panel) on $DISPLAY,
                  or, without one, on an Xvfb of the touch screen's size (1280x800) that
                  the launcher starts and stops; not with --no-host
  --bin DIR       run the programs in DIR (a build tree's bin folder) instead of
                  building the release configuration into build/
  --root DIR      simulation root folder (default ./sim-root)
  --subnet 127.K  loopback subnet of the modules (default 127.0: module 1 at 127.0.7.1)
  --fresh         start from an empty simulation root: deletes the module and host folders with
                  everything they keep
  -h, --help      show this text

KAVRI_JOBS sets the parallelism of the release build (default: the number of cores).

The files of a module folder <root>/module<n>:
  renewed at each start  the register map, dal_config.txt, the command data base, the
                         calibration set (usr/local/kavri/data), the usb0 address, and
                         slots U (address) and W (SCPI port) of flash.inf: an address or port
                         the module stored (:SYST:COMM:LAN:PORT, :SYST:COMM:USB:IPAD, MXIP)
                         is replaced, with a line naming the value replaced
  kept                   the other slots of flash.inf, rt_config.txt, stored setups and the
                         power-up choice, archives in usr/local/kavri/upgrades, the simulated
                         FPGA flash in var/lib/kavri/fpga, the image kept in tmp/, the logs
  removed by --fresh     all of them

The files of the host folder <root>/host:
  renewed at each start  the board profile and battery, eth0's MAC address, the network
                         script, and the model and module count in the stored settings;
                         settings stored for another model also take this model's factory
                         options and maker, and its host name while theirs is still the old
                         model's factory one (a line says so)
  kept                   every other settings field (the SCPI port among them), stored setups
                         and presets, the staging folder, the logs
  removed by --fresh     all of them

An address that another program (or another simulator on the subnet) holds fails the start
before any module starts. The endpoints are printed once every module answers.

Talk to a module with any line-oriented client, e.g. "nc 127.0.7.1 6001":
each message gets one reply line ("+OK" for a setting, values then ";+OK" for a query).
Its maintenance service answers datagrams on UDP 7502, e.g. the identity request
"printf MXID | nc -u -w1 127.0.7.1 7502 | head -c 4" prints MXID.
The host answers the same way, e.g. "nc 127.0.0.1 5025"; ":INST <n>" chooses the channel
the module commands go to (see the README, "Talking to the host").
EOF
}

# A bad command line exits 2, a failure while running 1.
fail() {
  echo "run-simulator: $*" >&2
  exit 2
}
die() {
  echo "run-simulator: $*" >&2
  exit 1
}

source_dir=$(cd "$(dirname "$0")" && pwd)
modules=1
host=1
bin_dir=""
root_dir=""
subnet="127.0"
fresh=0
gui=0

while [[ $# -gt 0 ]]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --modules|--bin|--root|--subnet)
      [[ $# -ge 2 && -n "$2" ]] || fail "$1 needs a value (see --help)"
      case "$1" in
        --modules) modules=$2 ;;
        --bin) bin_dir=$2 ;;
        --root) root_dir=$2 ;;
        --subnet) subnet=$2 ;;
      esac
      shift 2 ;;
    --fresh) fresh=1; shift ;;
    --no-host) host=0; shift ;;
    --gui) gui=1; shift ;;
    *) fail "unknown option \"$1\" (see --help)" ;;
  esac
done

[[ "$modules" =~ ^[1-4]$ ]] || fail "--modules must be 1 to 4, not \"$modules\""
(( modules != 3 || !host )) || fail "no instrument model has 3 channels: --modules 3 runs only with --no-host"
(( !gui || host )) || fail "--gui needs the host: it cannot run with --no-host"
if [[ ! "$subnet" =~ ^127\.([0-9]{1,3})$ ]] || (( 10#${BASH_REMATCH[1]} > 255 )); then
  fail "--subnet must be a loopback subnet 127.K with K from 0 to 255, not \"$subnet\""
fi
subnet="127.$((10#${BASH_REMATCH[1]}))"
# Paths given by the user are taken from the folder the script was started in.
[[ -n "$root_dir" ]] || root_dir="$source_dir/sim-root"
root_dir=$(realpath -m -- "$root_dir")
[[ "$root_dir" != "/" ]] || fail "--root must not be /"
if [[ -n "$bin_dir" ]]; then
  bin_dir=$(realpath -m -- "$bin_dir")
  [[ -d "$bin_dir" ]] || fail "--bin: no folder $bin_dir"
fi

cd "$source_dir"
source sim/launcher/processes.sh
source sim/launcher/scpi_query.sh
source sim/launcher/maint_query.sh
source sim/launcher/sockets.sh
source sim/launcher/module.sh
source sim/launcher/host.sh
source sim/launcher/gui.sh
source sim/launcher/subnet_lock.sh

if [[ -z "$bin_dir" ]]; then
  source tools/packages.sh
  # The GUI is built only for --gui, with a display server for machines without a display.
  if (( gui )); then
    tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}" "${KAVRI_GUI_PACKAGES[@]}" "${KAVRI_DISPLAY_PACKAGES[@]}"
    gui_option=ON
  else
    tools/ensure-packages.sh "${KAVRI_BUILD_PACKAGES[@]}"
    gui_option=OFF
  fi
  if ! cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKAVRI_TESTS=OFF -DKAVRI_BENCH=OFF -DKAVRI_GUI="$gui_option"; then
    echo "error: configuring the release build failed" >&2
    exit 1
  fi
  # KAVRI_JOBS sets the build parallelism (default: the number of cores), as for run-tests.sh.
  if ! cmake --build build -j "${KAVRI_JOBS:-$(nproc)}"; then
    echo "error: the release build failed" >&2
    exit 1
  fi
  bin_dir="$source_dir/build/bin"
fi

check_module_programs
(( !host )) || check_host_programs
(( !gui )) || check_gui_programs
mkdir -p -- "$root_dir" || die "cannot create the simulation root $root_dir"
# One simulator per root: two would share module folders and addresses.
{ exec {root_lock}>"$root_dir/.run-simulator.lock"; } 2>/dev/null || die "cannot write in the simulation root $root_dir"
flock -n "$root_lock" || die "another simulator runs in $root_dir"
lock_subnet "$subnet" || exit 1
# Ctrl-C, SIGTERM or a closed terminal stop everything in order.
trap 'stop_all_and_exit 0' INT TERM HUP
echo "Simulation root: $root_dir"
# Addresses someone else holds are named before anything is touched or started.
taken=0
check_module_endpoints || taken=1
if (( host )); then check_host_endpoints || taken=1; fi
(( taken == 0 )) || exit 1
if (( fresh )); then
  remove_module_roots || exit 1
  remove_host_root || exit 1
fi
for ((n = 1; n <= modules; n++)); do
  prepare_module_root "$n" || stop_all_and_exit 1
  start_module_scpi_server "$n" || stop_all_and_exit 1
  start_module_udp_service "$n" || stop_all_and_exit 1
done
# The endpoints are printed only once every program answers on its own socket.
for ((n = 1; n <= modules; n++)); do
  wait_for_module "$n" || stop_all_and_exit 1
  wait_for_module_udp "$n" || stop_all_and_exit 1
done
# The host starts last, so it is stopped first.
if (( host )); then
  prepare_host_root || stop_all_and_exit 1
  start_host || stop_all_and_exit 1
  wait_for_host || stop_all_and_exit 1
fi
# The front panel starts once the host answers, and is stopped first: GUI, Xvfb, host, modules.
if (( gui )); then
  start_display "$root_dir/display" || stop_all_and_exit 1
  start_front_panel "$(host_root)" || stop_all_and_exit 1
  wait_for_front_panel || stop_all_and_exit 1
fi
for ((n = 1; n <= modules; n++)); do
  print_module_endpoints "$n"
done
(( !host )) || print_host_endpoints
(( !gui )) || print_front_panel
echo "The simulated instrument runs; press Ctrl-C to stop it."
watch_programs
