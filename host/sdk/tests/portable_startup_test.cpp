// The SDK's start-up through CreateDevice, in portable_startup_probe processes on the simulated
// portable board, with a real module_scpi_server as module 1 on a leased 127.k: what a started
// device offers (maintenance server at the host address), when the settings are written back,
// the log file, the charger thread and the stop at an SPI port that cannot be opened.
//
// The same probe builds the bench and second-line models in simulation
// (KAVRI_SIM_DEVICE_FAMILY) on their own simulated boards: each family's start-up, the bench's
// trigger coupling of the installed channels, the second line's charger thread.
#include "instrument_sdk/SettingsBlob.h"

#include "maint/packet.h"
#include "sim_board/board_state.h"
#include "sim_board/spi_lines.h"
#include "testsupport/child_process.h"
#include "testsupport/module_server.h"
#include "testsupport/net_lease.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::sim_board::Fault;
using kavri::sim_board::FaultKind;
using kavri::testsupport::ChildOptions;
using kavri::testsupport::ChildProcess;
using kavri::testsupport::ModuleServer;
using kavri::testsupport::programPath;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;
using kavri::testsupport::UdpClient;

constexpr const char* kEepromImage = "var/lib/kavri-sim/spi/cat25640.bin";
constexpr const char* kBackupFile = "home/kavri/orvak/config/flash.ini";
constexpr const char* kLogFile = "home/kavri/service/kavri_log_service_0.txt";
constexpr uint16_t kPortableBattery = 1u << 11;

// The I2C transfers after the bring-up, which ends by releasing the SPI enable line once the
// expander is set and then probing the battery.
std::vector<std::string> i2cEventsAfterBringUp()
{
    std::vector<std::string> after;
    bool found = false;
    for (const std::string& event : kavri::sim_board::readTraceEvents()) {
        if (event == "pin 27L") found = true;
        if (found && event.rfind("i2c ", 0) == 0) after.push_back(event.substr(4));
    }
    if (!after.empty() && after.front().rfind("0b 0d r", 0) == 0) after.erase(after.begin());
    return after;
}

bool isBatteryTransfer(const std::string& i2cEvent)
{
    return i2cEvent.rfind("09 ", 0) == 0 || i2cEvent.rfind("0b ", 0) == 0;
}

class PortableStartup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        ASSERT_TRUE(m_subnet);
        ASSERT_TRUE(kavri::testsupport::installHostSetups(m_root));
        ASSERT_TRUE(m_root.writeFile("sys/class/net/eth0/address", "02:00:00:00:00:42\n"));
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(m_profile));
        for (int module = 1; module <= m_modules; ++module) {
            m_servers.push_back(std::make_unique<ModuleServer>(*m_subnet, module));
            ASSERT_TRUE(m_servers.back()->valid());
            ASSERT_TRUE(m_servers.back()->start()) << m_servers.back()->errorText();
        }
    }

    // Starts a probe and waits until its device is built; false when it ended or never got there.
    bool start(ChildProcess& probe, const std::vector<std::string>& environment = {})
    {
        ChildOptions options;
        options.args = {m_root.file(kLogFile)};
        options.environment = {m_root.environmentEntry(),
                               "KAVRI_SIMULATION=1",
                               "KAVRI_MODULE_SUBNET=" + m_subnet->prefix(),
                               "KAVRI_TEST_EXPANDER_SETTLE_MS=1",
                               "KAVRI_TEST_MODULE_WAIT_MS=1000",
                               "KAVRI_SIM_FAIL="};
        if (!m_family.empty()) options.environment.push_back("KAVRI_SIM_DEVICE_FAMILY=" + m_family);
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        options.workingFolder = m_root.path();
        options.outputFolder = m_root.path();
        if (!probe.start(programPath("portable_startup_probe"), options)) return false;
        return probe.waitUntil([&] { return probe.stdoutText().find("started ") != std::string::npos; },
                               std::chrono::seconds(60));
    }

    // One whole start and orderly stop.
    void startAndStop(const std::vector<std::string>& environment = {})
    {
        ChildProcess probe;
        ASSERT_TRUE(start(probe, environment)) << probe.stderrText();
        const auto status = probe.stop();
        ASSERT_TRUE(status.exited && status.code == 0) << status.describe() << probe.stderrText();
    }

    std::string hostAddress() const { return m_subnet->address(0, 1); }

    // From the record of a first start: with the option word's battery bit set and the battery
    // answering, the charger thread touches the battery once the fan thread has passed; with
    // the bit clear or a battery failing with `silent`, it never does.
    void checkChargerThread(uint16_t batteryBit, FaultKind silent, const std::function<bool()>& fanPassed,
                            const std::function<bool()>& batteryTouched)
    {
        struct Row {
            const char* what;
            bool batteryBit;
            bool batteryAnswers;
            bool chargerThread;
        };
        const Row rows[] = {
            {"bit set, battery answers", true, true, true},
            {"bit set, battery silent", true, false, false},
            {"bit clear, battery answers", false, true, false},
        };
        startAndStop();
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            changeStoredRecord([&](EEPROM_DEVICE_SETTINGS& s) {
                s.options = row.batteryBit ? (s.options | batteryBit) : (s.options & ~batteryBit);
            });
            std::vector<Fault> faults;
            if (!row.batteryAnswers) faults.push_back(Fault{silent, 0x0b, -1});
            ASSERT_TRUE(kavri::sim_board::storeFaults(faults));
            // (the fan-speed device's frames too: a bench-type board's fan thread sends them)
            ::unlink(kavri::sim_board::tracePath().c_str());
            ::unlink(kavri::sim_board::statePath("spi/fan_frames").c_str());

            ChildProcess probe;
            ASSERT_TRUE(start(probe)) << probe.stderrText();
            ASSERT_TRUE(probe.waitUntil(fanPassed)) << "the fan thread never ran";
            if (row.chargerThread) {
                EXPECT_TRUE(probe.waitUntil(batteryTouched)) << "no battery transfer";
            }
            const auto status = probe.stop();
            ASSERT_TRUE(status.exited && status.code == 0) << status.describe() << probe.stderrText();
            if (!row.chargerThread) {
                EXPECT_FALSE(batteryTouched());
            }
        }
    }

    // The settings record in the EEPROM's blob, and the blob's generation.
    EEPROM_DEVICE_SETTINGS storedRecord(uint32_t* generation = nullptr) const
    {
        uint8_t raw[TOTAL_BLOB_SIZE] = {};
        const std::string image = m_root.readFile(kEepromImage);
        EXPECT_GE(image.size(), TOTAL_BLOB_SIZE);
        std::memcpy(raw, image.data(), std::min(image.size(), TOTAL_BLOB_SIZE));
        EEPROM_DEVICE_SETTINGS record{};
        readSettingsRecord(raw, record);
        if (generation) *generation = readSigningHeader(raw).generation;
        return record;
    }

    // Changes the stored record in both copies, as another software would have left it.
    void changeStoredRecord(const std::function<void(EEPROM_DEVICE_SETTINGS&)>& change) const
    {
        uint32_t generation = 0;
        EEPROM_DEVICE_SETTINGS record = storedRecord(&generation);
        change(record);
        uint8_t raw[TOTAL_BLOB_SIZE];
        buildSettingsBlob(raw, record, CURRENT_STRUCT_VERSION, generation + 1);
        std::string image = m_root.readFile(kEepromImage);
        ASSERT_GE(image.size(), TOTAL_BLOB_SIZE);
        image.replace(0, TOTAL_BLOB_SIZE, reinterpret_cast<const char*>(raw), TOTAL_BLOB_SIZE);
        ASSERT_TRUE(m_root.writeFile(kEepromImage, image));
        ASSERT_TRUE(m_root.writeFile(kBackupFile, std::string(reinterpret_cast<const char*>(raw), TOTAL_BLOB_SIZE)));
    }

    TempRoot m_root;
    std::unique_ptr<SubnetLease> m_subnet = SubnetLease::acquire();
    // What a derived fixture starts instead: a family, its board, more modules.
    std::string m_family;
    BoardProfile m_profile = BoardProfile::Portable;
    int m_modules = 1;
    std::vector<std::unique_ptr<ModuleServer>> m_servers;
};

TEST_F(PortableStartup, AStartedDeviceAnswersOnTheHostAddressAndStopsInOrder)
{
    ChildProcess probe;
    ASSERT_TRUE(start(probe)) << probe.stderrText();
    EXPECT_NE(probe.stdoutText().find("started initialized=1 connected=0 pin=0\n"), std::string::npos)
        << probe.stdoutText();
    EXPECT_NE(probe.stdoutText().find("KavriPortableDevice::read eeprom data done\n"), std::string::npos);

    UdpClient client;
    ASSERT_TRUE(client.valid()) << client.errorText();
    kavri::maint::Datagram request;
    std::memcpy(request.packet.opcode, "MXID", 4);
    std::memset(request.packet.mac, 0xFF, sizeof request.packet.mac);
    request.length = kavri::maint::FRMHEADERLEN;
    ASSERT_TRUE(client.sendTo(hostAddress(), kavri::maint::kUdpPort, kavri::testsupport::wireBytes(request)));
    const auto reply = client.receive();
    ASSERT_TRUE(reply.has_value()) << "no MXID reply from " << hostAddress();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply->bytes.data()), 4), "MXID");

    const auto status = probe.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << probe.stderrText();
    EXPECT_NE(probe.stdoutText().find("stopped\n"), std::string::npos);
    EXPECT_TRUE(m_root.logged("creating Portable device"));
    EXPECT_FALSE(m_root.logged("ConfigChannelSPI failed"));
}

TEST_F(PortableStartup, BuiltInTestsAreRegisteredInOrderWithModulesInBothTables)
{
    ChildProcess probe;
    ASSERT_TRUE(start(probe)) << probe.stderrText();
    EXPECT_NE(probe.stdoutText().find("PBIT 0 EEPROM test\nPBIT 1 MODULES test\nCBIT 0 FAN test\nCBIT 1 TEMP "
                                      "test\nCBIT 2 MODULES test\n"),
              std::string::npos)
        << probe.stdoutText();
}

// Each row starts again from the record the first start left, changed as the row says.
TEST_F(PortableStartup, TheRecordIsWrittenBackOnceAndOnlyWhenTheStartUpChangedIt)
{
    struct Row {
        const char* what;
        std::function<void(EEPROM_DEVICE_SETTINGS&)> change;
        bool written;
    };
    const std::vector<Row> rows = {
        {"the same record", nullptr, false},
        {"another SDK version", [](EEPROM_DEVICE_SETTINGS& s) { std::strcpy(s.fwVersion, "1.19.100"); }, true},
        {"a boot setup without files", [](EEPROM_DEVICE_SETTINGS& s) { s.bootDBConfig = 3; }, false},
    };
    startAndStop();
    const std::string firstImage = m_root.readFile(kEepromImage);
    const std::string firstBackup = m_root.readFile(kBackupFile);
    ASSERT_EQ(storedRecord().fwVersion, std::string("1.19.140"));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(m_root.writeFile(kEepromImage, firstImage));
        ASSERT_TRUE(m_root.writeFile(kBackupFile, firstBackup));
        if (row.change) changeStoredRecord(row.change);
        uint32_t before = 0;
        const EEPROM_DEVICE_SETTINGS changed = storedRecord(&before);
        const std::string image = m_root.readFile(kEepromImage);
        const std::string backup = m_root.readFile(kBackupFile);
        ASSERT_TRUE(m_root.writeFile(kLogFile, "a line of the last run\n"));

        startAndStop();
        uint32_t after = 0;
        const EEPROM_DEVICE_SETTINGS stored = storedRecord(&after);
        if (row.written) {
            EXPECT_EQ(after, before + 1) << "written exactly once";
            EXPECT_EQ(stored.fwVersion, std::string("1.19.140"));
            EXPECT_EQ(m_root.readFile(kBackupFile).substr(0, TOTAL_BLOB_SIZE),
                      m_root.readFile(kEepromImage).substr(0, TOTAL_BLOB_SIZE));
        } else {
            EXPECT_EQ(m_root.readFile(kEepromImage), image) << "the EEPROM was written";
            EXPECT_EQ(m_root.readFile(kBackupFile), backup) << "the backup file was written";
            EXPECT_EQ(stored.bootDBConfig, changed.bootDBConfig);
        }
        const std::string log = m_root.readFile(kLogFile);
        EXPECT_EQ(log.find("a line of the last run"), std::string::npos) << "the log was not emptied";
        EXPECT_NE(log.find("KavriConnPortable"), std::string::npos) << log;
    }
}

// The charger thread exists only with the battery bit set and a battery that answered the
// bring-up; the fan thread's first pass is waited for before the stop.
TEST_F(PortableStartup, TheChargerThreadNeedsTheBatteryBitAndAnAnsweringBattery)
{
    const auto fanPassed = [] {
        for (const std::string& event : i2cEventsAfterBringUp())
            if (event.rfind("20 12 w", 0) == 0) return true;
        return false;
    };
    const auto batteryTouched = [] {
        for (const std::string& event : i2cEventsAfterBringUp())
            if (isBatteryTransfer(event)) return true;
        return false;
    };
    checkChargerThread(kPortableBattery, FaultKind::Absent, fanPassed, batteryTouched);
}

TEST_F(PortableStartup, AnSpiPortThatCannotBeOpenedStopsTheStartUpBeforeTheBoard)
{
    ChildProcess probe;
    ASSERT_TRUE(start(probe, {"KAVRI_SIM_FAIL=spi:open"})) << probe.stderrText();
    EXPECT_NE(probe.stdoutText().find("started initialized=0 connected=0"), std::string::npos) << probe.stdoutText();
    EXPECT_TRUE(m_root.loggedLine("[KavriPortableDevice] ConfigChannelSPI failed - SPI not initialized"))
        << m_root.syslogText();
    EXPECT_FALSE(m_root.exists(kEepromImage)) << "settings were read";
    EXPECT_FALSE(m_root.exists(kBackupFile)) << "settings were read";
    EXPECT_TRUE(kavri::sim_board::readTraceEvents("i2c").empty()) << "the board was brought up";

    // Nothing is bound on the maintenance port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kavri::maint::kUdpPort);
    ASSERT_EQ(::inet_pton(AF_INET, hostAddress().c_str(), &address.sin_addr), 1);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);

    const auto status = probe.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << probe.stderrText();
}

// ---- the family CreateDevice builds in simulation ----

struct FamilyRow {
    const char* family;  // KAVRI_SIM_DEVICE_FAMILY, empty: unset
    BoardProfile profile;
    int type;
    int pin;
    const char* created;
    const char* className;
    const char* sdkVersion;
};

// Names the row in test listings.
void PrintTo(const FamilyRow& row, std::ostream* out)
{
    *out << (*row.family ? row.family : "unset");
}

class FamilyStartup : public PortableStartup, public ::testing::WithParamInterface<FamilyRow> {
protected:
    FamilyStartup()
    {
        m_family = GetParam().family;
        m_profile = GetParam().profile;
    }
};

TEST_P(FamilyStartup, TheVariableChoosesTheModelThatStarts)
{
    const FamilyRow& row = GetParam();
    ChildProcess probe;
    ASSERT_TRUE(start(probe)) << probe.stderrText();
    const std::string out = probe.stdoutText();
    EXPECT_NE(out.find("started initialized=1 connected=0 pin=" + std::to_string(row.pin) + "\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("type=" + std::to_string(row.type) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(row.className) + "::read eeprom data done\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PBIT 0 EEPROM test\nPBIT 1 MODULES test\nCBIT 0 FAN test\nCBIT 1 TEMP test\nCBIT 2 MODULES "
                       "test\n"),
              std::string::npos)
        << out;
    const auto status = probe.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << probe.stderrText();
    EXPECT_TRUE(m_root.loggedLine(row.created)) << m_root.syslogText();
    EXPECT_EQ(storedRecord().fwVersion, std::string(row.sdkVersion));
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyStartup,
                         ::testing::Values(FamilyRow{"", BoardProfile::Portable, 0, 0, "creating Portable device",
                                                     "KavriPortableDevice", "1.19.140"},
                                           FamilyRow{"portable", BoardProfile::Portable, 0, 0,
                                                     "creating Portable device", "KavriPortableDevice", "1.19.140"},
                                           FamilyRow{"bench", BoardProfile::Bench, 1, 1, "creating Benchtop device",
                                                     "KavriBenchtopDevice", "1.19.145"},
                                           FamilyRow{"second-line", BoardProfile::SecondLine, 2, 1,
                                                     "creating Qtw4000 device", "KavriQtw4000Device", "1.19.148"}),
                         [](const ::testing::TestParamInfo<FamilyRow>& info) {
                             std::string name = *info.param.family ? info.param.family : "unset";
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The I2C transfers after the bench bring-up, whose last one is the modulation reset's on
// expander 0 port B (the coupling never touches that port).
std::vector<std::string> i2cEventsAfterBenchBringUp()
{
    const std::vector<std::string> events = kavri::sim_board::readTraceEvents("i2c");
    size_t last = events.size();
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].rfind("20 13 ", 0) == 0) last = i;
    if (last == events.size()) return {};
    return std::vector<std::string>(events.begin() + last + 1, events.end());
}

class BenchStartup : public PortableStartup {
protected:
    BenchStartup()
    {
        m_family = "bench";
        m_profile = BoardProfile::Bench;
        m_modules = 2;
    }
};

TEST_F(BenchStartup, TwoInstalledModulesAreCoupledWithIndexZeroInOrder)
{
    startAndStop();
    changeStoredRecord([](EEPROM_DEVICE_SETTINGS& s) {
        std::strcpy(s.modelName, "ZRX6536B");
        s.numDevices = 2;
    });
    ::unlink(kavri::sim_board::tracePath().c_str());

    ChildProcess probe;
    ASSERT_TRUE(start(probe)) << probe.stderrText();
    // two installed: channel 1's trigger-source line (expander 2 bit 0x02) low, channel 2's
    // (bit 0x04) high, each followed by its termination (expander 0 bits 0x01, 0x02) off
    const std::vector<std::string> expected = {"24 12 r 88", "24 12 w 88", "20 12 r 00", "20 12 w 00",
                                               "24 12 r 88", "24 12 w 8c", "20 12 r 00", "20 12 w 00"};
    EXPECT_EQ(i2cEventsAfterBenchBringUp(), expected);
    EXPECT_TRUE(probe.waitUntil([] { return !kavri::sim_board::fanFrames().empty(); })) << "the fan thread never ran";
    const auto status = probe.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << probe.stderrText();
    EXPECT_EQ(storedRecord().numDevices, 2);
}

// The I2C transfers after the second line's bring-up, which ends with the battery's mode.
std::vector<std::string> i2cEventsAfterSecondLineBringUp()
{
    std::vector<std::string> after;
    bool found = false;
    for (const std::string& event : kavri::sim_board::readTraceEvents("i2c")) {
        if (found) after.push_back(event);
        if (event.rfind("0b 03 w", 0) == 0) found = true;
    }
    return after;
}

class SecondLineStartup : public PortableStartup {
protected:
    SecondLineStartup()
    {
        m_family = "second-line";
        m_profile = BoardProfile::SecondLine;
    }
};

// A silent battery refuses the bring-up's mode write, so the model takes it as absent.
TEST_F(SecondLineStartup, TheChargerThreadNeedsBitEightAndAnAnsweringBattery)
{
    const auto fanPassed = [] { return !kavri::sim_board::fanFrames().empty(); };
    const auto batteryTouched = [] { return !i2cEventsAfterSecondLineBringUp().empty(); };
    checkChargerThread(1u << 8, FaultKind::Refuse, fanPassed, batteryTouched);
}

}  // namespace
