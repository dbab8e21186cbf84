// The store's identity operations on a family shaped like the portable one: option word and
// text, model architecture, the flash-parameter table and the host name it applies, in a
// temporary KAVRI_ROOT where privileged actions are only recorded.
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/NetworkIfDetect.h"

#include "support/recording_script.h"
#include "support/settings_bench.h"
#include "support/settings_fixtures.h"
#include "support/syslog_capture.h"
#include "testsupport/actions_log.h"
#include "testsupport/scoped_env.h"

#include <gtest/gtest.h>

#include <cstring>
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

// The command line recorded for a host-name change, without the name; tests append a space and the
// name before comparing it with the recorded actions.
constexpr const char* kHostnameCommand = "sudo /usr/local/bin/mx_set_hostname.sh";

// Each test gets a bench store reset to factory defaults with the portable option table of 16
// entries, and an empty syslog capture.
class IdentityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sdk_test::portableOptions(m_options);
        // Reads the table filled on the line above, so that call must come first; the factory
        // option word checked in the first test comes from this pair.
        m_store.setFactoryDefault(&sdk_test::kDefaults, m_options, 16);
        sdk_test::clearSyslog();
    }

    // A reference to the live record: tests edit fields through it, and later store calls such as
    // setFlashParams read those edits.
    EEPROM_DEVICE_SETTINGS& settings() { return *m_store.getSettings(); }
    std::string optionText() { return m_store.optToString(m_options, 16, settings().options); }
    // Copies the whole row, key byte and zero fill included, so a comparison also catches bytes
    // written past the value.
    Bytes row(int index) const
    {
        return Bytes(m_store.flash_params[index], m_store.flash_params[index] + FP_MAX_ENTRY_LEN);
    }
    // A row as it should read: the key, the value and zero fill.
    static Bytes rowOf(char key, const std::string& value)
    {
        // Values longer than FP_MAX_DATA_LEN are cut with no terminator; the 35-character case
        // below shows the cut at 31.
        Bytes expected(FP_MAX_ENTRY_LEN, 0);
        expected[0] = uint8_t(key);
        std::memcpy(expected.data() + 1, value.data(), std::min<size_t>(value.size(), FP_MAX_DATA_LEN));
        return expected;
    }
    std::vector<std::string> actions() const { return recordedCommands(m_bench.root.path()); }

    Bench m_bench;
    // Bound to the bench's store, so it must be declared after m_bench, which is built first.
    CPersistentData& m_store = *m_bench.store;
    // Sixteen entries, matching the count of 16 passed to every store call.
    optEntry_t m_options[16];
};

TEST_F(IdentityTest, FactoryOptionsAndModelArchitectureGiveTheOptionText)
{
    EXPECT_EQ(settings().options, 0x0818);
    EXPECT_EQ(optionText(), "8G,MOD,BAT");

    // Three models whose architecture rows differ in frequency, channel count and protocol; the
    // loop below checks each one on a fresh factory record.
    const sDevArch_t rows[] = {
        {"ZR6391P", 20000000000ULL, 2, DEV_USB, 0x12345678, 0xABCD1234, PortableDevice},
        {"ZR6391P-14", 14000000000ULL, 1, DEV_SPI, 0, 0, PortableDevice},
        {"ZR-7G5", 7500000000ULL, 3, DEV_SPI, 0, 0, PortableDevice},
    };
    const struct {
        const sDevArch_t& row;
        uint16_t options;
        const char* text;
    } cases[] = {
        {rows[0], 0x081E, "20G,MOD,BAT"},
        {rows[1], 0x081D, "14G,MOD,BAT"},
        {rows[2], 0x0810, "MOD,BAT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row.model);
        // Resets to factory defaults on every case, so one model's fields cannot carry into the
        // next.
        m_store.setFactoryDefault(&sdk_test::kDefaults, m_options, 16);
        // Starts from the reset record, so the memcmp also proves that setDeviceArch changes no
        // field besides the six set below.
        EEPROM_DEVICE_SETTINGS expected = settings();
        m_store.setDeviceArch(&c.row);
        // The expected words differ only in the low four bits, which match Freq2Mask of the
        // model's gigahertz: 20 gives 0xE and 14 gives 0xD, while 7.5 gives 0, so no frequency
        // text is shown.
        expected.options = c.options;
        expected.numDevices = c.row.channelsNo;
        expected.maxCwFreq = int64_t(c.row.maxFrequency);
        expected.device_type = c.row.protocol;
        expected.vendor_id = uint16_t(c.row.vendor);
        expected.product_id = uint16_t(c.row.product);
        EXPECT_EQ(std::memcmp(&settings(), &expected, sizeof expected), 0);
        EXPECT_EQ(optionText(), c.text);
    }

    m_store.setDeviceArch(&rows[0]);
    EXPECT_EQ(settings().vendor_id, 0x1234);
    EXPECT_EQ(settings().product_id, 0x5678);
    const EEPROM_DEVICE_SETTINGS before = settings();
    // A null architecture leaves the record exactly as it was.
    m_store.setDeviceArch(nullptr);
    EXPECT_EQ(std::memcmp(&settings(), &before, sizeof before), 0);
}

TEST_F(IdentityTest, FrequencyCodeOfEachGigahertzValue)
{
    const struct {
        int ghz;
        uint8_t code;
    } cases[] = {{-1, 0}, {0, 0}, {3, 3}, {6, 6}, {7, 0}, {8, 8}, {12, 12}, {14, 13}, {20, 14}, {40, 15}, {41, 0}};
    for (const auto& c : cases) EXPECT_EQ(m_store.Freq2Mask(c.ghz), c.code) << c.ghz << " GHz";
}

TEST_F(IdentityTest, OptionTableTakesTheCurrentValues)
{
    optEntry_t table[4] = {};
    // Fields are bit position, width, two flags and then the default, which updateOptTable
    // overwrites.
    table[0] = {0, 4, 0, 8, {}};
    table[1] = {4, 2, 1, 0, {'T', 'W', 'O', 0}};  // a two-bit field
    table[2] = {6, 0, 1, 1, {'O', 'F', 'F', 0}};  // unused entry: its default is cleared
    table[3] = {15, 1, 1, 0, {'T', 'O', 'P', 0}};
    // Each default becomes its field of the word: 0x80EC gives bits 0-3 = 0xC, bits 4-5 = 2 and
    // bit 15 = 1, while the zero-width entry gets 0.
    m_store.updateOptTable(table, 4, 0x80EC);
    EXPECT_EQ(table[0].defaults, 0xC);
    EXPECT_EQ(table[1].defaults, 2);
    EXPECT_EQ(table[2].defaults, 0);
    EXPECT_EQ(table[3].defaults, 1);
    // Field 0 holds 12, so it shows as "12G"; OFF is left out because its width is 0.
    EXPECT_EQ(m_store.optToString(table, 4, 0x80EC), "12G,TWO,TOP");
}

TEST_F(IdentityTest, OptionTextFormsAndTheirFlashRow)
{
    // Four-character symbols fill their field without a terminator.
    optEntry_t wide[16] = {};
    wide[0] = {0, 4, 0, 0, {}};
    // Seven one-bit options at bits 4 to 10; the word 0x07FE sets all of them and puts 0xE, which
    // is 20G, in the frequency field.
    for (int i = 1; i <= 7; ++i) {
        wide[i] = {uint8_t(3 + i), 1, 1, 0, {'O', 'P', 'T', char('0' + i)}};
    }
    wide[7].symbol[1] = 0;  // "O" alone
    const std::string long35 = "20G,OPT1,OPT2,OPT3,OPT4,OPT5,OPT6,O";
    ASSERT_EQ(long35.size(), 35u);
    const struct {
        const char* what;
        optEntry_t* table;
        uint16_t options;
        std::string text;
    } cases[] = {
        {"option word 0", m_options, 0x0000, ""},
        {"code without frequency", m_options, 0x0817, "MOD,BAT"},
        {"every option", m_options, 0x0FFF, "40G,MOD,PLS,FS,LP,EMU,PAT,UFS,BAT"},
        {"35 characters", wide, 0x07FE, long35},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_store.optToString(c.table, 16, c.options), c.text);
        // setFlashParams takes the option word from the record, so the word is stored before the
        // table is rebuilt.
        settings().options = c.options;
        m_store.setFlashParams(c.table, 16);
        EXPECT_EQ(row(FLASH_OPTION), rowOf('O', c.text));
    }
    // The row keeps the first 31 characters and no terminator.
    EXPECT_EQ(std::string(m_store.flash_params[FLASH_OPTION] + 1, FP_MAX_DATA_LEN), long35.substr(0, 31));
}

TEST_F(IdentityTest, FlashParamsShowTheRecordAndTheNetworkConfiguration)
{
    EEPROM_DEVICE_SETTINGS& s = settings();
    std::strcpy(s.hostName, "bench-7");
    std::strcpy(s.fwVersion, "02.1.005");
    std::strcpy(s.fpgaVersion, "FPGA-9");
    s.hardwareVersion = 'D';
    // Any nonzero value shows as "ON": 7 here, and 1 further down, while 0 gives "OFF".
    s.dhcpEnabled = 7;
    sNetCfg_t& net = *m_store.getNetIfConfig();
    std::strcpy(net.addr, "10.1.2.3");
    std::strcpy(net.mask, "255.255.0.0");
    std::strcpy(net.mac, "b8:27:eb:00:00:01");
    std::strcpy(net.gw, "10.1.0.1");
    std::memset(net.nic, 'n', sizeof net.nic);  // not shown, and never read past

    // setFlashParams prints every row to stdout, so it is captured to check the format.
    testing::internal::CaptureStdout();
    m_store.setFlashParams(m_options, 16);
    const std::string printed = testing::internal::GetCapturedStdout();

    const struct {
        int row;
        char key;
        std::string value;
    } rows[] = {
        {FLASH_IPADDR, 'A', "10.1.2.3"},
        {FLASH_MASK, 'N', "255.255.0.0"},
        {FLASH_MAC, 'E', "b8:27:eb:00:00:01"},
        {FLASH_GATEWAY, 'G', "10.1.0.1"},
        {FLASH_DHCPSTAT, 'B', "ON"},
        {FLASH_HOSTNAME, 'H', "bench-7"},
        {FLASH_MANUFNAME, 'D', "Orvak Electronics Ltd."},
        {FLASH_MODELNAME, 'I', "ZR6391P"},
        {FLASH_SERIALNUMBER, 'S', "0000000"},
        {FLASH_CSCIVER, 'F', "02.1.005"},
        {FLASH_OPTION, 'O', "8G,MOD,BAT"},
        {FLASH_CALIBDATE, 'C', "271020"},
        {FLASH_SCPI_PORT, 'W', "5025"},
        {FLASH_HWVERSION, 'Y', "D"},
        {FLASH_FPGAVER, 'V', "FPGA-9"},
        {FLASH_PLDVER, 'P', "A-1"},
    };
    std::string expectedPrint = "EEPROM settings:\n";
    for (const auto& r : rows) {
        EXPECT_EQ(row(r.row), rowOf(r.key, r.value)) << r.key;
        EXPECT_EQ(flash_ids[r.row], r.key);
        // Each printed row ends with a newline followed by a space.
        expectedPrint += std::string("[") + r.key + "]  [" + r.value + "]\n ";
    }
    // Row 16 holds no parameter and stays zero, yet it is still printed, with a NUL key.
    EXPECT_EQ(row(16), Bytes(FP_MAX_ENTRY_LEN, 0));
    expectedPrint += std::string("[") + '\0' + "]  []\n ";
    EXPECT_EQ(printed, expectedPrint);

    // 544 bytes, the whole table as the other tests read it.
    uint8_t copy[544];
    // The copy returns 1 and logs the model and host names to syslog.
    EXPECT_EQ(m_store >> copy, 1);
    EXPECT_EQ(std::memcmp(copy, m_store.flash_params, sizeof copy), 0);
    EXPECT_EQ(sdk_test::syslogLines(),
              (std::vector<SyslogLine>{{LOG_INFO, "[CPersistentData] readData modelname = ZR6391P"},
                                       {LOG_INFO, "[CPersistentData] readData hostname = bench-7"}}));

    s.dhcpEnabled = 1;
    m_store.setFlashParams(m_options, 16);
    EXPECT_EQ(row(FLASH_DHCPSTAT), rowOf('B', "ON"));
    s.dhcpEnabled = 0;
    m_store.setFlashParams(m_options, 16);
    EXPECT_EQ(row(FLASH_DHCPSTAT), rowOf('B', "OFF"));
}

TEST_F(IdentityTest, FullFieldsFillTheirRowsWithoutRunningOver)
{
    EEPROM_DEVICE_SETTINGS& s = settings();
    std::memset(s.serialNum, 'S', sizeof s.serialNum);  // older software: no terminator
    std::memset(s.calibrationDate, 'C', sizeof s.calibrationDate);
    sNetCfg_t& net = *m_store.getNetIfConfig();
    std::memset(net.addr, '1', sizeof net.addr);
    // A NUL hardware version gives an empty value rather than a stray byte.
    s.hardwareVersion = '\0';
    m_store.setFlashParams(m_options, 16);
    // Fields with no terminator fill only the 31 data bytes of their row, and nothing runs into
    // the next row.
    EXPECT_EQ(row(FLASH_SERIALNUMBER), rowOf('S', std::string(31, 'S')));
    EXPECT_EQ(row(FLASH_CALIBDATE), rowOf('C', std::string(31, 'C')));
    EXPECT_EQ(row(FLASH_IPADDR), rowOf('A', std::string(31, '1')));
    EXPECT_EQ(row(FLASH_HWVERSION), rowOf('Y', ""));
}

TEST_F(IdentityTest, EveryFlashParamsCallAppliesTheStoredHostName)
{
    // The recording script stands in for the privileged script, so each run is noted under the
    // temporary root.
    ASSERT_TRUE(sdk_test::installRecordingScript(m_bench.root, "mx_set_hostname.sh"));
    std::strcpy(settings().hostName, "bench-7");
    m_store.setFlashParams(m_options, 16);
    // The second call runs the script again even though the name has not changed.
    m_store.setFlashParams(m_options, 16);
    const std::string command = std::string(kHostnameCommand) + " bench-7";
    EXPECT_EQ(actions(), (std::vector<std::string>{command, command}));
    EXPECT_EQ(sdk_test::recordedArguments(m_bench.root),
              (std::vector<std::vector<std::string>>{{"bench-7"}, {"bench-7"}}));
}

TEST_F(IdentityTest, HostNamesThatAreNoHostNameRunNothing)
{
    const std::string long31(31, 'h');
    // Refused names: a space, shell substitution, a semicolon, a leading or trailing hyphen, an
    // empty name, a dot and 31 characters; each one logs the same line.
    const char* refused[] = {"a b", "$(reboot)", "x;reboot", "-bench", "bench-", "", "bench.lan", long31.c_str()};
    for (const char* name : refused) {
        SCOPED_TRACE(name);
        sdk_test::clearSyslog();
        m_store.setHostname(name);
        EXPECT_EQ(sdk_test::syslogLines(), (std::vector<SyslogLine>{{LOG_INFO, "invalid host name. aborting change"}}));
    }
    m_store.setHostname(nullptr);
    // A stored name from older software fills its field; it is refused, not cut.
    std::memset(settings().hostName, 'h', sizeof settings().hostName);
    m_store.setFlashParams(m_options, 16);
    // A stored name is checked in the same way when the table is rebuilt.
    std::strcpy(settings().hostName, "x;reboot");
    m_store.setFlashParams(m_options, 16);
    settings().hostName[0] = '\0';
    m_store.setFlashParams(m_options, 16);
    EXPECT_TRUE(actions().empty());
}

TEST_F(IdentityTest, FailingHostNameScriptIsLoggedAndKeepsTheRecord)
{
    // Makes the host-name script fail while it is still recorded as run.
    ScopedEnv failing("KAVRI_SIM_FAIL", "script:mx_set_hostname.sh");
    std::strcpy(settings().hostName, "bench-7");
    const EEPROM_DEVICE_SETTINGS before = settings();
    m_store.setHostname("lab-3");
    EXPECT_EQ(actions(), (std::vector<std::string>{std::string(kHostnameCommand) + " lab-3"}));
    EXPECT_EQ(sdk_test::syslogLines(),
              (std::vector<SyslogLine>{{LOG_INFO, "setHostname: failed setting host name to lab-3"}}));
    // The stored host name stays "bench-7" after the failure.
    EXPECT_EQ(std::memcmp(&settings(), &before, sizeof before), 0);
}

TEST_F(IdentityTest, MissingOptionTableChangesNothing)
{
    // Builds the table once to get the baseline that the failing calls must leave untouched.
    m_store.setFlashParams(m_options, 16);
    const Bytes table(&m_store.flash_params[0][0], &m_store.flash_params[0][0] + 544);
    const std::vector<std::string> before = actions();
    // With the word cleared, a rebuild would change the option row, so an unchanged table proves
    // that no rebuild happened.
    settings().options = 0;
    for (int size : {16, 0}) {
        sdk_test::clearSyslog();
        // A null table with size 16 and a real table with size 0 are both refused with the same
        // error.
        m_store.setFlashParams(size == 0 ? m_options : nullptr, size);
        EXPECT_EQ(sdk_test::syslogLines(),
                  (std::vector<SyslogLine>{{LOG_ERR, "setFlashParams invalid parameters: no defaults"}}));
    }
    EXPECT_EQ(Bytes(&m_store.flash_params[0][0], &m_store.flash_params[0][0] + 544), table);
    EXPECT_EQ(actions(), before);
}

TEST_F(IdentityTest, SoftwareVersionIsCutToThirtyCharacters)
{
    const std::string long40(40, 'v');
    // Kept to 30 characters, with the terminator at index 30.
    m_store.setSwVersion(long40.c_str());
    EXPECT_EQ(std::string(settings().fwVersion), long40.substr(0, 30));
    EXPECT_EQ(settings().fwVersion[30], '\0');
    // A null version keeps the previous one.
    m_store.setSwVersion(nullptr);
    EXPECT_EQ(std::string(settings().fwVersion), long40.substr(0, 30));
    m_store.setSwVersion("03.0.001");
    Bytes expected(SETTINGS_TEXT_SIZE, 0);
    std::memcpy(expected.data(), "03.0.001", 8);
    // The shorter version zero-fills the rest of the field, so no tail of the earlier 30
    // characters remains.
    EXPECT_EQ(Bytes(settings().fwVersion, settings().fwVersion + SETTINGS_TEXT_SIZE), expected);
}

TEST_F(IdentityTest, OnlyModelsOfTheTableAreStored)
{
    EXPECT_EQ(m_store.setModelName("ZR6391P-14"), 0);
    EXPECT_STREQ(settings().modelName, "ZR6391P-14");
    const std::string long31(31, 'Z');
    // Refused: unknown, wrong case, a prefix of a known model, empty, 31 characters and null; each
    // returns -1 and leaves the record byte for byte as it was.
    const char* refused[] = {"ZR9999", "zr6391p", "ZR6391", "", long31.c_str(), nullptr};
    for (const char* name : refused) {
        SCOPED_TRACE(name ? name : "null");
        const EEPROM_DEVICE_SETTINGS before = settings();
        EXPECT_EQ(m_store.setModelName(name), -1);
        EXPECT_EQ(std::memcmp(&settings(), &before, sizeof before), 0);
    }
}

// The front end's detection as a test double: fills the live configuration when called, and
// notes whether the table had already been built.
class FakeDetection final : public INetworkIfDetect {
public:
    explicit FakeDetection(CPersistentData& store) : m_store(store) {}
    // Notes the call and whether the IP row's key byte was already set, then overwrites the whole
    // live configuration.
    int network_if_detect() override
    {
        ++calls;
        tableBuiltBefore = m_store.flash_params[FLASH_IPADDR][0] != 0;
        sNetCfg_t& net = *m_store.getNetIfConfig();
        std::memset(&net, 0, sizeof net);
        std::strcpy(net.addr, "172.16.5.9");
        std::strcpy(net.mask, "255.255.255.0");
        std::strcpy(net.mac, "02:00:00:00:00:09");
        std::strcpy(net.gw, "172.16.5.1");
        std::strcpy(net.nic, "eth0");
        net.dhcp = true;
        return 0;
    }
    int calls = 0;
    // Starts true, so the test passes only if the single call saw a table that had not yet been
    // built.
    bool tableBuiltBefore = true;

private:
    CPersistentData& m_store;
};

TEST_F(IdentityTest, NetworkDetectionRunsBeforeTheTableIsBuilt)
{
    FakeDetection detection(m_store);
    // publishFlashParams runs detection before it builds the table; the fixture has not built it
    // yet, so the detector sees a zero key byte.
    publishFlashParams(m_store, &detection, m_options, 16);
    EXPECT_EQ(detection.calls, 1);
    EXPECT_FALSE(detection.tableBuiltBefore);
    EXPECT_EQ(row(FLASH_IPADDR), rowOf('A', "172.16.5.9"));
    EXPECT_EQ(row(FLASH_MASK), rowOf('N', "255.255.255.0"));
    EXPECT_EQ(row(FLASH_MAC), rowOf('E', "02:00:00:00:00:09"));
    EXPECT_EQ(row(FLASH_GATEWAY), rowOf('G', "172.16.5.1"));

    // Without a detector the table shows what the configuration held.
    publishFlashParams(m_store, nullptr, m_options, 16);
    EXPECT_EQ(row(FLASH_IPADDR), rowOf('A', "172.16.5.9"));
}

}  // namespace
