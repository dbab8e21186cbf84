#!/bin/sh
# The simulated host's network script: prints the LAN state as one line of six words (type,
# interface, address, mask, gateway, MAC address). A test replaces the answer with the state
# file $KAVRI_ROOT/var/lib/kavri-sim/net/get_net_config, printed as it stands; a failing
# script is asked for with KAVRI_SIM_FAIL=script:mx_get_net_config.sh.
state="${KAVRI_ROOT:?}/var/lib/kavri-sim/net/get_net_config"
if [ -f "$state" ]; then
  exec cat "$state"
fi
subnet="${KAVRI_MODULE_SUBNET:-192.168}"
echo "Static eth0 ${subnet}.0.1 255.255.255.0 ${subnet}.0.254 02:00:00:00:00:01"
