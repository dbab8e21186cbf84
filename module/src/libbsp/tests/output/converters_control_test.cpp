// Clock lines, converters, the temperature cache and the debug operations on the simulated
// board.
#include "simulated_board.h"

#include "bsp/register_transfers.h"
#include "calibration/calib_table.h"
#include "debug/debug_registers.h"
#include "output/converter_registers.h"
#include "testsupport/scoped_env.h"

#include <cstdio>
#include <cstring>

using namespace bsp_test;

namespace {

// Tests FpgaControl on a simulated board built by FpgaFixture: the temperature read and its
// per-period cache, the calibration table's copy of the last reading, the oscillator and
// system-clock lines on the clock IO expander, the DAC5405 select/data sequence, and the debug
// accessors. Tests drive time through setTemperatureClock and set expander outputs directly with
// an IOExpander on the matching I2C controller. They then check the effects through reg on the
// register map, the recording device's writes and read counts, and the captured log text. Each
// test builds the boards it uses itself.
constexpr uint32_t kRfMasterControl = 0x11100;
// Register whose bits 8..15 hold the RF expander's output lines, as read by outputs(); it pairs
// base 0x11000 with expander 0x20, the same pair that appears in the i2c_expanders list in
// ReferenceLines.
constexpr uint32_t kRfExpanderView = 0x11000 + 0x800 + 4 * 0x20;
// The clock expander's view on the same base, for expander 0x21.
constexpr uint32_t kClockExpanderView = 0x11000 + 0x800 + 4 * 0x21;
// Run-time file text that enables debug mode; OutsideDebugModeNothingIsTouched uses "KAVRI_DEBUG:
// 0" to disable it.
constexpr const char* kDebugOn = "KAVRI_DEBUG: 1\n";

class ConvertersTest : public FpgaFixture {
protected:
    // Takes bits 8..15 of the view register as the expander's output byte, so 0x8B written through
    // setOutputs reads back as 0x8B.
    static uint8_t outputs(FpgaControl& fpga, uint32_t view) { return static_cast<uint8_t>(reg(fpga, view) >> 8); }
    static void setOutputs(FpgaControl& fpga, int index, uint8_t value)
    {
        // Writes the output register through the I2C controller named in expanderInitInfo, the
        // same path the driver uses; a failing ASSERT_EQ here returns only from this helper, and
        // the calling test goes on.
        IOExpander chip(index, fpga.i2cController(expanderInitInfo[index].controller));
        ASSERT_EQ(chip.write(IOEXP_REG_OUTPUT, value), I2CStatus::Ok);
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The next search starts one character after the last match, so overlapping matches count:
        // "aaa" contains "aa" twice.
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

TEST_F(ConvertersTest, TemperatureIsReadOncePerPeriod)
{
    // With the clock at 1000, the first call reads the sensor; TEMPERATURE holds 0x3C0 = 960, and
    // 960 / 32 gives 30.0.
    FpgaControl& fpga = build(BoardFiles().recorded());
    time_t now = 1000;
    fpga.setTemperatureClock([&now] { return now; });
    RecordingDalDevice& device = recording(fpga);
    EXPECT_EQ(fpga.readTemperatureSensor(), 30.0f);  // 0x3C0 / 32: the first call reads
    // Ten seconds later the cached value is returned, so TEMPERATURE has still been read only
    // once.
    now = 1010;
    EXPECT_EQ(fpga.readTemperatureSensor(), 30.0f);
    EXPECT_EQ(device.readCount(fpga_reg::TEMPERATURE), 1u);
    // Fifteen seconds after the first read a new read happens, so the cache period here is over 10
    // and at most 15 seconds.
    now = 1015;
    fpga.readTemperatureSensor();
    EXPECT_EQ(device.readCount(fpga_reg::TEMPERATURE), 2u);
    // Each real read is preceded by a write of 1 to TEMPERATURE_REQUEST, so two reads give two
    // requests.
    size_t requests = 0;
    for (const RecordedWrite& write : device.writes())
        if (write.address == fpga_reg::TEMPERATURE_REQUEST && write.value == 1) ++requests;
    EXPECT_EQ(requests, 2u);
}

// A sensor read that failed is never answered from the cache later in its period.
TEST_F(ConvertersTest, AFailedTemperatureReadIsNotKept)
{
    char failure[32];
    // Builds the value "reg:read/<TEMPERATURE in hex>" so that the simulated device fails reads of
    // that register; ScopedEnv keeps it set for the whole test, starting before the board is
    // built.
    std::snprintf(failure, sizeof failure, "reg:read/%x", fpga_reg::TEMPERATURE);
    const kavri::testsupport::ScopedEnv failing("KAVRI_SIM_FAIL", failure);
    FpgaControl& fpga = build(BoardFiles().recorded());
    time_t now = 1000;
    fpga.setTemperatureClock([&now] { return now; });
    RecordingDalDevice& device = recording(fpga);
    // Reads made while the board was being built are excluded, so only the two reads below are
    // counted.
    const size_t readsAtStart = device.readCount(fpga_reg::TEMPERATURE);
    {
        // Each read gets its own TransferWatch in its own scope, so the second failed() reflects
        // only the second read.
        const bsp::TransferWatch transfers;
        fpga.readTemperatureSensor();
        EXPECT_TRUE(transfers.failed());
    }
    // One second later the period has not run out; a cached value would mean no new read, yet the
    // count rises by two.
    now = 1001;
    const bsp::TransferWatch transfers;
    fpga.readTemperatureSensor();
    EXPECT_TRUE(transfers.failed());
    EXPECT_EQ(device.readCount(fpga_reg::TEMPERATURE), readsAtStart + 2);
}

TEST_F(ConvertersTest, CalibrationTablesCompensateFromTheLastReading)
{
    // 0x3E8 = 1000 and 1000 / 32 = 31.25.
    FpgaControl& fpga = build(BoardFiles().calibrated().registers({{fpga_reg::TEMPERATURE, 0x3E8}}));
    ASSERT_NE(fpga.calibTable(), nullptr);
    time_t now = 0;
    fpga.setTemperatureClock([&now] { return now; });
    now = 15;
    EXPECT_EQ(fpga.readTemperatureSensor(), 31.25f);
    // The calibration table's sensor temperature is the value that the read just returned.
    EXPECT_EQ(fpga.calibTable()->sensorTemperature(), 31.25f);
}

TEST_F(ConvertersTest, TemperatureFixedPoint)
{
    const struct {
        uint32_t word;
        float degrees;
    } cases[] = {{0x3C0, 30.0f}, {0x3E8, 31.25f}, {0x1, 0.03125f}, {0, 0.0f}};
    for (const auto& c : cases) {
        // A fresh board for each case, because on one board at the same time the cache would
        // return the first reading.
        FpgaControl& fpga = build(BoardFiles().registers({{fpga_reg::TEMPERATURE, c.word}}));
        time_t now = 0;
        fpga.setTemperatureClock([&now] { return now; });
        now = 15;
        EXPECT_EQ(fpga.readTemperatureSensor(), c.degrees) << std::hex << c.word;
    }
}

TEST_F(ConvertersTest, ReferenceLines)
{
    FpgaControl& fpga = build();
    // The outputs 0x8B read as out clock 1; selecting 2 clears bit 1 and gives 0x89.
    setOutputs(fpga, IOEXP_CLOCK, 0x8B);
    EXPECT_EQ(fpga.getOscilatorOutClk(), 1);
    fpga.setOscilatorOutClk(2);
    EXPECT_EQ(outputs(fpga, kClockExpanderView), 0x89);
    EXPECT_EQ(fpga.getOscilatorOutClk(), 2);
    // Every code other than 2 (here 1, 0, 7 and -2) puts the lines back to 0x8B and reads back as
    // 1.
    for (int32_t code : {1, 0, 7, -2}) {
        fpga.setOscilatorOutClk(2);
        fpga.setOscilatorOutClk(code);
        EXPECT_EQ(outputs(fpga, kClockExpanderView), 0x8B) << code;
        EXPECT_EQ(fpga.getOscilatorOutClk(), 1) << code;
    }
    EXPECT_EQ(fpga.getOscilatorInClk(), 1);  // input lines high: the internal reference

    // The last expander entry takes the input pin value of each case. Reference 1 needs both bits
    // 4 and 5 set: 0x30 and 0xFF give 1, while 0x10, 0x20 and 0xCF have at most one of them set
    // and give 2.
    const std::string lines = "i2c_expanders=0x10000/0x20,0x11000/0x20,0x11000/0x21/";
    const struct {
        const char* pins;
        int reference;
    } inputs[] = {{"0x30", 1}, {"0xFF", 1}, {"0x10", 2}, {"0x20", 2}, {"0xCF", 2}};
    for (const auto& c : inputs) {
        FpgaControl& other = build(BoardFiles().dal("Master backend=memory db_path=memory_map.db " + lines + c.pins));
        EXPECT_EQ(other.getOscilatorInClk(), c.reference) << c.pins;
    }
}

TEST_F(ConvertersTest, IllegalSystemClockCodeIsRepairedOnce)
{
    FpgaControl& fpga = build();
    const struct {
        uint8_t lines;
        int source;
        uint8_t after;
        bool illegal;
    } cases[] = {{0x8B, 1, 0x8B, false}, {0x87, 2, 0x87, false}, {0x8F, 1, 0x8B, true}, {0x83, 1, 0x8B, true}};
    for (const auto& c : cases) {
        setOutputs(fpga, IOEXP_CLOCK, c.lines);
        const size_t before = count(logText(), "getSystemClkSource: illegal source");
        EXPECT_EQ(fpga.getSystemClkSource(), c.source) << std::hex << int(c.lines);
        EXPECT_EQ(outputs(fpga, kClockExpanderView), c.after) << std::hex << int(c.lines);
        // The second call sees lines that are already repaired, so each illegal code is logged
        // exactly once.
        EXPECT_EQ(fpga.getSystemClkSource(), c.source);
        EXPECT_EQ(count(logText(), "getSystemClkSource: illegal source"), before + (c.illegal ? 1 : 0));
    }
    // Source 2 writes 0x87; any other value, here 5, writes the internal 0x8B.
    fpga.setSystemClkSource(2);
    EXPECT_EQ(outputs(fpga, kClockExpanderView), 0x87);
    fpga.setSystemClkSource(5);  // anything else: internal
    EXPECT_EQ(outputs(fpga, kClockExpanderView), 0x8B);
}

TEST_F(ConvertersTest, Dac5405ChannelLinesOnlyOnRevisionB)
{
    const struct {
        char revision;
        uint32_t channel;
        uint8_t lines;  // RF expander outputs after the write, from 0x00
    } cases[] = {{'B', 0, 0x40}, {'B', 1, 0x60}, {'B', 9, 0x60}, {'A', 1, 0x00}, {'C', 0, 0x00}};
    for (const auto& c : cases) {
        FpgaControl& fpga = build(BoardFiles().recorded());
        setOutputs(fpga, IOEXP_RF, 0x00);
        fpga.set_boardRevision(c.revision);
        // Clearing after set-up leaves only the writes made by writeDAC5405.
        recording(fpga).clear();
        fpga.writeDAC5405(0x0ABC, c.channel);
        EXPECT_EQ(outputs(fpga, kRfExpanderView), c.lines) << c.revision << c.channel;
        size_t transfers = 0;
        std::vector<RecordedWrite> words;
        for (const RecordedWrite& write : recording(fpga).writes()) {
            if (write.address == kRfMasterControl && write.value == I2C_CONTROL_WRITE_START) ++transfers;
            // Addresses below 0x10000 are the FPGA register writes; the I2C master traffic lies
            // above.
            if (write.address < 0x10000) words.push_back(write);
        }
        EXPECT_EQ(transfers, c.revision == 'B' ? 2u : 0u) << c.revision;  // one read, one write
        // Every revision writes SELECT with the channel as given (9 included) and then DATA.
        const std::vector<RecordedWrite> expected = {{fpga_reg::DAC5405_SELECT, c.channel, 0, DAL_OK},
                                                     {fpga_reg::DAC5405_DATA, 0x0ABC, 0, DAL_OK}};
        EXPECT_EQ(words, expected) << c.revision;
    }
}

TEST_F(ConvertersTest, Dac5405ReadBackAndDelayLine)
{
    FpgaControl& fpga =
        build(BoardFiles().registers({{fpga_reg::DAC5405_READBACK0, 0x11}, {fpga_reg::DAC5405_READBACK1, 0x22}}));
    // readDAC5405 writes the channel to SELECT and 1 to READ, then returns two words taken from
    // READBACK0 and READBACK1.
    const uint32_t* words = fpga.readDAC5405(1);
    EXPECT_EQ(words[0], 0x11u);
    EXPECT_EQ(words[1], 0x22u);
    EXPECT_EQ(reg(fpga, fpga_reg::DAC5405_SELECT), 1u);
    EXPECT_EQ(reg(fpga, fpga_reg::DAC5405_READ), 1u);
    fpga.setDelayLine(0x55);
    EXPECT_EQ(reg(fpga, fpga_reg::DELAY_LINE), 0x55u);
}

TEST_F(ConvertersTest, DebugAccessInDebugMode)
{
    FpgaControl& fpga = build(BoardFiles().runTime(kDebugOn));
    // In debug mode the raw write reaches the register and the raw read returns it.
    fpga.debugWriteReg32(fpga_reg::DELAY_LINE, 0xCAFE);
    EXPECT_EQ(reg(fpga, fpga_reg::DELAY_LINE), 0xCAFEu);
    EXPECT_EQ(fpga.debugReadReg32(fpga_reg::DELAY_LINE), 0xCAFEu);
    // Every raw write shows at the default log level.
    EXPECT_NE(logText().find("Wrote 40960=51966"), std::string::npos);

    setOutputs(fpga, IOEXP_CLOCK, 0x8B);
    EXPECT_EQ(fpga.debugIOExpanderRead(IOEXP_CLOCK, IOEXP_REG_OUTPUT), 0x8Bu);
    // Expander indexes outside the known ones (3 and -1) read as 0.
    EXPECT_EQ(fpga.debugIOExpanderRead(3, IOEXP_REG_OUTPUT), 0u);
    EXPECT_EQ(fpga.debugIOExpanderRead(-1, IOEXP_REG_OUTPUT), 0u);

    char text[16];
    std::memset(text, 'x', sizeof text);
    // The buffer holds 16 'x' characters, but only 8 bytes are allowed: "mask: 0" is 7 characters
    // plus the terminator, and text[8] stays 'x'.
    fpga.debugListInfo(text, 8);
    EXPECT_STREQ(text, "mask: 0");
    EXPECT_EQ(text[8], 'x');
    // After LIST_ENGINE_RUN is set, the full text shows list 1; its first 7 characters match the
    // truncated text above.
    ASSERT_EQ(fpga.regDevice()->regWrite(fpga_reg::LIST_ENGINE_RUN, 1), DAL_OK);
    char whole[256];
    fpga.debugListInfo(whole, sizeof whole);
    EXPECT_STREQ(whole, "mask: 0x0 list: 1 patt: 0");
}

TEST_F(ConvertersTest, OutsideDebugModeNothingIsTouched)
{
    FpgaControl& fpga = build(BoardFiles().runTime("KAVRI_DEBUG: 0\n").recorded());
    recording(fpga).clear();
    // With debug off, all four calls do nothing: no write, no TEMPERATURE read, reads return 0,
    // the text buffer is unchanged and no "Wrote" line is logged.
    fpga.debugWriteReg32(fpga_reg::DELAY_LINE, 0xCAFE);
    EXPECT_EQ(fpga.debugReadReg32(fpga_reg::TEMPERATURE), 0u);
    EXPECT_EQ(fpga.debugIOExpanderRead(IOEXP_CLOCK, IOEXP_REG_OUTPUT), 0u);
    char text[8] = "keep";
    fpga.debugListInfo(text, sizeof text);
    EXPECT_STREQ(text, "keep");
    EXPECT_TRUE(recording(fpga).writes().empty());
    EXPECT_EQ(recording(fpga).readCount(fpga_reg::TEMPERATURE), 0u);
    EXPECT_EQ(logText().find("Wrote"), std::string::npos);
}

}  // namespace
