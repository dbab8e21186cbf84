/*
 * Moves text between caller strings and fixed-size settings fields, and parses the stored SCPI
 * port.
 */
#include "instrument_sdk/SettingsText.h"

#include <algorithm>
#include <string>

namespace OrvakElec::Kavri {

std::string_view callerText(const char* text)
{
    if (!text) return {};
    // strnlen stops at SETTINGS_TEXT_SIZE, so an unterminated caller buffer is not read past that.
    return std::string_view(text, strnlen(text, SETTINGS_TEXT_SIZE));
}

bool storeSettingsText(char (&field)[SETTINGS_TEXT_SIZE], std::string_view text)
{
    // Too-long text is refused and the field left unchanged, where storeCutSettingsText would cut
    // it.
    if (text.size() > SETTINGS_TEXT_MAX) return false;
    std::memset(field, 0, sizeof field);
    if (!text.empty()) std::memcpy(field, text.data(), text.size());
    return true;
}

void storeCutSettingsText(char (&field)[SETTINGS_TEXT_SIZE], const char* text)
{
    std::memset(field, 0, sizeof field);
    if (!text) return;
    std::strncpy(field, text, SETTINGS_TEXT_MAX);
}

void copyFieldOut(const char (&field)[SETTINGS_TEXT_SIZE], void* out, size_t size)
{
    std::string_view text = fieldText(field);
    const size_t copied = std::min({text.size(), SETTINGS_TEXT_MAX, size});
    if (copied != 0) std::memcpy(out, text.data(), copied);
    // Every byte of out past the copied text, up to size, is zeroed.
    std::memset(static_cast<char*>(out) + copied, 0, size - copied);
}

uint16_t scpiPortOfText(std::string_view text)
{
    if (text.empty()) return 0;
    uint32_t port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        // "8080" gives 8, 80, 808, 8080; empty text, any non-digit or a value passing 65535
        // ("70000") gives 0, which servedScpiPort replaces with kFactoryScpiPort.
        port = port * 10 + uint32_t(c - '0');
        if (port > 65535) return 0;
    }
    return uint16_t(port);
}

uint16_t storedScpiPort(const EEPROM_DEVICE_SETTINGS& record)
{
    return scpiPortOfText(fieldText(record.scpiPort).substr(0, SETTINGS_TEXT_MAX));
}

uint16_t servedScpiPort(const EEPROM_DEVICE_SETTINGS& record)
{
    const uint16_t stored = storedScpiPort(record);
    return stored != 0 ? stored : kFactoryScpiPort;
}

}  // namespace OrvakElec::Kavri
