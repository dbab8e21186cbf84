// The network configuration refresh: the root script's line is checked whole and each of its
// words on its own, then the settings store's network configuration and every record's LAN
// elements take the good words together, under one lock that also keeps two refreshes apart.
#include <syslog.h>

#include <cstring>
#include <mutex>
#include <string>

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/NetConfigLine.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SettingsText.h"
#include "net_text/net_text.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

using OrvakElec::Kavri::CPersistentData;
using OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS;
using OrvakElec::Kavri::SETTINGS_TEXT_SIZE;
using OrvakElec::Kavri::sNetCfg_t;

namespace {

// A longer answer was cut by the reader, so it is not a line of six words.
constexpr size_t kScriptOutputSize = 256;

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The settings record's text field as a string, never past the field.
std::string settingsText(const char (&field)[SETTINGS_TEXT_SIZE])
{
    return std::string(field, ::strnlen(field, SETTINGS_TEXT_SIZE));
}

// The script's answer for the log: without its line end, other control bytes shown as "?".
std::string printable(std::string text)
{
    while (!text.empty() && blank(text.back())) text.pop_back();
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
    return text;
}

template <size_t N>
void copyWord(char (&field)[N], const std::string& word)
{
    static_assert(N > kNetConfigWordMax, "a field holds a whole word");
    std::memset(field, 0, N);
    std::memcpy(field, word.data(), word.size());
}

}  // namespace

bool parseNetConfigLine(std::string_view output, NetConfigLine& line)
{
    std::string words[6];
    size_t count = 0;
    size_t i = 0;
    while (i < output.size()) {
        if (blank(output[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < output.size() && !blank(output[i])) {
            const unsigned char c = static_cast<unsigned char>(output[i]);
            if (c < 0x21 || c > 0x7e) return false;
            ++i;
        }
        if (count == 6 || i - start > kNetConfigWordMax) return false;
        words[count++] = std::string(output.substr(start, i - start));
    }
    if (count != 6) return false;
    line = {words[0], words[1], words[2], words[3], words[4], words[5]};
    return true;
}

int Scpi_Kavrix::network_if_detect()
{
    const std::lock_guard<std::mutex> lock(m_netRefreshMutex);
    CPersistentData* store = CPersistentData::GetInstance();
    const EEPROM_DEVICE_SETTINGS* settings = store != nullptr ? store->getSettings() : nullptr;
    // The port follows the settings record whatever the script does.
    if (settings != nullptr) m_scpiPort = OrvakElec::Kavri::storedScpiPort(*settings);

    std::string output;
    if (kavri::priv::runRootScript(kavri::priv::kGetNetConfigScript, {}, &output, kScriptOutputSize) != 0)
        return ERR_FAILED;
    NetConfigLine line;
    if (output.size() >= kScriptOutputSize || !parseNetConfigLine(output, line)) {
        kavri::syslogMirror(LOG_ERR, "[Kavri Service]: Invalid network configuration response: %s\n",
                            printable(output).c_str());
        return ERR_FAILED;
    }
    if (line.type == "NoLink") kavri::syslogMirror(LOG_ERR, "NO LINK detected!.\n");
    kavri::syslogMirror(LOG_ERR, "[Kavri Service]: Network configuration: %s %s %s %s %s %s\n", line.type.c_str(),
                        line.nic.c_str(), line.addr.c_str(), line.mask.c_str(), line.gw.c_str(), line.mac.c_str());

    // Each word is checked on its own: a bad one keeps the value it would replace.
    sNetCfg_t config = store != nullptr ? *store->getNetIfConfig() : sNetCfg_t{};
    const auto accepted = [&](const char* name, const std::string& word, bool valid) {
        if (!valid)
            kavri::syslogMirror(LOG_ERR, "[Kavri Service]: Invalid network %s \"%s\" ignored, previous value kept\n",
                                name, word.c_str());
        return valid;
    };
    const bool nicValid = accepted("interface", line.nic, kavri::net_text::isInterfaceName(line.nic));
    const bool addrValid = accepted("address", line.addr, kavri::net_text::isDottedQuad(line.addr));
    const bool maskValid = accepted("mask", line.mask, kavri::net_text::isContiguousNetmask(line.mask));
    const bool gwValid = accepted("gateway", line.gw, kavri::net_text::isDottedQuad(line.gw));
    const bool macValid = accepted("MAC address", line.mac, kavri::net_text::isMacAddress(line.mac));
    if (nicValid) copyWord(config.nic, line.nic);
    if (addrValid) copyWord(config.addr, line.addr);
    if (maskValid) copyWord(config.mask, line.mask);
    if (gwValid) copyWord(config.gw, line.gw);
    if (macValid) copyWord(config.mac, line.mac);
    config.dhcp = line.type == "Dynamic";
    if (store != nullptr) *store->getNetIfConfig() = config;

    // The port served, as the port query answers it.
    const std::string port = settings != nullptr ? std::to_string(OrvakElec::Kavri::servedScpiPort(*settings)) : "";
    const std::string dns1 = settings != nullptr ? settingsText(settings->dns1) : "";
    const std::string dns2 = settings != nullptr ? settingsText(settings->dns2) : "";
    const struct {
        KavriElement tag;
        const std::string& text;
        bool valid;
    } lan[] = {{LDT_IF_NAME, line.nic, nicValid},   {LDT_IF_ADDR, line.addr, addrValid},
               {LDT_IF_MASK, line.mask, maskValid}, {LDT_IF_GATE, line.gw, gwValid},
               {LDT_IF_MAC, line.mac, macValid},    {LDT_IF_PORT, port, true},
               {LDT_IF_DNS1, dns1, true},           {LDT_IF_DNS2, dns2, true}};
    const std::string dhcp = config.dhcp ? "1" : "0";
    for (int ch = 1; ch <= getNumberofChannels() && ch <= KAVRI_MAX_MODULES; ++ch) {
        update_db(ch, LDT_IF_DHCP, dhcp.c_str(), dhcp.size() + 1);
        for (const auto& element : lan)
            if (element.valid) update_db(ch, element.tag, element.text.c_str(), element.text.size() + 1);
    }
    return ERR_OK;
}
