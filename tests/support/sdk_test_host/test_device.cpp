/*
 * Defines the test host's model table, defaults and option table, plus the overrides of
 * TestDevice. Each override writes a line to sdk-test-device.log under builtinPath("/var/log"),
 * then asks simFailure whether that operation is to fail, returning -1 if so. Otherwise it answers
 * with fixed values or defers to IKavriDeviceManager. SetFanMode writes its line but applies the
 * mode whatever the answer. bit_register binds the BITManager singleton and registers the host's
 * built-in tests.
 */
#include "test_device.h"

#include <cstring>
#include <string>

#include "BITManager.h"
#include "instrument_sdk/DeviceStartup.h"
#include "posix/files.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

namespace sdk_test_host {

using namespace OrvakElec::Kavri;

// The entry with a null name and InvalidDevice ends the table.
const sDevArch_t kModels[] = {
    {"ZR6391P", 20000000000ULL, 1, DEV_SPI, 0, 0, PortableDevice},
    {"ZR6391P-40", 40000000000ULL, 1, DEV_SPI, 0, 0, PortableDevice},
    {nullptr, 0, 0, 0, 0, 0, InvalidDevice},
};

const sDevDefaults_t kDefaults = {"ZR6391P", "Orvak Electronics Ltd.", "0000000", "D"};

// Holds kOptionEntries rows; the trailing {} rows are zero-filled.
optEntry_t optPortable_Tbl[kOptionEntries] = {
    {0, 4, 1, 8, {}},
    {4, 1, 1, 1, {'M', 'O', 'D', 0}},
    {5, 1, 1, 0, {'P', 'L', 'S', 0}},
    {6, 0, 0, 0, {}},
    {7, 1, 1, 0, {'L', 'P', 0, 0}},
    {8, 1, 1, 0, {'E', 'M', 'U', 0}},
    {9, 1, 1, 0, {'P', 'A', 'T', 0}},
    {10, 1, 1, 0, {'U', 'F', 'S', 0}},
    {11, 1, 1, 1, {'B', 'A', 'T', 0}},
    {12, 0, 0, 0, {}},
    {13, 0, 0, 0, {}},
    {14, 0, 0, 0, {}},
    {15, 0, 0, 0, {}},
    {},
    {},
    {},
};

namespace {

// One journal line per call; true when the call is to fail.
bool journal(const char* operation, const std::string& arguments = "")
{
    const std::string folder = kavri::builtinPath("/var/log");
    if (!folder.empty()) {
        kavri::makeDirectories(folder);
        // Arguments follow the operation after one blank, e.g. "SetSelectChannel 2".
        const std::string line = arguments.empty() ? operation : std::string(operation) + " " + arguments;
        kavri::appendWhole(folder + "/sdk-test-device.log", line + "\n");
    }
    // Consulted even when the folder is empty and no line was written.
    return static_cast<bool>(kavri::simFailure("device", operation));
}

}  // namespace

int TestDevice::GetHardware(uint8_t* hardware)
{
    if (journal("GetHardware")) return -1;
    // Only the first byte is written; no terminator follows.
    hardware[0] = 'D';
    return 0;
}

int TestDevice::GetOption(uint8_t* options, size_t length)
{
    // A zero length would make n - 1 below wrap, so it is refused before any copy.
    if (journal("GetOption") || pPersistentData == nullptr || length == 0) return -1;
    const std::string text =
        pPersistentData->optToString(optPortable_Tbl, kOptionEntries, pPersistentData->getSettings()->options);
    // Copies at most `length` bytes and forces the last to NUL; for a 7-character text and length
    // 4, three characters and a NUL arrive.
    const size_t n = std::min(text.size() + 1, length);
    std::memcpy(options, text.c_str(), n);
    options[n - 1] = '\0';
    return 0;
}

int TestDevice::GetBatteryCharge(uint16_t& charge)
{
    if (journal("GetBatteryCharge")) return -1;
    charge = 0;  // no battery on the test bench
    return 0;
}

int TestDevice::GetOptionsTable(void*& table, size_t* size)
{
    if (journal("GetOptionsTable")) return -1;
    // The caller's table pointer must come in null and `size` must be given; otherwise -3.
    if (table != nullptr || size == nullptr) return -3;
    // The size given back is the array's size in bytes, not its count of entries.
    table = optPortable_Tbl;
    *size = sizeof optPortable_Tbl;
    return 0;
}

int TestDevice::SetSelectChannel(uint32_t channel)
{
    if (journal("SetSelectChannel", std::to_string(channel))) return -1;
    return IKavriDeviceManager::SetSelectChannel(channel);
}

int TestDevice::SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state)
{
    // Indexed by the switch's enum value, giving lines like "SetChannelSwitch 1 RFOutput 1".
    static constexpr const char* kNames[] = {"RFOutput", "AMModulationSource", "FMModulationSource"};
    const std::string arguments =
        std::to_string(channel) + " " + kNames[static_cast<int>(which)] + " " + std::to_string(state);
    // The line is written and the failure checked before the base class acts.
    return journal("SetChannelSwitch", arguments) ? -1 : IKavriDeviceManager::SetChannelSwitch(channel, which, state);
}

int TestDevice::SetTriggerCouple(int installedChannels, uint8_t couplingIndex)
{
    if (journal("SetTriggerCouple", std::to_string(installedChannels) + " " + std::to_string(couplingIndex))) return -1;
    return IKavriDeviceManager::SetTriggerCouple(installedChannels, couplingIndex);
}

void TestDevice::SetFanMode(int mode)
{
    // The journal's answer is dropped, so a simulated failure never stops the mode from being set.
    journal("SetFanMode", std::to_string(mode));
    IKavriDeviceManager::SetFanMode(mode);
}

int TestDevice::bit_register()
{
    // Keeps the singleton created with CBIT_PERIOD before registering tests against this device.
    m_bitManager = BITManager::getInstance(CBIT_PERIOD);
    return OrvakElec::Kavri::registerHostBitTests(*this);
}

}  // namespace sdk_test_host
