// Network links of the host's simulated board under a test's root (see sim_net/net_links.h
// for the layout).
#pragma once

#include <string>

#include "sim_net/net_links.h"

namespace kavri::testsupport {

class TempRoot;

using SimNetLink = sim_net::NetLink;

// Writes one link under the root; true on success.
bool writeSimNetLink(const TempRoot& root, const SimNetLink& link);

// The interface folder of a link: <root>/sys/class/net/<ifname>.
std::string simNetInterfaceFolder(const TempRoot& root, const std::string& ifname);

}  // namespace kavri::testsupport
