// The common commands of the board-support library, the error queue texts and the data base
// check, through module_scpi_server on the simulated module.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <algorithm>
#include <regex>

namespace bsp_server_test {
namespace {

using CommonCommands = BspServer;

TEST_F(CommonCommands, IdentityAndSelfTest)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask("*IDN?"), "Orvak Electronics Ltd.,ZR6391D,Analog Signal Generator,11-2023;+OK");
    EXPECT_EQ(ask("*TST"), "+OK");
    // Without calibration data the power-on calibration test fails; every failed test is listed.
    const std::string report = ask("*TST?");
    EXPECT_TRUE(std::regex_match(report, std::regex("((PBIT|CBIT|IBIT),[^,;]+,Fail,-?[0-9]+;)*[0-9]+ Failures;\\+OK")))
        << report;
    size_t failed = 0;
    for (size_t at = report.find(",Fail,"); at != std::string::npos; at = report.find(",Fail,", at + 1)) ++failed;
    EXPECT_NE(report.find(std::to_string(failed) + " Failures;+OK"), std::string::npos) << report;
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

TEST_F(CommonCommands, OptionsAsStored)
{
    struct Case {
        const char* flashInf;
        const char* reply;
        const char* queue;
    };
    const Case cases[] = {
        {"[O]:[40G,LP,UFS]\n", "40G,LP,UFS;+OK", "0, no errors;+OK"},
        {"[O]:[]\n", "+OK", "0, no errors;+OK"},
        {"", "-ERR -600, \"User request\"", "Error: -600, failed to get system options;+OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashInf);
        ModuleFiles files;
        files.flashInfExtra = c.flashInf;
        ASSERT_TRUE(start(files));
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
        {":INIT:CONT 1", "-ERR -200, \"Execution error\"", "Error: -200, command is disabled;+OK"},
        {":INIT:CONT?", "-ERR -200, \"Execution error\"", "Error: -200, command is disabled;+OK"},
        {":INTernal:UNUSed197", "-ERR -200, \"Execution error\"", "Error: -200, command is disabled;+OK"},
        {"*TRG", "-ERR -211, \"Trigger ignored\"", "Error: -211, incorrect trigger source;+OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), c.queue);
        EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    }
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
    std::string map = readWholeFile(sourcePath("sim/module/memory_map.db"));
    const std::regex version("0x0*10 *\\| *RO *\\| *0x[0-9A-Fa-f]+");
    ASSERT_TRUE(std::regex_search(map, version));
    map = std::regex_replace(map, version, "0x00010 | RO | 0x601D00EE");
    ModuleFiles files;
    files.memoryMap = map;
    ASSERT_TRUE(start(files));
    EXPECT_EQ(ask("*TST?"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, bad FPGA version programmed;+OK");
    EXPECT_EQ(ask(":SYST:SET:STOR 1"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, bad FPGA version programmed;+OK");
}

TEST_F(CommonCommands, DataBaseCheckRefusesAMismatchedEntry)
{
    std::string dataBase = readWholeFile(std::string(TEST_FIXTURE_FOLDER) + "/zrx_scpi_db.yaml");
    const std::string stashed = "    sr_priority: 2\n    callback: CC_SYST_POW_SET\n";
    const size_t at = dataBase.find(stashed);
    ASSERT_NE(at, std::string::npos);
    dataBase.replace(at, stashed.size(), "    sr_priority: 0\n    callback: CC_SYST_POW_SET\n");
    m_setup.dataBase = dataBase;
    auto port = PortLease::acquire();
    ASSERT_TRUE(port);
    m_server.setPort(port->port());
    const std::string simulated = sourcePath("sim/module/");
    m_server.root().writeFile("conf/dal_config.txt", readWholeFile(simulated + "dal_config.txt"));
    m_server.root().writeFile("conf/memory_map.db", readWholeFile(simulated + "memory_map.db"));
    const ExitStatus status = m_server.runToExit(m_setup);
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    const std::string output = m_server.process().stdoutText() + m_server.process().stderrText();
    EXPECT_NE(output.find("data base position 138 (:SYSTem:POWerup:SETup)"), std::string::npos) << output;
}

}  // namespace
}  // namespace bsp_server_test
