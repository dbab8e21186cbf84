// prepare_host_root on real roots: one root run as one model after another takes each model's
// identity as a new root has it (options, battery, maker, and the host name while it is the
// old model's factory one), keeps the LAN and user settings, says what it renewed, and names
// the SCPI port host_service will serve; --scpi-port reads that port without writing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "instrument_sdk/SettingsBlob.h"
#include "instrument_sdk/SettingsText.h"
#include "sim_host/host_identity.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

namespace prepare_host_root_test {
namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::Kavri;
using namespace std::chrono_literals;

// Where the two stored copies of the settings sit under a host root. The EEPROM image holds the
// blob in its first TOTAL_BLOB_SIZE bytes, followed by the rest of the chip.
constexpr const char* kBackupCopy = "home/kavri/orvak/config/flash.ini";
constexpr const char* kEepromCopy = "var/lib/kavri-sim/spi/cat25640.bin";
// The maker texts that the description field is expected to hold for each family's models.
constexpr const char* kOrvak = "Orvak Electronics Ltd.";
constexpr const char* kWendmoor = "Wendmoor Veltronics Corp.";

// ok is true only for a clean exit with code 0. err joins stderr with the exit status so that a
// failed assertion shows why the run failed.
struct Result {
    bool ok = false;
    std::string out;
    std::string err;
};

// Runs prepare_host_root with the arguments and, when given, the family variable.
Result prepare(const std::vector<std::string>& args, const std::string& family = "")
{
    ChildProcess program;
    ChildOptions options;
    options.args = args;
    if (!family.empty()) options.environment = {"KAVRI_SIM_DEVICE_FAMILY=" + family};
    if (!program.start(programPath("prepare_host_root"), options)) return {false, "", program.errorText()};
    const ExitStatus status = program.wait(120s);
    // A run that was killed, or that ran past 120 s, counts as failed even if it printed output.
    return {status.exited && status.code == 0, program.stdoutText(), program.stderrText() + status.describe()};
}

Result prepareRoot(const std::string& root, const std::string& family, const std::string& modules)
{
    // The subnet is fixed, so the module links get host addresses 127.0.(6+n).2.
    return prepare({root, modules, "127.0"}, family);
}

std::string copyPath(const std::string& root, const char* copy)
{
    return root + "/" + copy;
}

// The record of a stored copy, when the copy holds a signed blob.
std::optional<EEPROM_DEVICE_SETTINGS> storedRecord(const std::string& root, const char* copy)
{
    // A copy that is missing, too short, or lacks the signing marker counts as absent, not as a
    // record.
    const std::string bytes = readWholeFile(copyPath(root, copy));
    if (bytes.size() < TOTAL_BLOB_SIZE) return std::nullopt;
    uint8_t raw[TOTAL_BLOB_SIZE];
    std::memcpy(raw, bytes.data(), TOTAL_BLOB_SIZE);
    if (readSigningHeader(raw).marker != SIGNING_MARKER) return std::nullopt;
    EEPROM_DEVICE_SETTINGS record{};
    readSettingsRecord(raw, record);
    return record;
}

// Both copies, which must hold the same record.
std::optional<EEPROM_DEVICE_SETTINGS> stored(const std::string& root)
{
    const std::optional<EEPROM_DEVICE_SETTINGS> backup = storedRecord(root, kBackupCopy);
    const std::optional<EEPROM_DEVICE_SETTINGS> eeprom = storedRecord(root, kEepromCopy);
    // Returns nothing unless both copies are present, signed and hold byte-identical records. This
    // way every check below also proves that prepare_host_root kept the two copies in step.
    if (!backup || !eeprom || std::memcmp(&*backup, &*eeprom, sizeof *backup) != 0) return std::nullopt;
    return backup;
}

// Changes the stored record in both copies, one generation on, as the running host would.
bool store(const std::string& root, void (*change)(EEPROM_DEVICE_SETTINGS&))
{
    // The changed record gets the EEPROM copy's generation plus one, so that the next
    // prepare_host_root run takes it as the newest copy.
    std::optional<EEPROM_DEVICE_SETTINGS> record = stored(root);
    if (!record) return false;
    change(*record);
    // stored() has already proved that this copy holds at least a whole blob. The chip bytes
    // behind the blob are appended unchanged.
    const std::string eeprom = readWholeFile(copyPath(root, kEepromCopy));
    uint8_t old[TOTAL_BLOB_SIZE];
    std::memcpy(old, eeprom.data(), TOTAL_BLOB_SIZE);
    uint8_t raw[TOTAL_BLOB_SIZE];
    buildSettingsBlob(raw, *record, CURRENT_STRUCT_VERSION, readSigningHeader(old).generation + 1);
    const std::string blob(reinterpret_cast<const char*>(raw), TOTAL_BLOB_SIZE);
    return writeWholeFile(copyPath(root, kBackupCopy), blob) &&
           writeWholeFile(copyPath(root, kEepromCopy), blob + eeprom.substr(TOTAL_BLOB_SIZE));
}

// What a user and the maintenance tool store: LAN settings, the port, a boot setup, a serial.
void storeUserSettings(EEPROM_DEVICE_SETTINGS& record)
{
    // Port 5026 differs from the factory 5025, so the SCPI port line shows whether the stored port
    // survives a change of model. DHCP on is likewise the opposite of the factory setting.
    storeSettingsText(record.scpiPort, "5026");
    storeSettingsText(record.fixIp, "10.1.2.3");
    storeSettingsText(record.dns1, "9.9.9.9");
    storeSettingsText(record.serialNum, "SN-0042");
    record.dhcpEnabled = 1;
    record.bootDBConfig = 3;
}

void expectUserSettings(const EEPROM_DEVICE_SETTINGS& record)
{
    EXPECT_EQ(fieldText(record.scpiPort), "5026");
    EXPECT_EQ(fieldText(record.fixIp), "10.1.2.3");
    EXPECT_EQ(fieldText(record.dns1), "9.9.9.9");
    EXPECT_EQ(fieldText(record.serialNum), "SN-0042");
    // The MAC comes from the factory record of the first run and has to survive every later change
    // of model.
    EXPECT_EQ(fieldText(record.mac), kavri::sim_host::kEthernetMac);
    EXPECT_EQ(record.dhcpEnabled, 1);
    EXPECT_EQ(record.bootDBConfig, 3);
}

void nameTheHostByHand(EEPROM_DEVICE_SETTINGS& record)
{
    // A name that is no model's factory host name, so later model changes have to keep it instead
    // of renewing it.
    storeSettingsText(record.hostName, "lab-7");
}

// One run of the root: the expected identity after the run, the model whose record the run renews,
// and a change that is stored once the checks have passed.
struct ModelRun {
    const char* family;  // KAVRI_SIM_DEVICE_FAMILY, "" for none
    const char* modules;
    const char* model;
    const char* options;
    const char* maker;
    const char* hostName;
    const char* renewedFrom;  // the model whose settings were renewed, "" for none
    void (*afterwards)(EEPROM_DEVICE_SETTINGS&);
};

TEST(PrepareHostRoot, OneRootTakesEachModelsIdentityAsANewRootHasItAndKeepsTheUsersSettings)
{
    // In order: a new portable root; a bench model, which renews the portable factory host name;
    // back to portable; the second-line family, which also changes the maker; after the host is
    // named by hand, that name is kept through every later run; finally the same bench model
    // twice, and the second of those renews nothing.
    const std::vector<ModelRun> runs = {
        {"", "1", "ZRX6735P", "40G,MOD,LP,BAT", kOrvak, "ZRX6535P-230000", "", storeUserSettings},
        {"", "2", "ZRX6736B", "40G,MOD,LP", kOrvak, "ZRX6535B-230000", "ZRX6735P", nullptr},
        {"", "1", "ZRX6735P", "40G,MOD,LP,BAT", kOrvak, "ZRX6535P-230000", "ZRX6736B", nullptr},
        {"second-line", "1", "QTW-7640", "40G,MOD,LP,BAT", kWendmoor, "QTW-7320-230000", "ZRX6735P", nameTheHostByHand},
        {"", "1", "ZRX6735P", "40G,MOD,LP,BAT", kOrvak, "lab-7", "QTW-7640", nullptr},
        {"bench", "4", "ZRX6738B", "40G,MOD,LP", kOrvak, "lab-7", "ZRX6735P", nullptr},
        {"bench", "4", "ZRX6738B", "40G,MOD,LP", kOrvak, "lab-7", "", nullptr},
    };
    TempRoot root(false);
    ASSERT_TRUE(root.valid());
    // The settings of a new root of each model.
    std::map<std::string, EEPROM_DEVICE_SETTINGS> newRoots;
    for (size_t i = 0; i < runs.size(); ++i) {
        const ModelRun& run = runs[i];
        SCOPED_TRACE("run " + std::to_string(i + 1) + ": " + run.model);
        // All runs use the same root, so each run starts from what the previous run and its
        // afterwards change stored.
        const Result result = prepareRoot(root.path(), run.family, run.modules);
        ASSERT_TRUE(result.ok) << result.err;
        const std::optional<EEPROM_DEVICE_SETTINGS> record = stored(root.path());
        ASSERT_TRUE(record.has_value());
        const kavri::sim_host::Instrument* instrument = kavri::sim_host::findInstrument(run.family, run.modules);
        ASSERT_NE(instrument, nullptr);

        EXPECT_EQ(fieldText(record->modelName), run.model);
        EXPECT_EQ(record->numDevices, std::stoi(run.modules));
        EXPECT_EQ(kavri::sim_host::optionText(*instrument, record->options), run.options);
        EXPECT_EQ(fieldText(record->description), run.maker);
        EXPECT_EQ(fieldText(record->hostName), run.hostName);
        // The user settings are stored only after run 1, so they are expected from run 2 onwards,
        // whatever the model.
        if (i > 0) expectUserSettings(*record);

        // The same identity as a new root of the model.
        if (newRoots.count(run.model) == 0) {
            TempRoot fresh(false);
            ASSERT_TRUE(prepareRoot(fresh.path(), run.family, run.modules).ok);
            const std::optional<EEPROM_DEVICE_SETTINGS> factory = stored(fresh.path());
            ASSERT_TRUE(factory.has_value());
            newRoots[run.model] = *factory;
        }
        EXPECT_EQ(record->options, newRoots[run.model].options);
        EXPECT_EQ(fieldText(record->description), fieldText(newRoots[run.model].description));

        const std::string renewalLine = "host: settings stored for the " + std::string(run.renewedFrom) + ": ";
        // An empty renewedFrom means no renewal line may appear at all, whatever model it would
        // name.
        if (*run.renewedFrom == '\0') {
            EXPECT_EQ(result.out.find("host: settings stored for"), std::string::npos) << result.out;
        } else {
            const size_t at = result.out.find(renewalLine);
            ASSERT_NE(at, std::string::npos) << result.out;
            // The check is narrowed to that one line, so that words from the other lines cannot
            // satisfy it.
            const std::string line = result.out.substr(at, result.out.find('\n', at) - at);
            EXPECT_NE(line.find("options \"" + std::string(run.options) + "\""), std::string::npos) << line;
            EXPECT_NE(line.find("maker \"" + std::string(run.maker) + "\""), std::string::npos) << line;
            // The host name appears in the line both when it is renewed and when it is listed as
            // kept, so this one check covers both cases.
            EXPECT_NE(line.find("host name \"" + std::string(run.hostName) + "\""), std::string::npos) << line;
            EXPECT_NE(line.find("renewed from the " + std::string(run.model) + "'s factory data"), std::string::npos)
                << line;
            EXPECT_NE(line.find("LAN and user settings kept"), std::string::npos) << line;
        }
        // Only run 1 serves the factory port. From run 2 on, the 5026 stored after run 1 is
        // served.
        EXPECT_NE(result.out.find(std::string("host: SCPI port ") + (i == 0 ? "5025" : "5026") + "\n"),
                  std::string::npos)
            << result.out;
        // Applied after the checks, so the change shows up in the next run, not in this one.
        if (run.afterwards) {
            ASSERT_TRUE(store(root.path(), run.afterwards));
        }
    }
}

void storePort5026(EEPROM_DEVICE_SETTINGS& record)
{
    storeSettingsText(record.scpiPort, "5026");
}

void storeNoPort(EEPROM_DEVICE_SETTINGS& record)
{
    // Not a number, so the served port falls back to host_service's default.
    storeSettingsText(record.scpiPort, "none");
}

TEST(PrepareHostRoot, TheScpiPortQueryNamesThePortTheHostWillServeAndWritesNothing)
{
    // prepared says whether prepare_host_root made the root first. rootGiven says whether the
    // query names that root or runs without one.
    const struct {
        const char* name;
        bool prepared;
        bool rootGiven;
        void (*change)(EEPROM_DEVICE_SETTINGS&);
        const char* port;
    } cases[] = {
        {"a root not made yet", false, true, nullptr, "5025"},
        {"no root, as for a root made anew", true, false, storePort5026, "5025"},
        {"a stored port", true, true, storePort5026, "5026"},
        // host_service serves its default then.
        {"no port in the settings", true, true, storeNoPort, "5025"},
        {"a port past 65535", true, true, [](EEPROM_DEVICE_SETTINGS& r) { storeSettingsText(r.scpiPort, "99999"); },
         "5025"},
        {"a negative port", true, true, [](EEPROM_DEVICE_SETTINGS& r) { storeSettingsText(r.scpiPort, "-1"); }, "5025"},
        {"a port with more behind it", true, true,
         [](EEPROM_DEVICE_SETTINGS& r) { storeSettingsText(r.scpiPort, "50x"); }, "5025"},
        {"an empty port", true, true, [](EEPROM_DEVICE_SETTINGS& r) { storeSettingsText(r.scpiPort, ""); }, "5025"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempRoot root(false);
        ASSERT_TRUE(root.valid());
        // A subfolder of the temporary root, so the case without preparation can check that the
        // query did not create it.
        const std::string hostRoot = root.file("host");
        if (c.prepared) {
            ASSERT_TRUE(prepareRoot(hostRoot, "", "1").ok);
            ASSERT_TRUE(store(hostRoot, c.change));
        }
        // Both copies are read before the query, so that any write the query makes shows up as a
        // difference below.
        const std::string backup = readWholeFile(copyPath(hostRoot, kBackupCopy));
        const std::string eeprom = readWholeFile(copyPath(hostRoot, kEepromCopy));
        std::vector<std::string> args = {"--scpi-port"};
        if (c.rootGiven) args.push_back(hostRoot);
        const Result result = prepare(args);
        ASSERT_TRUE(result.ok) << result.err;
        // Without a root, the answer is a new root's port even when a prepared root stores 5026.
        // Each malformed stored port falls back to 5025.
        EXPECT_NE(result.out.find(std::string("host: SCPI port ") + c.port + "\n"), std::string::npos) << result.out;
        // A query against a root that was never made must leave no folder behind.
        EXPECT_EQ(pathExists(hostRoot), c.prepared);
        EXPECT_EQ(readWholeFile(copyPath(hostRoot, kBackupCopy)), backup);
        EXPECT_EQ(readWholeFile(copyPath(hostRoot, kEepromCopy)), eeprom);
    }
}

}  // namespace
}  // namespace prepare_host_root_test
