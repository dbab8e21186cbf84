/*
 * Implements the device manager's identity, network and SCPI-port calls on the settings record
 * that pPersistentData holds. Each text setter goes through setText, which checks the text's size
 * and form and then writes it through persistLan, so a value is reported as accepted only once the
 * store has persisted it. Getters copy fields out with copyFieldOut. Changing the address mode or
 * the SCPI port persists first, and only then runs the network script as root or reboots.
 * withChannel holds the connection handler's mutex while it switches the channel for one action.
 */
#include "instrument_sdk/IKavriDeviceManager.h"

#include "instrument_sdk/ScpiFrontEnd.h"

#include "instrument_sdk/SettingsText.h"

#include "settings_checks/settings_checks.h"
#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <syslog.h>
#include <vector>

namespace OrvakElec::Kavri {

namespace {

constexpr char kManufacturer[] = "Orvak Electronics,";
constexpr uint32_t kSensorWord = 0xFFFF;
constexpr uint32_t kSensorDegrees = 0xFF80;  // bits 15..7, unsigned
constexpr int kSensorDegreesShift = 7;
constexpr uint32_t kSensorFraction = 0x7C;  // bits 6..2, in 1/32 degree
constexpr int kSensorFractionShift = 2;
constexpr double kSensorFractionSteps = 32.0;

// The static command's texts go to a script as arguments; a record from older software
// or one left empty must not reach it.
bool staticConfigUsable(const EEPROM_DEVICE_SETTINGS& s)
{
    // All three fields must pass. Both SetDHCP and set_fix_ip call this check before any static
    // configuration is used.
    if (kavri::checks::isIpv4Address(fieldText(s.fixIp)) && kavri::checks::isNetMask(fieldText(s.fixMask)) &&
        kavri::checks::isIpv4Address(fieldText(s.fixGw)))
        return true;
    kavri::syslogMirror(LOG_ERR,
                        "Static IP configuration refused: the stored address, net mask or gateway is not valid.");
    return false;
}

std::string_view bytesText(const uint8_t* text)
{
    return callerText(reinterpret_cast<const char*>(text));
}

}  // namespace

IKavriDeviceManager::~IKavriDeviceManager() = default;

// A missing persistent store gives null, and every accessor below checks for it before going
// further.
EEPROM_DEVICE_SETTINGS* IKavriDeviceManager::settings() const
{
    return pPersistentData ? pPersistentData->getSettings() : nullptr;
}

int IKavriDeviceManager::setText(char (EEPROM_DEVICE_SETTINGS::*field)[SETTINGS_TEXT_SIZE], const uint8_t* text,
                                 bool (*accepted)(std::string_view))
{
    if (!settings() || !text) return -1;
    const std::string_view value = bytesText(text);
    if (!kavri::checks::fitsSettingsText(value) || !accepted(value)) return -1;
    const bool persisted =
        persistLan([field, value](EEPROM_DEVICE_SETTINGS& record) { storeSettingsText(record.*field, value); });
    return persisted ? 0 : -1;
}

// Every caller first checks that settings() is not null, which means pPersistentData is set when
// this runs.
bool IKavriDeviceManager::persistLan(const std::function<void(EEPROM_DEVICE_SETTINGS&)>& change)
{
    // A setting answered as done must come back after a restart.
    if (pPersistentData->persistSettings(change)) return true;
    kavri::syslogMirror(LOG_ERR, "LAN setting not persisted; the previous value stays.");
    return false;
}

int IKavriDeviceManager::getText(const char (&field)[SETTINGS_TEXT_SIZE], uint8_t* text)
{
    if (!settings() || !text) return -1;
    // A full SETTINGS_TEXT_SIZE bytes go out, so the caller's buffer must hold that many.
    copyFieldOut(field, text, SETTINGS_TEXT_SIZE);
    return 0;
}

int IKavriDeviceManager::SetSelectChannel(uint32_t channel)
{
    if (!devConnHandler) return -1;
    devConnHandler->SetCommChannel(channel);
    return 0;
}

int IKavriDeviceManager::GetSelectChannel(uint32_t& channel)
{
    if (!devConnHandler) return -1;
    devConnHandler->GetCommChannel(channel);
    return 0;
}

// The previous channel is put back after the action. The mutex is held for the whole sequence, so
// another withChannel call never sees the temporary channel. The action's result is returned
// unchanged.
int IKavriDeviceManager::withChannel(uint32_t channel, const std::function<int()>& action)
{
    if (!devConnHandler) return -1;
    const std::lock_guard<std::mutex> lock(devConnHandler->mtx);
    uint32_t before = 0;
    devConnHandler->GetCommChannel(before);
    devConnHandler->SetCommChannel(channel);
    const int result = action();
    devConnHandler->SetCommChannel(before);
    return result;
}

int IKavriDeviceManager::SetChannelSwitch(uint32_t, ChannelSwitch, OnOff)
{
    return 0;
}

int IKavriDeviceManager::SetTriggerCouple(int, uint8_t)
{
    return 0;
}

int IKavriDeviceManager::SetTriggerSource(TriggerSource)
{
    return 0;
}

int IKavriDeviceManager::GetTriggerSource(TriggerSource&)
{
    return 0;
}

int IKavriDeviceManager::SetTriggerInpImp(OnOff)
{
    return 0;
}

int IKavriDeviceManager::GetTriggerInpImp(OnOff&)
{
    return 0;
}

int IKavriDeviceManager::SetRFOutput(OnOff)
{
    return 0;
}

int IKavriDeviceManager::GetRFOutput(OnOff&)
{
    return 0;
}

int IKavriDeviceManager::SetAMModulationSource(OnOff)
{
    return 0;
}

int IKavriDeviceManager::GetAMModulationSource(OnOff&)
{
    return 0;
}

int IKavriDeviceManager::SetFMModulationSource(OnOff)
{
    return 0;
}

int IKavriDeviceManager::GetFMModulationSource(OnOff&)
{
    return 0;
}

int IKavriDeviceManager::SetPulseModulationSource(OnOff)
{
    return 0;
}

int IKavriDeviceManager::GetPulseModulationSource(OnOff&)
{
    return 0;
}

int IKavriDeviceManager::GetIdentification(uint8_t* identification)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s || !identification) return -1;
    // The text is the manufacturer prefix followed by model, serial and firmware, separated by
    // commas, with each field cut to SETTINGS_TEXT_MAX.
    std::string text = kManufacturer;
    text.append(fieldText(s->modelName).substr(0, SETTINGS_TEXT_MAX)).append(",");
    text.append(fieldText(s->serialNum).substr(0, SETTINGS_TEXT_MAX)).append(",");
    text.append(fieldText(s->fwVersion).substr(0, SETTINGS_TEXT_MAX));
    static_assert(sizeof kManufacturer - 1 + 3 * SETTINGS_TEXT_MAX + 2 < KAVRI_IDENTIFICATION_SIZE,
                  "the text keeps a terminator");
    // The zero fill, together with the static_assert's bound, leaves at least one terminating zero
    // after the text.
    std::memset(identification, 0, KAVRI_IDENTIFICATION_SIZE);
    std::memcpy(identification, text.data(), text.size());
    return 0;
}

int IKavriDeviceManager::GetModel(uint8_t* model, size_t length)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s || !model) return -1;
    // The caller chooses the length here, unlike GetSerial, which always copies KAVRI_SERIAL_SIZE
    // bytes.
    copyFieldOut(s->modelName, model, length);
    return 0;
}

int IKavriDeviceManager::GetSerial(uint8_t* serial)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s || !serial) return -1;
    copyFieldOut(s->serialNum, serial, KAVRI_SERIAL_SIZE);
    return 0;
}

int IKavriDeviceManager::GetFirmware(uint8_t* firmware)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->fwVersion, firmware) : -1;
}

int IKavriDeviceManager::GetFpga(uint8_t* fpga)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->fpgaVersion, fpga) : -1;
}

int IKavriDeviceManager::GetDeviceType()
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? s->device_type : -1;
}

int IKavriDeviceManager::GetBatteryCharge(uint16_t& charge)
{
    charge = 0;
    return 0;
}

int IKavriDeviceManager::SetDHCP(uint8_t on)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s) return -1;
    // Switching DHCP off is refused unless the stored address, mask and gateway all pass the
    // checks.
    if (on == 0 && !staticConfigUsable(*s)) return -1;
    // Persisted before the network changes, so the mode in use is the one a restart reads.
    if (!persistLan([on](EEPROM_DEVICE_SETTINGS& record) { record.dhcpEnabled = on; })) return -1;
    // Once the mode is persisted the method returns 0; a failing script is only logged.
    if (on != 0)
        set_dyn_ip();
    else
        set_fix_ip();
    return 0;
}

int IKavriDeviceManager::GetDHCP(uint8_t& on)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s) return -1;
    // Any nonzero stored value is reported as 1.
    on = s->dhcpEnabled != 0 ? 1 : 0;
    return 0;
}

int IKavriDeviceManager::SetIPAddress(const uint8_t* address)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    // This only stores the address; it reaches the network the next time set_fix_ip runs.
    return s ? setText(&EEPROM_DEVICE_SETTINGS::fixIp, address, kavri::checks::isIpv4Address) : -1;
}

int IKavriDeviceManager::GetIPAddress(uint8_t* address)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->fixIp, address) : -1;
}

int IKavriDeviceManager::SetGateway(const uint8_t* gateway)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? setText(&EEPROM_DEVICE_SETTINGS::fixGw, gateway, kavri::checks::isIpv4Address) : -1;
}

int IKavriDeviceManager::GetGateway(uint8_t* gateway)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->fixGw, gateway) : -1;
}

int IKavriDeviceManager::SetHostname(const uint8_t* hostname)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? setText(&EEPROM_DEVICE_SETTINGS::hostName, hostname, kavri::checks::isHostName) : -1;
}

int IKavriDeviceManager::GetHostname(uint8_t* hostname)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->hostName, hostname) : -1;
}

int IKavriDeviceManager::SetDNS1(const uint8_t* server)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? setText(&EEPROM_DEVICE_SETTINGS::dns1, server, kavri::checks::isDnsServer) : -1;
}

int IKavriDeviceManager::GetDNS1(uint8_t* server)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->dns1, server) : -1;
}

int IKavriDeviceManager::SetDNS2(const uint8_t* server)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? setText(&EEPROM_DEVICE_SETTINGS::dns2, server, kavri::checks::isDnsServer) : -1;
}

int IKavriDeviceManager::GetDNS2(uint8_t* server)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->dns2, server) : -1;
}

int IKavriDeviceManager::SetNetMask(const uint8_t* mask)
{
    EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? setText(&EEPROM_DEVICE_SETTINGS::fixMask, mask, kavri::checks::isNetMask) : -1;
}

int IKavriDeviceManager::GetNetMask(uint8_t* mask)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    return s ? getText(s->fixMask, mask) : -1;
}

int IKavriDeviceManager::GetScpiPort(uint16_t* port)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s || !port) return -1;
    *port = servedScpiPort(*s);
    // The exchange makes the warning appear once for each manager object, however often the port
    // is asked for.
    if (storedScpiPort(*s) == 0 && !m_noPortLogged.exchange(true)) {
        // The stored text is escaped because it can hold any bytes.
        const std::string text = escapedForLog(fieldText(s->scpiPort));
        kavri::syslogMirror(LOG_WARNING, "Stored SCPI port \"%s\" is no port from 1 to 65535: serving on port %u",
                            text.c_str(), unsigned(*port));
    }
    return 0;
}

int IKavriDeviceManager::SetScpiPort(uint16_t port)
{
    if (!settings() || !kavri::checks::isPort(port)) return -1;
    char text[SETTINGS_TEXT_SIZE];
    // A port of at most 65535 needs five digits, which the buffer holds together with its
    // terminator.
    if (std::snprintf(text, sizeof text, "%u", unsigned(port)) <= 0) return -1;
    const bool persisted = pPersistentData->persistSettings(
        [&](EEPROM_DEVICE_SETTINGS& record) { storeSettingsText(record.scpiPort, text); });
    // Rebooting on a record that did not reach storage would come back on the old port.
    if (!persisted) {
        kavri::syslogMirror(LOG_ERR, "SCPI port %u not persisted; no reboot.", unsigned(port));
        return -1;
    }
    // A failed reboot is logged but still returns 0; the new port takes effect at the next start.
    if (kavri::priv::reboot() != 0) kavri::syslogMirror(LOG_ERR, "Reboot for the new SCPI port failed.");
    return 0;
}

int IKavriDeviceManager::GetHIDParams(uint16_t* vendor, uint16_t* product)
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    if (!s) return -1;
    // Either pointer may be null; only the pointers that are given are filled.
    if (vendor) *vendor = s->vendor_id;
    if (product) *product = s->product_id;
    return 0;
}

const sDevArch_t* IKavriDeviceManager::getDeviceArch() const
{
    return m_devArch;
}

// Example: raw 0x0C84 gives 25 degrees from bits 15 to 7 and a fraction step of 1 from bits 6 to
// 2, so the result is 25 + 1/32 = 25.03125.
double IKavriDeviceManager::tempSensorReadConvert(uint32_t raw)
{
    const uint32_t word = raw & kSensorWord;
    const uint32_t degrees = (word & kSensorDegrees) >> kSensorDegreesShift;
    const uint32_t fraction = (word & kSensorFraction) >> kSensorFractionShift;
    return double(degrees) + double(fraction) / kSensorFractionSteps;
}

int IKavriDeviceManager::GetFanMode()
{
    // 1 means a fixed PWM fan, and 0 means any other mode.
    return fixedPwmFan ? 1 : 0;
}

void IKavriDeviceManager::SetFanMode(int mode)
{
    fixedPwmFan = mode != 0;
}

void IKavriDeviceManager::set_dyn_ip()
{
    if (kavri::priv::runRootScript(kavri::priv::kNetworkConfigScript, {"dynamic"}) != 0)
        kavri::syslogMirror(LOG_ERR, "Failed to apply Dynamic IP configuration.");
}

void IKavriDeviceManager::set_fix_ip()
{
    const EEPROM_DEVICE_SETTINGS* s = settings();
    // The check is repeated here, so a direct call with a bad stored record runs nothing.
    if (!s || !staticConfigUsable(*s)) return;
    const std::vector<std::string> args{"static",
                                        "-a",
                                        std::string(fieldText(s->fixIp)),
                                        "-n",
                                        std::string(fieldText(s->fixMask)),
                                        "-g",
                                        std::string(fieldText(s->fixGw))};
    // This command line is built only for the log line; runRootScript receives the script and its
    // arguments separately.
    std::string command = std::string("sudo /usr/local/bin/") + kavri::priv::kNetworkConfigScript;
    for (const std::string& arg : args) command += " " + arg;
    std::fprintf(stderr, "[INFO]: Running net config: %s\n", command.c_str());
    if (kavri::priv::runRootScript(kavri::priv::kNetworkConfigScript, args) != 0)
        kavri::syslogMirror(LOG_ERR, "Failed to apply static IP configuration.");
}

}  // namespace OrvakElec::Kavri
