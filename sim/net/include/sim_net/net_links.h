// Network links of the host's simulated board, laid out as the host reads them under a root
// (its KAVRI_ROOT):
//   sys/class/net/<ifname>/                      the interface folder
//   sys/class/net/<ifname>/device             -> sys/devices/usb/<usbId>/ (the USB interface)
//   sys/devices/usb/<usbId>/driver            -> sys/bus/usb/drivers/<driver>/
//   var/lib/kavri-sim/net/<ifname>/ipv4          "<ipv4>\n" (only when ipv4 is given)
// The launcher's host folder and the tests' roots are written by the same code.
#pragma once

#include <string>

namespace kavri::sim_net {

struct NetLink {
    std::string ifname;
    std::string usbId;                  // empty: no device link (as the loopback interface)
    std::string driver = "rndis_host";  // e.g. "r8152" for an Ethernet adapter
    std::string ipv4;                   // empty: no address
};

// Writes one link under the root, replacing what was there; true on success.
bool writeNetLink(const std::string& root, const NetLink& link);

// The interface folder of a link: <root>/sys/class/net/<ifname>.
std::string netInterfaceFolder(const std::string& root, const std::string& ifname);

}  // namespace kavri::sim_net
