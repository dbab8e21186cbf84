// Triggers and run modes through module_scpi_server: the bits of the trigger word and the
// tick registers read with the debug register query, the query answers, the data base
// limits, the bus trigger, and the settings in stored setups.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <string>

namespace bsp_server_test {
namespace {

// Each test calls start() itself, so settings such as runTimeConfig can be made before the server
// runs; reg returns the whole reply, the register value in lowercase hex followed by ";+OK", and
// the tests compare it as a string.
class TriggerCommands : public BspServer {
protected:
    // The debug register query's answer for a register.
    std::string reg(uint32_t address) { return ask(":DEB:REG? " + std::to_string(address)); }
};

// The tests show the trigger word's layout. Bit 0 is continuous and bit 1 is gated. Bits 2-3 are
// the source: external 0, bus 0x4, timer 0x8, SPI 0xC. Bit 4 is the positive edge and bit 5 is
// step advance. So 0x28 is timer, negative, step.
constexpr uint32_t kTriggerWord = 0x00000;
// *TRG sets this to 1 only while the source is bus; the bus test writes 0 into it before each
// refused *TRG.
constexpr uint32_t kSoftwareTrigger = 0x00004;
// Holds the trigger count as the number itself, 1 to 65535, in one word.
constexpr uint32_t kCount = 0x00008;
// Delay and timer are 64-bit tick counts split over a low word and the high word four bytes above
// it; the limits test reads the high word at low + 4.
constexpr uint32_t kDelayLow = 0x00018;
constexpr uint32_t kDelayHigh = 0x0001C;
constexpr uint32_t kTimerLow = 0x00020;
constexpr uint32_t kTimerHigh = 0x00024;

TEST_F(TriggerCommands, PowerUpAppliesTheDefaults)
{
    ASSERT_TRUE(start());
    // 0x10 is only bit 4, the positive edge; external source, once advance and both run modes are
    // all zero bits.
    EXPECT_EQ(reg(kTriggerWord), "0x10;+OK");  // neither run mode, external, positive, once
    EXPECT_EQ(ask(":TRIG:SOUR?"), "EXTernal;+OK");
    EXPECT_EQ(ask(":TRIG:EDG?"), "POSitive;+OK");
    EXPECT_EQ(ask(":TRIG:ADV?"), "ONCe;+OK");
    // Several queries in one message answer in order, joined by ";", with a single "+OK" at the
    // end.
    EXPECT_EQ(ask(":INIT:CONT?;:INIT:GATE?"), "0;0;+OK");
    EXPECT_EQ(ask(":TRIG:COUN?"), "1;+OK");
    EXPECT_EQ(ask(":TRIG:DEL?"), "0;+OK");
    EXPECT_EQ(ask(":TRIG:TIM:TIME?"), "0.001;+OK");
    // 0.001 s at 8 ns per tick gives 125000 ticks, which is 0x1e848; the high word is zero.
    EXPECT_EQ(reg(kTimerLow), "0x1e848;+OK");  // 125000 ticks
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// Each choice by its names (long, short, numeric) sets its bits of the trigger word, the
// other bits kept, and the query answers its first name.
TEST_F(TriggerCommands, ChoicesSetTheirBits)
{
    ASSERT_TRUE(start());
    // The rows run in order on one server and each keeps what the rows before it set, so an
    // expected word depends on its predecessors. After ":TRIG:SOUR TIM" (0x18), NEG clears bit 4
    // and gives 0x8, and STEP then adds bit 5 for 0x28.
    const struct {
        const char* setting;
        const char* query;
        const char* answer;
        const char* word;
    } cases[] = {
        {":TRIG:SOUR BUS", ":TRIG:SOUR?", "BUS;+OK", "0x14;+OK"},
        {":TRIGger:SOURce TIMer", ":TRIGger:SOURce?", "TIMer;+OK", "0x18;+OK"},
        {":TRIG:SOUR spi", ":TRIG:SOUR?", "SPI;+OK", "0x1c;+OK"},
        {":TRIG:SOUR EXT", ":TRIG:SOUR?", "EXTernal;+OK", "0x10;+OK"},
        {":TRIG:SOUR TIM", ":TRIG:SOUR?", "TIMer;+OK", "0x18;+OK"},
        {":TRIG:EDG NEG", ":TRIG:EDG?", "NEGative;+OK", "0x8;+OK"},
        {":TRIGger:EDGe POSitive", ":TRIGger:EDGe?", "POSitive;+OK", "0x18;+OK"},
        {":TRIG:EDG NEGative", ":TRIG:EDG?", "NEGative;+OK", "0x8;+OK"},
        {":TRIG:ADV STEP", ":TRIG:ADV?", "STEP;+OK", "0x28;+OK"},
        {":TRIG:ADV ONC", ":TRIG:ADV?", "ONCe;+OK", "0x8;+OK"},
        {":TRIG:ADV 1", ":TRIG:ADV?", "STEP;+OK", "0x28;+OK"},
        {":TRIGger:ADVance 0", ":TRIGger:ADVance?", "ONCe;+OK", "0x8;+OK"},
        {":TRIG:ADV ONCe", ":TRIG:ADV?", "ONCe;+OK", "0x8;+OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ask(c.setting), "+OK");
        EXPECT_EQ(ask(c.query), c.answer);
        EXPECT_EQ(reg(kTriggerWord), c.word);
    }
    // A code the choice lists cannot send, written straight into the word: source 4 answers SPI.
    ASSERT_EQ(ask(":DEB:REG 0,44"), "+OK");  // 0x2C
    EXPECT_EQ(ask(":TRIG:SOUR?;:TRIG:EDG?;:TRIG:ADV?"), "SPI;NEGative;STEP;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// Continuous (bit 0) and gated (bit 1) are never both set: switching one on clears the other,
// while switching one off leaves the other as it is.
TEST_F(TriggerCommands, ContinuousAndGatedShareTheRunMode)
{
    ASSERT_TRUE(start());
    const struct {
        const char* setting;
        const char* word;
        const char* modes;  // continuous; gated
    } cases[] = {
        {":INIT:CONT 1", "0x11;+OK", "1;0;+OK"},
        {":INIT:GATE ON", "0x12;+OK", "0;1;+OK"},      // gated ends continuous
        {":INIT:CONT:STAT 1", "0x11;+OK", "1;0;+OK"},  // and the other way round
        {":INIT:GATE 0", "0x11;+OK", "1;0;+OK"},       // gated off while continuous runs
        {":INIT:CONT OFF", "0x10;+OK", "0;0;+OK"},
        {":INITiate:GATE:STATe 1", "0x12;+OK", "0;1;+OK"},
        {":INIT:CONT 0", "0x12;+OK", "0;1;+OK"},  // continuous off while gated runs
        {":INIT:GATE OFF", "0x10;+OK", "0;0;+OK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ask(c.setting), "+OK");
        EXPECT_EQ(reg(kTriggerWord), c.word);
        // The long form of the gated query answers the same as the short form.
        EXPECT_EQ(ask(":INIT:CONT?;:INITiate:GATE:STATe?"), c.modes);
    }
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// Count, delay and timer at their limits: the registers hold the ticks (8 ns), the queries
// answer the seconds.
TEST_F(TriggerCommands, CountDelayAndTimerAtTheirLimits)
{
    // The tick count is seconds divided by 8 ns. For example, 40 s is 5e9 ticks, which is
    // 0x1_2A05F200, so the high word is 1. Likewise 100 s is 12.5e9 ticks, 0x2_E90EDD00. The delay
    // goes down to 0 and the timer down to 1e-6.
    ASSERT_TRUE(start());
    const struct {
        const char* setting;
        const char* query;
        const char* answer;
        uint32_t low;
        const char* lowWord;
        const char* highWord;  // null: no high word
    } cases[] = {
        {":TRIG:COUN 1", ":TRIG:COUN?", "1;+OK", kCount, "0x1;+OK", nullptr},
        {":TRIG:COUN 65535", ":TRIG:COUN?", "65535;+OK", kCount, "0xffff;+OK", nullptr},
        {":TRIG:DEL 1e-6", ":TRIG:DEL?", "1e-06;+OK", kDelayLow, "0x7d;+OK", "0x0;+OK"},  // 125 ticks
        {":TRIG:DEL 10", ":TRIG:DEL?", "10;+OK", kDelayLow, "0x4a817c80;+OK", "0x0;+OK"},
        {":TRIG:DEL 40", ":TRIG:DEL?", "40;+OK", kDelayLow, "0x2a05f200;+OK", "0x1;+OK"},  // 5e9 ticks
        {":TRIG:DEL 100", ":TRIG:DEL?", "100;+OK", kDelayLow, "0xe90edd00;+OK", "0x2;+OK"},
        {":TRIG:DEL 0", ":TRIG:DEL?", "0;+OK", kDelayLow, "0x0;+OK", "0x0;+OK"},
        {":TRIG:TIM:TIME 1e-6", ":TRIG:TIM:TIME?", "1e-06;+OK", kTimerLow, "0x7d;+OK", "0x0;+OK"},
        {":TRIG:TIM:TIME 10", ":TRIG:TIM:TIME?", "10;+OK", kTimerLow, "0x4a817c80;+OK", "0x0;+OK"},
        {":TRIGger:TIMer:TIME 40", ":TRIGger:TIMer:TIME?", "40;+OK", kTimerLow, "0x2a05f200;+OK", "0x1;+OK"},
        {":TRIG:TIM:TIME 100", ":TRIG:TIM:TIME?", "100;+OK", kTimerLow, "0xe90edd00;+OK", "0x2;+OK"},
        {":TRIG:TIM:TIME 1.001e-6", ":TRIG:TIM:TIME?", "1e-06;+OK", kTimerLow, "0x7d;+OK", "0x0;+OK"},  // whole ticks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ask(c.setting), "+OK");
        EXPECT_EQ(ask(c.query), c.answer);
        EXPECT_EQ(reg(c.low), c.lowWord);
        // The count has a single word, so its rows give no high word and skip this check.
        if (c.highWord) {
            EXPECT_EQ(reg(c.low + 4), c.highWord);
        }
    }
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

// Refused input keeps the parser's code or gets -222 with the limits, logs its line, and
// changes no register.
TEST_F(TriggerCommands, RefusedInputChangesNothing)
{
    // The debug and console-logger settings at level 0 make the refusal log lines appear in the
    // server output for waitForOutput; they must be given before start().
    module().runTimeConfig("KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nLOGGER_LEVEL: 0\nTEMP_COMP: 0\n");
    ASSERT_TRUE(start());
    // Non-default values in every register, so a refusal that fell back to a default would show in
    // the comparison at the end.
    ASSERT_EQ(ask(":TRIG:SOUR TIM;:TRIG:ADV STEP;:INIT:CONT 1;:TRIG:COUN 7;:TRIG:DEL 2;:TRIG:TIM:TIME 3"), "+OK");
    const std::string before[] = {reg(kTriggerWord), reg(kCount),    reg(kDelayLow),
                                  reg(kDelayHigh),   reg(kTimerLow), reg(kTimerHigh)};
    const char* const outOfRange = "-ERR -222, \"Data out of range\"";
    const char* const illegal = "-ERR -224, \"Illegal parameter value\"";
    const char* const missing = "-ERR -109, \"Missing parameter\"";
    // A numeric source such as "2" is refused, although advance takes 0 and 1. The delay's lower
    // limit is 0, while the timer's is 1e-06.
    const struct {
        const char* setting;
        const char* reply;
        const char* queue;
        const char* log;  // null: not checked
    } cases[] = {
        {":TRIG:SOUR NONE", illegal, "Error: -224, Param 0",
         ":TRIGger:SOURce: Failed to retrieve a mandatory parameter 0"},
        {":TRIG:SOUR 2", illegal, "Error: -224, Param 0", nullptr},
        {":TRIG:EDG RISing", illegal, "Error: -224, Param 0",
         ":TRIGger:EDGe: Failed to retrieve a mandatory parameter 0"},
        {":TRIG:ADV 2", illegal, "Error: -224, Param 0",
         ":TRIGger:ADVance: Failed to retrieve a mandatory parameter 0"},
        {":TRIG:ADV STEPS", illegal, "Error: -224, Param 0", nullptr},
        {":TRIG:SOUR", missing, "Error: -109, Param 0", nullptr},
        {":INIT:CONT MAYBE", illegal, "Error: -224, Param 0",
         ":INITiate:CONTinuous[:STATe]: Failed to retrieve a mandatory parameter 0"},
        {":INIT:GATE", missing, "Error: -109, Param 0", nullptr},
        {":TRIG:COUN 0", outOfRange, "Error: -222, Param 0 [1 - 65535]",
         ":TRIGger:COUNt: counter parameter out of boundaries 0 (1 65535))"},
        {":TRIG:COUN 65536", outOfRange, "Error: -222, Param 0 [1 - 65535]",
         ":TRIGger:COUNt: counter parameter out of boundaries 65536 (1 65535))"},
        {":TRIG:COUN", missing, "Error: -109, Param 0", ":TRIGger:COUNt: Failed to retrieve a mandatory parameter 0"},
        {":TRIG:DEL -1e-9", outOfRange, "Error: -222, Param 0 [0 - 100]",
         ":TRIGger:DELay: counter parameter out of boundaries -1e-09 (0 100))"},
        {":TRIG:DEL 100.5", outOfRange, "Error: -222, Param 0 [0 - 100]",
         ":TRIGger:DELay: counter parameter out of boundaries 100.5 (0 100))"},
        {":TRIG:DEL", missing, "Error: -109, Param 0", ":TRIGger:DELay, Failed to retrieve a mandatory parameter 0"},
        {":TRIG:TIM:TIME 9e-7", outOfRange, "Error: -222, Param 0 [1e-06 - 100]",
         ":TRIGger:TIMer:TIME: time parameter out of boundaries 9e-07 (1e-06 100))"},
        {":TRIG:TIM:TIME 101", outOfRange, "Error: -222, Param 0 [1e-06 - 100]",
         ":TRIGger:TIMer:TIME: time parameter out of boundaries 101 (1e-06 100))"},
        {":TRIG:TIM:TIME", missing, "Error: -109, Param 0",
         ":TRIGger:TIMer:TIME: Failed to retrieve a mandatory parameter 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ask(c.setting), c.reply);
        // Each refusal must queue exactly one entry: the first error query returns it, and the
        // second finds the queue empty.
        EXPECT_EQ(ask(":SYST:ERR?"), std::string(c.queue) + ";+OK");
        EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
        if (c.log) {
            EXPECT_TRUE(m_server.waitForOutput(c.log));
        }
    }
    const std::string after[] = {reg(kTriggerWord), reg(kCount),    reg(kDelayLow),
                                 reg(kDelayHigh),   reg(kTimerLow), reg(kTimerHigh)};
    // The index streamed on failure names the register, in the order of the before and after
    // arrays.
    for (size_t i = 0; i < std::size(before); ++i) EXPECT_EQ(after[i], before[i]) << i;
    EXPECT_EQ(ask(":TRIG:SOUR?;:TRIG:ADV?;:INIT:CONT?;:TRIG:COUN?;:TRIG:DEL?;:TRIG:TIM:TIME?"),
              "TIMer;STEP;1;7;2;3;+OK");
}

TEST_F(TriggerCommands, BusTriggerOnlyWithTheBusSource)
{
    ASSERT_TRUE(start());
    ASSERT_EQ(ask(":TRIG:SOUR BUS"), "+OK");
    EXPECT_EQ(ask("*TRG"), "+OK");
    // A single *TRG writes 1 into the software trigger register.
    EXPECT_EQ(reg(kSoftwareTrigger), "0x1;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    for (const char* source : {"EXTernal", "TIMer", "SPI"}) {
        SCOPED_TRACE(source);
        // Clearing the register first makes the 0x0 read below prove that the refused *TRG wrote
        // nothing.
        ASSERT_EQ(ask(":DEB:REG 4,0"), "+OK");
        ASSERT_EQ(ask(std::string(":TRIG:SOUR ") + source), "+OK");
        EXPECT_EQ(ask("*TRG"), "-ERR -211, \"Trigger ignored\"");
        EXPECT_EQ(ask(":SYST:ERR?"), "Error: -211, incorrect trigger source;+OK");
        EXPECT_EQ(reg(kSoftwareTrigger), "0x0;+OK");
    }
}

TEST_F(TriggerCommands, StoredSetupsHoldTheSettings)
{
    ASSERT_TRUE(start());
    const char* const settings = ":TRIG:SOUR SPI;:TRIG:EDG NEG;:TRIG:ADV 1;:TRIG:COUN 300;:TRIG:DEL 40;:TRIG:TIM:TIME "
                                 "2.5e-3;:INIT:CONT 1;:INIT:GATE 1";
    const char* const queries = ":TRIG:SOUR?;:TRIG:EDG?;:TRIG:ADV?;:TRIG:COUN?;:TRIG:DEL?;:TRIG:TIM:TIME?;:INIT:CONT?;"
                                ":INIT:GATE?";
    ASSERT_EQ(ask(settings), "+OK");
    // Setup 2 is written to 2_db_stash.txt, which is read below.
    ASSERT_EQ(ask(":SYST:SET:STOR 2"), "+OK");
    // Choices are stored by the first name of their code.
    const std::string stored = file("2_db_stash.txt");
    EXPECT_NE(stored.find("24#:TRIGger:ADVance#1\n{\n0#advance#9#STEP\n}\n"), std::string::npos) << stored;
    EXPECT_NE(stored.find("20#:TRIGger:SOURce#1\n{\n0#source#9#SPI\n}\n"), std::string::npos) << stored;

    ASSERT_EQ(ask(":TRIG:SOUR BUS;:TRIG:EDG POS;:TRIG:ADV 0;:TRIG:COUN 5;:TRIG:DEL 0;:TRIG:TIM:TIME 1;:INIT:GATE 0"),
              "+OK");
    // Continuous answers 0 because ":INIT:GATE 1" came after ":INIT:CONT 1" in the stored settings
    // and ended continuous.
    ASSERT_EQ(ask(queries), "BUS;POSitive;ONCe;5;0;1;0;0;+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 2"), "+OK");
    EXPECT_EQ(ask(queries), "SPI;NEGative;STEP;300;40;0.0025;0;1;+OK");
    // 0x2e is SPI (0xC), gated (0x2) and step (0x20), with edge bit 4 clear for negative.
    EXPECT_EQ(reg(kTriggerWord), "0x2e;+OK");
    // A 40 s delay is 5e9 ticks, which needs high word 1.
    EXPECT_EQ(reg(kDelayHigh), "0x1;+OK");

    // Gated switched on first, then continuous: the setup restores continuous.
    ASSERT_EQ(ask(":INIT:GATE 1;:INIT:CONT 1;:SYST:SET:STOR 3;:INIT:GATE 1"), "+OK");
    EXPECT_EQ(ask(":SYST:SET:REC 3"), "+OK");
    EXPECT_EQ(ask(":INIT:CONT?;:INIT:GATE?"), "1;0;+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

}  // namespace
}  // namespace bsp_server_test
