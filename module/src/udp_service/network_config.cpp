/*
 * Carries network settings between the slot table and the netcfg calls. apply_networkConfiguration
 * reads slot B to choose DHCP or a static address built from A, N, G and DNS servers J and K, then
 * records the resulting mode back in B. update_networkConfiguration reads the active IPv4 settings
 * and reports which table letters differ from them. The helpers in the unnamed namespace look
 * slots up by letter and turn a missing slot into null or an empty string.
 */
#include "network_config.h"

#include "udp_log.h"

#include "netsetup.h"

namespace udp_service {

namespace {

using kavri::maint::findSlot;
using kavri::maint::FlashInfSlot;
using kavri::maint::SlotTable;
using kavri::maint::slotValue;

// The value of a letter, or null when the table has no such slot.
const FlashInfSlot* slotOf(const SlotTable* table, char letter)
{
    // Tolerates a null table so the start-up check can run before any table is held; every letter
    // then counts as missing.
    return table ? findSlot(*table, letter) : nullptr;
}

std::string valueOf(const SlotTable& table, char letter)
{
    const FlashInfSlot* slot = findSlot(table, letter);
    // A missing slot reads as empty, so this cannot tell missing from empty; apply checks presence
    // with findSlot before relying on it.
    return slot ? std::string(slotValue(*slot)) : std::string();
}

// A DNS server to hand over: null for none.
const char* dnsServer(const std::string& value)
{
    // The pointer returned points into value, so the string must outlive the call it is handed to;
    // in apply that is dns1 or dns2.
    return value.empty() || value == "0.0.0.0" ? nullptr : value.c_str();
}

bool setMode(SlotTable& table, const char* mode)
{
    // Dereferenced unchecked: the caller must already have found slot B, as apply does on entry.
    // Returns false when B already holds the mode, so the caller learns whether the table changed.
    FlashInfSlot* b = findSlot(table, 'B');
    if (slotValue(*b) == mode) return false;
    kavri::maint::setSlot(*b, 'B', mode);
    return true;
}

}  // namespace

bool apply_networkConfiguration(SlotTable& table)
{
    if (!findSlot(table, 'B')) return false;
    // Only the exact text "YES" selects DHCP. "ON", "OFF" or anything else falls to the static
    // branch, so a second call after B became "ON" applies a static address.
    if (valueOf(table, 'B') == "YES") {
        if (netcfg_set_dhcp_on() != 0) {
            UDP_LOG(LogLevel_ERROR, "%s Failed to write network configuration", "dynamic");
            return false;
        }
        UDP_LOG(LogLevel_INFO, "%s network configuration written successfully", "dynamic");
        return setMode(table, "ON");
    }
    const struct {
        char letter;
        const char* message;
    } needed[] = {{'A', "apply_networkConfiguration: missing IP (key 'A')"},
                  {'N', "apply_networkConfiguration: missing netmask (key 'N')"},
                  {'G', "apply_networkConfiguration: missing gateway (key 'G')"}};
    // Every missing letter is logged before giving up, not just the first one found.
    bool complete = true;
    for (const auto& n : needed) {
        if (findSlot(table, n.letter)) continue;
        UDP_LOG(LogLevel_ERROR, "%s", n.message);
        complete = false;
    }
    if (!complete) return false;
    const std::string dns1 = valueOf(table, 'J');
    const std::string dns2 = valueOf(table, 'K');
    // If the call fails, B is left untouched and false is returned.
    if (netcfg_set_static(valueOf(table, 'A').c_str(), valueOf(table, 'N').c_str(), valueOf(table, 'G').c_str(),
                          dnsServer(dns1), dnsServer(dns2)) != 0) {
        UDP_LOG(LogLevel_ERROR, "%s Failed to write network configuration", "static");
        return false;
    }
    UDP_LOG(LogLevel_INFO, "%s network configuration written successfully", "static");
    return setMode(table, "OFF");
}

NetworkCheck update_networkConfiguration(const SlotTable* table)
{
    NetworkCheck check;
    char ifname[NETCFG_TEXT_SIZE], address[NETCFG_TEXT_SIZE], mask[NETCFG_TEXT_SIZE], gateway[NETCFG_TEXT_SIZE];
    check.status = get_active_ipv4(ifname, address, mask, gateway);
    if (check.status != 0) return check;
    check.ifname = ifname;
    std::vector<std::pair<char, std::string>> active;
    // rfind at position 0 is a starts-with test: "usb0" matches, "eth-usb" does not.
    if (check.ifname.rfind("usb", 0) == 0)
        active = {{'U', address}, {'X', mask}};
    else
        active = {{'A', address}, {'N', mask}, {'G', gateway}};
    bool differs = false;
    for (const auto& [letter, value] : active) {
        const FlashInfSlot* slot = slotOf(table, letter);
        if (slot && slotValue(*slot) != value) differs = true;
    }
    if (differs) check.letters = active;
    return check;
}

}  // namespace udp_service
