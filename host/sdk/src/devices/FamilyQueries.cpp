/*
 * Shared device-family queries that several device classes forward to. Each function takes what it
 * needs as an argument (an option table, the persistent store, the defaults or a connection
 * handler) and answers ERR_OK or an error code. None of them keeps state of its own. The battery
 * query opens its own I2C handle on each call.
 */
#include "instrument_sdk/FamilyQueries.h"

#include "instrument_sdk/BoardChips.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "sim_env/sim_env.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <cstring>
#include <string>

namespace OrvakElec::Kavri::family_queries {

// The table's address and byte size are written even when the arguments are rejected. *optTable
// must come in null; a non-null *optTable or a null tblSize gives ERR_WRONG_PARAMETERS, yet the
// other outputs are still filled.
int optionsTable(optEntry_t (&table)[kOptionEntries], void** optTable, size_t* tblSize)
{
    int result = ERR_OK;
    if (!optTable || *optTable || !tblSize) result = ERR_WRONG_PARAMETERS;
    if (optTable) *optTable = table;
    // sizeof on the array reference is the byte size, kOptionEntries times sizeof(optEntry_t), not
    // the entry count.
    if (tblSize) *tblSize = sizeof table;
    return result;
}

int optionText(CPersistentData* store, optEntry_t (&table)[kOptionEntries], uint8_t* buff, size_t length)
{
    EEPROM_DEVICE_SETTINGS* settings = store ? store->getSettings() : nullptr;
    if (!settings || !buff) return ERR_FAILED;
    const std::string text = store->optToString(table, kOptionEntries, settings->options);
    // The terminator is copied too when it fits. Otherwise only the first length bytes are copied:
    // an 11-byte string into length 8 copies its first 8 bytes.
    std::memcpy(buff, text.c_str(), text.size() + 1 <= length ? text.size() + 1 : length);
    return ERR_OK;
}

int hardwareVersion(const sDevDefaults_t& defaults, uint8_t* value)
{
    if (!value) return ERR_FAILED;
    *value = static_cast<uint8_t>(defaults.hw_ver[0]);
    return ERR_OK;
}

int setTriggerImpedance(IDeviceConnectionHandler* handler, IKavriDeviceManager::OnOff value)
{
    if (!handler) return ERR_FAILED;
    uint32_t impedance = static_cast<uint32_t>(value);
    handler->setTrgImp(impedance);
    return ERR_OK;
}

int getTriggerImpedance(IDeviceConnectionHandler* handler, IKavriDeviceManager::OnOff& value)
{
    if (!handler) return ERR_FAILED;
    uint32_t impedance = 0;
    handler->getTrgImp(impedance);
    value = static_cast<IKavriDeviceManager::OnOff>(impedance);
    return ERR_OK;
}

int batteryCharge(bool batteryOn, uint16_t& percentage)
{
    // Reset on every call, so a device without a battery answers ERR_OK with 0.
    percentage = 0;
    if (!batteryOn) return ERR_OK;
    // A fresh handle on the battery module's address for each query.
    I2CFd battery(BATTERY_MODULE_ADDR);
    uint16_t percent = 0;
    // A battery that does not answer is no empty battery: the query answers an error and the
    // records keep the last good reading.
    if (battery.read16(REL_STATE_OF_CHARGE, percent) != I2C_OK) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to read battery charge", "GetBatteryCharge");
        return ERR_FAILED;
    }
    percentage = percent;
    return ERR_OK;
}

}  // namespace OrvakElec::Kavri::family_queries
