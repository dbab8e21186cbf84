// The DDS driver on the simulated board, with every register write recorded: the order of both
// tuning-word paths, the clock change, the write budget of a frequency change, the DDS set-up.
#include "simulated_board.h"

#include "output/dds_registers.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <vector>

using namespace bsp_test;

namespace {

// Tests the DDS side of FpgaControl on a recorded simulated board by comparing the exact order of
// register writes with lists built from w() and dds(). buildRecorded installs a sleeper that
// stores each requested wait in waits instead of sleeping, and it clears the recording after
// set-up, so a test sees only its own traffic. fpgaWrites keeps the FPGA register writes, while
// expanderTransfers counts I2C transfers on the master at kRfMasterControl. The tests cover the
// direct and FPGA-computed tuning paths, DDS clock switching with its waits, refused frequencies
// and RF off, band lines, phase and amplitude, and initialisation from a file or the built-in
// table.
constexpr uint32_t kRfMasterControl = 0x11100;
// The RF expander's output view, with its output byte in bits 8..15.
constexpr uint32_t kRfExpanderView = 0x11000 + 0x800 + 4 * 0x20;

RecordedWrite w(uint32_t address, uint32_t value)
{
    // The last two fields are always 0 and DAL_OK, as expected on every write in these tests.
    return RecordedWrite{address, value, 0, DAL_OK};
}

RecordedWrite dds(uint32_t ddsRegister, uint32_t data)
{
    // A write to DDS_REG_WRITE carrying the value that ddsRegisterWrite packs from the DDS
    // register and its data.
    return w(fpga_reg::DDS_REG_WRITE, fpga_reg::ddsRegisterWrite(ddsRegister, data));
}

// Register 0x0F is written with 0x0105 and then 0x0005, each followed by an IO update; this
// sequence follows every clock change and ends initDDS.
const std::vector<RecordedWrite> kDacCalibration = {dds(0x0F, 0x0105), w(fpga_reg::DDS_IO_UPDATE, 1), dds(0x0F, 0x0005),
                                                    w(fpga_reg::DDS_IO_UPDATE, 1)};

std::vector<RecordedWrite> joined(std::initializer_list<std::vector<RecordedWrite>> parts)
{
    std::vector<RecordedWrite> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

class DdsControlTest : public FpgaFixture {
protected:
    FpgaControl& buildRecorded(BoardFiles files = BoardFiles())
    {
        FpgaControl& fpga = build(files.recorded());
        // Waits are recorded, not slept, so the tests can check their lengths and order.
        fpga.setSleeper([this](std::chrono::microseconds d) { waits.push_back(d); });
        // Clearing the recording drops the writes made while the board was being built.
        recording(fpga).clear();
        return fpga;
    }
    // The FPGA register writes so far (the I2C masters' left out).
    static std::vector<RecordedWrite> fpgaWrites(FpgaControl& fpga)
    {
        std::vector<RecordedWrite> writes;
        for (const RecordedWrite& write : recording(fpga).writes())
            if (write.address < 0x10000) writes.push_back(write);
        return writes;
    }
    // Expander transfers on the RF and clock expanders' master: reads start again for reading.
    static void expanderTransfers(FpgaControl& fpga, int& reads, int& writes)
    {
        // Every transfer begins with WRITE_START, and a read also issues READ_RESTART, so writes =
        // starts - reads; a read-modify-write gives 2 starts and 1 read, so 1 read and 1 write.
        int starts = 0;
        reads = 0;
        for (const RecordedWrite& write : recording(fpga).writes()) {
            if (write.address != kRfMasterControl) continue;
            if (write.value == I2C_CONTROL_WRITE_START) ++starts;
            if (write.value == I2C_CONTROL_READ_RESTART) ++reads;
        }
        writes = starts - reads;
    }
    static uint8_t rfLines(FpgaControl& fpga) { return static_cast<uint8_t>(reg(fpga, kRfExpanderView) >> 8); }

    std::vector<std::chrono::microseconds> waits;
};

TEST_F(DdsControlTest, DirectWriteStaysWithinItsBudget)
{
    FpgaControl& fpga = buildRecorded();
    // Direct path at 1000 MHz: the CW word, access mode 0, the FTW in two halves (high half to
    // 0x13, low half to 0x11), B (0x17 high, 0x15 low), A (0x1B high, 0x19 low), then one IO
    // update.
    fpga.setFrequency(1000, true);
    // One third of 3.0 GHz: FTW 0x55555555, A 1, B 3; the clock stays.
    const std::vector<RecordedWrite> expected = {
        w(fpga_reg::CW_CONFIG, 0x02000078),
        w(fpga_reg::DDS_ACCESS_MODE, 0),
        dds(0x13, 0x5555),
        dds(0x11, 0x5555),
        dds(0x17, 0),
        dds(0x15, 3),
        dds(0x1B, 0),
        dds(0x19, 1),
        w(fpga_reg::DDS_IO_UPDATE, 1),
    };
    EXPECT_EQ(fpgaWrites(fpga), expected);
    // The band lines change by a read-modify-write of the RF expander, which is one read and one
    // write.
    int reads = 0, writes = 0;
    expanderTransfers(fpga, reads, writes);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(rfLines(fpga) & 0x06, 0x04);  // MF band lines
    // 3.0 GHz is already the clock, so there is no clock change and no wait.
    EXPECT_TRUE(waits.empty());
    // The frequency is kept in Hz: 1000 MHz reads back as 1e9.
    EXPECT_DOUBLE_EQ(fpga.getCurrectFrequency(), 1e9);
}

TEST_F(DdsControlTest, ClockChangesOnlyWhenTheChoiceDiffers)
{
    FpgaControl& fpga = buildRecorded();
    fpga.setFrequency(740, true);
    // 740 MHz at 2.7 GHz: FTW 0x4629B7F0 (1177139184), A 112, B 135.
    const std::vector<RecordedWrite> clockChange =
        joined({{w(fpga_reg::DDS_CLOCK_HOLD, 1), w(fpga_reg::DDS_CLOCK_CONFIG, 0x44), w(fpga_reg::DDS_CLOCK_HOLD, 0)},
                kDacCalibration});
    const std::vector<RecordedWrite> tuning = {w(fpga_reg::DDS_ACCESS_MODE, 0),
                                               dds(0x13, 0x4629),
                                               dds(0x11, 0xB7F0),
                                               dds(0x17, 0),
                                               dds(0x15, 135),
                                               dds(0x1B, 0),
                                               dds(0x19, 112),
                                               w(fpga_reg::DDS_IO_UPDATE, 1)};
    // The clock change comes between the CW word and the tuning words, so the tuning is written
    // after the new clock and its DAC sequence are in place.
    EXPECT_EQ(fpgaWrites(fpga), joined({{w(fpga_reg::CW_CONFIG, 0x78)}, clockChange, tuning}));
    const std::vector<std::chrono::microseconds> clockWaits = {
        std::chrono::milliseconds(15), std::chrono::microseconds(1), std::chrono::milliseconds(1)};
    // The waits are 15 ms, 1 µs and 1 ms, in that order.
    EXPECT_EQ(waits, clockWaits);

    // The same clock again: no change, no wait.
    recording(fpga).clear();
    waits.clear();
    // 741 MHz also uses the 2.7 GHz clock already chosen, so the clock registers are not touched.
    fpga.setFrequency(741, true);
    for (const RecordedWrite& write : fpgaWrites(fpga)) {
        EXPECT_NE(write.address, fpga_reg::DDS_CLOCK_HOLD);
        EXPECT_NE(write.address, fpga_reg::DDS_CLOCK_CONFIG);
    }
    EXPECT_TRUE(waits.empty());

    // Back to 3.0 GHz keeps the other bits of the clock register.
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::DDS_CLOCK_CONFIG, 0xFFFFFE03), DAL_OK);
    fpga.setFrequency(1000, true);
    // Only the clock field is rewritten: 0x03 and every bit from bit 8 up stay as preset, and 0xB0
    // (the 3.0 GHz setting, see ParametersOfAListStep) is merged in.
    EXPECT_EQ(reg(fpga, fpga_reg::DDS_CLOCK_CONFIG), 0xFFFFFEB3u);
}

TEST_F(DdsControlTest, FpgaComputedPathWritesNoClockAndNoUpdate)
{
    FpgaControl& fpga = buildRecorded();
    // The FPGA-computed path writes the scale and modulus B, each split at 32 bits, and the
    // frequency in millihertz; it writes no tuning word registers and no IO update.
    fpga.setFrequency(1000, false);
    // Scale floor(2^82 / 3e12 mHz) = 0x1774CCAC3D3; DDS frequency 1e12 mHz = 0xE8D4A51000.
    const std::vector<RecordedWrite> expected = {
        w(fpga_reg::CW_CONFIG, 0x02000078),     w(fpga_reg::DDS_ACCESS_MODE, 0),
        w(fpga_reg::DDS_SCALE_LOW, 0x4CCAC3D3), w(fpga_reg::DDS_SCALE_HIGH, 0x177),
        w(fpga_reg::DDS_MODULUS_B, 1464843750), w(fpga_reg::DDS_FREQ_LOW, 0xD4A51000),
        w(fpga_reg::DDS_FREQ_HIGH, 0xE8),
    };
    EXPECT_EQ(fpgaWrites(fpga), expected);
    // A frequency that would want 2.7 GHz keeps the clock in use.
    recording(fpga).clear();
    // On this path 740 MHz keeps the 3.0 GHz clock that the direct path would switch away from,
    // and the stored frequency is still 740e6 Hz.
    fpga.setFrequency(740, false);
    for (const RecordedWrite& write : fpgaWrites(fpga)) EXPECT_NE(write.address, fpga_reg::DDS_CLOCK_HOLD);
    EXPECT_DOUBLE_EQ(fpga.getCurrectFrequency(), 740e6);
}

TEST_F(DdsControlTest, RefusedOrOffFrequenciesWriteNothing)
{
    FpgaControl& fpga = buildRecorded();
    // Above 40000 MHz, 0.0089 MHz, negative values and NaN are all refused; the frequency stays
    // 1e9 and nothing is written.
    for (double freq : {40000.001, 0.0089, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        fpga.setFrequency(freq, true);
        EXPECT_DOUBLE_EQ(fpga.getCurrectFrequency(), 1e9) << freq;
    }
    EXPECT_TRUE(recording(fpga).writes().empty());
    // The refused value is logged with six decimals.
    EXPECT_NE(logText().find("Requested frequency: 40000.001000 is out of range"), std::string::npos);

    fpga.setFrequency(40000, true);  // the top is accepted
    EXPECT_DOUBLE_EQ(fpga.getCurrectFrequency(), 40e9);

    // Output off: only the frequency is kept.
    fpga.setRfOff(true);
    recording(fpga).clear();
    fpga.setFrequency(2000, true);
    fpga.setFrequency(3000, false);
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_DOUBLE_EQ(fpga.getCurrectFrequency(), 3e9);
}

TEST_F(DdsControlTest, BelowTheLowBandTheBandLinesStay)
{
    FpgaControl& fpga = buildRecorded();
    fpga.setFrequency(1000, true);
    ASSERT_EQ(rfLines(fpga) & 0x06, 0x04);
    recording(fpga).clear();
    fpga.setFrequency(0.01, true);
    EXPECT_EQ(reg(fpga, fpga_reg::CW_CONFIG), 0xFu);
    int reads = 0, writes = 0;
    expanderTransfers(fpga, reads, writes);
    EXPECT_EQ(reads + writes, 0);
    EXPECT_EQ(rfLines(fpga) & 0x06, 0x04);
    EXPECT_NE(logText().find("no band for 0.010000 MHz"), std::string::npos);

    // An LF frequency clears both band bits, 0x02 and 0x04.
    fpga.setFrequency(100, true);  // LF clears both lines
    EXPECT_EQ(rfLines(fpga) & 0x06, 0x00);
}

TEST_F(DdsControlTest, PhaseWord)
{
    FpgaControl& fpga = buildRecorded();
    const struct {
        double degrees;
        uint32_t word;
    } cases[] = {{180, 32767}, {360, 65535}, {-10, 0}, {0, 0}, {90, 16383}};
    for (const auto& c : cases) {
        fpga.setPhase(c.degrees);
        EXPECT_EQ(reg(fpga, fpga_reg::DDS_PHASE), c.word) << c.degrees;
        EXPECT_DOUBLE_EQ(fpga.getPhase(), c.degrees);
    }
    // No IO update for the phase.
    for (const RecordedWrite& write : recording(fpga).writes()) EXPECT_EQ(write.address, fpga_reg::DDS_PHASE);
}

TEST_F(DdsControlTest, AmplitudeAndRegisterReadGoThroughTheAccessMode)
{
    FpgaControl& fpga = buildRecorded();
    fpga.writeDDSAmp(0x3FFF);
    // The amplitude write is wrapped in access mode 4 and then mode 0 again.
    const std::vector<RecordedWrite> amplitude = {w(fpga_reg::DDS_ACCESS_MODE, 4), w(fpga_reg::DDS_AMPLITUDE, 0x3FFF),
                                                  w(fpga_reg::DDS_ACCESS_MODE, 0)};
    EXPECT_EQ(fpgaWrites(fpga), amplitude);
    recording(fpga).clear();
    // A register read sets access mode 0 and writes the DDS address shifted by 8 to DDS_REG_READ.
    EXPECT_EQ(fpga.readDDSreg(0x1B), 0x1B00u);  // the simulated map echoes the request
    const std::vector<RecordedWrite> read = {w(fpga_reg::DDS_ACCESS_MODE, 0), w(fpga_reg::DDS_REG_READ, 0x1B00)};
    EXPECT_EQ(fpgaWrites(fpga), read);
}

TEST_F(DdsControlTest, InitialisationFromTheConfigurationFile)
{
    FpgaControl& fpga = buildRecorded();
    // Lines without a hex address and data pair are skipped: the text line, the empty line and
    // "0F" alone. Text after the data is ignored, whether a word or a long run of spaces followed
    // by 5.
    std::ofstream(board.confFolder() + "/dds_initialization.txt") << "11 AAAA\n"
                                                                     "not a register\n"
                                                                     "13 2aaa trailing text\n"
                                                                     "\n"
                                                                     "0F\n"
                                                                     "1D 1234"
                                                                  << std::string(70, ' ') << "5\n";
    EXPECT_EQ(fpga.initDDS(), 0);
    // The parsed writes are followed by one IO update and the DAC sequence.
    EXPECT_EQ(fpgaWrites(fpga), joined({{w(fpga_reg::DDS_ACCESS_MODE, 0), dds(0x11, 0xAAAA), dds(0x13, 0x2AAA),
                                         dds(0x1D, 0x1234), w(fpga_reg::DDS_IO_UPDATE, 1)},
                                        kDacCalibration}));
    EXPECT_NE(logText().find("DDS init completed"), std::string::npos);
}

TEST_F(DdsControlTest, InitialisationFromTheBuiltInTable)
{
    FpgaControl& fpga = buildRecorded();
    EXPECT_EQ(fpga.initDDS(), 0);
    const std::vector<RecordedWrite> writes = fpgaWrites(fpga);
    // 1 access-mode write + 55 table entries + 1 IO update + 4 DAC writes = 61.
    ASSERT_EQ(writes.size(), 1u + 55u + 1u + 4u);
    EXPECT_EQ(writes.front(), w(fpga_reg::DDS_ACCESS_MODE, 0));
    const struct {
        size_t index;  // in the table
        uint32_t addr, data;
    } spots[] = {{0, 0x01, 0x0108},  {6, 0x0D, 0x2120},  {7, 0x0F, 0x0105}, {8, 0x0F, 0x0005},
                 {14, 0x1B, 0x3A35}, {24, 0x2F, 0x1999}, {25, 0x31, 0},     {54, 0x6B, 0}};
    for (const auto& s : spots) EXPECT_EQ(writes[1 + s.index], dds(s.addr, s.data)) << s.index;
    // Bit 8 of each table write's value is set, which the failure message reports as an odd
    // address.
    for (size_t i = 1; i <= 55; ++i) EXPECT_EQ((writes[i].value >> 8) & 1, 1u) << "odd address at " << i;
    EXPECT_EQ(std::vector<RecordedWrite>(writes.begin() + 56, writes.end()),
              joined({{w(fpga_reg::DDS_IO_UPDATE, 1)}, kDacCalibration}));
    // The built-in table is used because no dds_initialization.txt exists, and the failed open is
    // logged.
    EXPECT_NE(logText().find("Failed to open"), std::string::npos);
}

TEST_F(DdsControlTest, ResetPulsesTheDdsResetLine)
{
    FpgaControl& fpga = buildRecorded();
    fpga.resetDDS();
    const std::vector<std::chrono::microseconds> pulse = {std::chrono::milliseconds(10)};
    // The reset pulse is a single 10 ms wait.
    EXPECT_EQ(waits, pulse);
    // This view is expander 0x20 on base 0x10000; after the pulse its output byte is 0.
    EXPECT_EQ((reg(fpga, 0x10000 + 0x800 + 4 * 0x20) >> 8) & 0xFF, 0u);  // released
}

}  // namespace
