// What a row of an "MXIP" or "MXOT" request may store in the settings record. The values end
// up in network and host-name scripts, in the bind address and in 31-byte record fields, so
// a row is checked before anything is stored.
#pragma once

#include "instrument_sdk/DeviceSettings.h"

#include <string>
#include <string_view>

namespace OrvakElec::Kavri {

class CPersistentData;

enum class MaintRequest {
    Network,  // "MXIP"
    Options,  // "MXOT"
};

// What storing a row does beyond the record.
enum class RowEffect {
    None,
    Network,   // the network is set up again after the reply
    ScpiPort,  // the reply is the parameter table
};

// A row that stores its value as text in a record field.
struct TextRow {
    char key;
    const char* name;   // the field, as logs name it
    const char* label;  // the field, as the console shows it
    char (EEPROM_DEVICE_SETTINGS::*field)[SETTINGS_TEXT_SIZE];
    RowEffect effect;
};

// The text row of `key` in a request; null for keys the request does not store as text
// (the DHCP and option rows included).
const TextRow* textRow(MaintRequest request, char key);

// Whether `value` may be stored by the row; `why` receives the reason of a refusal.
// `filled` says the value took all 31 bytes of the row (no terminator): always refused.
bool rowValueAccepted(const TextRow& row, std::string_view value, bool filled, const CPersistentData& store,
                      std::string& why);

}  // namespace OrvakElec::Kavri
