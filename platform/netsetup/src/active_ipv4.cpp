/*
 * Finds the interface in use with its IPv4 address, mask and gateway, either from the running
 * system or from one line in the simulated board's file. On the system, the kernel's route table
 * text gives the default route's interface and gateway, then getifaddrs supplies the address and
 * mask, or the first up, non-loopback IPv4 interface is taken when no default route was parsed.
 * Both paths check what they read and fill out only on success.
 */
#include "active_ipv4.h"

#include "netsetup.h"

#include "net_text/net_text.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <vector>

namespace netsetup {

namespace {

constexpr const char* kSimulatedFile = "/var/lib/kavri-sim/net/active_ipv4";
constexpr size_t kMaxFile = 4096;
// 15 characters plus the terminator fill one NETCFG_TEXT_SIZE buffer.
constexpr size_t kMaxText = NETCFG_TEXT_SIZE - 1;

bool plainInterfaceName(const std::string& name)
{
    // Refuses names that could not be copied whole: empty or over 15 characters, plus "." and
    // "..", and any blank, control, non-ASCII byte or slash.
    if (name.empty() || name.size() > kMaxText || name == "." || name == "..") return false;
    for (char c : name) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '/') return false;
    }
    return true;
}

std::string dotted(const sockaddr* address)
{
    // Empty for a missing or non-IPv4 address, which the caller's dotted-quad check then refuses.
    if (!address || address->sa_family != AF_INET) return {};
    char text[INET_ADDRSTRLEN] = {};
    const auto* in = reinterpret_cast<const sockaddr_in*>(address);
    return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) ? text : std::string();
}

struct FreeInterfaces {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

bool parseActiveIpv4(std::string_view text, ActiveIpv4& out)
{
    std::istringstream in{std::string(text)};
    ActiveIpv4 read;
    std::string extra;
    // Exactly four fields: a fifth word makes the line invalid, and a missing one fails the first
    // read.
    if (!(in >> read.ifname >> read.address >> read.mask >> read.gateway) || (in >> extra)) return false;
    if (!plainInterfaceName(read.ifname) || !kavri::net_text::isDottedQuad(read.address) ||
        !kavri::net_text::isDottedQuad(read.mask) || !kavri::net_text::isDottedQuad(read.gateway))
        return false;
    out = read;
    return true;
}

bool parseDefaultRoute(std::string_view routeTable, std::string& ifname, std::string& gateway)
{
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string name, destination, via, flags;
        if (!(fields >> name >> destination >> via >> flags) || !plainInterfaceName(name)) continue;
        char* end = nullptr;
        const unsigned long flagBits = std::strtoul(flags.c_str(), &end, 16);
        // Only a route to 00000000, the default, with the RTF_UP bit counts; the flags field must
        // be pure hex.
        if (destination != "00000000" || *end != '\0' || !(flagBits & RTF_UP)) continue;
        const unsigned long viaValue = std::strtoul(via.c_str(), &end, 16);
        if (via.size() != 8 || *end != '\0') continue;
        // The kernel prints the address as the number it holds in network order.
        in_addr address{};
        // Storing the parsed number back as s_addr restores the kernel's bytes: "0101A8C0" prints
        // as 192.168.1.1.
        address.s_addr = static_cast<in_addr_t>(viaValue);
        char text[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &address, text, sizeof text)) continue;
        ifname = name;
        gateway = text;
        return true;
    }
    return false;
}

bool systemActiveIpv4(ActiveIpv4& out)
{
    std::string routes;
    std::string routeIf;
    std::string gateway = "0.0.0.0";
    // A missing or unparsable route table is not an error: routeIf stays empty and the first
    // usable interface is taken instead.
    if (kavri::readFile("/proc/net/route", routes, 64 * 1024).ok()) parseDefaultRoute(routes, routeIf, gateway);

    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return false;
    const std::unique_ptr<ifaddrs, FreeInterfaces> list(raw);
    for (const ifaddrs* entry = raw; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || !entry->ifa_name) continue;
        const bool usable = (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
        // With a default route only its interface matches, whether up or not; without one an entry
        // must be up and not the loopback.
        if (routeIf.empty() ? !usable : routeIf != entry->ifa_name) continue;
        ActiveIpv4 found{entry->ifa_name, dotted(entry->ifa_addr), dotted(entry->ifa_netmask),
                         routeIf.empty() ? "0.0.0.0" : gateway};
        if (!plainInterfaceName(found.ifname) || !kavri::net_text::isDottedQuad(found.address) ||
            !kavri::net_text::isDottedQuad(found.mask))
            continue;
        out = found;
        return true;
    }
    return false;
}

bool simulatedActiveIpv4(ActiveIpv4& out)
{
    const std::string path = kavri::builtinPath(kSimulatedFile);
    std::string text;
    // An empty path, a failed read or a malformed line all give no answer.
    return !path.empty() && kavri::readFile(path, text, kMaxFile).ok() && parseActiveIpv4(text, out);
}

}  // namespace netsetup
