/*
 * Checks that ModuleRoot builds the same module folder as the launcher's shell preparation, and
 * that its options change the files it writes. A helper reads every file below a folder into a map
 * keyed by relative path, so two folder trees can be compared with one equality check. The main
 * test prepares module 2 twice, once with the launcher through bash and once with ModuleRoot, each
 * in its own temporary root. Between the two starts it edits both folders the same way. Further
 * tests cover the chained option setters, a bare flash.inf, and error texts that name what could
 * not be written.
 */
#include "testsupport/module_root.h"

#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <map>

namespace kavri::testsupport {
namespace {

// Name and content of every file below a folder.
void collectFiles(const std::string& folder, const std::string& prefix, std::map<std::string, std::string>& files)
{
    // A folder that cannot be opened adds nothing and returns quietly, so a missing tree compares
    // as an empty map.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Only entries reported as DT_DIR are descended into. Every other entry is read as a file
        // and keyed by its path from the starting folder, for example conf/flash.inf.
        if (entry->d_type == DT_DIR)
            collectFiles(folder + "/" + name, prefix + name + "/", files);
        else
            files[prefix + name] = readWholeFile(folder + "/" + name);
    }
    ::closedir(dir);
}

// Keys carry no root path, so trees under different roots compare equal when their contents match.
// The sorted map also makes a failed EXPECT_EQ print in a stable order.
std::map<std::string, std::string> filesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    collectFiles(folder, "", files);
    return files;
}

// The launcher's own preparation of module n's folder (sim/launcher/module.sh), with the
// default subnet, in <root>/module<n>.
ExitStatus launcherPrepares(const TempRoot& root, int module, std::string& errors)
{
    ChildProcess shell;
    ChildOptions options;
    // With set -euo pipefail, the first failing command inside prepare_module_root ends bash with
    // a nonzero code, which the caller's assertion reports.
    options.args = {"-c", "set -euo pipefail; source \"$source_dir/sim/launcher/module.sh\"; prepare_module_root " +
                              std::to_string(module)};
    // The sourced script takes its locations and subnet from these variables rather than from
    // arguments.
    options.environment = {std::string("source_dir=") + kSourceDir, "root_dir=" + root.path(), "subnet=127.0",
                           std::string("bin_dir=") + kBuildBinDir};
    options.outputFolder = root.path();
    // If bash cannot start, no status is waited for and errors carries the start error so the
    // assertion can show why.
    if (!shell.start("/bin/bash", options)) {
        errors = shell.errorText();
        return {};
    }
    // Waits at most 60 seconds. stderr is collected whatever the outcome, so a failing script's
    // messages reach the test output.
    const ExitStatus status = shell.wait(std::chrono::seconds(60));
    errors = shell.stderrText();
    return status;
}

// Edits a module's folder between two starts as a user or the module would.
void editBetweenRuns(const std::string& conf)
{
    std::string flashInf = readWholeFile(conf + "/flash.inf");
    // Appends a lowercase c slot, an O slot padded with blanks, a line that is no slot, and a V
    // slot. The final checks expect the C and O values to survive the next write.
    flashInf += "[c]:[01-02-2025]\n  [O]:[14G]  \nnot a slot\n[V]:[2001001]\n";
    ASSERT_TRUE(writeWholeFile(conf + "/flash.inf", flashInf));
    // Corrupts the register map, replaces the run-time settings and adds a stray file. After the
    // second run both trees must still be equal, so ModuleRoot must keep or rewrite each of these
    // exactly as the launcher does.
    ASSERT_TRUE(writeWholeFile(conf + "/memory_map.db", "garbage\n"));
    ASSERT_TRUE(writeWholeFile(conf + "/rt_config.txt", "PARSER_OK: 0\n"));
    ASSERT_TRUE(writeWholeFile(conf + "/3_db_stash.txt", "stored\n"));
}

// A folder written by ModuleRoot is the folder the launcher writes, on the first start and on
// a later one over what the module and the user left.
TEST(ModuleRoot, WritesTheFolderTheLauncherWrites)
{
    TempRoot launcherRoot(false);
    TempRoot builderRoot(false);
    // Module number 2 mirrors the launcher's <root>/module2 so the two trees line up.
    ModuleRoot builder(builderRoot.path() + "/module2", 2);
    builder.sampleCalibration();
    const std::string launcherConf = launcherRoot.path() + "/module2/" + ModuleRoot::kConfigFolder;
    // The second pass runs over the folders as edited, checking that a later start treats
    // leftovers the same way in both.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::string errors;
        const ExitStatus status = launcherPrepares(launcherRoot, 2, errors);
        ASSERT_TRUE(status.exited && status.code == 0) << status.describe() << "\n" << errors;
        ASSERT_TRUE(builder.write()) << builder.errorText();

        const auto expected = filesBelow(launcherRoot.path() + "/module2");
        // The builder's run-time settings are the launcher's plus the lines tests add.
        auto written = filesBelow(builder.root());
        // operator[] inserts an empty string if the file is missing, which then fails the size
        // check on the first run.
        std::string& runTime = written[std::string(ModuleRoot::kConfigFolder) + "/rt_config.txt"];
        const std::string testLines = ModuleRoot::kTestRunTimeLines;
        // Only the first write appends the test lines, which are stripped before comparing. On the
        // second run the edited file reads just "PARSER_OK: 0" in both trees, as the final check
        // confirms.
        if (run == 1) {
            ASSERT_GE(runTime.size(), testLines.size());
            EXPECT_EQ(runTime.substr(runTime.size() - testLines.size()), testLines);
            runTime.resize(runTime.size() - testLines.size());
        }
        EXPECT_EQ(written, expected);
        EXPECT_EQ(expected.count(std::string(ModuleRoot::kConfigFolder) + "/zrx_scpi_db.yaml"), 1u);
        EXPECT_TRUE(pathExists(builder.root() + "/var/log"));
        if (run == 1) {
            // Checked before the edits, on the folder as first written.
            EXPECT_EQ(flashInfSlots(builder.readFile("flash.inf")).at('S'), "SIM-0002");
            // The same edits go to both folders so the second comparison still holds.
            editBetweenRuns(launcherConf);
            editBetweenRuns(builder.folder());
        }
    }
    // After the second write, the edited O value and the C value from the lowercase c line are
    // kept. The address and port slots hold the expected values, and the edited run-time file is
    // left as it was.
    const auto slots = flashInfSlots(builder.readFile("flash.inf"));
    EXPECT_EQ(slots.at('O'), "14G");
    EXPECT_EQ(slots.at('C'), "01-02-2025");
    EXPECT_EQ(slots.at('U'), "127.0.8.1");
    EXPECT_EQ(slots.at('W'), "6002");
    EXPECT_EQ(builder.readFile("rt_config.txt"), "PARSER_OK: 0\n");
}

TEST(ModuleRoot, OptionsChangeWhatIsWritten)
{
    TempRoot root(false);
    ModuleRoot module(root.path());
    // Each setter returns the module so the calls chain. Nothing reaches disk until write().
    module.address("127.9.7.1")
        .port(15025)
        .slot('o', "40G")
        .slot('Q', "1.2.3")
        .withoutSlot('Y')
        .configFolder("conf")
        .dataBase("device: TEST\n")
        .registerValue(0x00010, 0x601D00EE)
        .registerValue(0xFFF00, 0x5)
        .dalConfig("Master backend=memory db_path=memory_map.db\n")
        .runTimeConfig("KAVRI_DEBUG: 0\n")
        .file("cal/info.txt", "calibrated\n")
        .usbMacAddress("02:aa:00:00:00:01");
    ASSERT_TRUE(module.write()) << module.errorText();
    EXPECT_EQ(readWholeFile(root.path() + "/sys/class/net/usb0/address"), "02:aa:00:00:00:01\n");

    EXPECT_EQ(module.folder(), root.path() + "/conf");
    const auto slots = flashInfSlots(module.readFile("flash.inf"));
    EXPECT_EQ(slots.at('U'), "127.9.7.1");
    EXPECT_EQ(slots.at('W'), "15025");
    EXPECT_EQ(slots.at('O'), "40G");
    EXPECT_EQ(slots.at('Q'), "1.2.3");
    EXPECT_EQ(slots.at('I'), "ZR6391D");  // from the template
    EXPECT_EQ(slots.count('Y'), 0u);
    EXPECT_EQ(module.readFile("zrx_scpi_db.yaml"), "device: TEST\n");
    const std::string map = module.readFile("memory_map.db");
    // Each given register appears as a whole "address | access | value" line. The two registers
    // are expected with different access columns.
    EXPECT_NE(map.find("\n0x00010 | RO | 0x601D00EE\n"), std::string::npos);
    EXPECT_NE(map.find("\n0xFFF00 | RW | 0x5\n"), std::string::npos);
    EXPECT_EQ(map.find("0x1E8869"), std::string::npos);
    EXPECT_EQ(module.readFile("dal_config.txt"), "Master backend=memory db_path=memory_map.db\n");
    EXPECT_EQ(module.readFile("rt_config.txt"), "KAVRI_DEBUG: 0\n");
    EXPECT_EQ(module.readFile("cal/info.txt"), "calibrated\n");

    // Given options win over what the folder holds; a left-out data base is removed.
    module.withoutSlot('O').withoutDataBase().runTimeConfig("KAVRI_DEBUG: 1\n");
    // The second write goes over the existing folder: removed options must disappear and changed
    // ones replace what is there.
    ASSERT_TRUE(module.write()) << module.errorText();
    EXPECT_EQ(flashInfSlots(module.readFile("flash.inf")).count('O'), 0u);
    EXPECT_FALSE(module.exists("zrx_scpi_db.yaml"));
    EXPECT_EQ(module.readFile("rt_config.txt"), "KAVRI_DEBUG: 1\n");
}

TEST(ModuleRoot, BareFlashInfHoldsOnlyTheSlotsGiven)
{
    TempRoot root(false);
    ModuleRoot module(root.path(), 3);
    module.withoutTemplateSlots().withoutSlot('W').slot('S', "SN-1");
    ASSERT_TRUE(module.write()) << module.errorText();
    // With template slots dropped and W removed, only the given S slot and the module's U slot
    // remain, in that order.
    EXPECT_EQ(module.readFile("flash.inf"), "[S]:[SN-1]\n[U]:[127.0.9.1]\n");
}

TEST(ModuleRoot, FailuresNameWhatCouldNotBeWritten)
{
    TempRoot root(false);
    {
        ModuleRoot module(root.path() + "/a");
        // Points the data base at a file that does not exist; write must fail and its error text
        // must name that file.
        module.dataBaseFile(root.file("none.yaml"));
        EXPECT_FALSE(module.write());
        EXPECT_NE(module.errorText().find("none.yaml"), std::string::npos) << module.errorText();
    }
    {
        // A folder where the register map goes.
        ModuleRoot module(root.path() + "/b");
        // A folder standing where memory_map.db goes makes writing it fail. The error text is
        // exactly "cannot write " plus that path.
        ASSERT_TRUE(module.makeFolder("memory_map.db"));
        EXPECT_FALSE(module.write());
        EXPECT_EQ(module.errorText(), "cannot write " + module.path("memory_map.db"));
    }
}

}  // namespace
}  // namespace kavri::testsupport
