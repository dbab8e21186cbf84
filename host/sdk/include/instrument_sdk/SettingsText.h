// Reading and writing the record's 31-byte text fields. A field written by this software
// holds at most 30 characters and its terminator; one written by older software may fill all
// 31 bytes, so every read is bounded by the field.
#pragma once

#include "instrument_sdk/DeviceSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace OrvakElec::Kavri {

// The text of a field, up to its terminator or its end.
template <size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return std::string_view(field, strnlen(field, N));
}

// A caller's text, read up to its terminator but never more than one byte past what a field
// keeps, so an over-long text shows as too long without being read to its end. Null reads
// as empty.
std::string_view callerText(const char* text);

// Stores a text of at most 30 characters, zero-filled; a longer one is refused (false) and
// the field keeps what it held.
bool storeSettingsText(char (&field)[SETTINGS_TEXT_SIZE], std::string_view text);

// Stores the first 30 characters of a text, zero-filled (null stores an empty text): for the
// software's own texts, such as factory values, which are cut rather than refused.
void storeCutSettingsText(char (&field)[SETTINGS_TEXT_SIZE], const char* text);

// Writes `size` bytes: the field's text (at most 30 characters, and at most `size`),
// zero-filled behind it.
void copyFieldOut(const char (&field)[SETTINGS_TEXT_SIZE], void* out, size_t size);

// The port the host serves when the record holds none.
constexpr uint16_t kFactoryScpiPort = 5025;

// A port text as the record keeps it: a whole number from 1 to 65535, in decimal digits only;
// 0 for any other text.
uint16_t scpiPortOfText(std::string_view text);

// The SCPI port the record holds; 0 when its text is no port.
uint16_t storedScpiPort(const EEPROM_DEVICE_SETTINGS& record);

// The SCPI port the host serves for the record: the stored one, else kFactoryScpiPort.
uint16_t servedScpiPort(const EEPROM_DEVICE_SETTINGS& record);

}  // namespace OrvakElec::Kavri
