// Internal: where get_active_ipv4 takes its answer from.
#pragma once

#include <string>
#include <string_view>

namespace netsetup {

struct ActiveIpv4 {
    std::string ifname;
    std::string address;
    std::string mask;
    std::string gateway;
};

// One line "<interface> <address> <mask> <gateway>" (white space between, a line end after):
// a plain interface name and three dotted quads, each of at most 15 characters.
bool parseActiveIpv4(std::string_view text, ActiveIpv4& out);

// The interface and gateway (dotted) of the first default route that is up in the text of
// /proc/net/route.
bool parseDefaultRoute(std::string_view routeTable, std::string& ifname, std::string& gateway);

// The board's answer: the default route's interface, else the first usable one.
bool systemActiveIpv4(ActiveIpv4& out);

// The simulated board's answer: its file under KAVRI_ROOT.
bool simulatedActiveIpv4(ActiveIpv4& out);

}  // namespace netsetup
