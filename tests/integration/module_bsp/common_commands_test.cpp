// The common commands of the board-support library, the error queue texts and the data base
// check, through module_scpi_server on the simulated module.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/build_paths.h"

#include <optional>
#include <regex>

namespace bsp_server_test {
namespace {

using CommonCommands = BspServer;

TEST_F(CommonCommands, IdentityAndSelfTest)
{
    module().sampleCalibration(false);
    ASSERT_TRUE(start());
    // Without calibration data the power-up recall cannot set the output level.
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, Failed to set power level;+OK");
    EXPECT_EQ(ask("*IDN?"), "Orvak Electronics Ltd.,ZR6391D,SIM-0001,11-2023;+OK");
    EXPECT_EQ(ask("*TST"), "+OK");
    // Nor does the power-on calibration test pass; every failed test is listed.
    const std::string report = ask("*TST?");
    EXPECT_TRUE(std::regex_match(report, std::regex("((PBIT|CBIT|IBIT),[^,;]+,Fail,-?[0-9]+;)*[0-9]+ Failures;\\+OK")))
        << report;
    size_t failed = 0;
    for (size_t at = report.find(",Fail,"); at != std::string::npos; at = report.find(",Fail,", at + 1)) ++failed;
    EXPECT_NE(report.find(std::to_string(failed) + " Failures;+OK"), std::string::npos) << report;
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// Over the sample calibration set with the options it was made for, every test passes and
// the calibration time is stored in flash.inf.
TEST_F(CommonCommands, CalibratedModulePassesItsSelfTest)
{
    module().sampleCalibration().slot('O', "40G,LP");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask("*TST?"), "0 Failures;+OK");
    EXPECT_EQ(flashInfSlots(file("flash.inf"))['C'], "01-06-2024 12:00");
}

TEST_F(CommonCommands, OptionsAsStored)
{
    struct Case {
        std::optional<std::string> options;  // flash.inf slot O; none: left out
        const char* reply;
        const char* queue;
    };
    const Case cases[] = {
        {"40G,LP,UFS", "40G,LP,UFS;+OK", "0, no errors;+OK"},
        {"", "+OK", "0, no errors;+OK"},
        {std::nullopt, "-ERR -600, \"User request\"", "Error: -600, failed to get system options;+OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.value_or("no slot O"));
        if (c.options)
            module().slot('O', *c.options);
        else
            module().withoutSlot('O');
        ASSERT_TRUE(start());
        EXPECT_EQ(ask("*OPT?"), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), c.queue);
        m_server.stop();
    }
}

TEST_F(CommonCommands, RefusalsLeaveTheirTextInTheErrorQueue)
{
    ASSERT_TRUE(start());
    struct Case {
        const char* message;
        const char* reply;
        const char* queue;
    };
    const Case cases[] = {
        {":SYST:SET:STOR 100", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 99];+OK"},
        {":SYST:SET:STOR 0", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 99];+OK"},
        {":SYST:POW:SET 100", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0 - 99];+OK"},
        {":SYST:SET:STOR", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0;+OK"},
        {":SYST:SET:REC ON", "-ERR -104, \"Data type error\"", "Error: -104, Param 0;+OK"},
        {":INTernal:UNUSed197", "-ERR -200, \"Execution error\"", "Error: -200, command is disabled;+OK"},
        {":INTernal:UNUSed198", "-ERR -200, \"Execution error\"", "Error: -200, command is disabled;+OK"},
        {"*TRG", "-ERR -211, \"Trigger ignored\"", "Error: -211, incorrect trigger source;+OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), c.queue);
        EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    }
}

// A command disabled in the data base is refused while its query, with its own entry, answers.
TEST_F(CommonCommands, DisabledEntryRefusesOnlyItsCommand)
{
    std::string dataBase = readWholeFile(kModuleDataBase);
    const std::string entry =
        "    status: ENABLE\n    num_params: 1\n    sr_priority: 2\n    callback: CC_INIT_CONT_STAT\n";
    const size_t at = dataBase.find(entry);
    ASSERT_NE(at, std::string::npos);
    dataBase.replace(at, std::string("    status: ENABLE").size(), "    status: DISABLE");
    module().dataBase(dataBase);
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":INIT:CONT 1"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, command is disabled;+OK");
    EXPECT_EQ(ask(":INIT:CONT?"), "0;+OK");
    // Switching gated on also ends continuous, which has no stashed value here to follow.
    EXPECT_EQ(ask(":INIT:GATE 1"), "+OK");
    EXPECT_EQ(ask(":INIT:GATE?;:INIT:CONT?"), "1;0;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

TEST_F(CommonCommands, ResetKeepsTheModuleServing)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask("*RST"), "+OK");
    EXPECT_EQ(ask(":SYST:POW:SET?"), "0;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

TEST_F(CommonCommands, BadFpgaRefusesAllButTheErrorQuery)
{
    module().registerValue(0x00010, 0x601D00EE);  // the FPGA version register
    ASSERT_TRUE(start());
    EXPECT_EQ(ask("*TST?"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, bad FPGA version programmed;+OK");
    EXPECT_EQ(ask(":SYST:SET:STOR 1"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, bad FPGA version programmed;+OK");
}

TEST_F(CommonCommands, DataBaseCheckRefusesAMismatchedEntry)
{
    std::string dataBase = readWholeFile(kModuleDataBase);
    const std::string stashed = "    sr_priority: 2\n    callback: CC_SYST_POW_SET\n";
    const size_t at = dataBase.find(stashed);
    ASSERT_NE(at, std::string::npos);
    dataBase.replace(at, stashed.size(), "    sr_priority: 0\n    callback: CC_SYST_POW_SET\n");
    module().dataBase(dataBase);
    const ExitStatus status = m_server.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string output = m_server.process().stdoutText() + m_server.process().stderrText();
    EXPECT_NE(output.find("data base position 138 (:SYSTem:POWerup:SETup)"), std::string::npos) << output;
}

}  // namespace
}  // namespace bsp_server_test
