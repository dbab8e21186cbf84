// The module's network settings between the slot table and libnetsetup.
#pragma once

#include "maint/slot_table.h"

#include <string>
#include <utility>
#include <vector>

namespace udp_service {

// Puts the table's network settings into effect: B "YES" asks for DHCP (B becomes "ON"),
// otherwise A, N and G (with J and K, "0.0.0.0" or absent for none) give a static address
// (B becomes "OFF"); nothing without slot B or, for a static address, without all three.
// True when slot B changed.
bool apply_networkConfiguration(kavri::maint::SlotTable& table);

// The start-up check of the active address against the table: the letters to set so the
// table says what is in effect (U and X for a USB interface, else A, N and G), empty when
// every compared letter is missing or equal (compared exactly). `status` is the result of
// get_active_ipv4; with a failure nothing is to set.
struct NetworkCheck {
    int status = 0;
    std::string ifname;
    std::vector<std::pair<char, std::string>> letters;
};
NetworkCheck update_networkConfiguration(const kavri::maint::SlotTable* table);

}  // namespace udp_service
