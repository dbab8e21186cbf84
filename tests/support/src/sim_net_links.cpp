/*
 * Thin wrappers that hand a TempRoot's path to the sim_net helpers, so tests build and find
 * simulated network interface folders inside that root.
 */
#include "testsupport/sim_net_links.h"

#include "testsupport/temp_root.h"

namespace kavri::testsupport {

std::string simNetInterfaceFolder(const TempRoot& root, const std::string& ifname)
{
    return sim_net::netInterfaceFolder(root.path(), ifname);
}

bool writeSimNetLink(const TempRoot& root, const SimNetLink& link)
{
    // Refuses before touching the file system when the root is not valid, so a failed temporary
    // folder cannot send the link into some other folder.
    return root.valid() && sim_net::writeNetLink(root.path(), link);
}

}  // namespace kavri::testsupport
