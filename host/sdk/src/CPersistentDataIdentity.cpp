// The store's identity operations: model architecture, option word and text, the
// flash-parameter table of the maintenance tool, the software version and the host name.
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/OptionTables.h"
#include "instrument_sdk/SettingsText.h"

#include "settings_checks/settings_checks.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <syslog.h>

namespace OrvakElec::Kavri {

namespace {

// The frequency code sits in the low four bits of the option word; setDeviceArch replaces only
// those bits and keeps every other option bit.
constexpr uint16_t kFrequencyCodeBits = 0x000F;
constexpr double kHzPerGHz = 1e9;
// maskToFrequency is read only at codes 0 to 15: Freq2Mask loops over that range and optToString
// checks a code against it before the lookup.
constexpr int kFrequencyCodes = 16;
// A field that starts at bit 16 or later lies outside the word and gets 0; a field wider than 16
// bits is read as 16 bits.
constexpr int kOptionWordBits = 16;

// A value for one row: the text, cut to the row's 31 bytes.
std::string_view rowValue(std::string_view text)
{
    // A text shorter than the row is returned whole, and an empty text gives an empty value.
    return text.substr(0, FP_MAX_DATA_LEN);
}

}  // namespace

// A null devArch leaves the record unchanged. Example: a maxFrequency of 20e9 gives 20.0 GHz, so
// freq is 20; the low four option bits become the first code whose maskToFrequency entry is 20.
void CPersistentData::setDeviceArch(const sDevArch_t* devArch)
{
    if (!devArch) return;
    EEPROM_DEVICE_SETTINGS& s = device_settings_eeprom;
    s.numDevices = devArch->channelsNo;
    s.maxCwFreq = int64_t(devArch->maxFrequency);
    s.device_type = devArch->protocol;
    s.vendor_id = uint16_t(devArch->vendor);
    s.product_id = uint16_t(devArch->product);
    // Truncated toward zero: 7.5 GHz looks for the code of 7 GHz (there is none).
    const double ghz = double(devArch->maxFrequency) / kHzPerGHz;
    // The range check keeps the int conversion from overflowing; a value at or above INT_MAX GHz
    // is looked up as -1.
    const int freq = ghz < double(INT_MAX) ? int(ghz) : -1;
    s.options = uint16_t((s.options & ~kFrequencyCodeBits) | Freq2Mask(freq));
}

// The search returns the first matching code. A frequency that is not in the table also gives code
// 0, which cannot be told apart from a real match at code 0.
uint8_t CPersistentData::Freq2Mask(int freq) const
{
    for (int code = 0; code < kFrequencyCodes; ++code)
        if (maskToFrequency[code] == freq) return uint8_t(code);
    return 0;
}

// A null table is ignored, and a tblSize of 0 or less stores nothing because the loop in
// storeFieldValues never runs.
void CPersistentData::updateOptTable(optEntry_t* optTable, int tblSize, uint16_t options) const
{
    if (!optTable) return;
    const std::lock_guard<std::mutex> tableLock(optionTableLock(optTable));
    storeFieldValues(optTable, tblSize, options);
}

// Both callers hold the table's lock around this call. The result is kept as uint8_t, so a field
// wider than 8 bits keeps only its low 8 bits.
void CPersistentData::storeFieldValues(optEntry_t* optTable, int tblSize, uint16_t options) const
{
    for (int i = 0; i < tblSize; ++i) {
        optEntry_t& entry = optTable[i];
        // Rows with no width, or with a start past bit 15, get 0; optToString then leaves them out
        // of the text.
        if (entry.bitNum == 0 || entry.bitStart >= kOptionWordBits) {
            entry.defaults = 0;
            continue;
        }
        // Clamping the width keeps the bitsToMask index between 1 and 16.
        const int width = entry.bitNum < kOptionWordBits ? entry.bitNum : kOptionWordBits;
        entry.defaults = uint8_t((options >> entry.bitStart) & bitsToMask[width]);
    }
}

// Row 0 holds the frequency code and the later rows are flags shown by their symbols. Example: if
// row 0 yields 3, maskToFrequency[3] is 20, and only the row with symbol "B" is set, the text is
// "20G,B".
std::string CPersistentData::optToString(optEntry_t* optTable, int tblSize, uint16_t options) const
{
    if (!optTable || tblSize <= 0) return {};
    // The stored values and the text come from one word, whatever another thread renders.
    const std::lock_guard<std::mutex> tableLock(optionTableLock(optTable));
    storeFieldValues(optTable, tblSize, options);
    std::string text;
    const uint8_t freqMask = optTable[0].defaults;
    // defaults is a uint8_t and can exceed 15, so the code is bounds-checked before indexing; -1
    // means no frequency is written.
    const int freq = freqMask < kFrequencyCodes ? maskToFrequency[freqMask] : -1;
    if (freq != -1) text = std::to_string(freq) + "G,";
    for (int i = 1; i < tblSize; ++i) {
        const optEntry_t& entry = optTable[i];
        // strnlen is bounded by the array, because a symbol may fill it with no terminator.
        const size_t symbolLength = strnlen(entry.symbol, sizeof entry.symbol);
        if (symbolLength == 0 || entry.defaults == 0) continue;
        text.append(entry.symbol, symbolLength);
        text += ',';
    }
    // This drops the trailing comma. When no frequency and no flag applies, the result is an empty
    // string.
    if (!text.empty()) text.pop_back();
    return text;
}

// Each of the FP_MAX_LINE rows is a key byte followed by its value. The final row has key '\0' and
// no value. After the table is built, the stored host name is applied.
void CPersistentData::setFlashParams(optEntry_t* optTable, int tblSize)
{
    if (!optTable || tblSize <= 0) {
        kavri::syslogMirror(LOG_ERR, "%s invalid parameters: no defaults", "setFlashParams");
        return;
    }
    const EEPROM_DEVICE_SETTINGS& s = device_settings_eeprom;
    const std::string options = optToString(optTable, tblSize, s.options);
    // Owned copies give terminated strings for the log calls and for setHostname, which takes a C
    // string.
    const std::string modelName(fieldText(s.modelName));
    const std::string hostName(fieldText(s.hostName));
    kavri::syslogMirror(LOG_INFO, "[CPersistentData] readData modelname = %s", modelName.c_str());
    kavri::syslogMirror(LOG_INFO, "[CPersistentData] readData hostname = %s", hostName.c_str());

    // This builds a one-character text from the hardwareVersion byte; a zero byte makes that row
    // empty.
    const char hardwareVersion[2] = {s.hardwareVersion, '\0'};
    // The order of the values must follow the keys in flash_ids, one value for each key. The
    // static_assert checks that flash_ids, minus its final byte, has as many entries as this
    // array.
    const std::string_view values[FP_MAX_LINE - 1] = {
        fieldText(m_netIfConf.addr),
        fieldText(m_netIfConf.mask),
        fieldText(m_netIfConf.mac),
        fieldText(m_netIfConf.gw),
        s.dhcpEnabled != 0 ? "ON" : "OFF",
        fieldText(s.hostName),
        fieldText(s.description),
        fieldText(s.modelName),
        fieldText(s.serialNum),
        fieldText(s.fwVersion),
        options,
        fieldText(s.calibrationDate),
        fieldText(s.scpiPort),
        std::string_view(hardwareVersion),
        fieldText(s.fpgaVersion),
        fieldText(s.pldVersion),
    };
    static_assert(sizeof flash_ids - 1 == FP_MAX_LINE - 1, "one key per row but the last");

    // Values are copied without terminators, so the prior zero fill marks where each value ends.
    std::memset(flash_params, 0, sizeof flash_params);
    std::printf("EEPROM settings:\n");
    for (int row = 0; row < FP_MAX_LINE; ++row) {
        const char key = row < FP_MAX_LINE - 1 ? flash_ids[row] : '\0';
        // The final row is reached only past the values array, so it is given a zero key and no
        // value.
        const std::string_view value = row < FP_MAX_LINE - 1 ? rowValue(values[row]) : std::string_view();
        flash_params[row][0] = key;
        if (!value.empty()) std::memcpy(&flash_params[row][1], value.data(), value.size());
        // The precision argument stops printf at the value's length, because the views are not
        // terminated.
        std::printf("[%c]  [%.*s]\n ", key, int(value.size()), value.data());
    }
    std::fflush(stdout);

    // The stored host name is checked again in setHostname; a name that fails the check is only
    // logged.
    setHostname(hostName.c_str());
}

void CPersistentData::setHostname(const char* hostname)
{
    // This is checked before the view is used: a null pointer or a name that is not a plain host
    // name stops here.
    const std::string_view name = callerText(hostname);
    // The name becomes a script argument; only a plain host name may get there.
    if (!hostname || !kavri::checks::isHostName(name)) {
        kavri::syslogMirror(LOG_INFO, "invalid host name. aborting change");
        return;
    }
    const std::string argument(name);
    // A nonzero script result is only logged; the caller learns nothing, because the method
    // returns void.
    if (kavri::priv::runRootScript(kavri::priv::kSetHostnameScript, {argument}) != 0)
        kavri::syslogMirror(LOG_INFO, "%s: failed setting host name to %s", "setHostname", argument.c_str());
}

void CPersistentData::setSwVersion(const char* fwVer)
{
    // A null version is ignored; a longer version is cut to fit the field rather than refused.
    if (!fwVer) return;
    storeCutSettingsText(device_settings_eeprom.fwVersion, fwVer);
}

int CPersistentData::setModelName(const char* name)
{
    const std::string_view text = callerText(name);
    // A name outside the table would make the next start take both copies for invalid.
    if (!name || !kavri::checks::fitsSettingsText(text) || !findModel(std::string(text).c_str())) {
        kavri::syslogMirror(LOG_ERR, "[CPersistentData] model name refused: not in the models table");
        return -1;
    }
    // This is reached only for a name that fits the field and that findModel knows; the method
    // returns 0, and -1 in every refused case.
    storeSettingsText(device_settings_eeprom.modelName, text);
    return 0;
}

}  // namespace OrvakElec::Kavri
