// The device manager base through a minimal model: its virtual table order, the identity and
// LAN operations on the settings store's live record, and the network, host-name and reboot
// actions the simulated board records in a temporary KAVRI_ROOT.
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/SettingsBlob.h"
#include "instrument_sdk/SettingsText.h"

#include "support/recording_script.h"
#include "support/settings_bench.h"
#include "support/settings_fixtures.h"
#include "support/stub_device.h"
#include "support/syslog_capture.h"
#include "testsupport/actions_log.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <syslog.h>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::testsupport::recordedCommands;
using kavri::testsupport::ScopedEnv;
using sdk_test::Bench;
using sdk_test::Bytes;
using sdk_test::SyslogLine;
using Device = IKavriDeviceManager;

// The network script invoked with sudo; recorded commands start with this text, followed by either
// " dynamic" or " static" and its -a, -n and -g arguments.
constexpr const char* kNetworkCommand = "sudo /usr/local/bin/mx_kavri_network_config.sh";

// A model with nothing of its own: every pure operation answers a fixed value.
class TestDevice final : public sdk_test::StubDevice {
public:
    // Only these three pure operations get a fixed answer here; everything else the tests call
    // comes from the manager base or from StubDevice.
    TestDevice() : StubDevice('D') {}
    int GetOption(uint8_t*, size_t) override { return 0; }
    int GetOptionsTable(void*&, size_t*) override { return 0; }
    int detectDevicePin() const override { return 17; }
};

// The virtual table slot a pointer to a virtual member names (Itanium C++ ABI; the ARM
// variant keeps the virtual flag in the adjustment instead of the pointer).
template <typename Member>
long slotOf(Member member)
{
    // The two-word layout of a pointer to member function: a code word and a this-adjustment word.
    struct {
        uintptr_t ptr;
        ptrdiff_t adj;
    } rep;
    static_assert(sizeof member == sizeof rep, "a pointer to member is two words");
    // memcpy is used rather than a cast, because a pointer to member cannot be converted to
    // integers.
    std::memcpy(&rep, &member, sizeof rep);
#if defined(__arm__) || defined(__aarch64__)
    // On ARM the low bit of the adjustment flags a virtual member, and ptr already holds the byte
    // offset into the table. Example on a 64-bit target: slot 2 gives ptr 16, and 16 / 8 = 2. A
    // non-virtual member gives -1.
    if ((rep.adj & 1) == 0) return -1;
    return long(rep.ptr / sizeof(void*));
#else
    // Elsewhere a virtual member's ptr is 1 plus its byte offset into the table, so an odd value
    // marks it as virtual. Example on a 64-bit target: slot 2 gives ptr 17, and (17 - 1) / 8 = 2.
    // A non-virtual member gives -1.
    if ((rep.ptr & 1) == 0) return -1;
    return long((rep.ptr - 1) / sizeof(void*));
#endif
}

// The list follows the interface's declaration order. A reordered, inserted or removed virtual
// shifts every later slot, and a model built against the old layout would then call the wrong
// operation.
TEST(DeviceManagerBase, VirtualTableKeepsTheInterfaceOrder)
{
    // Slots 0 and 1 are the two destructor entries.
    const std::vector<long> slots = {
        slotOf(&Device::Initialized),
        slotOf(&Device::Connected),
        slotOf(&Device::InitHW),
        slotOf(&Device::SetSelectChannel),
        slotOf(&Device::GetSelectChannel),
        slotOf(&Device::SetTriggerCouple),
        slotOf(&Device::SetTriggerSource),
        slotOf(&Device::GetTriggerSource),
        slotOf(&Device::SetTriggerInpImp),
        slotOf(&Device::GetTriggerInpImp),
        slotOf(&Device::SetRFOutput),
        slotOf(&Device::GetRFOutput),
        slotOf(&Device::SetAMModulationSource),
        slotOf(&Device::GetAMModulationSource),
        slotOf(&Device::SetFMModulationSource),
        slotOf(&Device::GetFMModulationSource),
        slotOf(&Device::SetPulseModulationSource),
        slotOf(&Device::GetPulseModulationSource),
        slotOf(&Device::GetIdentification),
        slotOf(&Device::GetModel),
        slotOf(&Device::GetSerial),
        slotOf(&Device::GetFirmware),
        slotOf(&Device::GetFpga),
        slotOf(&Device::GetDeviceType),
        slotOf(&Device::GetHardware),
        slotOf(&Device::GetOption),
        slotOf(&Device::GetBatteryCharge),
        slotOf(&Device::SetDHCP),
        slotOf(&Device::GetDHCP),
        slotOf(&Device::SetIPAddress),
        slotOf(&Device::GetIPAddress),
        slotOf(&Device::SetGateway),
        slotOf(&Device::GetGateway),
        slotOf(&Device::SetHostname),
        slotOf(&Device::GetHostname),
        slotOf(&Device::SetDNS1),
        slotOf(&Device::GetDNS1),
        slotOf(&Device::SetDNS2),
        slotOf(&Device::GetDNS2),
        slotOf(&Device::SetNetMask),
        slotOf(&Device::GetNetMask),
        slotOf(&Device::GetScpiPort),
        slotOf(&Device::SetScpiPort),
        slotOf(&Device::GetHIDParams),
        slotOf(&Device::GetOptionsTable),
        slotOf(&Device::getDeviceArch),
        slotOf(&Device::SetupPowerButtonIrq),
        slotOf(&Device::WaitPowerButtonRelease),
        slotOf(&Device::detectDevicePin),
        slotOf(&Device::RunKbdServer),
        slotOf(&Device::bit_register),
        slotOf(&Device::tempSensorReadConvert),
        slotOf(&Device::GetFanMode),
        slotOf(&Device::SetFanMode),
        slotOf(&Device::SetChannelSwitch),
    };
    // 55 operations fill slots 2 to 56. Operation i must sit in slot i + 2.
    ASSERT_EQ(slots.size(), 55u);
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], long(i + 2)) << "operation " << i;
}

TEST(DeviceManagerBase, ConstructionGivesTheDocumentedMembers)
{
    TestDevice device;
    // A newly built model starts with no product type, no attached objects, and every state flag
    // cleared.
    EXPECT_EQ(device.device_type_product, InvalidDevice);
    EXPECT_FALSE(device.batteryOn);
    EXPECT_FALSE(device.fixedPwmFan);
    EXPECT_EQ(device.devConnHandler, nullptr);
    EXPECT_FALSE(device.initialized);
    EXPECT_FALSE(device.connected);
    EXPECT_EQ(device.pPersistentData, nullptr);
    EXPECT_EQ(device.pUdpCtrlServer, nullptr);
    EXPECT_EQ(device.m_devArch, nullptr);
    EXPECT_FALSE(device.m_batteryIsAlive);
    EXPECT_EQ(device.m_modelsTable, nullptr);
    EXPECT_EQ(device.m_bitManager, nullptr);
    // The two enums must stay four bytes, and SPI must stay 3, because these values are what the
    // table of operations passes and returns.
    EXPECT_EQ(sizeof(Device::OnOff), 4u);
    EXPECT_EQ(sizeof(Device::TriggerSource), 4u);
    EXPECT_EQ(Device::SPI, 3);
}

TEST(DeviceManagerBase, WithoutSettingsEverySettingsOperationRefuses)
{
    // No store is attached (pPersistentData stays null), so every operation that reads or writes
    // the record must refuse.
    TestDevice device;
    uint8_t text[128] = {};
    uint8_t flag = 9;
    uint16_t port = 7;
    uint16_t vendor = 1;
    uint16_t product = 2;
    // The address text is valid, so each refusal is caused by the missing store and not by the
    // input.
    const auto address = reinterpret_cast<const uint8_t*>("10.0.0.5");
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"GetIdentification", [&] { return device.GetIdentification(text); }},
        {"GetModel", [&] { return device.GetModel(text, 31); }},
        {"GetSerial", [&] { return device.GetSerial(text); }},
        {"GetFirmware", [&] { return device.GetFirmware(text); }},
        {"GetFpga", [&] { return device.GetFpga(text); }},
        {"GetDeviceType", [&] { return device.GetDeviceType(); }},
        {"SetDHCP 1", [&] { return device.SetDHCP(1); }},
        {"SetDHCP 0", [&] { return device.SetDHCP(0); }},
        {"GetDHCP", [&] { return device.GetDHCP(flag); }},
        {"SetIPAddress", [&] { return device.SetIPAddress(address); }},
        {"GetIPAddress", [&] { return device.GetIPAddress(text); }},
        {"SetGateway", [&] { return device.SetGateway(address); }},
        {"GetGateway", [&] { return device.GetGateway(text); }},
        {"SetHostname", [&] { return device.SetHostname(reinterpret_cast<const uint8_t*>("lab")); }},
        {"GetHostname", [&] { return device.GetHostname(text); }},
        {"SetDNS1", [&] { return device.SetDNS1(address); }},
        {"GetDNS1", [&] { return device.GetDNS1(text); }},
        {"SetDNS2", [&] { return device.SetDNS2(address); }},
        {"GetDNS2", [&] { return device.GetDNS2(text); }},
        {"SetNetMask", [&] { return device.SetNetMask(reinterpret_cast<const uint8_t*>("255.0.0.0")); }},
        {"GetNetMask", [&] { return device.GetNetMask(text); }},
        {"GetScpiPort", [&] { return device.GetScpiPort(&port); }},
        {"SetScpiPort", [&] { return device.SetScpiPort(5025); }},
        {"GetHIDParams", [&] { return device.GetHIDParams(&vendor, &product); }},
    };
    // The temporary root is created before any call runs, so any command the calls record lands
    // under root.path() and the check below sees it.
    kavri::testsupport::TempRoot root;
    for (const auto& call : calls) EXPECT_EQ(call.second(), -1) << call.first;
    // A refused getter writes nothing: the buffer, flag, port and both HID ids keep the values set
    // above.
    EXPECT_EQ(Bytes(text, text + sizeof text), Bytes(sizeof text, 0));
    EXPECT_EQ(flag, 9);
    EXPECT_EQ(port, 7);
    EXPECT_EQ(vendor, 1);
    EXPECT_EQ(product, 2);
    EXPECT_TRUE(recordedCommands(root.path()).empty());
    // set_dyn_ip records the dynamic command even without a record. set_fix_ip needs the stored
    // static texts, so it records nothing, and the log holds only the one dynamic command.
    device.set_dyn_ip();  // the command needs no settings
    device.set_fix_ip();  // this one does
    EXPECT_EQ(recordedCommands(root.path()), (std::vector<std::string>{std::string(kNetworkCommand) + " dynamic"}));

    // What needs no settings still works.
    device.SetFanMode(5);
    // Any nonzero fan mode reads back as 1. Example: 5 is stored and read as 1, while 0 stays 0.
    EXPECT_EQ(device.GetFanMode(), 1);
    device.SetFanMode(0);
    EXPECT_EQ(device.GetFanMode(), 0);
    EXPECT_EQ(device.getDeviceArch(), nullptr);
    // getDeviceArch returns m_devArch unchanged: null at first, then the exact pointer placed
    // here.
    device.m_devArch = &sdk_test::kModels[1];
    EXPECT_EQ(device.getDeviceArch(), &sdk_test::kModels[1]);
    uint16_t charge = 55;
    // The base reports a charge of 0 and overwrites the 55 that was placed in charge.
    EXPECT_EQ(device.GetBatteryCharge(charge), 0);
    EXPECT_EQ(charge, 0);
    // SetTriggerCouple accepts any pair of values and returns 0.
    EXPECT_EQ(device.SetTriggerCouple(4, 2), 0);
}

TEST(DeviceManagerBase, HardwareStubsLeaveTheirArgumentsAlone)
{
    // Each trigger and switch stub returns 0 and never writes its out parameter. That is why each
    // getter's variable is filled with a value that differs from the one just set.
    TestDevice device;
    Device::TriggerSource source = Device::Timer;
    EXPECT_EQ(device.SetTriggerSource(Device::SPI), 0);
    EXPECT_EQ(device.GetTriggerSource(source), 0);
    EXPECT_EQ(source, Device::Timer);
    using Setter = int (Device::*)(Device::OnOff);
    using Getter = int (Device::*)(Device::OnOff&);
    const std::pair<Setter, Getter> pairs[] = {
        {&Device::SetTriggerInpImp, &Device::GetTriggerInpImp},
        {&Device::SetRFOutput, &Device::GetRFOutput},
        {&Device::SetAMModulationSource, &Device::GetAMModulationSource},
        {&Device::SetFMModulationSource, &Device::GetFMModulationSource},
        {&Device::SetPulseModulationSource, &Device::GetPulseModulationSource},
    };
    for (const auto& pair : pairs) {
        // State is reset to On for each pair, so each getter is checked on its own, independent of
        // the earlier pairs.
        Device::OnOff state = Device::On;
        EXPECT_EQ((device.*pair.first)(Device::Off), 0);
        EXPECT_EQ((device.*pair.second)(state), 0);
        EXPECT_EQ(state, Device::On);
    }
}

// Every expected value equals the low 16 bits shifted right by two, then divided by 32. Examples:
// 0x0CFC gives 831 / 32 = 25.96875. 0x0003 gives 0. 0xFF80 gives 16352 / 32 = 511. 0xFFFF1A40
// matches 0x1A40, because the upper half is ignored.
TEST(DeviceManagerBase, TemperatureKeepsTheUnsignedIntegerPart)
{
    TestDevice device;
    const struct {
        uint32_t raw;
        double celsius;
    } cases[] = {{0x1A40, 52.5},     {0x0004, 0.03125}, {0xFFFF1A40, 52.5}, {0x0C80, 25.0},
                 {0x0CFC, 25.96875}, {0x0003, 0.0},     {0xFF80, 511.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(device.tempSensorReadConvert(c.raw), c.celsius) << c.raw;
}

// A device on a store loaded from a blank board: factory record, both copies written.
class DeviceWithSettings : public ::testing::Test {
protected:
    // The fixture loads the store from the factory defaults with 16 option entries, then gives the
    // device both the bench's handler and its store. The bus frames and syslog are cleared last,
    // so each test sees only what it caused itself.
    void SetUp() override
    {
        sdk_test::portableOptions(m_options);
        m_bench.store->readData(&sdk_test::kDefaults, m_options, 16);
        m_device.SetSPIhandler(m_bench.handler.get());
        m_device.pPersistentData = m_bench.store.get();
        m_bench.recorder->frames.clear();
        sdk_test::clearSyslog();
    }

    // The store's live record. Tests edit it directly to set up what the device will read.
    EEPROM_DEVICE_SETTINGS& settings() { return *m_bench.store->getSettings(); }
    // The commands recorded under the bench root, in the order they ran.
    std::vector<std::string> actions() const { return recordedCommands(m_bench.root.path()); }
    static const uint8_t* bytes(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
    static const uint8_t* bytes(const std::string& text) { return bytes(text.c_str()); }
    // The 31 bytes a getter wrote, to the first zero.
    static std::string textOf(const uint8_t* buffer) { return std::string(reinterpret_cast<const char*>(buffer)); }
    // Decodes a raw stored copy (the EEPROM or the file image). The copy must hold at least
    // TOTAL_BLOB_SIZE bytes.
    EEPROM_DEVICE_SETTINGS stored(const Bytes& blob) const
    {
        uint8_t raw[TOTAL_BLOB_SIZE];
        std::memcpy(raw, blob.data(), sizeof raw);
        EEPROM_DEVICE_SETTINGS record;
        readSettingsRecord(raw, record);
        return record;
    }

    optEntry_t m_options[16];
    // m_bench is declared before m_device, so it is destroyed after it. The device holds raw
    // pointers to the bench's handler and store.
    Bench m_bench;
    TestDevice m_device;
};

TEST_F(DeviceWithSettings, IdentityTextAndSerial)
{
    std::strcpy(settings().modelName, "A");
    std::strcpy(settings().serialNum, "B");
    std::strcpy(settings().fwVersion, "1.0");
    uint8_t identification[KAVRI_IDENTIFICATION_SIZE];
    // The buffer is pre-filled with 0x5A so the check can show that every byte up to
    // KAVRI_IDENTIFICATION_SIZE was written: the text, then zeros.
    std::memset(identification, 0x5A, sizeof identification);
    EXPECT_EQ(m_device.GetIdentification(identification), 0);
    Bytes expected(KAVRI_IDENTIFICATION_SIZE, 0);
    // The fixed maker text, then the model, serial and firmware fields, joined by commas.
    const std::string text = "Orvak Electronics,A,B,1.0";
    std::memcpy(expected.data(), text.data(), text.size());
    EXPECT_EQ(Bytes(identification, identification + sizeof identification), expected);

    // Full fields from older software are read only as far as a field goes.
    std::memset(settings().modelName, 'M', SETTINGS_TEXT_SIZE);
    std::memset(settings().serialNum, 'S', SETTINGS_TEXT_SIZE);
    std::memset(settings().fwVersion, 'F', SETTINGS_TEXT_SIZE);
    EXPECT_EQ(m_device.GetIdentification(identification), 0);
    EXPECT_EQ(textOf(identification),
              "Orvak Electronics," + std::string(30, 'M') + "," + std::string(30, 'S') + "," + std::string(30, 'F'));

    std::strcpy(settings().serialNum, "SN-0123456789ABCDEFG");  // 20 characters
    uint8_t serial[20];
    std::memset(serial, 0x5A, sizeof serial);
    // GetSerial writes exactly 15 bytes. A 20-character serial is cut to its first 15 with no
    // terminator, and bytes 15 to 19 of the buffer keep 0x5A.
    EXPECT_EQ(m_device.GetSerial(serial), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 15), "SN-0123456789AB");
    EXPECT_EQ(Bytes(serial + 15, serial + 20), Bytes(5, 0x5A));  // 15 bytes, no terminator
    std::strcpy(settings().serialNum, "SN-7");
    // A shorter serial is zero-padded to the same 15 bytes.
    EXPECT_EQ(m_device.GetSerial(serial), 0);
    Bytes shortSerial(15, 0);
    std::memcpy(shortSerial.data(), "SN-7", 4);
    EXPECT_EQ(Bytes(serial, serial + 15), shortSerial);
}

TEST_F(DeviceWithSettings, GettersWriteThirtyOneBytes)
{
    // Only these fields are changed; the expected mask, gateway, host name, dns1 and firmware
    // texts are those of the factory record loaded in SetUp.
    std::strcpy(settings().fixIp, "10.0.0.5");
    std::strcpy(settings().fpgaVersion, "FPGA-3");
    std::memset(settings().dns2, '9', SETTINGS_TEXT_SIZE);  // no terminator
    // device_type is returned as stored, 200 here, while any nonzero dhcpEnabled (7 here) is
    // reported as 1.
    settings().device_type = 200;
    settings().dhcpEnabled = 7;
    const struct {
        const char* what;
        std::function<int(uint8_t*)> get;
        std::string text;
    } cases[] = {
        {"address", [&](uint8_t* b) { return m_device.GetIPAddress(b); }, "10.0.0.5"},
        {"mask", [&](uint8_t* b) { return m_device.GetNetMask(b); }, "255.255.255.0"},
        {"gateway", [&](uint8_t* b) { return m_device.GetGateway(b); }, "10.0.0.138"},
        {"host name", [&](uint8_t* b) { return m_device.GetHostname(b); }, "ZR6391P-0000000"},
        {"dns1", [&](uint8_t* b) { return m_device.GetDNS1(b); }, "8.8.8.8"},
        {"dns2 without terminator", [&](uint8_t* b) { return m_device.GetDNS2(b); }, std::string(30, '9')},
        {"firmware", [&](uint8_t* b) { return m_device.GetFirmware(b); }, "01.0.001"},
        {"fpga", [&](uint8_t* b) { return m_device.GetFpga(b); }, "FPGA-3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t buffer[40];
        // The buffer has 40 bytes, so the check can show the getter stops at 31: the text, zero
        // fill up to byte 30, and 0x5A from byte 31 on.
        std::memset(buffer, 0x5A, sizeof buffer);
        EXPECT_EQ(c.get(buffer), 0);
        Bytes expected(31, 0);
        std::memcpy(expected.data(), c.text.data(), c.text.size());
        expected.resize(40, 0x5A);
        EXPECT_EQ(Bytes(buffer, buffer + 40), expected);
    }
    uint8_t model[8];
    std::memset(model, 0x5A, sizeof model);
    // GetModel writes at most the given size. Size 4 gives "ZR63" with no terminator. Size 8 gives
    // seven characters and a terminating zero.
    EXPECT_EQ(m_device.GetModel(model, 4), 0);
    EXPECT_EQ(Bytes(model, model + 8), (Bytes{'Z', 'R', '6', '3', 0x5A, 0x5A, 0x5A, 0x5A}));
    EXPECT_EQ(m_device.GetModel(model, 8), 0);
    EXPECT_EQ(Bytes(model, model + 8), (Bytes{'Z', 'R', '6', '3', '9', '1', 'P', 0}));
    EXPECT_EQ(m_device.GetDeviceType(), 200);
    uint8_t dhcp = 0;
    EXPECT_EQ(m_device.GetDHCP(dhcp), 0);
    EXPECT_EQ(dhcp, 1);
}

TEST_F(DeviceWithSettings, SettersStoreValidTextsAndRefuseTheRest)
{
    using Setter = int (Device::*)(const uint8_t*);
    // This address text is 31 characters long, one past what a field can hold with its terminator,
    // so it is refused although it starts with a valid address.
    const std::string long31 = "10.0.0.5" + std::string(23, '0');
    const struct {
        const char* what;
        Setter set;
        // A pointer to the record's text field, so each case can check the bytes its setter wrote.
        char (EEPROM_DEVICE_SETTINGS::*field)[SETTINGS_TEXT_SIZE];
        std::vector<std::string> accepted;
        std::vector<std::string> refused;
    } cases[] = {
        {"address",
         &Device::SetIPAddress,
         &EEPROM_DEVICE_SETTINGS::fixIp,
         {"10.0.0.5", "192.168.100.200"},
         {"1.2.3.4;reboot", "$(reboot)", "a b", "", "10.0.0", "10.0.0.5 ", long31, std::string(31, '1')}},
        {"gateway",
         &Device::SetGateway,
         &EEPROM_DEVICE_SETTINGS::fixGw,
         {"10.0.0.1"},
         {"1.2.3.4;reboot", "$(reboot)", "a b", "", "gateway"}},
        {"mask",
         &Device::SetNetMask,
         &EEPROM_DEVICE_SETTINGS::fixMask,
         {"255.255.0.0", "255.255.255.252"},
         {"255.0.255.0", "10.0.0.5;reboot", "$(reboot)", "a b", ""}},
        {"dns1", &Device::SetDNS1, &EEPROM_DEVICE_SETTINGS::dns1, {"1.0.0.1", ""}, {"1.2.3.4;reboot", "a b"}},
        {"dns2", &Device::SetDNS2, &EEPROM_DEVICE_SETTINGS::dns2, {"9.9.9.9", ""}, {"$(reboot)", "dns.example"}},
        {"host name",
         &Device::SetHostname,
         &EEPROM_DEVICE_SETTINGS::hostName,
         {"lab-3", std::string(30, 'h')},
         {"1.2.3.4;reboot", "$(reboot)", "a b", "", "-lab", "lab.local", std::string(31, 'h')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& text : c.accepted) {
            // An accepted text is stored zero-padded to the whole field, so no bytes of an earlier
            // value remain.
            EXPECT_EQ((m_device.*c.set)(bytes(text)), 0) << text;
            Bytes expected(SETTINGS_TEXT_SIZE, 0);
            std::memcpy(expected.data(), text.data(), text.size());
            const char* field = settings().*c.field;
            EXPECT_EQ(Bytes(field, field + SETTINGS_TEXT_SIZE), expected);
        }
        for (const std::string& text : c.refused) {
            // A refused text leaves the whole record byte-identical, not just the field the setter
            // targets.
            const EEPROM_DEVICE_SETTINGS before = settings();
            EXPECT_EQ((m_device.*c.set)(bytes(text)), -1) << text;
            EXPECT_EQ(std::memcmp(&before, &settings(), sizeof before), 0) << text;
        }
    }
    // Storing LAN texts never runs the network script by itself; only SetDHCP and the set_*_ip
    // calls record commands.
    EXPECT_TRUE(actions().empty());
    // A null text is refused.
    EXPECT_EQ(m_device.SetIPAddress(nullptr), -1);
}

// A LAN setting the device accepted is in both stored copies at once; one that could not be
// stored is not kept, and DHCP then changes nothing on the network.
TEST_F(DeviceWithSettings, LanSettingsArePersistedAtOnceOrNotKept)
{
    using Field = char(EEPROM_DEVICE_SETTINGS::*)[SETTINGS_TEXT_SIZE];
    const struct {
        const char* what;
        std::function<int()> set;
        Field field;
        const char* text;
    } cases[] = {
        {"address", [&] { return m_device.SetIPAddress(bytes("10.9.8.7")); }, &EEPROM_DEVICE_SETTINGS::fixIp,
         "10.9.8.7"},
        {"mask", [&] { return m_device.SetNetMask(bytes("255.255.0.0")); }, &EEPROM_DEVICE_SETTINGS::fixMask,
         "255.255.0.0"},
        {"gateway", [&] { return m_device.SetGateway(bytes("10.9.0.1")); }, &EEPROM_DEVICE_SETTINGS::fixGw, "10.9.0.1"},
        {"host name", [&] { return m_device.SetHostname(bytes("lan-keep-1")); }, &EEPROM_DEVICE_SETTINGS::hostName,
         "lan-keep-1"},
        {"dns1", [&] { return m_device.SetDNS1(bytes("9.9.9.9")); }, &EEPROM_DEVICE_SETTINGS::dns1, "9.9.9.9"},
        {"dns2", [&] { return m_device.SetDNS2(bytes("")); }, &EEPROM_DEVICE_SETTINGS::dns2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EEPROM_DEVICE_SETTINGS before = settings();
        {
            // With EEPROM writes failing, the setter must return -1 and leave both the live record
            // and the last persisted image exactly as before. The scope ends before the retry, so
            // the retry writes normally.
            ScopedEnv failing("KAVRI_SIM_FAIL", "eeprom:write");
            EXPECT_EQ(c.set(), -1);
        }
        EXPECT_EQ(std::memcmp(&before, &settings(), sizeof before), 0);
        EXPECT_EQ(std::memcmp(&before, &m_bench.store->lastPersisted(), sizeof before), 0);
        EXPECT_EQ(c.set(), 0);
        EXPECT_STREQ(settings().*c.field, c.text);
        // After a successful set, the value is in the live record, the EEPROM copy and the file
        // copy.
        EXPECT_STREQ(stored(m_bench.eeprom()).*c.field, c.text);
        EXPECT_STREQ(stored(m_bench.file()).*c.field, c.text);
    }
    const std::vector<SyslogLine> errors = sdk_test::syslogLinesUpTo(LOG_ERR);
    // One error line per failed case, six in all.
    EXPECT_EQ(std::count(errors.begin(), errors.end(),
                         SyslogLine{LOG_ERR, "LAN setting not persisted; the previous value stays."}),
              6);

    // DHCP is toggled to the opposite of its current value, so the call always asks for a real
    // change.
    const uint8_t dhcpBefore = settings().dhcpEnabled;
    {
        ScopedEnv failing("KAVRI_SIM_FAIL", "eeprom:write");
        EXPECT_EQ(m_device.SetDHCP(dhcpBefore != 0 ? 0 : 1), -1);
    }
    EXPECT_EQ(settings().dhcpEnabled, dhcpBefore);
    // When storing fails, the network script is not run.
    EXPECT_TRUE(actions().empty()) << "nothing applied that was not stored";
    // A stored DHCP change is applied by exactly one script run.
    EXPECT_EQ(m_device.SetDHCP(dhcpBefore != 0 ? 0 : 1), 0);
    EXPECT_EQ(stored(m_bench.eeprom()).dhcpEnabled, dhcpBefore != 0 ? 0 : 1);
    EXPECT_EQ(actions().size(), 1u);
}

// A stored text that is not a whole number from 1 to 65535 is served as the factory port; the
// first such text is logged, once.
TEST_F(DeviceWithSettings, ScpiPortIsTheStoredPortOrTheFactoryOne)
{
    // The port each text holds; 0: none.
    const struct {
        const char* stored;
        uint16_t port;
    } cases[] = {{"99999", 0},   {"5025", 5025}, {"-1", 0},        {"50x", 0},   {"", 0},
                 {"5026", 5026}, {"1", 1},       {"65535", 65535}, {"65536", 0}, {"0", 0},
                 {"abc", 0},     {" 5026", 0},   {"5026 ", 0},     {"+5026", 0}, {"05026", 5026}};
    sdk_test::clearSyslog();
    for (const auto& c : cases) {
        EXPECT_EQ(scpiPortOfText(c.stored), c.port) << c.stored;
        // The field is cleared before the copy, so nothing from a longer earlier text follows the
        // terminator.
        std::memset(settings().scpiPort, 0, SETTINGS_TEXT_SIZE);
        std::strcpy(settings().scpiPort, c.stored);
        // Each text is read twice; the log check below then shows that repeated reads log nothing
        // more.
        for (int twice = 0; twice < 2; ++twice) {
            // The port starts at 1, which no case expects, so the check shows that GetScpiPort
            // overwrote it.
            uint16_t port = 1;
            EXPECT_EQ(m_device.GetScpiPort(&port), 0) << c.stored;
            EXPECT_EQ(port, c.port != 0 ? c.port : kFactoryScpiPort) << c.stored;
        }
    }
    // "99999" is the first invalid text in the table, and it is the only one logged.
    EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_WARNING),
              (std::vector<SyslogLine>{
                  {LOG_WARNING, "Stored SCPI port \"99999\" is no port from 1 to 65535: serving on port 5025"}}));
}

TEST_F(DeviceWithSettings, HidIdsGoWhereAPointerIsGiven)
{
    settings().vendor_id = 0x1234;
    settings().product_id = 0xBEEF;
    uint16_t vendor = 0;
    uint16_t product = 0;
    // A null pointer skips that id; the other id is still written.
    EXPECT_EQ(m_device.GetHIDParams(nullptr, &product), 0);
    EXPECT_EQ(product, 0xBEEF);
    EXPECT_EQ(m_device.GetHIDParams(&vendor, nullptr), 0);
    EXPECT_EQ(vendor, 0x1234);
}

TEST_F(DeviceWithSettings, ChannelSelectionGoesThroughTheHandler)
{
    EXPECT_EQ(m_device.GetSPIhandler(), m_bench.handler.get());
    // The channel is set through the attached handler, and the bench's bus reports it.
    EXPECT_EQ(m_device.SetSelectChannel(3), 0);
    EXPECT_EQ(m_bench.channel(), 3u);
    uint32_t channel = 0;
    EXPECT_EQ(m_device.GetSelectChannel(channel), 0);
    EXPECT_EQ(channel, 3u);
    TestDevice withoutHandler;
    // A device with no handler refuses with -1.
    EXPECT_EQ(withoutHandler.SetSelectChannel(1), -1);
}

TEST_F(DeviceWithSettings, DhcpRunsTheNetworkScriptWithItsArgumentVectors)
{
    // The recording script keeps each argument vector, so the check can show that the static
    // command is passed as separate arguments and not as one string.
    ASSERT_TRUE(sdk_test::installRecordingScript(m_bench.root, "mx_kavri_network_config.sh"));
    ASSERT_EQ(m_device.SetIPAddress(bytes("10.20.30.40")), 0);
    ASSERT_EQ(m_device.SetNetMask(bytes("255.255.252.0")), 0);
    ASSERT_EQ(m_device.SetGateway(bytes("10.20.28.1")), 0);
    // Stderr is captured around both DHCP calls, so the info line printed for the static command
    // can be checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_device.SetDHCP(1), 0);
    EXPECT_EQ(settings().dhcpEnabled, 1);
    EXPECT_EQ(m_device.SetDHCP(0), 0);
    EXPECT_EQ(settings().dhcpEnabled, 0);
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string staticCommand =
        std::string(kNetworkCommand) + " static -a 10.20.30.40 -n 255.255.252.0 -g 10.20.28.1";
    EXPECT_EQ(actions(), (std::vector<std::string>{std::string(kNetworkCommand) + " dynamic", staticCommand}));
    EXPECT_EQ(sdk_test::recordedArguments(m_bench.root),
              (std::vector<std::vector<std::string>>{
                  {"dynamic"}, {"static", "-a", "10.20.30.40", "-n", "255.255.252.0", "-g", "10.20.28.1"}}));
    EXPECT_NE(printed.find("[INFO]: Running net config: " + staticCommand + "\n"), std::string::npos);
    EXPECT_TRUE(sdk_test::syslogLinesUpTo(LOG_WARNING).empty());
}

TEST_F(DeviceWithSettings, FailingNetworkScriptIsLoggedOnly)
{
    ScopedEnv failing("KAVRI_SIM_FAIL", "script:mx_kavri_network_config.sh");
    // A failing script does not fail SetDHCP; the failure is only logged at error level, once per
    // run.
    EXPECT_EQ(m_device.SetDHCP(1), 0);
    EXPECT_EQ(m_device.SetDHCP(0), 0);
    EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_WARNING),
              (std::vector<SyslogLine>{{LOG_ERR, "Failed to apply Dynamic IP configuration."},
                                       {LOG_ERR, "Failed to apply static IP configuration."}}));
}

TEST_F(DeviceWithSettings, StoredStaticTextsAreCheckedAgainBeforeAnythingRuns)
{
    // Records from older software, or left empty: nothing reaches the script.
    const std::vector<std::function<void(EEPROM_DEVICE_SETTINGS&)>> records = {
        [](EEPROM_DEVICE_SETTINGS& s) { std::strcpy(s.fixIp, "1.2.3.4;reboot"); },
        [](EEPROM_DEVICE_SETTINGS& s) { std::strcpy(s.fixMask, "$(reboot)"); },
        [](EEPROM_DEVICE_SETTINGS& s) { std::strcpy(s.fixGw, "a b"); },
        [](EEPROM_DEVICE_SETTINGS& s) { std::memset(s.fixIp, 0, SETTINGS_TEXT_SIZE); },
        [](EEPROM_DEVICE_SETTINGS& s) { std::memset(s.fixGw, '1', SETTINGS_TEXT_SIZE); },
    };
    for (size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        // The record is reset to the factory defaults before each corruption, so only one field is
        // bad in each pass.
        m_bench.store->setFactoryDefault(&sdk_test::kDefaults, m_options, 16);
        records[i](settings());
        sdk_test::clearSyslog();
        // The stored static texts are validated again before the script runs. One bad field
        // refuses SetDHCP(0) and leaves dhcpEnabled at the factory 1.
        EXPECT_EQ(m_device.SetDHCP(0), -1);
        EXPECT_EQ(settings().dhcpEnabled, 1);
        m_device.set_fix_ip();
        // Two lines at error level or above: one from the refused SetDHCP and one from set_fix_ip.
        EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_ERR).size(), 2u);
    }
    EXPECT_TRUE(actions().empty());
}

TEST_F(DeviceWithSettings, InjectionTextsAreRefusedBeforeAnythingIsRecorded)
{
    const char* injections[] = {"1.2.3.4;reboot", "$(reboot)", "a b"};
    for (const char* text : injections) {
        EXPECT_EQ(m_device.SetIPAddress(bytes(text)), -1);
        EXPECT_EQ(m_device.SetNetMask(bytes(text)), -1);
        EXPECT_EQ(m_device.SetGateway(bytes(text)), -1);
        EXPECT_EQ(m_device.SetHostname(bytes(text)), -1);
        // The text is written through the store directly, bypassing the device's check. Still, no
        // command is recorded.
        m_bench.store->setHostname(text);
    }
    EXPECT_TRUE(actions().empty());
    // The record still holds the factory texts, which apply cleanly.
    EXPECT_EQ(m_device.SetDHCP(0), 0);
    EXPECT_EQ(actions(), (std::vector<std::string>{std::string(kNetworkCommand) +
                                                   " static -a 192.168.0.100 -n 255.255.255.0 -g 10.0.0.138"}));
}

TEST_F(DeviceWithSettings, ScpiPortIsPersistedToBothCopiesThenTheHostReboots)
{
    // SetScpiPort stores the port as decimal text, writes both copies so that they match byte for
    // byte, and only then records the reboot.
    EXPECT_EQ(m_device.SetScpiPort(6123), 0);
    EXPECT_STREQ(settings().scpiPort, "6123");
    EXPECT_EQ(m_bench.eeprom(), m_bench.file());
    EXPECT_STREQ(stored(m_bench.eeprom()).scpiPort, "6123");
    // The store's generation counter reads 2 after this first persist.
    EXPECT_EQ(m_bench.store->generation(), 2u);
    EXPECT_EQ(actions(), (std::vector<std::string>{"sudo reboot"}));
    // The bus lock was released after the persist.
    EXPECT_TRUE(m_bench.handler->mtx.try_lock());
    m_bench.handler->mtx.unlock();

    // Each accepted port triggers its own reboot, including a change back to 5025.
    EXPECT_EQ(m_device.SetScpiPort(5025), 0);
    EXPECT_STREQ(stored(m_bench.file()).scpiPort, "5025");
    EXPECT_EQ(actions(), (std::vector<std::string>{"sudo reboot", "sudo reboot"}));
}

TEST_F(DeviceWithSettings, RefusedOrUnpersistedPortNeverReboots)
{
    const Bytes eeprom = m_bench.eeprom();
    const EEPROM_DEVICE_SETTINGS before = settings();
    // Port 0 is refused before any bus traffic, so no frame is recorded.
    EXPECT_EQ(m_device.SetScpiPort(0), -1);
    EXPECT_EQ(std::memcmp(&before, &settings(), sizeof before), 0);
    EXPECT_TRUE(m_bench.recorder->frames.empty());

    {
        ScopedEnv failing("KAVRI_SIM_FAIL", "eeprom:write");
        EXPECT_EQ(m_device.SetScpiPort(5026), -1);
    }
    // With writes failing, the EEPROM image stays unchanged and no reboot runs. Only the error
    // line records the failure.
    EXPECT_EQ(m_bench.eeprom(), eeprom);
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_ERR).back(),
              (SyslogLine{LOG_ERR, "SCPI port 5026 not persisted; no reboot."}));
}

}  // namespace
