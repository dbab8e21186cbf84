// Stored setups and the power-up setup through module_scpi_server: the exact setup file,
// store, exists, clear and recall, the power-up choice across a restart, and foreign files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "bsp_server.h"

namespace bsp_server_test {
namespace {

using SetupCommands = BspServer;

// The stash at its defaults but for the power-up setup number: the settings of the first
// recall priority (the trigger configuration, frequency, power, phase, reference output, the
// list start step, direction and reverse, the modulations', pulse and sweeps' settings), then
// those of the second (the run modes, the output state, the modulation, pulse and sweep states),
// then the power-up setup number and the internal settings at their start-up values.
std::string setupFile(int powerup)
{
    return "20#:TRIGger:SOURce#1\n{\n0#source#9#EXTernal\n}\n"
           "22#:TRIGger:EDGe#1\n{\n0#edge#9#POSitive\n}\n"
           "24#:TRIGger:ADVance#1\n{\n0#advance#9#ONCe\n}\n"
           "26#:TRIGger:COUNt#1\n{\n0#count#3#1\n}\n"
           "28#:TRIGger:DELay#1\n{\n0#delay#6#0\n}\n"
           "30#:TRIGger:TIMer:TIME#1\n{\n0#period#6#0.001\n}\n"
           "34#[:SOURce]:FREQuency#1\n{\n0#freq#6#1000000000\n}\n"
           "36#[:SOURce]:POWer#1\n{\n0#power#5#0\n}\n"
           "38#[:SOURce]:PHASe#1\n{\n0#phase#6#0\n}\n"
           "41#[:SOURce]:ROSCillator:OUTP:FREQuency#1\n{\n0#frequency#9#10e6\n}\n"
           "45#[:SOURce]:LIST:STARt#1\n{\n0#start_step#3#1\n}\n"
           "51#[:SOURce]:LIST:DIRection#1\n{\n0#direction#9#NORMal\n}\n"
           "53#[:SOURce]:LIST:REVerse#1\n{\n0#reverse#0#0\n}\n"
           "59#[:SOURce]:AM:SOURce#1\n{\n0#source#9#INTernal\n}\n"
           "61#[:SOURce]:AM:INTernal:FREQuency#1\n{\n0#frequency#6#1000\n}\n"
           "63#[:SOURce]:AM:DEPTh#1\n{\n0#depth#5#30\n}\n"
           "67#[:SOURce]:FM:SOURce#1\n{\n0#source#9#INTernal\n}\n"
           "69#[:SOURce]:FM:INTernal:FREQuency#1\n{\n0#frequency#6#1000\n}\n"
           "71#[:SOURce]:FM:DEViation#1\n{\n0#deviation#6#1000\n}\n"
           "75#[:SOURce]:PM:INTernal:FREQuency#1\n{\n0#frequency#6#1000\n}\n"
           "77#[:SOURce]:PM:DEViation#1\n{\n0#deviation#6#10\n}\n"
           "81#[:SOURce]:PULSe:SOURce#1\n{\n0#pulse_source#9#INTernal\n}\n"
           "83#[:SOURce]:PULSe:FREQuency#1\n{\n0#pulse_frequency#6#1000\n}\n"
           "85#[:SOURce]:PULSe:WIDTh#1\n{\n0#pulse_width#6#0.0001\n}\n"
           "97#[:SOURce]:FRSWeep:STARt#1\n{\n0#start_freq#6#1000000000\n}\n"
           "99#[:SOURce]:FRSWeep:STEPs#1\n{\n0#frequency_steps#3#11\n}\n"
           "101#[:SOURce]:FRSWeep:STOP#1\n{\n0#stop_freq#6#2000000000\n}\n"
           "103#[:SOURce]:FRSWeep:TIME#1\n{\n0#frequency_dwelltime#6#0.001\n}\n"
           "105#[:SOURce]:FRSWeep:DIRection#1\n{\n0#frequency_direction#9#NORMal\n}\n"
           "109#[:SOURce]:PRSWeep:STARt#1\n{\n0#start_power#5#-10\n}\n"
           "111#[:SOURce]:PRSWeep:STEPs#1\n{\n0#power_steps#4#11\n}\n"
           "113#[:SOURce]:PRSWeep:STOP#1\n{\n0#stop_power#5#0\n}\n"
           "115#[:SOURce]:PRSWeep:TIME#1\n{\n0#power_dwelltime#6#0.001\n}\n"
           "117#[:SOURce]:PRSWeep:DIRection#1\n{\n0#power_direction#9#NORMal\n}\n"
           "16#:INITiate:CONTinuous[:STATe]#1\n{\n0#continuous#0#0\n}\n"
           "18#:INITiate:GATE[:STATe]#1\n{\n0#gated#0#0\n}\n"
           "32#:OUTPut[:STATe]#1\n{\n0#state#0#0\n}\n"
           "57#[:SOURce]:AM[:STATe]#1\n{\n0#state#0#0\n}\n"
           "65#[:SOURce]:FM[:STATe]#1\n{\n0#state#0#0\n}\n"
           "73#[:SOURce]:PM[:STATe]#1\n{\n0#state#0#0\n}\n"
           "79#[:SOURce]:PULSe[:STATe]#1\n{\n0#pulse_state#0#0\n}\n"
           "95#[:SOURce]:FRSWeep[:STATe]#1\n{\n0#frequency_sweep#0#0\n}\n"
           "107#[:SOURce]:PRSWeep[:STATe]#1\n{\n0#power_sweep#0#0\n}\n"
           "138#:SYSTem:POWerup:SETup#1\n{\n0#setup#3#" +
           std::to_string(powerup) +
           "\n}\n"
           "188#:INTernal:LOG[:STATe]#1\n{\n0#level#9#2\n}\n"
           "193#[:INTernal]:OUTPut:RESTore:MODE#1\n{\n0#mode#9#MANUAL\n}\n"
           "199#:INTernal:SYSTem:CLK:SOURce#1\n{\n0#source#9#INTernal\n}\n";
}

TEST_F(SetupCommands, StoreExistsClear)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:SET:STOR? 3"), "-ERR -600, \"User request\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -600, setup file 3 not found;+OK");
    EXPECT_EQ(ask(":SYST:SET:CLE? 3"), "setup not found;+OK");

    EXPECT_EQ(ask(":SYSTem:SETup:STORe 3"), "+OK");
    EXPECT_EQ(file("3_db_stash.txt"), setupFile(0));
    EXPECT_EQ(ask(":SYST:SET:STOR? 3"), "setup found;+OK");
    EXPECT_EQ(ask(":SYST:SET:CLE? 3"), "-ERR -600, \"User request\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -600, setup file 3 found;+OK");

    EXPECT_EQ(ask(":SYST:SET:CLE 3"), "+OK");
    EXPECT_FALSE(exists("3_db_stash.txt"));
    EXPECT_EQ(ask(":SYST:SET:CLE 3"), "-ERR -256, \"File name not found\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -256, Failed to erase configuration 3;+OK");
}

TEST_F(SetupCommands, FailedStoreIsReported)
{
    ASSERT_TRUE(start());
    // A folder where the setup file belongs cannot be replaced by a file.
    ASSERT_TRUE(module().makeFolder("5_db_stash.txt/inside"));
    EXPECT_EQ(ask(":SYST:SET:STOR 5"), "-ERR -320, \"Storage fault\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -320, Failed to store configuration 5;+OK");
}

TEST_F(SetupCommands, PowerupChoice)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:POW:SET 12"), "-ERR -256, \"File name not found\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -256, setup 12 not found;+OK");
    EXPECT_FALSE(exists("powerup.inf"));

    EXPECT_EQ(ask(":SYST:SET:STOR 12"), "+OK");
    EXPECT_EQ(ask(":SYST:POW:SET 12"), "+OK");
    EXPECT_EQ(file("powerup.inf"), "12_db_stash.txt");
    EXPECT_EQ(ask(":SYST:POW:SET?"), "12;+OK");

    EXPECT_EQ(ask(":SYST:POW:SET 0"), "+OK");
    EXPECT_FALSE(exists("powerup.inf"));
    EXPECT_EQ(ask(":SYST:POW:SET?"), "0;+OK");

    ASSERT_TRUE(module().writeFile("powerup.inf", "not a number"));
    EXPECT_EQ(ask(":SYST:POW:SET?"), "-ERR -256, \"File name not found\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -256, bad powerup configuration;+OK");
}

// The old choice must not come back at the next start unnoticed.
TEST_F(SetupCommands, PowerupChoiceThatCannotBeRemovedIsReported)
{
    ASSERT_TRUE(start());
    // A folder where "powerup.inf" belongs cannot be unlinked, not even by root.
    ASSERT_TRUE(module().makeFolder("powerup.inf/inside"));
    const std::string choice = ask(":SYST:POW:SET?");
    const std::string reason = ask(":SYST:ERR?");
    EXPECT_EQ(ask(":SYST:POW:SET 0"), "-ERR -221, \"Settings conflict\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, Failed to remove powerup configuration;+OK");
    EXPECT_EQ(ask(":SYST:POW:SET?"), choice);
    EXPECT_EQ(ask(":SYST:ERR?"), reason);
    EXPECT_TRUE(exists("powerup.inf/inside"));
}

// A store killed between writing its temporary file and the rename leaves the temporary; the
// next start removes it, and leaves alone what only looks like one.
TEST_F(SetupCommands, LeftoverTemporariesOfStoresAreRemovedAtStart)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":SYST:SET:STOR 4"), "+OK");
    for (const char* leftover : {".4_db_stash.txt.tmpAbCd0123", ".powerup.inf.tmp0123wxyz"})
        ASSERT_TRUE(module().writeFile(leftover, "half written"));
    ASSERT_TRUE(module().writeFile(".flash.inf.tmpAbCd0123", "another program's"));
    const std::string outside = m_server.root().create("outside.txt", "keep me");
    const std::string link = module().path(".5_db_stash.txt.tmpLinkLink");
    ASSERT_EQ(::symlink(outside.c_str(), link.c_str()), 0);

    ASSERT_TRUE(restart());
    EXPECT_FALSE(exists(".4_db_stash.txt.tmpAbCd0123"));
    EXPECT_FALSE(exists(".powerup.inf.tmp0123wxyz"));
    // Not the setup sweep's (the UDP service may be writing flash.inf); the start's own flash.inf
    // write removes it under the side lock, which every flash.inf writer holds while it writes.
    EXPECT_EQ(m_server.countInOutput("leftover temporary file " + module().path(".flash.inf.tmpAbCd0123")), 0u);
    EXPECT_EQ(m_server.countInOutput("leftover temporary file " + module().path(".4_db_stash.txt.tmpAbCd0123")), 1u);
    EXPECT_FALSE(exists(".flash.inf.tmpAbCd0123"));
    struct stat info {};
    EXPECT_EQ(::lstat(link.c_str(), &info), 0);
    EXPECT_EQ(m_server.root().readFile("outside.txt"), "keep me");
    EXPECT_EQ(file("4_db_stash.txt"), setupFile(0));
    EXPECT_EQ(ask(":SYST:SET:STOR? 4"), "setup found;+OK");
}

TEST_F(SetupCommands, RecallNeverChangesThePowerupChoice)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":SYST:SET:STOR 3"), "+OK");  // power-up 0 in setup 3
    ASSERT_EQ(ask(":SYST:POW:SET 3"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 4"), "+OK");  // power-up 3 in setup 4
    EXPECT_EQ(file("4_db_stash.txt"), setupFile(3));

    EXPECT_EQ(ask(":SYST:SET:REC 3"), "+OK");
    EXPECT_EQ(file("powerup.inf"), "3_db_stash.txt");
    ASSERT_EQ(ask(":SYST:POW:SET 0"), "+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 4"), "+OK");
    EXPECT_FALSE(exists("powerup.inf"));
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

TEST_F(SetupCommands, TheStashKeepsWhatTheHardwareDoesAfterARecall)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":INT:OUTP:REST:MODE AUTO"), "+OK");
    ASSERT_EQ(ask(":OUTP 1;:AM 1;:FREQ 3e9"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 3"), "+OK");  // the output and AM on
    ASSERT_EQ(ask(":FREQ 2e9;:INT:OUTP:REST:MODE MANUAL"), "+OK");

    // MANUAL forces the output off, and AM is refused without it.
    EXPECT_EQ(ask(":SYST:SET:REC 3").rfind("-ERR -221", 0), 0u);
    EXPECT_EQ(ask(":OUTP?;:AM?;:FREQ?"), "0;0;3000000000;+OK");
    // So the next store saves the state the module is in, not the recalled one.
    ASSERT_EQ(ask(":SYST:SET:STOR 4"), "+OK");
    const std::string stored = file("4_db_stash.txt");
    EXPECT_NE(stored.find("32#:OUTPut[:STATe]#1\n{\n0#state#0#0\n}\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("57#[:SOURce]:AM[:STATe]#1\n{\n0#state#0#0\n}\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("34#[:SOURce]:FREQuency#1\n{\n0#freq#6#3000000000\n}\n"), std::string::npos) << stored;
}

TEST_F(SetupCommands, RecallOfMissingOrForeignSetupIsRefused)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:SET:REC 4"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, Setup configuration 4 not found;+OK");

    ASSERT_TRUE(module().writeFile("5_db_stash.txt", "34#:SOURce:FREQuency#1\n{\n0#freq#6#1e9\n}\n"));
    EXPECT_EQ(ask(":SYST:SET:REC 5"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, Setup configuration 5 does not match the command data base;+OK");

    // Cut inside its last block.
    const std::string whole = setupFile(0);
    ASSERT_TRUE(module().writeFile("6_db_stash.txt", whole.substr(0, whole.size() - 4)));
    EXPECT_EQ(ask(":SYST:SET:REC 6"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, Setup configuration 6 is damaged;+OK");
    EXPECT_EQ(ask("*IDN?").substr(0, 5), "Orvak");
}

TEST_F(SetupCommands, PowerupSetupIsRecalledAtStart)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":SYST:SET:STOR 7"), "+OK");
    ASSERT_EQ(ask(":SYST:POW:SET 7"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 7"), "+OK");  // now holding power-up 7
    ASSERT_EQ(ask(":SYST:POW:SET 0"), "+OK");
    ASSERT_EQ(ask(":SYST:SET:STOR 8"), "+OK");  // holding power-up 0
    ASSERT_TRUE(module().writeFile("powerup.inf", "7_db_stash.txt"));

    ASSERT_TRUE(restart());
    EXPECT_EQ(ask(":SYST:POW:SET?"), "7;+OK");
    // The stash came from setup 7.
    ASSERT_EQ(ask(":SYST:SET:STOR 9"), "+OK");
    EXPECT_EQ(file("9_db_stash.txt"), setupFile(7));
    EXPECT_EQ(file("powerup.inf"), "7_db_stash.txt");
}

TEST_F(SetupCommands, UnusablePowerupSetupStartsWithDefaults)
{
    ASSERT_TRUE(start());
    for (const char* setup : {"", "34#:SOURce:FREQuency#1\n{\n0#freq#6#1e9\n}\n"}) {
        SCOPED_TRACE(setup);
        ASSERT_TRUE(module().writeFile("powerup.inf", "8_db_stash.txt"));
        std::remove(module().path("8_db_stash.txt").c_str());
        if (*setup) {
            ASSERT_TRUE(module().writeFile("8_db_stash.txt", setup));
        }
        ASSERT_TRUE(restart());
        ASSERT_EQ(ask(":SYST:SET:STOR 9"), "+OK");
        EXPECT_EQ(file("9_db_stash.txt"), setupFile(0));
        EXPECT_EQ(file("powerup.inf"), "8_db_stash.txt");
        EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    }
}

// A power-up setup value its command refuses: the module runs the data base default, answers
// it, and the next store saves it.
TEST_F(SetupCommands, PowerupValuesTheCommandsRefuseRunTheDefaults)
{
    const struct {
        const char* stored;
        const char* refused;
        const char* query;
        const char* answer;
    } cases[] = {
        {"0#count#3#1\n", "0#count#3#-5\n", ":TRIG:COUN?", "1;+OK"},
        {"0#power_dwelltime#6#0.001\n", "0#power_dwelltime#6#1e300\n", ":PRSW:TIME?", "0.001;+OK"},
        {"0#delay#6#0\n", "0#delay#6#-1\n", ":TRIG:DEL?", "0;+OK"},
        {"0#freq#6#1000000000\n", "0#freq#6#1e15\n", ":FREQ?", "1000000000;+OK"},
    };
    ASSERT_TRUE(start());
    std::string setup = setupFile(0);
    for (const auto& c : cases) {
        const size_t at = setup.find(c.stored);
        ASSERT_NE(at, std::string::npos) << c.stored;
        setup.replace(at, std::strlen(c.stored), c.refused);
    }
    ASSERT_TRUE(module().writeFile("8_db_stash.txt", setup));
    ASSERT_TRUE(module().writeFile("powerup.inf", "8_db_stash.txt"));

    ASSERT_TRUE(restart());
    for (const auto& c : cases) EXPECT_EQ(ask(c.query), c.answer) << c.refused;
    ASSERT_EQ(ask(":SYST:SET:STOR 9"), "+OK");
    EXPECT_EQ(file("9_db_stash.txt"), setupFile(0));
}

// Setups live in the configuration folder however long its path is.
TEST_F(SetupCommands, LongConfigurationFolderHoldsTheSetups)
{
    std::string folder = ModuleRoot::kConfigFolder;
    for (char c : std::string("abcde")) folder += "/" + std::string(220, c);
    module().configFolder(folder);
    ASSERT_TRUE(start());
    ASSERT_GT(module().folder().size(), 1100u);
    EXPECT_EQ(ask(":SYST:SET:STOR 3"), "+OK");
    EXPECT_EQ(file("3_db_stash.txt"), setupFile(0));
    EXPECT_EQ(ask(":SYST:POW:SET 3"), "+OK");
    EXPECT_EQ(file("powerup.inf"), "3_db_stash.txt");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

}  // namespace
}  // namespace bsp_server_test
