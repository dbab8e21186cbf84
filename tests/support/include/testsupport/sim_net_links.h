// Network links of the host's simulated board, laid out as the host reads them under
// KAVRI_ROOT:
//   sys/class/net/<ifname>/                      the interface folder
//   sys/class/net/<ifname>/device             -> sys/devices/usb/<usbId>/ (the USB interface)
//   sys/devices/usb/<usbId>/driver            -> sys/bus/usb/drivers/<driver>/
//   var/lib/kavri-sim/net/<ifname>/ipv4          "<ipv4>\n" (only when ipv4 is given)
#pragma once

#include <string>

namespace kavri::testsupport {

class TempRoot;

struct SimNetLink {
    std::string ifname;
    std::string usbId;                  // empty: no device link (as the loopback interface)
    std::string driver = "rndis_host";  // e.g. "r8152" for an Ethernet adapter
    std::string ipv4;                   // empty: no address
};

// Writes one link under the root; true on success.
bool writeSimNetLink(const TempRoot& root, const SimNetLink& link);

// The interface folder of a link: <root>/sys/class/net/<ifname>.
std::string simNetInterfaceFolder(const TempRoot& root, const std::string& ifname);

}  // namespace kavri::testsupport
