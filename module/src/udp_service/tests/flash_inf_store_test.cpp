// The table the service holds against flash.inf on disk, and the network settings between the
// table and libnetsetup.
#include "flash_inf_store.h"
#include "network_config.h"
#include "service_options.h"

#include "DeviceConfig.h"
#include "maint/slot_table.h"
#include "testsupport/actions_log.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace udp_service {
namespace {

namespace maint = kavri::maint;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

std::string valueOf(const maint::SlotTable* table, char letter)
{
    const maint::FlashInfSlot* slot = table ? maint::findSlot(*table, letter) : nullptr;
    return slot ? std::string(maint::slotValue(*slot)) : std::string("<none>");
}

bool setLetter(maint::SlotTable& table, char letter, const std::string& value)
{
    // Indexes the table by letter - 'A', so 'B' is entry 1; the letter must fall within the table.
    return maint::setSlot(table[static_cast<std::size_t>(letter - 'A')], letter, value);
}

class FlashInfStoreTest : public ::testing::Test {
protected:
    TempRoot m_root;
    // Clears KAVRI_SIM_FAIL for every test, so failures are injected only where a test sets it, as
    // the network test does.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    const std::string m_path = m_root.file("conf/flash.inf");
};

TEST_F(FlashInfStoreTest, ChangesMergeIntoTheFileAsAnotherWriterLeftIt)
{
    // The store is loaded first; the scpi server's DeviceConfig then rewrites Y in the file behind
    // its back.
    ASSERT_TRUE(m_root.writeFile("conf/flash.inf", "[A]:[10.0.0.5]\n[O]:[40G,LP]\n[Y]:[B]\n"));
    FlashInfStore store(m_path);
    ASSERT_TRUE(store.reload());
    // module_scpi_server stores a letter meanwhile.
    DeviceConfig* config = DeviceConfig::getInstance();
    ASSERT_TRUE(config->loadConfig(m_root.file("conf").c_str(), nullptr));
    ASSERT_TRUE(config->modifyValue(KEY_HWVER, "C", true));

    // update must start from the file as the other writer left it, so Y keeps "C" while A changes.
    // A change returns 1, and a lambda that changes nothing returns 0.
    EXPECT_EQ(store.update([](maint::SlotTable& t) { return setLetter(t, 'A', "10.0.0.6"); }), 1);
    EXPECT_EQ(readWholeFile(m_path), "[A]:[10.0.0.6]\n[O]:[40G,LP]\n[Y]:[C]\n");
    EXPECT_EQ(valueOf(store.table(), 'Y'), "C");
    EXPECT_EQ(store.update([](maint::SlotTable&) { return false; }), 0);
}

TEST_F(FlashInfStoreTest, AFileWithoutLettersStartsFromTheTableHeldAndAFailedReadKeepsIt)
{
    ASSERT_TRUE(m_root.writeFile("conf/flash.inf", "[A]:[10.0.0.5]\n[U]:[127.0.7.1]\n"));
    FlashInfStore store(m_path);
    ASSERT_TRUE(store.reload());
    // With the file gone, reload fails but the table held before stays, and update writes a new
    // file from it with U kept.
    ASSERT_EQ(::unlink(m_path.c_str()), 0);
    EXPECT_FALSE(store.reload());
    EXPECT_EQ(valueOf(store.table(), 'U'), "127.0.7.1");
    EXPECT_EQ(store.update([](maint::SlotTable& t) { return setLetter(t, 'A', "10.0.0.9"); }), 1);
    EXPECT_EQ(readWholeFile(m_path), "[A]:[10.0.0.9]\n[U]:[127.0.7.1]\n");
}

TEST_F(FlashInfStoreTest, WithoutATableEverReadNothingChanges)
{
    FlashInfStore store(m_path);
    EXPECT_FALSE(store.reload());
    EXPECT_EQ(store.table(), nullptr);
    bool called = false;
    // With no table ever read, update returns -ENOENT without running the change and creates no
    // file.
    EXPECT_EQ(store.update([&](maint::SlotTable&) { return called = true; }), -ENOENT);
    EXPECT_FALSE(called);
    EXPECT_FALSE(kavri::testsupport::pathExists(m_path));
}

TEST_F(FlashInfStoreTest, AFailedWriteKeepsTheChangeInTheTableAndTheOldFile)
{
    ASSERT_TRUE(m_root.writeFile("conf/flash.inf", "[A]:[10.0.0.5]\n"));
    FlashInfStore store(m_path);
    ASSERT_TRUE(store.reload());
    // A folder where the side lock goes.
    ASSERT_TRUE(m_root.makeFolder("conf/flash.inf.lock"));
    EXPECT_LT(store.update([](maint::SlotTable& t) { return setLetter(t, 'A', "10.0.0.6"); }), 0);
    EXPECT_EQ(valueOf(store.table(), 'A'), "10.0.0.6");
    EXPECT_EQ(readWholeFile(m_path), "[A]:[10.0.0.5]\n");
}

const std::string kScript = "sudo /usr/local/bin/mx_kavri_network_config.sh";

TEST_F(FlashInfStoreTest, NetworkSettingsAreAppliedAsSlotBAsks)
{
    maint::SlotTable table{};
    for (auto [letter, value] : {std::pair<char, const char*>{'A', "10.0.0.5"},
                                 {'N', "255.255.255.0"},
                                 {'G', "10.0.0.1"},
                                 {'J', "10.0.0.53"},
                                 {'K', "0.0.0.0"},
                                 {'B', "YES"}})
        ASSERT_TRUE(setLetter(table, letter, value));
    // Trace: B "YES" runs the dynamic script and B becomes "ON" (true). "ON" is not "YES", so the
    // static branch runs and B becomes "OFF" (true). The third call applies static settings again
    // with B unchanged (false).
    EXPECT_TRUE(apply_networkConfiguration(table));
    EXPECT_EQ(valueOf(&table, 'B'), "ON");
    EXPECT_TRUE(apply_networkConfiguration(table));  // anything but "YES": static
    EXPECT_EQ(valueOf(&table, 'B'), "OFF");
    EXPECT_FALSE(apply_networkConfiguration(table));  // already "OFF"
    EXPECT_EQ(kavri::testsupport::recordedCommands(m_root.path()),
              (std::vector<std::string>{
                  kScript + " dynamic", kScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1",
                  kScript + " dns -d 10.0.0.53", kScript + " static -a 10.0.0.5 -n 255.255.255.0 -g 10.0.0.1",
                  kScript + " dns -d 10.0.0.53"}));

    // Without a gateway nothing is applied; without slot B nothing at all.
    table['G' - 'A'] = maint::FlashInfSlot{};
    // A missing G stops before any command, and so does a missing B, so the count stays at 5.
    EXPECT_FALSE(apply_networkConfiguration(table));
    table['B' - 'A'] = maint::FlashInfSlot{};
    EXPECT_FALSE(apply_networkConfiguration(table));
    EXPECT_EQ(kavri::testsupport::recordedCommands(m_root.path()).size(), 5u);

    // A failing script leaves B as it was.
    ASSERT_TRUE(setLetter(table, 'B', "YES"));
    ScopedEnv failing("KAVRI_SIM_FAIL", "script:mx_kavri_network_config.sh");
    // With the script failing, apply returns false and B keeps "YES".
    EXPECT_FALSE(apply_networkConfiguration(table));
    EXPECT_EQ(valueOf(&table, 'B'), "YES");
}

TEST_F(FlashInfStoreTest, TheStartUpCheckComparesTheActiveSettingsExactly)
{
    maint::SlotTable table{};
    ASSERT_TRUE(setLetter(table, 'A', "192.168.1.2"));
    ASSERT_TRUE(setLetter(table, 'N', "255.255.255.0"));
    ASSERT_TRUE(setLetter(table, 'U', "127.0.7.1"));
    ASSERT_TRUE(setLetter(table, 'X', "255.255.255.0"));
    // No active_ipv4 file exists under the root yet, so the lookup fails with -1 and nothing is
    // compared.
    EXPECT_EQ(update_networkConfiguration(&table).status, -1);  // no active settings known

    const std::string active = "var/lib/kavri-sim/net/active_ipv4";
    const struct {
        const char* line;
        std::vector<std::pair<char, std::string>> letters;
    } cases[] = {
        // "192.168.1.2" is a prefix of the active address, not the same address.
        {"eth0 192.168.1.20 255.255.255.0 192.168.1.1",
         {{'A', "192.168.1.20"}, {'N', "255.255.255.0"}, {'G', "192.168.1.1"}}},
        {"eth0 192.168.1.2 255.255.255.0 192.168.1.1", {}},  // equal, and no G to compare
        {"usb0 127.0.7.1 255.255.255.0 0.0.0.0", {}},
        {"usb0 127.0.7.1 255.255.255.252 0.0.0.0", {{'U', "127.0.7.1"}, {'X', "255.255.255.252"}}},
    };
    // Each case rewrites the simulated active settings and checks which letters the service would
    // have to set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(m_root.writeFile(active, std::string(c.line) + "\n"));
        const NetworkCheck check = update_networkConfiguration(&table);
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.letters, c.letters);
    }
    // A null table reports nothing to set, whatever is active.
    EXPECT_TRUE(update_networkConfiguration(nullptr).letters.empty());
}

TEST(ServiceOptions, SimulationFlagsAndTheLastOtherArgument)
{
    TempRoot root;
    ScopedEnv plain("KAVRI_SIMULATION", nullptr);
    const struct {
        std::vector<const char*> args;
        bool simulation;
        std::string path;
        std::string folder;
    } cases[] = {
        {{"module_udp_service"}, false, root.file("usr/local/kavri/conf/flash.inf"), root.file("usr/local/kavri/conf")},
        {{"module_udp_service", "-s", "/x/conf/flash.inf"}, true, "/x/conf/flash.inf", "/x/conf"},
        {{"module_udp_service", "a.inf", "--simulation", "b.inf"}, true, "b.inf", ""},
        {{"module_udp_service", "--sim", "/flash.inf"}, false, "/flash.inf", ""},
    };
    // No argument gives the built-in path under the temporary root. A path after -s is kept with
    // its folder. Of "a.inf" and "b.inf" the last wins and has no folder. "--sim" is not a flag,
    // so "/flash.inf" is the path and its folder is empty.
    for (const auto& c : cases) {
        const ServiceOptions options = parseCommandLine(static_cast<int>(c.args.size()), c.args.data());
        EXPECT_EQ(options.simulation, c.simulation) << c.path;
        EXPECT_EQ(options.flashInfPath, c.path);
        EXPECT_EQ(options.configFolder, c.folder) << c.path;
    }
    // KAVRI_SIMULATION=1 alone turns simulation on without a flag.
    ScopedEnv simulated("KAVRI_SIMULATION", "1");
    const char* const none[] = {"module_udp_service"};
    EXPECT_TRUE(parseCommandLine(1, none).simulation);
}

}  // namespace
}  // namespace udp_service
