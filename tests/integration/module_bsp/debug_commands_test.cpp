// Debug register and expander access through module_scpi_server: the start-up words of the
// DPP block and the ADC, a register written and read back, registers written from a block,
// the clock expander's start-up outputs and the system clock source, the data base limits,
// and nothing at all outside debug mode.
#include <gtest/gtest.h>

#include "bsp_server.h"

namespace bsp_server_test {
namespace {

using DebugCommands = BspServer;

TEST_F(DebugCommands, StartUpWordsAndRegisterAccess)
{
    ASSERT_TRUE(start());                                 // the simulated module runs in debug mode
    EXPECT_EQ(ask(":DEB:REG? 45056"), "0x1700dc03;+OK");  // DPP set-up, 0xB000
    EXPECT_EQ(ask(":DEB:REG? 32776"), "0x2d6;+OK");       // ADC control, 0x8008
    EXPECT_EQ(ask(":DEB:REG? 8200"), "0xb0;+OK");         // DDS clock 3.0 GHz, 0x2008

    EXPECT_EQ(ask(":DEB:REG 40960,305419896"), "+OK");  // delay line, 0xA000
    EXPECT_EQ(ask(":DEBug:REGister? 40960"), "0x12345678;+OK");
    EXPECT_TRUE(m_server.waitForOutput("Wrote 40960=305419896"));
    // Both upper limits pass the range check; the simulated map has no register there, and a
    // write that did not happen is never answered "+OK".
    EXPECT_EQ(ask(":DEB:REG 81919,4294967295"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, register transfer failed;+OK");

    EXPECT_EQ(ask(":DEB:INF:IOEX? 2,1"), "#H8B;+OK");  // clock expander outputs
    EXPECT_EQ(ask(":DEB:INF:IOEX? 0,1"), "#H0;+OK");   // DDS out of reset
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// Whole 8-byte records {address, value}, little-endian; a shorter rest is ignored.
TEST_F(DebugCommands, BlockWritesRegisterRecords)
{
    ASSERT_TRUE(start());
    const std::string records("\x00\xA0\x00\x00\x04\x03\x02\x01"  // 0xA000 = 0x01020304
                              "\x00\xB0\x00\x00\x0D\x0C\x0B\x0A"  // 0xB000 = 0x0A0B0C0D
                              "\x08\x20\x00\x00",                 // 0x2008, no value
                              20);
    EXPECT_EQ(ask(":DEB:REG:WRI #220" + records), "+OK");
    EXPECT_EQ(ask(":DEB:REG? 40960"), "0x1020304;+OK");
    EXPECT_EQ(ask(":DEB:REG? 45056"), "0xa0b0c0d;+OK");
    EXPECT_EQ(ask(":DEB:REG? 8200"), "0xb0;+OK");
    EXPECT_TRUE(m_server.waitForOutput("Wrote 45056=168496141"));
    EXPECT_EQ(m_server.countInOutput("Wrote 40960=16909060"), 1u);
    EXPECT_EQ(m_server.countInOutput("Wrote"), 2u);

    EXPECT_EQ(ask(":DEB:REG:WRI #17" + std::string("\x00\xA0\x00\x00\x01\x00\x00", 7)), "+OK");  // no record
    EXPECT_EQ(ask(":DEB:REG? 40960"), "0x1020304;+OK");
    EXPECT_EQ(ask(":DEB:REG:WRI #10"), "-ERR -200, \"Execution error\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -200, Parsing failed;+OK");
}

TEST_F(DebugCommands, SystemClockSourceAndEngineList)
{
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":INT:SYST:CLK:SOUR?"), "\"INTernal\";+OK");
    EXPECT_EQ(ask(":INT:SYST:CLK:SOUR EXT"), "+OK");
    EXPECT_EQ(ask(":INTernal:SYSTem:CLK:SOURce?"), "\"EXTernal\";+OK");
    EXPECT_EQ(ask(":INT:SYST:CLK:SOUR INTernal"), "+OK");
    EXPECT_EQ(ask(":INT:SYST:CLK:SOUR?"), "\"INTernal\";+OK");
    EXPECT_EQ(ask(":INT:SYST:CLK:SOUR"), "-ERR -109, \"Missing parameter\"");
    EXPECT_EQ(ask(":SYST:ERR?"), "Error: -109, Failed to retrieve param source;+OK");
    EXPECT_EQ(ask(":DEB:INF:LIST?"), "mask: 0x0 list: 0 patt: 0;+OK");
}

TEST_F(DebugCommands, ArgumentsOutsideTheDataBaseLimits)
{
    ASSERT_TRUE(start());
    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } cases[] = {
        {":DEB:REG? 81920", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0 - 81919];+OK"},
        {":DEB:REG 81920,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0 - 81919];+OK"},
        {":DEB:REG 40960", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 1;+OK"},
        {":DEB:INF:IOEX? 3,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0 - 2];+OK"},
        {":DEB:INF:IOEX? 2,4", "-ERR -222, \"Data out of range\"", "Error: -222, Param 1 [0 - 3];+OK"},
        {":DEB:INF:IOEX? 2", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 1;+OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(ask(c.message), c.reply);
        EXPECT_EQ(ask(":SYST:ERR?"), c.queue);
        EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    }
    EXPECT_EQ(ask(":DEB:REG? 40960"), "0x0;+OK");  // the refused write changed nothing
}

TEST_F(DebugCommands, OutsideDebugModeReadsZeroAndWritesNothing)
{
    module().runTimeConfig("KAVRI_DEBUG: 0\nLOGGER_CONSOLE: 1\nLOGGER_LEVEL: 0\nTEMP_COMP: 0\n");
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":DEB:REG? 45056"), "0x0;+OK");
    EXPECT_EQ(ask(":DEB:INF:IOEX? 2,1"), "#H0;+OK");
    EXPECT_EQ(ask(":DEB:REG 40960,7"), "+OK");
    EXPECT_EQ(ask(":DEB:REG? 40960"), "0x0;+OK");
    // A refusal logged after the write: once it shows, the write would have shown before it.
    EXPECT_EQ(ask(":DEB:REG? 99999"), "-ERR -222, \"Data out of range\"");
    EXPECT_TRUE(m_server.waitForOutput("parameter step out of boundaries 99999 (0-81919)"));
    EXPECT_EQ(m_server.countInOutput("Wrote"), 0u);
    EXPECT_EQ(m_server.countInOutput("read 45056"), 0u);
}

}  // namespace
}  // namespace bsp_server_test
