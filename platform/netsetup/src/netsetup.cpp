/*
 * Implements the C network API on top of the root network script: every address is checked as a
 * dotted quad before any script runs, a static setup runs the script twice (address, then DNS),
 * and get_active_ipv4 takes the hardware or simulated answer and copies it into the caller's
 * buffers.
 */
#include "netsetup.h"

#include "active_ipv4.h"

#include "net_text/net_text.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool dottedQuad(const char* text)
{
    return text && kavri::net_text::isDottedQuad(text);
}

// A DNS server given and meant: not null, not "0.0.0.0".
bool dnsGiven(const char* server)
{
    return server && std::strcmp(server, "0.0.0.0") != 0;
}

int runScript(const std::vector<std::string>& args)
{
    return kavri::priv::runRootScript(kavri::priv::kNetworkConfigScript, args);
}

void copyText(char* target, const std::string& text)
{
    // snprintf cuts the text at 15 characters and always writes a terminator.
    std::snprintf(target, NETCFG_TEXT_SIZE, "%s", text.c_str());
}

}  // namespace

extern "C" int netcfg_set_static(const char* address, const char* mask, const char* gateway, const char* dns1,
                                 const char* dns2)
{
    const bool dnsValid = (!dnsGiven(dns1) || dottedQuad(dns1)) && (!dnsGiven(dns2) || dottedQuad(dns2));
    if (!dottedQuad(address) || !dottedQuad(mask) || !dottedQuad(gateway) || !dnsValid) {
        std::fprintf(stderr, "[ERROR]: netcfg_set_static: an address is missing or not a dotted quad\n");
        return -1;
    }
    const int result = runScript({"static", "-a", address, "-n", mask, "-g", gateway});
    // A failing address step returns its status, and the dns step is then skipped.
    if (result != 0) return result;
    // The dns form runs even with no servers, as a bare "dns".
    std::vector<std::string> dns{"dns"};
    for (const char* server : {dns1, dns2}) {
        if (dnsGiven(server)) dns.insert(dns.end(), {"-d", server});
    }
    return runScript(dns);
}

extern "C" int netcfg_set_dhcp_on(void)
{
    return runScript({"dynamic"});
}

extern "C" int get_active_ipv4(char* ifname, char* address, char* mask, char* gateway)
{
    if (!ifname || !address || !mask || !gateway) return -1;
    // Zeroing first leaves empty strings in every buffer on each failure after this point.
    for (char* text : {ifname, address, mask, gateway}) std::memset(text, 0, NETCFG_TEXT_SIZE);
    netsetup::ActiveIpv4 active;
    const bool found =
        kavri::hardwareBuild() ? netsetup::systemActiveIpv4(active) : netsetup::simulatedActiveIpv4(active);
    if (!found) return -1;
    copyText(ifname, active.ifname);
    copyText(address, active.address);
    copyText(mask, active.mask);
    copyText(gateway, active.gateway);
    return 0;
}
