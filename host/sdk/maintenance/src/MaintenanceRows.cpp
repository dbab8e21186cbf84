/*
 * Maps each key of an MXIP or MXOT request to the settings field it writes, and decides whether a
 * value may be written there. textRow picks one of two constant tables by request and searches it
 * by key. rowValueAccepted then applies the shared length check, followed by a check chosen by the
 * row's key alone. Both tables hold 'H', so the two host-name rows differ only in their effect.
 * Because the check goes by key and not by table, an options-table 'H' gets the host-name check
 * too.
 */
#include "MaintenanceRows.h"

#include "instrument_sdk/CPersistentData.h"

#include "settings_checks/settings_checks.h"

#include <algorithm>
#include <iterator>

namespace OrvakElec::Kavri {

namespace {

// Bytes below the space, together with DEL, count as control characters in plainText.
constexpr unsigned char kFirstPrintable = 0x20;
constexpr unsigned char kDelete = 0x7F;

using S = EEPROM_DEVICE_SETTINGS;

// The effect tells the caller what follows a stored row. 'A', 'N', 'G', 'E' and 'H' ask for the
// network to be set up again, and 'W' asks for the parameter table in the reply.
constexpr TextRow kNetworkRows[] = {
    {'A', "address", "fixIp", &S::fixIp, RowEffect::Network},
    {'N', "net mask", "fixMask", &S::fixMask, RowEffect::Network},
    {'G', "gateway", "fixGw", &S::fixGw, RowEffect::Network},
    {'E', "MAC text", "mac", &S::mac, RowEffect::Network},
    {'H', "host name", "hostName", &S::hostName, RowEffect::Network},
    {'W', "SCPI port", "scpiPort", &S::scpiPort, RowEffect::ScpiPort},
};

// The option word 'O' is not in this table. textRow gives null for it, and the caller handles it
// apart.
constexpr TextRow kOptionRows[] = {
    {'I', "model", "modelName", &S::modelName, RowEffect::None},
    {'S', "serial number", "boardSN", &S::serialNum, RowEffect::None},
    {'H', "host name", "hostName", &S::hostName, RowEffect::None},
    {'C', "calibration date", "calibrationDate", &S::calibrationDate, RowEffect::None},
    {'P', "PLD version", "pldVersion", &S::pldVersion, RowEffect::None},
};

// The byte scan accepts an empty value, so "" passes whenever fitsSettingsText accepts it (an
// empty serial number is stored, for example).
bool plainText(std::string_view value)
{
    return kavri::checks::fitsSettingsText(value) && std::none_of(value.begin(), value.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte < kFirstPrintable || byte == kDelete;
           });
}

// This is a linear search: the first row with the key wins, and a miss gives null.
template <size_t N>
const TextRow* findRow(const TextRow (&rows)[N], char key)
{
    const auto found = std::find_if(std::begin(rows), std::end(rows), [key](const TextRow& r) { return r.key == key; });
    return found == std::end(rows) ? nullptr : found;
}

}  // namespace

const TextRow* textRow(MaintRequest request, char key)
{
    // Any request other than Network searches the options table.
    return request == MaintRequest::Network ? findRow(kNetworkRows, key) : findRow(kOptionRows, key);
}

bool rowValueAccepted(const TextRow& row, std::string_view value, bool filled, const CPersistentData& store,
                      std::string& why)
{
    // A value with no terminator among its 31 bytes is refused just like an overlong one, with the
    // same reason.
    if (filled || !kavri::checks::fitsSettingsText(value)) {
        why = "longer than 30 characters";
        return false;
    }
    // The reason is set before each check, so on a refusal it already holds the right text. On
    // acceptance it is simply left set.
    switch (row.key) {
    case 'A':
    case 'G':
        why = "not a dotted-quad address";
        return kavri::checks::isIpv4Address(value);
    case 'N':
        why = "not a contiguous net mask";
        return kavri::checks::isNetMask(value);
    case 'H':
        why = "not a host name";
        return kavri::checks::isHostName(value);
    case 'W':
        why = "not a port of 1 to 65535";
        return kavri::checks::isPortText(value);
    case 'I':
        why = "not a model of the models table";
        // A model must be plain text and must also name a model in the store's table. The copy
        // gives findModel a terminated string, which a string_view does not promise.
        return plainText(value) && store.findModel(std::string(value).c_str()) != nullptr;
    default:
        // 'E', 'S', 'C' and 'P' only need plain text. For example, "24.12\t2025" fails on its tab.
        why = "control characters";
        return plainText(value);
    }
}

}  // namespace OrvakElec::Kavri
