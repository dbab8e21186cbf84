// The trigger unit's operations on the simulated board.
#include "simulated_board.h"

#include "trigger/trigger_registers.h"

#include <dal.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace bsp_test;

namespace {

// One operation on the run mode and trigger word: the word before and after it.
struct WordChange {
    const char* name;
    uint32_t before;
    std::function<void(FpgaControl&)> op;
    uint32_t after;
};

// Fixture helpers: setWord writes the raw run mode and trigger word, and expectChange checks one
// WordChange by writing its before word, running its operation and comparing the register with its
// after word, printing the actual word in hex on a mismatch.
class TriggerControlTest : public FpgaFixture {
protected:
    void setWord(FpgaControl& fpga, uint32_t word)
    {
        ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::RUN_MODE_TRIGGER, word), DAL_OK);
    }
    // Writing the before word first makes each case independent of the word the previous case left
    // behind.
    void expectChange(FpgaControl& fpga, const WordChange& change)
    {
        setWord(fpga, change.before);
        change.op(fpga);
        EXPECT_EQ(reg(fpga, fpga_reg::RUN_MODE_TRIGGER), change.after)
            << std::hex << reg(fpga, fpga_reg::RUN_MODE_TRIGGER);
    }
};

// The source is bits 2-3 plus one, whatever the other bits hold: 0x33 has bits 2-3 clear and gives
// 1, and 0xFFFFFFF7 has only the low bit of the field set and gives 2.
TEST(TriggerWords, SourceOfTheRunModeWord)
{
    const struct {
        uint32_t word;
        int source;
    } cases[] = {{0x00, 1}, {0x04, 2}, {0x08, 3}, {0x0C, 4}, {0x33, 1}, {0xFFFFFFF7, 2}};
    for (const auto& c : cases) EXPECT_EQ(fpga_reg::triggerSource(c.word), c.source) << std::hex << c.word;
}

// Only source 2 fires: 0x04 | 0x31 is 0x35, whose bits 2-3 are 01, so setSWTrigger returns true
// and SW_TRIGGER reads 1, while the other sources leave it at 0.
TEST_F(TriggerControlTest, BusTriggerOnlyWithTheBusSource)
{
    FpgaControl& fpga = build();
    const struct {
        uint32_t word;  // run mode and trigger register
        int source;
        bool fires;
    } cases[] = {{0x00, 1, false}, {0x04 | 0x31, 2, true}, {0x08, 3, false}, {0x0C, 4, false}};
    for (const auto& c : cases) {
        // Clearing SW_TRIGGER first keeps a 1 written by an earlier case from passing for this
        // one.
        ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::SW_TRIGGER, 0), DAL_OK);
        ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::RUN_MODE_TRIGGER, c.word), DAL_OK);
        EXPECT_EQ(fpga.getTrigSource(), c.source);
        EXPECT_EQ(fpga.setSWTrigger(), c.fires);
        EXPECT_EQ(reg(fpga, fpga_reg::SW_TRIGGER), c.fires ? 1u : 0u);
    }
}

// Continuous and gated share bits 0-1; switching one off acts only while it runs. The other
// fields of the word (0x3C: source SPI, positive edge, step) are kept.
TEST_F(TriggerControlTest, RunModesShareOneField)
{
    FpgaControl& fpga = build();
    // Bits 0-1 read 01 as continuous and 10 as gated; 0x3F holds 11 there, which both getters
    // report as not running, so switching off leaves the word unchanged.
    const struct {
        WordChange change;
        bool continuous;
        bool gated;
    } cases[] = {
        {{"continuous on", 0x3C, [](FpgaControl& f) { f.setModeContinue(true); }, 0x3D}, true, false},
        {{"gated on while continuous", 0x3D, [](FpgaControl& f) { f.setModeGated(true); }, 0x3E}, false, true},
        {{"continuous on while gated", 0x3E, [](FpgaControl& f) { f.setModeContinue(true); }, 0x3D}, true, false},
        {{"gated off while continuous", 0x3D, [](FpgaControl& f) { f.setModeGated(false); }, 0x3D}, true, false},
        {{"continuous off while gated", 0x3E, [](FpgaControl& f) { f.setModeContinue(false); }, 0x3E}, false, true},
        {{"continuous off", 0x3D, [](FpgaControl& f) { f.setModeContinue(false); }, 0x3C}, false, false},
        {{"gated off", 0x3E, [](FpgaControl& f) { f.setModeGated(false); }, 0x3C}, false, false},
        {{"off while neither runs", 0x3F, [](FpgaControl& f) { f.setModeContinue(false); }, 0x3F}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.name);
        expectChange(fpga, c.change);
        EXPECT_EQ(fpga.getModeContinue(), c.continuous);
        EXPECT_EQ(fpga.getModeGated(), c.gated);
    }
}

// Source goes into bits 2-3 as source minus one, edge into bit 4 (set for positive, 1) and advance
// into bit 5 (set for step, 1); for example setTrigSource(1) on 0xFFFFFFFF clears bits 2-3 to give
// 0xFFFFFFF3, and setTrigSource(4) on 0x31 gives 0x3D. Values outside 1-4, 1-2 and 0-1 leave the
// word as it was.
TEST_F(TriggerControlTest, SourceEdgeAndAdvanceKeepTheOtherBits)
{
    FpgaControl& fpga = build();
    const WordChange cases[] = {
        {"source external", 0xFFFFFFFF, [](FpgaControl& f) { f.setTrigSource(1); }, 0xFFFFFFF3},
        {"source bus", 0x33, [](FpgaControl& f) { f.setTrigSource(2); }, 0x37},
        {"source timer", 0x00, [](FpgaControl& f) { f.setTrigSource(3); }, 0x08},
        {"source SPI", 0x31, [](FpgaControl& f) { f.setTrigSource(4); }, 0x3D},
        {"source 0 ignored", 0x04, [](FpgaControl& f) { f.setTrigSource(0); }, 0x04},
        {"source 5 ignored", 0x04, [](FpgaControl& f) { f.setTrigSource(5); }, 0x04},
        {"edge positive", 0x2F, [](FpgaControl& f) { f.setTrigEdge(1); }, 0x3F},
        {"edge negative", 0x3F, [](FpgaControl& f) { f.setTrigEdge(2); }, 0x2F},
        {"edge 0 ignored", 0x3F, [](FpgaControl& f) { f.setTrigEdge(0); }, 0x3F},
        {"edge 3 ignored", 0x00, [](FpgaControl& f) { f.setTrigEdge(3); }, 0x00},
        {"advance step", 0x1F, [](FpgaControl& f) { f.setTrigAdv(1); }, 0x3F},
        {"advance once", 0x3F, [](FpgaControl& f) { f.setTrigAdv(0); }, 0x1F},
        {"advance 2 ignored", 0x00, [](FpgaControl& f) { f.setTrigAdv(2); }, 0x00},
        {"advance -1 ignored", 0x3F, [](FpgaControl& f) { f.setTrigAdv(-1); }, 0x3F},
    };
    for (const WordChange& c : cases) {
        SCOPED_TRACE(c.name);
        expectChange(fpga, c);
    }
    // The getters read only their own bit: 0x30 has bits 4 and 5 set, giving positive edge and
    // step advance, and 0x0F has both clear, giving negative edge and advance once.
    setWord(fpga, 0x30);
    EXPECT_EQ(fpga.getTrigEdge(), 1);
    EXPECT_EQ(fpga.getTrigAdv(), 1);
    setWord(fpga, 0x0F);
    EXPECT_EQ(fpga.getTrigEdge(), 2);
    EXPECT_EQ(fpga.getTrigAdv(), 0);
}

// Delay and timer in 8 ns ticks over a low and a high word, truncated toward zero; values
// the tick count cannot hold are clamped before the conversion.
TEST_F(TriggerControlTest, DelayAndTimerTicks)
{
    // The recording backend lets the test check the order of the writes, not only the final
    // values. Ticks are seconds times 1.25e8: 40 s is 5e9 ticks, which is 1 in the high word and
    // 5e9 - 2^32 = 0x2A05F200 in the low word; 7.9e-9 s is 0.9875 of a tick and writes 0; 1.5e-8 s
    // is 1.875 ticks, writes 1 and reads back as 8e-9.
    FpgaControl& fpga = build(BoardFiles().recorded());
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        uint32_t low;
        uint32_t high;
        double readBack;
    } cases[] = {
        {1e-6, 125, 0, 1e-6},
        {10.0, 1250000000u, 0, 10.0},
        {40.0, 0x2A05F200u, 1, 40.0},  // 5e9 ticks
        {100.0, 0xE90EDD00u, 2, 100.0},
        {8e-9, 1, 0, 8e-9},
        {7.9e-9, 0, 0, 0.0},
        {1.5e-8, 1, 0, 8e-9},
        {-1.0, 0, 0, 0.0},
        {std::nan(""), 0, 0, 0.0},
        {-inf, 0, 0, 0.0},
        {inf, 0xFFFFFFFFu, 0xFFFFFFFFu, 18446744073709551615.0 / 1.25e8},
        {1e300, 0xFFFFFFFFu, 0xFFFFFFFFu, 18446744073709551615.0 / 1.25e8},
    };
    // Each pair binds one setter and getter through member pointers, so the same case table checks
    // both the delay and the timer register pairs.
    const struct {
        const char* name;
        void (FpgaControl::*set)(double);
        double (FpgaControl::*get)();
        uint32_t low;
        uint32_t high;
    } pairs[] = {
        {"delay", &FpgaControl::setTrigDelay, &FpgaControl::getTrigDelay, fpga_reg::TRIGGER_DELAY_LOW,
         fpga_reg::TRIGGER_DELAY_HIGH},
        {"timer", &FpgaControl::setTrigTime, &FpgaControl::getTrigTime, fpga_reg::TRIGGER_TIMER_LOW,
         fpga_reg::TRIGGER_TIMER_HIGH},
    };
    for (const auto& p : pairs) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(c.seconds));
            // Clearing the recording leaves only the two writes of this setter call to compare.
            recording(fpga).clear();
            (fpga.*p.set)(c.seconds);
            const std::vector<RecordedWrite> expected = {{p.low, c.low}, {p.high, c.high}};
            EXPECT_EQ(recording(fpga).writes(), expected);  // the low word first
            EXPECT_EQ((fpga.*p.get)(), c.readBack);
        }
    }
}

// The count needs no split or scaling: 1, 65535 and the full 32-bit maximum are written to
// TRIGGER_COUNT and read back unchanged.
TEST_F(TriggerControlTest, CountIsOneWord)
{
    FpgaControl& fpga = build();
    for (uint32_t count : {1u, 65535u, 0xFFFFFFFFu}) {
        fpga.setTrigCount(count);
        EXPECT_EQ(reg(fpga, fpga_reg::TRIGGER_COUNT), count);
        EXPECT_EQ(fpga.getTrigCount(), count);
    }
}

// Trigger registers that cannot be read: the getters answer as from a zero word, and no
// read-modify-write writes.
TEST_F(TriggerControlTest, FailedReadsCountAsZero)
{
    // The register map marks four registers write-only (WO), so every read of them fails.
    const std::string map = "0x00000 | WO | 0x3F\n0x00008 | WO | 0x7\n0x00018 | WO | 0x1\n0x0001C | WO | 0x1\n";
    ASSERT_TRUE(root.writeFile("write_only.db", map));
    FpgaControl& fpga = build(BoardFiles().dal("Master backend=recording db_path=" + root.file("write_only.db")));
    // Clearing after build leaves only writes made by the calls below, which must be none.
    recording(fpga).clear();
    EXPECT_FALSE(fpga.getModeContinue());
    EXPECT_FALSE(fpga.getModeGated());
    // A zero word decodes as source 1, negative edge (2) and advance once (0); with source 1,
    // setSWTrigger returns false.
    EXPECT_EQ(fpga.getTrigSource(), 1);
    EXPECT_EQ(fpga.getTrigEdge(), 2);
    EXPECT_EQ(fpga.getTrigAdv(), 0);
    EXPECT_EQ(fpga.getTrigCount(), 0u);
    EXPECT_EQ(fpga.getTrigDelay(), 0.0);
    EXPECT_FALSE(fpga.setSWTrigger());
    fpga.setModeContinue(true);
    fpga.setModeContinue(false);
    fpga.setModeGated(true);
    fpga.setModeGated(false);
    fpga.setTrigSource(3);
    fpga.setTrigEdge(1);
    fpga.setTrigAdv(1);
    EXPECT_TRUE(recording(fpga).writes().empty());
}

}  // namespace
