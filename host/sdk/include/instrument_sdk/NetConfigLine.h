// The answer of the host's network script "mx_get_net_config.sh": one line of six words,
// the type ("Dynamic" for DHCP, "NoLink" without a link, any other word for a static
// address), the interface, the address, the net mask, the gateway and the MAC address.
#pragma once

#include <string>
#include <string_view>

struct NetConfigLine {
    std::string type;
    std::string nic;
    std::string addr;
    std::string mask;
    std::string gw;
    std::string mac;
};

// Longest word a field of the network configuration holds.
constexpr size_t kNetConfigWordMax = 31;

// True when `output` is exactly six words of 1..31 printable characters, separated by
// blanks, tabs or line ends; `line` is written only then.
bool parseNetConfigLine(std::string_view output, NetConfigLine& line);
