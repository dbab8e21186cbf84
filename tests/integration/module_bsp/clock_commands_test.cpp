// Setting and reading the system clock through module_scpi_server: the date command the
// module asks for is recorded, never run.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/actions_log.h"

#include <regex>
#include <string>
#include <vector>

namespace bsp_server_test {
namespace {

using ClockCommands = BspServer;

// Each text becomes the date command's argument in the order month, day, hour, minute, year, with
// single digits padded to two: "1.2.2030 7:05" gives 020107052030. Both the quoted and the
// unquoted forms are accepted, and so is 29 February of the leap year 2028.
TEST_F(ClockCommands, DateAndTimeGoToTheDateCommandInItsOrder)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:CLOC \"24.12.2025 18:30\""), "+OK");
    EXPECT_EQ(ask(":SYST:CLOC 1.2.2030 7:05"), "+OK");
    EXPECT_EQ(ask(":SYST:CLOC \"29.02.2028 00:00\""), "+OK");
    // The commands are compared in the order they were sent, and none of them was run.
    EXPECT_EQ(recordedCommands(m_server.root().path()),
              (std::vector<std::string>{"sudo date 122418302025", "sudo date 020107052030", "sudo date 022900002028"}));
    // The clock was never really set, so only the reply's DD.MM.YYYY HH:MM form is checked, not
    // its value.
    const std::string now = ask(":SYST:CLOC?");
    EXPECT_TRUE(std::regex_match(now, std::regex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2};\\+OK"))) << now;
}

// A date without a time is refused as invalid string data (-151); an empty argument is a missing
// parameter (-109); every other case is a -102 syntax error.
TEST_F(ClockCommands, TextsThatAreNoDateSetNothing)
{
    ASSERT_TRUE(start());
    const struct {
        const char* text;
        const char* reply;
        const char* queue;
    } cases[] = {
        {"\"24.12.2025\"", "-ERR -151, \"Invalid string data\"", "Error: -151, Invalid date format"},
        {"\"24-12-2025 18:30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.12.2025 18-30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"32.12.2025 18:30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.13.2025 18:30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"31.02.2025 10:00\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"29.02.2025 10:00\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"31.04.2025 10:00\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.12.1969 18:30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.12.2025 24:00\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.12.2025 18:60\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"-1.12.2025 18:30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.12.20255 18:30\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"\"24.12.2025 18:30:15\"", "-ERR -102, \"Syntax error\"", "Error: -102, Error parsing date or time"},
        {"", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
    };
    // Each refusal leaves exactly one entry in the queue, and the error query reads it before the
    // next case is sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ask(std::string(":SYST:CLOC ") + c.text), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), std::string(c.queue) + ";+OK");
    }
    // No refused text may reach the date command.
    EXPECT_TRUE(recordedCommands(m_server.root().path()).empty());
}

TEST_F(ClockCommands, FailedDateCommand)
{
    // With the clock failure selected, a well-formed text still gets -200 and its queue entry.
    m_server.environment("KAVRI_SIM_FAIL=clock");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:CLOC \"24.12.2025 18:30\""), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, Failed to update system clock;+OK");
}

}  // namespace
}  // namespace bsp_server_test
