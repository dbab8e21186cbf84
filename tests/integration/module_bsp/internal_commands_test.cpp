// Log level, log files, the output restore mode and the board identities through
// module_scpi_server, across restarts where the Part's power-up rules apply.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <regex>
#include <string>

namespace bsp_server_test {
namespace {

using InternalCommands = BspServer;

constexpr const char* kLogFile = "tmp/kavri40g.log";

// The bytes of a reply that is one definite-length block followed by "+OK" or ";+OK".
bool blockOf(const std::string& reply, std::string& bytes)
{
    if (reply.size() < 2 || reply[0] != '#' || reply[1] < '1' || reply[1] > '9') return false;
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    if (reply.size() < 2 + digits) return false;
    const size_t length = std::stoul(reply.substr(2, digits));
    if (reply.size() < 2 + digits + length) return false;
    bytes = reply.substr(2 + digits, length);
    const std::string rest = reply.substr(2 + digits + length);
    return rest == "+OK" || rest == ";+OK";
}

TEST_F(InternalCommands, LogLevelFollowsLoggerLevelAtPowerUp)
{
    ASSERT_TRUE(start());  // LOGGER_LEVEL not set: 2
    EXPECT_EQ(ask(":INT:LOG?"), "2;+OK");
    EXPECT_EQ(ask(":INT:LOG 3"), "+OK");
    EXPECT_EQ(ask(":INT:LOG?"), "3;+OK");
    EXPECT_EQ(ask(":SYST:SET:STOR 1;:SYST:POW:SET 1"), "+OK");
    EXPECT_NE(file("1_db_stash.txt").find("#level#9#3"), std::string::npos) << file("1_db_stash.txt");

    ASSERT_TRUE(restart());
    EXPECT_EQ(ask(":INT:LOG?"), "2;+OK");  // not the stored 3
    EXPECT_EQ(ask(":SYST:SET:REC 1"), "+OK");
    EXPECT_EQ(ask(":INT:LOG?"), "3;+OK");  // a recall outside power-up applies it
    EXPECT_EQ(ask("*RST"), "+OK");
    EXPECT_EQ(ask(":INT:LOG?"), "2;+OK");

    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } refused[] = {
        {":INT:LOG", "-ERR -109, \"Missing parameter\"", "Error: -109, Failed to retrieve param level"},
        {":INT:LOG 5", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Failed to retrieve param level"},
        {":INT:OUTP:REST:MODE ON", "-ERR -224, \"Illegal parameter value\"",
         "Error: -224, Failed to retrieve param mode"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), std::string(c.queue) + ";+OK");
    }
}

// The restore mode lives in rt_config.txt: a restart keeps the user's mode, even over a
// power-up setup stored with another, and the start does not rewrite the file.
TEST_F(InternalCommands, RestoreModeSurvivesRestarts)
{
    ASSERT_TRUE(start());
    const std::string shipped = file("rt_config.txt");
    EXPECT_EQ(ask(":INT:OUTP:REST:MODE?"), "\"MANUAL\";+OK");
    EXPECT_EQ(ask(":SYST:SET:STOR 1;:SYST:POW:SET 1"), "+OK");
    ASSERT_TRUE(restart());
    EXPECT_EQ(file("rt_config.txt"), shipped);

    EXPECT_EQ(ask(":INT:OUTP:REST:MODE AUTO"), "+OK");
    const std::string saved = file("rt_config.txt");
    EXPECT_NE(saved.find("PWR_ON_RCL: 1\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("KAVRI_DEBUG: 1\n"), std::string::npos) << saved;
    EXPECT_EQ(ask(":OUTP:REST:MODE?"), "\"AUTO\";+OK");

    ASSERT_TRUE(restart());
    EXPECT_EQ(ask(":INT:OUTP:REST:MODE?"), "\"AUTO\";+OK");
    EXPECT_EQ(file("rt_config.txt"), saved);
    EXPECT_EQ(ask(":INT:OUTP:REST:MODE 0"), "+OK");
    EXPECT_EQ(file("rt_config.txt").find("PWR_ON_RCL"), std::string::npos);  // the default again
    EXPECT_EQ(ask(":INT:OUTP:REST:MODE?"), "\"MANUAL\";+OK");
}

TEST_F(InternalCommands, RestoreModeThatCannotBeSaved)
{
    m_server.environment("KAVRI_SIM_FAIL=save:rename");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":INT:OUTP:REST:MODE AUTO"), "-ERR -600, \"User request\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -600, Failed to set mode permanently;+OK");
    EXPECT_EQ(file("rt_config.txt").find("PWR_ON_RCL"), std::string::npos);
}

// The file logger of rt_config.txt: a retrieval longer than one 2048-byte reply piece is the
// logger's exported copy, which the log file itself begins with.
TEST_F(InternalCommands, LogFilesAreCountedFlushedAndRetrieved)
{
    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 0\nLOGGER_LEVEL: 1\nTEMP_COMP: 0\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":INT:LOG:COUNT?"), "1;+OK");
    EXPECT_EQ(ask(":INT:LOG:FLUSH"), "+OK");
    std::string bytes;
    const std::string reply = ask(":INT:LOG:RETR? 0");
    ASSERT_TRUE(blockOf(reply, bytes)) << reply.substr(0, 200);
    EXPECT_GT(bytes.size(), 2048u);
    EXPECT_NE(bytes.find("----  Kavri40G:  Started  ----"), std::string::npos);
    EXPECT_EQ(ask(":INT:LOG:FLUSH"), "+OK");
    const std::string log = m_server.root().readFile(kLogFile);
    EXPECT_EQ(log.substr(0, bytes.size()), bytes);

    EXPECT_EQ(ask(":INT:LOG:RETR? 6"), "-ERR -222, \"Data out of range\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -222, param logIndex out of boundaries;+OK");
    EXPECT_EQ(ask(":INT:LOG:RETR?"), "-ERR -109, \"Missing parameter\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -109, Failed to retrieve param logIndex;+OK");
    EXPECT_EQ(ask(":INT:LOG:RETR? 3"), "-ERR -256, \"File name not found\"");
    const std::string queue = ask(":SYST:ERR?");
    EXPECT_TRUE(std::regex_match(queue, std::regex("Error: -256, log file .* not found;\\+OK"))) << queue;
}

TEST_F(InternalCommands, BoardIdentities)
{
    module().sampleCalibration(false);  // its calibration information would answer instead
    module().slot('R', "RF-C3");
    ASSERT_TRUE(module().makeFolder("../data"));
    ASSERT_TRUE(module().writeFile("../data/calib_info.txt", "Time: 01-06-2024 12:00\nDevice: DB-77\n"));
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":INT:INF:RFR?"), "RF-C3;+OK");
    EXPECT_EQ(ask(":INFormation:DIGital?"), "DB-77;+OK");
}

// Both come from files written outside the module: reply grammar in them is answered escaped.
TEST_F(InternalCommands, BoardIdentitiesHoldingReplyGrammarAreEscaped)
{
    module().sampleCalibration(false);
    module().slot('R', "RF#210;x");
    ASSERT_TRUE(module().makeFolder("../data"));
    ASSERT_TRUE(module().writeFile("../data/calib_info.txt", "Time: 01-06-2024 12:00\nDevice: #9\"DB\\77\n"));
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":INT:INF:RFR?;:INT:INF:DIG?"), "RF\\x23210\\x3Bx;\\x239\\x22DB\\x5C77;+OK");
}

TEST_F(InternalCommands, MissingBoardIdentities)
{
    module().sampleCalibration(false);  // its calibration information would answer instead
    module().withoutSlot('R');
    ASSERT_TRUE(start());  // no slot R, no calibration information
    // Uncalibrated, the power-up recall could not set its level.
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -221, Failed to set power level;+OK");
    EXPECT_EQ(ask(":INT:INF:RFR?"), "-ERR -600, \"User request\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -600, Failed to get RF card revision;+OK");
    EXPECT_EQ(ask(":INT:INF:DIG?"), "-ERR -600, \"User request\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -600, copy data out failed;+OK");
}

}  // namespace
}  // namespace bsp_server_test
