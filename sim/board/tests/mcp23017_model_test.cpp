// The simulated MCP23017 through its registers: the IOCON alias, GPIO and OLAT, input levels
// and IPOL, interrupts on change and against DEFVAL, their clearing, and the INT outputs.
#include "sim_board/mcp23017_model.h"

#include <gtest/gtest.h>

namespace {

using kavri::sim_board::Mcp23017Model;

// Register addresses as the tests use them: each A register is even and its B twin sits at the
// next odd address. IOCON answers at both 0x0A and 0x0B, and 0x16, one past OLATB, is treated as
// outside the chip.
constexpr uint8_t kIodirA = 0x00, kIodirB = 0x01, kIpolA = 0x02, kGpintenA = 0x04, kGpintenB = 0x05, kDefvalB = 0x07,
                  kIntconB = 0x09, kIoconA = 0x0A, kIoconB = 0x0B, kIntfA = 0x0E, kIntfB = 0x0F, kIntcapA = 0x10,
                  kIntcapB = 0x11, kGpioA = 0x12, kGpioB = 0x13, kOlatA = 0x14, kOlatB = 0x15;

// Reads one register and fails the current test, naming the register, when the model refuses the
// address. The value starts as 0xEE so that a read which leaves it untouched does not pass as a
// plausible zero.
uint8_t readOf(Mcp23017Model& chip, uint8_t reg)
{
    uint8_t value = 0xEE;
    EXPECT_TRUE(chip.read(reg, value)) << int{reg};
    return value;
}

TEST(Mcp23017Model, IoconIsOneRegisterAtBothAddresses)
{
    Mcp23017Model chip;
    ASSERT_TRUE(chip.write(kIoconA, 0x04));
    EXPECT_EQ(readOf(chip, kIoconB), 0x04);
    ASSERT_TRUE(chip.write(kIoconB, 0x40));
    EXPECT_EQ(readOf(chip, kIoconA), 0x40) << "the second write decides";
    uint8_t value = 0;
    // 0x16 lies one past OLATB, so the model refuses both the read and the write there.
    EXPECT_FALSE(chip.read(0x16, value));
    EXPECT_FALSE(chip.write(0x16, 1));
}

TEST(Mcp23017Model, GpioWritesGoToTheLatchAndReadsMixOutputsWithInputLevels)
{
    Mcp23017Model chip;
    EXPECT_EQ(readOf(chip, kIodirA), 0xFF) << "every pin starts as an input";
    chip.setInputs(0, 0xA5);
    EXPECT_EQ(readOf(chip, kGpioA), 0xA5);
    ASSERT_TRUE(chip.write(kIodirA, 0x0F));  // high nibble outputs
    ASSERT_TRUE(chip.write(kGpioA, 0x3C));
    EXPECT_EQ(readOf(chip, kOlatA), 0x3C);
    // IODIR 0x0F makes bits 0..3 inputs and bits 4..7 outputs. The latch gives 0x3C & 0xF0 = 0x30,
    // the outside levels give 0xA5 & 0x0F = 0x05, and together they read as 0x35.
    EXPECT_EQ(readOf(chip, kGpioA), 0x35) << "outputs from OLAT (0x30), inputs from outside (0x05)";
    ASSERT_TRUE(chip.write(kIpolA, 0x03));
    // IPOL 0x03 flips input bits 0 and 1, so 0x05 becomes 0x06, and with the outputs 0x30 the port
    // reads 0x36.
    EXPECT_EQ(readOf(chip, kGpioA), 0x36) << "IPOL inverts the inputs it names";
    ASSERT_TRUE(chip.write(kIpolA, 0x80));
    EXPECT_EQ(readOf(chip, kGpioA), 0x35) << "and never an output";
    ASSERT_TRUE(chip.write(kIodirB, 0x00));
    // Port B is all outputs here, and a write to OLATB shows on GPIOB just as a GPIO write shows
    // in OLAT.
    ASSERT_TRUE(chip.write(kOlatB, 0x81));
    EXPECT_EQ(readOf(chip, kGpioB), 0x81);
    EXPECT_EQ(readOf(chip, kOlatA), 0x3C) << "ports are apart";
}

TEST(Mcp23017Model, InterruptOnChangeCapturesAndClearsByReadingIntcapOrGpio)
{
    // The whole scenario runs twice on a fresh chip, once cleared by reading INTCAPB and once by
    // reading GPIOB.
    for (const uint8_t clearing : {kIntcapB, kGpioB}) {
        Mcp23017Model chip;
        ASSERT_TRUE(chip.write(kGpintenB, 0x40));
        chip.setInputs(1, 0x01);
        EXPECT_EQ(readOf(chip, kIntfB), 0) << "a pin without GPINTEN does not interrupt";
        // Pin 6 rises and interrupts, so INTCAP takes the port as 0x41. The next change only moves
        // pin 0, which has no GPINTEN bit.
        chip.setInputs(1, 0x41);
        chip.setInputs(1, 0x40);
        EXPECT_EQ(readOf(chip, kIntfB), 0x40);
        EXPECT_EQ(chip.peek(kIntcapB), 0x41) << "the first interrupt captures the port";
        // GPIOB answers the present level 0x40, while INTCAPB answers the captured 0x41.
        EXPECT_EQ(readOf(chip, clearing), clearing == kGpioB ? 0x40 : 0x41);
        EXPECT_EQ(readOf(chip, kIntfB), 0) << int{clearing} << ": the read cleared the interrupt";
        EXPECT_EQ(readOf(chip, kIntfA), 0);
        EXPECT_EQ(chip.peek(kIntcapB), 0x41) << "INTCAP keeps its capture until the next one";
        chip.setInputs(1, 0x00);
        EXPECT_EQ(readOf(chip, kIntfB), 0x40) << "the next change interrupts again";
        EXPECT_EQ(readOf(chip, kIntcapB), 0x00);
    }
}

// INTCON bit 5 compares pin 5 against DEFVAL bit 5 (1) instead of its previous level. The input is
// set to DEFVAL before GPINTEN is written, so enabling the pin raises nothing.
TEST(Mcp23017Model, CompareToDefvalInterruptsWhileThePinDiffers)
{
    Mcp23017Model chip;
    ASSERT_TRUE(chip.write(kDefvalB, 0x20));
    ASSERT_TRUE(chip.write(kIntconB, 0x20));
    chip.setInputs(1, 0x20);
    ASSERT_TRUE(chip.write(kGpintenB, 0x20));
    EXPECT_EQ(readOf(chip, kIntfB), 0) << "at DEFVAL: no interrupt";
    chip.setInputs(1, 0x00);
    EXPECT_EQ(readOf(chip, kIntfB), 0x20);
    EXPECT_EQ(readOf(chip, kIntcapB), 0x00);
    // The read of INTCAPB cleared INTF, but pin 5 is still 0 against DEFVAL 1, so the interrupt is
    // raised again and captures 0x00 once more.
    EXPECT_EQ(readOf(chip, kIntfB), 0x20) << "still differs: interrupts again at once";
    chip.setInputs(1, 0x20);
    EXPECT_EQ(readOf(chip, kIntcapB), 0x00);
    EXPECT_EQ(readOf(chip, kIntfB), 0) << "back at DEFVAL, the read clears it for good";
}

// IOCON bits: 0x02 is INTPOL, 0x04 ODR and 0x40 MIRROR. Levels are true for high, and only port A
// (pin 0) is enabled, so without MIRROR INTB stays idle high. intLevel(0) is INTA and intLevel(1)
// is INTB.
TEST(Mcp23017Model, IntOutputsFollowMirrorOdrAndIntpol)
{
    struct Case {
        uint8_t iocon;
        bool idleA, activeA, activeB;  // INTA idle, INTA and INTB with port A interrupting
    };
    const Case cases[] = {
        {0x00, true, false, true},   // push-pull active low, ports apart
        {0x02, false, true, false},  // push-pull active high
        {0x04, true, false, true},   // open drain: low while active, released otherwise
        {0x06, true, false, true},   // open drain ignores INTPOL
        {0x40, true, false, false},  // MIRROR: both lines for either port
        {0x42, false, true, true},
    };
    for (const Case& c : cases) {
        Mcp23017Model chip;
        ASSERT_TRUE(chip.write(kIoconA, c.iocon));
        ASSERT_TRUE(chip.write(kGpintenA, 0x01));
        EXPECT_EQ(chip.intLevel(0), c.idleA) << int{c.iocon};
        chip.setInputs(0, 0x01);
        EXPECT_EQ(chip.intLevel(0), c.activeA) << int{c.iocon};
        EXPECT_EQ(chip.intLevel(1), c.activeB) << int{c.iocon};
        // Reading INTCAPA clears port A's interrupt, which must bring INTA back to its idle level
        // in every case.
        readOf(chip, kIntcapA);
        EXPECT_EQ(chip.intLevel(0), c.idleA) << int{c.iocon} << ": cleared";
    }
}

TEST(Mcp23017Model, StateTextRoundTripsAndRefusesWhatIsNotOurs)
{
    Mcp23017Model chip;
    chip.write(kIodirA, 0x0F);
    chip.write(kGpioA, 0x90);
    chip.write(kGpintenB, 0x02);
    chip.setInputs(1, 0x02);
    const std::optional<Mcp23017Model> back = Mcp23017Model::fromText(chip.toText());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toText(), chip.toText());
    // Port B has GPINTEN bit 1 and its input went from 0 to 0x02, so INTB is active. Under IOCON 0
    // (push-pull, active low) it is saved as low.
    EXPECT_NE(chip.toText().find("int b low\n"), std::string::npos) << chip.toText();
    // Each text breaks the format in one way, such as address 0x16 past the last register or 100
    // beyond a byte. fromText must then answer no model at all.
    for (const char* bad : {"16 00\n", "00 100\n", "inputs c 00\n", "0 ff\n", "zz\n"})
        EXPECT_FALSE(Mcp23017Model::fromText(bad)) << bad;
}

}  // namespace
