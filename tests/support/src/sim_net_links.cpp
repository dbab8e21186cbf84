#include "testsupport/sim_net_links.h"

#include "testsupport/temp_root.h"

#include <unistd.h>

namespace kavri::testsupport {

namespace {

// Replaces whatever is at `path` with a link to `target`.
bool makeLink(const std::string& target, const std::string& path)
{
    ::unlink(path.c_str());
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

}  // namespace

std::string simNetInterfaceFolder(const TempRoot& root, const std::string& ifname)
{
    return root.file("sys/class/net/" + ifname);
}

bool writeSimNetLink(const TempRoot& root, const SimNetLink& link)
{
    if (link.ifname.empty() || !root.makeFolder("sys/class/net/" + link.ifname)) return false;
    if (!link.usbId.empty()) {
        const std::string usbFolder = "sys/devices/usb/" + link.usbId;
        const std::string driverFolder = "sys/bus/usb/drivers/" + link.driver;
        if (!root.makeFolder(usbFolder) || !root.makeFolder(driverFolder)) return false;
        if (!makeLink(root.file(usbFolder), simNetInterfaceFolder(root, link.ifname) + "/device")) return false;
        if (!makeLink(root.file(driverFolder), root.file(usbFolder + "/driver"))) return false;
    }
    if (link.ipv4.empty()) return true;
    return root.writeFile("var/lib/kavri-sim/net/" + link.ifname + "/ipv4", link.ipv4 + "\n");
}

}  // namespace kavri::testsupport
