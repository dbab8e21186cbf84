// Binding of the board-support library and the command data base: every failure ends
// start-up with exit status 1 and a message; nothing runs against a mismatched data base.
#include <dirent.h>
#include <gtest/gtest.h>

#include "fixture_server.h"

namespace module_server_test {
namespace {

// Replaces only the first occurrence of `from`; if `from` is absent, the text comes back
// unchanged, so that case then fails on its message. Example: replaced("a b a", "a", "c") gives "c
// b a".
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    // The guard is needed because std::string::replace throws std::out_of_range when the position
    // is npos.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// One failing start-up: how the module's data base, environment and library folder are set up
// before the server runs.
struct BindingFailure {
    const char* name;
    // Only used when writeDataBase is true.
    std::string dataBase;  // empty: the fixture
    // False means no data base is written at all, and any dataBase text is ignored.
    bool writeDataBase;
    // "NAME=value" entries, handed to the server one at a time.
    std::vector<std::string> environment;
    // Empty keeps the fixture's default library folder.
    std::string libraryFolder;
    std::string message;  // expected on standard error
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const BindingFailure& c, std::ostream* os)
{
    *os << c.name;
}

class BindingFailures : public ::testing::TestWithParam<BindingFailure> {};

TEST_P(BindingFailures, EndStartUpWithStatusOne)
{
    const BindingFailure& c = GetParam();
    FixtureServer server;
    // The branch order gives writeDataBase priority: a false flag wins over any data base text.
    if (!c.writeDataBase)
        server.module().withoutDataBase();
    else if (!c.dataBase.empty())
        server.module().dataBase(c.dataBase);
    for (const std::string& entry : c.environment) server.environment(entry);
    if (!c.libraryFolder.empty()) server.libraryFolder(c.libraryFolder);
    const ExitStatus status = server.runToExit();
    // The process must exit normally with code 1; death by a signal fails this check even if the
    // message appears.
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe() << server.errorText();
    // Only a substring is matched, so the "err = " cases accept any loader text after it.
    EXPECT_NE(server.process().stderrText().find(c.message), std::string::npos) << server.process().stderrText();
    // The missing "stash_started" file shows the stash entry point never ran, so nothing started
    // against the mismatched data base.
    EXPECT_FALSE(server.module().exists("stash_started"));
    EXPECT_EQ(server.countInOutput("Waiting for connections"), 0u);
}

// Declared before the instantiation in the same file, so it is initialised before the case values
// that edit it are built.
const std::string kFixture = fixtureDataBase();

// Each case name becomes the test's name, so the names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, BindingFailures,
    ::testing::Values(
        BindingFailure{"MissingDataBase", "", false, {}, "", "loading commands has failed"},
        BindingFailure{"BrokenDataBase",
                       "commands:\n  - cmd_name: \":A\n    type: COMMAND\n",
                       true,
                       {},
                       "",
                       "loading commands has failed"},
        BindingFailure{"EmptyDataBase", "device: TEST\n", true, {}, "", "holds no commands"},
        BindingFailure{"UnknownCallback",
                       replaced(kFixture, "CC_TEST_PAIR_Q", "CC_NOT_THERE"),
                       true,
                       {},
                       "",
                       "[ERROR]: loading symbol: CC_NOT_THERE, err = "},
        BindingFailure{"NameWithoutPrefix",
                       replaced(kFixture, "CC_TEST_PAIR_Q", "system"),
                       true,
                       {},
                       "",
                       "[ERROR]: callback name system of :TEST:PAIR? (position 13) refused"},
        BindingFailure{"CallbackOfADependency",
                       replaced(kFixture, "CC_TEST_PAIR_Q", "CC_FROM_DEPENDENCY"),
                       true,
                       {},
                       "",
                       "[ERROR]: loading symbol: CC_FROM_DEPENDENCY, err = defined outside libmodule_bsp.so"},
        BindingFailure{"CommonCommandPastPositionTen",
                       kFixture + "  - { cmd_name: \"*RCL\", type: STD, num_params: 0 }\n",
                       true,
                       {},
                       "",
                       "[ERROR]: common command *RCL at position 21 has no handler"},
        BindingFailure{"EntryMismatchingItsCallback",
                       replaced(kFixture, "type: PVT_DOUBLEFLOAT", "type: PVT_BOOLEAN"),
                       true,
                       {},
                       "",
                       "[ERROR]: command data base check failed: position 11 (CC_TEST_VALUE): parameter 0 is "
                       "PVT_BOOLEAN, the callback reads PVT_DOUBLEFLOAT"},
        BindingFailure{"NullInterfaceRecord",
                       "",
                       true,
                       {"TEST_BSP_NULL_RECORD=1"},
                       "",
                       "[ERROR]: Global buffer interface is NULL"},
        BindingFailure{"MissingStashEntryPoint",
                       "",
                       true,
                       {},
                       TEST_BSP_WITHOUT_STASH_FOLDER,
                       "[ERROR]: loading symbol: bsp_param_stash_init, err = "}),
    [](const ::testing::TestParamInfo<BindingFailure>& info) { return std::string(info.param.name); });

// Copies the program and every library of the build tree except libmodule_bsp.so, so the
// copy finds no board-support library beside it.
std::string programWithoutBoardSupport(TempRoot& root)
{
    const std::string bin = "prog/bin/module_scpi_server";
    // Mode 0755 keeps the copy executable. An empty result makes the caller's ASSERT_FALSE stop
    // the test.
    if (!root.writeFile(bin, readWholeFile(programPath("module_scpi_server")), 0755)) return {};
    DIR* folder = opendir(libraryFolder().c_str());
    if (folder == nullptr) return {};
    while (dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        // Skips files without ".so" anywhere in their name and every file whose name starts with
        // libmodule_bsp. rfind with position 0 is a prefix test.
        if (name.find(".so") == std::string::npos || name.rfind("libmodule_bsp", 0) == 0) continue;
        root.writeFile("prog/lib/" + name, readWholeFile(libraryFolder() + "/" + name));
    }
    closedir(folder);
    // The copied program's path inside the temporary root.
    return root.file(bin);
}

TEST(Binding, MissingLibraryEndsStartUp)
{
    FixtureServer server;
    const std::string program = programWithoutBoardSupport(server.root());
    ASSERT_FALSE(program.empty());
    server.program(program);
    server.root().makeFolder("empty");
    // An empty library folder, so the board-support library is found in neither this folder nor
    // the copy's prog/lib.
    server.libraryFolder(server.root().file("empty"));
    const ExitStatus status = server.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe() << server.process().stderrText();
    EXPECT_NE(server.process().stderrText().find("libmodule_bsp.so: cannot open shared object file"), std::string::npos)
        << server.process().stderrText();
}

TEST(Binding, StashStartsOnceTheDataBaseIsBound)
{
    FixtureServer server;
    ASSERT_TRUE(server.start()) << server.errorText();
    EXPECT_TRUE(server.module().exists("stash_started"));
    // Index 13 is the position that NameWithoutPrefix reports for :TEST:PAIR?.
    EXPECT_NE(server.process().stdoutText().find("[INFO]: name = :TEST:PAIR?, idx = 13, addr = 0x"), std::string::npos);
    // The fixture holds 21 entries, so zero-based positions run 0 to 20. The *RCL line appended in
    // CommonCommandPastPositionTen therefore sits at position 21.
    EXPECT_NE(server.process().stdoutText().find("loaded 21 commands successfully"), std::string::npos);
}

// Common commands are bound by position, not by their pattern.
TEST(Binding, CommonCommandsAreBoundByPosition)
{
    // Swaps the two patterns through the placeholder *TMP?: *ESR? becomes *TMP?, then *IDN?
    // becomes *ESR?, then *TMP? becomes *IDN?. Each step changes only the first occurrence.
    std::string swapped = replaced(fixtureDataBase(), "\"*ESR?\"", "\"*TMP?\"");
    swapped = replaced(swapped, "\"*IDN?\"", "\"*ESR?\"");
    swapped = replaced(swapped, "\"*TMP?\"", "\"*IDN?\"");
    FixtureServer server;
    server.module().dataBase(swapped);
    ASSERT_TRUE(server.start()) << server.errorText();
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    // The handler bound at the old *IDN? position answers, whatever the pattern now says.
    EXPECT_EQ(ask(client, "*ESR?\n"), "Orvak Electronics Ltd.,ZR6391D,Analog Signal Generator,11-2023;+OK");
    // The *IDN? pattern, now at *ESR?'s position, returns the status value left after :TEST:FAIL's
    // -221 error.
    EXPECT_EQ(ask(client, ":TEST:FAIL;*IDN?\n"), "-ERR -221, \"Settings conflict\";16");
}

}  // namespace
}  // namespace module_server_test
