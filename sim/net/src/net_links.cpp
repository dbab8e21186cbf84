/*
 * Lays out one simulated network link under a root as folders and symbolic links: the interface
 * folder, its device link to a USB interface folder, that folder's driver link to a driver folder,
 * and an address file when one is given. Each link is replaced on every write, so writing again
 * over an existing root succeeds.
 */
#include "sim_net/net_links.h"

#include <unistd.h>

#include "posix/atomic_file.h"
#include "posix/files.h"

namespace kavri::sim_net {

namespace {

// Replaces whatever is at `path` with a link to `target`.
bool makeLink(const std::string& target, const std::string& path)
{
    ::unlink(path.c_str());
    // An unlink that fails because nothing is there is ignored; symlink itself fails when the path
    // still exists.
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string netInterfaceFolder(const std::string& root, const std::string& ifname)
{
    return root + "/sys/class/net/" + ifname;
}

bool writeNetLink(const std::string& root, const NetLink& link)
{
    if (link.ifname.empty() || !makeDirectories(netInterfaceFolder(root, link.ifname))) return false;
    if (!link.usbId.empty()) {
        const std::string usbFolder = root + "/sys/devices/usb/" + link.usbId;
        const std::string driverFolder = root + "/sys/bus/usb/drivers/" + link.driver;
        if (!makeDirectories(usbFolder) || !makeDirectories(driverFolder)) return false;
        // The link targets start with the root exactly as it was passed in.
        if (!makeLink(usbFolder, netInterfaceFolder(root, link.ifname) + "/device")) return false;
        if (!makeLink(driverFolder, usbFolder + "/driver")) return false;
    }
    if (link.ipv4.empty()) return true;
    const std::string file = root + "/var/lib/kavri-sim/net/" + link.ifname + "/ipv4";
    const std::string text = link.ipv4 + "\n";
    return makeDirectories(folderOf(file)) && replaceFile(file, text.data(), text.size()).replaced();
}

}  // namespace kavri::sim_net
