// DeviceConfig network operations: stored settings put into effect through the module's
// root scripts, run by the privileged-action layer (recorded only outside the board build).
//
// Forms of the network script "mx_kavri_network_config.sh" on the module:
//   dynamic                                   LAN by DHCP
//   static -a <address> -n <mask> -g <gateway> LAN with a fixed address
//   dns [-d <server>]...                      DNS servers ("0.0.0.0" or absent: none)
//   usb -a <address> -n <mask>                address of the USB network link
// and "mx_set_hostname.sh <name>" for the host name. Every address is checked to be a
// dotted quad before anything runs, and the host name to be a plain name, so no stored
// text reaches a script unchecked.
#include "DeviceConfig.h"

#include "devconfig/network_text.h"
#include "shellcmd/privileged.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using devconfig::isDottedQuad;
using devconfig::isHostName;

void refuse(const char* operation, const std::string& why)
{
    std::fprintf(stderr, "[ERROR]: DeviceConfig: %s refused: %s\n", operation, why.c_str());
}

int runNetworkScript(const char* operation, const std::vector<std::string>& args)
{
    const int result = kavri::priv::runRootScript(kavri::priv::kNetworkConfigScript, args);
    if (result != 0) std::fprintf(stderr, "[ERROR]: DeviceConfig: %s failed (%d)\n", operation, result);
    return result;
}

}  // namespace

std::string DeviceConfig::storedText(KeyName key)
{
    const char* value = getValue(key);
    return value ? std::string(value) : std::string();
}

int DeviceConfig::setDhcpOnOff(bool on)
{
    if (on) return runNetworkScript("setDhcpOnOff", {"dynamic"});
    const std::string address = storedText(KEY_IP);
    const std::string mask = storedText(KEY_NETMASK);
    const std::string gateway = storedText(KEY_GETEWAY);
    if (!isDottedQuad(address) || !isDottedQuad(mask) || !isDottedQuad(gateway)) {
        refuse("setDhcpOnOff", "stored address, net mask or gateway missing or not a dotted quad");
        return -1;
    }
    return runNetworkScript("setDhcpOnOff", {"static", "-a", address, "-n", mask, "-g", gateway});
}

int DeviceConfig::setHostname(const char* name)
{
    if (!name || !isHostName(name)) {
        refuse("setHostname", "not a host name");
        return 0;
    }
    const int result = kavri::priv::runRootScript(kavri::priv::kSetHostnameScript, {name});
    if (result != 0) std::fprintf(stderr, "[ERROR]: DeviceConfig: setHostname failed (%d)\n", result);
    return result == 0 ? 1 : 0;
}

int DeviceConfig::setDnsConf()
{
    std::vector<std::string> args{"dns"};
    for (KeyName key : {KEY_DNS1, KEY_DNS2}) {
        const std::string server = storedText(key);
        if (server.empty() || server == "0.0.0.0") continue;
        if (!isDottedQuad(server)) {
            refuse("setDnsConf", "stored DNS server \"" + server + "\" is not a dotted quad");
            return -1;
        }
        args.insert(args.end(), {"-d", server});
    }
    return runNetworkScript("setDnsConf", args);
}

int DeviceConfig::setSystemIpaddress(const char* address, const char* mask)
{
    if (!address || !mask || !isDottedQuad(address) || !isDottedQuad(mask)) {
        refuse("setSystemIpaddress", "address or net mask missing or not a dotted quad");
        return -1;
    }
    return runNetworkScript("setSystemIpaddress", {"usb", "-a", address, "-n", mask});
}
