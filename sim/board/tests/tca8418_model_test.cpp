// The simulated keypad chip, driven through its registers and through its control file.
#include "sim_board/tca8418_model.h"

#include "posix/files.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

using kavri::sim_board::Tca8418Model;
using kavri::testsupport::TempRoot;

// Register addresses of the keypad chip. Columns 8 and 9 are bits 0 and 1 of the bank 3 registers,
// and they carry the encoder's A and B inputs.
constexpr uint8_t kCfg = 0x01;
constexpr uint8_t kIntStat = 0x02;
constexpr uint8_t kKeyLckEc = 0x03;
constexpr uint8_t kKeyEventA = 0x04;
constexpr uint8_t kKeyEventB = 0x05;
constexpr uint8_t kGpioIntStat3 = 0x13;
constexpr uint8_t kGpioDatStat3 = 0x16;
constexpr uint8_t kGpioIntEn3 = 0x1C;
constexpr uint8_t kKpGpio1 = 0x1D;
constexpr uint8_t kKpGpio2 = 0x1E;
constexpr uint8_t kKpGpio3 = 0x1F;
constexpr uint8_t kGpioIntLvl3 = 0x28;

// INT_STAT bits: key events, GPI interrupts and FIFO overflow.
constexpr uint8_t kKeyInt = 0x01;
constexpr uint8_t kGpiInt = 0x02;
constexpr uint8_t kOverflowInt = 0x08;

// The keypad driver's set-up: interrupts on, INT_CFG, rows 0..5 and columns 0..7 in the
// matrix, columns 8 and 9 interrupting inputs.
constexpr uint8_t kDriverCfg = 0x3B;

// cfg defaults to the driver's value, and tests pass it with single bits cleared to switch one
// behaviour off. The pin assignments are always the driver's.
void configure(Tca8418Model& chip, uint8_t cfg = kDriverCfg)
{
    chip.writeRegister(kCfg, cfg);
    chip.writeRegister(kKpGpio1, 0x3F);
    chip.writeRegister(kKpGpio2, 0xFF);
    chip.writeRegister(kKpGpio3, 0x00);
    chip.writeRegister(kGpioIntEn3, 0x03);
}

// Reads KEY_EVENT_A until it answers 0, the empty FIFO. The cap of 20 stops the loop if the model
// never empties. An event is 0x80 for a press plus the key number, so pressing key 1 gives 0x81
// and releasing key 12 gives 0x0C.
std::vector<int> drainFifo(Tca8418Model& chip)
{
    std::vector<int> events;
    for (int event = chip.readRegister(kKeyEventA); event > 0 && events.size() < 20;
         event = chip.readRegister(kKeyEventA))
        events.push_back(event);
    return events;
}

TEST(Tca8418Model, StartsFromResetWithTheEncoderAtRest)
{
    Tca8418Model chip;
    for (int reg = 0; reg < int(Tca8418Model::kRegisterCount); ++reg)
        EXPECT_EQ(chip.peek(uint8_t(reg)), reg == kGpioDatStat3 ? 0x03 : 0x00) << "register " << reg;
    EXPECT_FALSE(chip.interruptAsserted());
    EXPECT_EQ(chip.interruptEdges(), 0u);
}

TEST(Tca8418Model, KeyEventsQueueInOrderAndLeaveTheFifoOneByOne)
{
    Tca8418Model chip;
    configure(chip);
    EXPECT_TRUE(chip.pressKey(1));
    EXPECT_TRUE(chip.pressKey(12));
    EXPECT_TRUE(chip.releaseKey(12));
    // KEY_LCK_EC counts the waiting events: press 1, press 12 and release 12 make 3.
    EXPECT_EQ(chip.readRegister(kKeyLckEc), 3);
    EXPECT_EQ(chip.readRegister(kKeyEventB), 0x8C) << "KEY_EVENT_B shows the second event without taking it";
    EXPECT_EQ(chip.readRegister(kIntStat), kKeyInt);
    EXPECT_TRUE(chip.interruptAsserted());
    EXPECT_EQ(chip.interruptEdges(), 1u) << "the line stays asserted while events arrive";
    EXPECT_EQ(drainFifo(chip), (std::vector<int>{0x81, 0x8C, 0x0C}));
    EXPECT_EQ(chip.readRegister(kKeyLckEc), 0);
}

// Keys are numbered row * 10 + column + 1, so key 61 is row 6, column 0 and key 9 is row 0, column
// 8. Keys outside the matrix, or presses and releases that change nothing, answer true and make no
// event. Only numbers outside 1..80 answer false.
TEST(Tca8418Model, OnlyKeysOfTheConfiguredMatrixMakeEvents)
{
    Tca8418Model chip;
    configure(chip);
    EXPECT_TRUE(chip.pressKey(61)) << "row 6 is not in the matrix";
    EXPECT_TRUE(chip.pressKey(9)) << "column 8 is an encoder input";
    EXPECT_TRUE(chip.releaseKey(2)) << "a key that is up";
    EXPECT_TRUE(chip.pressKey(3));
    EXPECT_TRUE(chip.pressKey(3)) << "a key already held";
    EXPECT_FALSE(chip.pressKey(0));
    EXPECT_FALSE(chip.pressKey(81));
    EXPECT_FALSE(chip.releaseKey(-1));
    EXPECT_EQ(drainFifo(chip), (std::vector<int>{0x83}));
}

// The FIFO holds ten events. The eleventh press sets the overflow bit and, by CFG bit 0x20, either
// pushes out the oldest event (0x81) or is itself lost (0x8D).
TEST(Tca8418Model, AFullFifoDropsByTheOverflowMode)
{
    struct Case {
        uint8_t cfg;
        std::vector<int> kept;
    };
    // Eleven presses: keys 1..8 and 11..13 (columns 8 and 9 are no keys).
    const Case cases[] = {
        {kDriverCfg, {0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x8B, 0x8C, 0x8D}},          // oldest dropped
        {kDriverCfg & ~0x20, {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x8B, 0x8C}},  // newest dropped
    };
    for (const Case& c : cases) {
        Tca8418Model chip;
        configure(chip, c.cfg);
        for (int key : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12}) chip.pressKey(key);
        EXPECT_EQ(chip.peek(kIntStat) & kOverflowInt, 0) << "ten events fit";
        chip.pressKey(13);
        EXPECT_EQ(chip.readRegister(kIntStat), kKeyInt | kOverflowInt) << "cfg " << int(c.cfg);
        EXPECT_EQ(drainFifo(chip), c.kept) << "cfg " << int(c.cfg);
    }
}

// Writing 0xFF to INT_STAT clears K_INT only while the FIFO is empty. With an event still waiting
// the bit returns at once. With INT_CFG (0x10) the line is released and asserted again, which
// counts a second edge; without it the line just stays asserted.
TEST(Tca8418Model, ClearedStatusComesBackWhileEventsWait)
{
    struct Case {
        uint8_t cfg;
        uint64_t edgesAfterClear;  // INT_CFG lets the line go and asserts it again
    };
    for (const Case& c : {Case{kDriverCfg, 2}, Case{kDriverCfg & ~0x10, 1}}) {
        Tca8418Model chip;
        configure(chip, c.cfg);
        chip.pressKey(1);
        chip.pressKey(2);
        EXPECT_EQ(chip.readRegister(kKeyEventA), 0x81);
        chip.writeRegister(kIntStat, 0xFF);
        EXPECT_EQ(chip.peek(kIntStat), kKeyInt) << "cfg " << int(c.cfg);
        EXPECT_TRUE(chip.interruptAsserted());
        EXPECT_EQ(chip.interruptEdges(), c.edgesAfterClear) << "cfg " << int(c.cfg);

        EXPECT_EQ(chip.readRegister(kKeyEventA), 0x82);
        chip.writeRegister(kIntStat, 0xFF);
        EXPECT_EQ(chip.peek(kIntStat), 0);
        EXPECT_FALSE(chip.interruptAsserted());
        EXPECT_EQ(chip.interruptEdges(), c.edgesAfterClear);
    }
}

// CFG bit 0x01 gates only the line. The status bit is set regardless, and turning the enable on
// later asserts the line, counting as an edge.
TEST(Tca8418Model, TheLineFollowsTheEnableBits)
{
    Tca8418Model chip;
    configure(chip, kDriverCfg & ~0x01);
    chip.pressKey(1);
    EXPECT_EQ(chip.peek(kIntStat), kKeyInt) << "the status is set without its enable bit";
    EXPECT_FALSE(chip.interruptAsserted());
    chip.writeRegister(kCfg, kDriverCfg);
    EXPECT_TRUE(chip.interruptAsserted());
    EXPECT_EQ(chip.interruptEdges(), 1u);
}

TEST(Tca8418Model, EncoderStepsChangeOneInputInQuadratureOrder)
{
    Tca8418Model chip;
    std::vector<int> clockwise;
    for (int step = 0; step < 4; ++step) {
        chip.turnEncoder(true);
        clockwise.push_back(chip.readRegister(kGpioDatStat3));
    }
    // From rest 0x03, clockwise steps go A falls, B falls, A rises, B rises. Three steps back
    // reverse the order to 0x01, 0x00, 0x02, and zero steps are refused.
    EXPECT_EQ(clockwise, (std::vector<int>{0x02, 0x00, 0x01, 0x03})) << "A leads clockwise";
    chip.turnEncoder(false, 3);
    EXPECT_EQ(chip.readRegister(kGpioDatStat3), 0x02);
    EXPECT_FALSE(chip.turnEncoder(false, 0));
}

// GPIO_INT_LVL3 bit 0 clear selects falling edges for A and set selects rising ones. Reading
// GPIO_INT_STAT3 clears it, and an input taken into the matrix by KP_GPIO3 interrupts no longer.
TEST(Tca8418Model, EncoderInputsInterruptOnTheSelectedLevelOnly)
{
    Tca8418Model chip;
    configure(chip);
    chip.turnEncoder(true);  // A falls
    EXPECT_EQ(chip.readRegister(kIntStat), kGpiInt);
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x01);
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x00) << "the status clears on reading";
    chip.writeRegister(kIntStat, 0xFF);

    chip.turnEncoder(false);  // A rises while falling is selected
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x00);
    chip.writeRegister(kGpioIntLvl3, 0x01);
    chip.turnEncoder(true);  // A falls while rising is selected
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x00);
    chip.turnEncoder(false);
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x01);
    chip.writeRegister(kIntStat, 0xFF);

    chip.writeRegister(kGpioIntEn3, 0x01);
    chip.turnEncoder(false);  // B falls, its interrupt off
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x00);
    chip.writeRegister(kGpioIntEn3, 0x03);
    chip.writeRegister(kKpGpio3, 0x02);
    chip.turnEncoder(true);  // B rises back, but column 9 is in the matrix now
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x00);
}

// After INT_STAT is cleared, GPI_INT comes back (with a second edge under INT_CFG) until
// GPIO_INT_STAT3 has been read.
TEST(Tca8418Model, GpiStatusComesBackUntilTheBankStatusIsRead)
{
    Tca8418Model chip;
    configure(chip);
    chip.turnEncoder(true);
    EXPECT_EQ(chip.interruptEdges(), 1u);
    chip.writeRegister(kIntStat, 0xFF);
    EXPECT_EQ(chip.peek(kIntStat), kGpiInt);
    EXPECT_EQ(chip.interruptEdges(), 2u);
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x01);
    chip.writeRegister(kIntStat, 0xFF);
    EXPECT_EQ(chip.peek(kIntStat), 0);
    EXPECT_FALSE(chip.interruptAsserted());
}

// The chip under test keeps its control file and register dump in folder(), under the temporary
// root.
class Tca8418ControlFile : public ::testing::Test {
protected:
    std::string folder() const { return m_root.file("var/lib/kavri-sim/i2c/34"); }
    void append(const std::string& text) { ASSERT_TRUE(kavri::appendWhole(folder() + "/control", text).ok()); }

    TempRoot m_root;
};

TEST_F(Tca8418ControlFile, LinesDriveKeysAndEncoderAtTheNextAccess)
{
    // A line already in the control file when the chip is made is not replayed: key 2 never
    // reaches the FIFO.
    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/i2c/34/control", "press 2\n")) << "left by an earlier run";
    Tca8418Model chip(folder());
    EXPECT_EQ(chip.controlPath(), folder() + "/control");
    configure(chip);

    // Leading blanks are accepted. The bogus line, the comment, the empty line, the unknown
    // direction and key 99 make nothing, and "press 5" waits for its newline.
    append("press 1\n  turn cw 2\nbogus line\n# a comment\n\nturn sideways\npress 99\nrelease 1\npress 5");
    EXPECT_EQ(chip.readRegister(kGpioDatStat3), 0x02) << "the first step clockwise";
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x01);
    // Only one encoder step is applied while the GPI interrupt is pending. Clearing GPI_INT lets
    // the second step (B falls, bank status 0x02) through.
    EXPECT_EQ(chip.readRegister(kGpioDatStat3), 0x02) << "the second waits for the first one's service";
    chip.writeRegister(kIntStat, kGpiInt);
    EXPECT_EQ(chip.readRegister(kGpioDatStat3), 0x00) << "two steps clockwise";
    EXPECT_EQ(chip.readRegister(kGpioIntStat3), 0x02);
    chip.writeRegister(kIntStat, kGpiInt);
    EXPECT_EQ(drainFifo(chip), (std::vector<int>{0x81, 0x01})) << "the unfinished line waits";
    append("\nturn ccw\n");
    EXPECT_TRUE(chip.interruptAsserted());
    // The newline completes "press 5", and "turn ccw" moves the encoder from 0x00 back to 0x02.
    EXPECT_EQ(drainFifo(chip), (std::vector<int>{0x85}));
    EXPECT_EQ(chip.readRegister(kGpioDatStat3), 0x02);
}

TEST_F(Tca8418ControlFile, TheDumpShowsRegistersAndLineAfterEachChange)
{
    Tca8418Model chip(folder());
    const std::string dump = folder() + "/registers";
    EXPECT_NE(kavri::testsupport::readWholeFile(dump).find("int high\n"), std::string::npos);
    configure(chip);
    std::string text = kavri::testsupport::readWholeFile(dump);
    EXPECT_NE(text.find("01 3b\n"), std::string::npos) << text;
    EXPECT_NE(text.find("1d 3f\n"), std::string::npos) << text;
    // "int high\n" is 9 characters, so finding it at size() - 9 means the line level is the dump's
    // last line.
    EXPECT_EQ(text.rfind("int high\n"), text.size() - 9) << text;

    append("press 57\n");
    EXPECT_TRUE(chip.interruptAsserted());
    text = kavri::testsupport::readWholeFile(dump);
    // Key 57 is row 5, column 6, which is in the matrix. Its press makes INT_STAT 01, one event
    // counted and KEY_EVENT_A 0x80 + 57 = 0xB9, and the line goes low while asserted.
    EXPECT_NE(text.find("02 01\n03 01\n04 b9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("int low\n"), std::string::npos) << text;
}

TEST_F(Tca8418ControlFile, AControlPathThatIsNoFileIsLeftAlone)
{
    ASSERT_TRUE(m_root.makeFolder("var/lib/kavri-sim/i2c/34"));
    ASSERT_EQ(::mkfifo((folder() + "/control").c_str(), 0644), 0);
    // The control path is a FIFO rather than a regular file. The model leaves it unread, and
    // registers and direct key presses still work.
    Tca8418Model chip(folder());  // neither opening nor polling a FIFO may block
    configure(chip);
    EXPECT_EQ(chip.readRegister(kCfg), kDriverCfg);
    EXPECT_TRUE(chip.pressKey(1));
    EXPECT_EQ(drainFifo(chip), (std::vector<int>{0x81}));
}

}  // namespace
