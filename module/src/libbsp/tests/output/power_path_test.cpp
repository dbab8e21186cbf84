// The power path and the level chain on the simulated board: RF path words of every band and
// page, the output-off and over-temperature masks, attenuator and DAC words, the order a level
// is written in, the flatness correction it adds, and the output switched off and on.
#include "simulated_board.h"

#include "controller/core_registers.h"
#include "flatness/flat_corr.h"
#include "output/dds_registers.h"
#include "output/power_registers.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace bsp_test;

namespace {

constexpr uint32_t kRfExpanderView = 0x11000 + 0x800 + 4 * 0x20;

// Builds an expected write with the third field 0 and status DAL_OK, so expected lists compare
// equal to the recorded ones.
RecordedWrite w(uint32_t address, uint32_t value)
{
    return RecordedWrite{address, value, 0, DAL_OK};
}

class PowerPathTest : public FpgaFixture {
protected:
    // Resets the FlatCorr singleton after each test, so flatness points or an enable set in one
    // test cannot change the answers of the next.
    void TearDown() override { FlatCorr::resetInstanceForTests(); }

    FpgaControl& buildRecorded(BoardFiles files = BoardFiles())
    {
        // Starts with TEMP_COMP set to 0 and then clears the recording, so each test sees only the
        // writes it causes itself and none from start-up.
        FpgaControl& fpga = build(files.recorded().runTime("TEMP_COMP: 0\n"));
        recording(fpga).clear();
        return fpga;
    }
    FpgaControl& buildCalibrated() { return buildRecorded(BoardFiles().calibrated().options("40G,LP")); }
    // The FPGA register writes so far (the I2C masters' left out).
    static std::vector<RecordedWrite> fpgaWrites(FpgaControl& fpga)
    {
        // Every write at address 0x10000 or above is dropped, and the rest keep their order, so
        // the expected lists can check sequence as well as content.
        std::vector<RecordedWrite> writes;
        for (const RecordedWrite& write : recording(fpga).writes())
            if (write.address < 0x10000) writes.push_back(write);
        return writes;
    }
    // Keeps bits 8 to 15 of the expander view register; setRfOff(true) brings them to 0, and MF
    // shows as 0x04 in bits 1 and 2.
    static uint8_t rfLines(FpgaControl& fpga) { return static_cast<uint8_t>(reg(fpga, kRfExpanderView) >> 8); }
    // The answer of the calibration to a request at the current frequency.
    static PowerCfgOut_t answer(FpgaControl& fpga, TopLvlBand band, float dBm)
    {
        PowerCfgIn_t in;
        in.band = band;
        // The controller reports its frequency in Hz, while readPowerCfg takes MHz; a frequency of
        // 400e6 becomes 400.0.
        in.freqMHz = fpga.getCurrectFrequency() / 1e6;
        in.powerReq = dBm;
        PowerCfgOut_t out;
        EXPECT_TRUE(fpga.readPowerCfg(in, out)) << dBm;
        return out;
    }
};

TEST_F(PowerPathTest, PathWordOfEveryBandAndPage)
{
    // Each word is the base 0x48 plus the band's page field. For MF page 1 that is 0x48 | 0x780 =
    // 0x7C8. For VHF page 3 it is 0x48 | 0xC0000 (doubler) | 0x3C00000 = 0x3CC0048.
    const uint32_t expected[TopLvlBand_Number][PowerPath_Number] = {
        {0x5B, 0x5D, 0x6B, 0x6D},                   // LF: the page code covers the base bits
        {0xC8, 0x7C8, 0x18C8, 0x1FC8},              // MF
        {0x48, 0xC048, 0x30048, 0x3C048},           // HF
        {0xC0048, 0xCC0048, 0x30C0048, 0x3CC0048},  // VHF, with the doubler on
    };
    // getPowerPathConfig is static, so every band and page is checked before any board is built.
    for (int band = TopLvlBand_LF; band < TopLvlBand_Number; ++band) {
        for (int page = PowerPath_Page_0; page < PowerPath_Number; ++page) {
            EXPECT_EQ(FpgaControl::getPowerPathConfig(static_cast<TopLvlBand>(band), static_cast<PowerPath>(page)),
                      expected[band][page])
                << "band " << band << " page " << page;
        }
    }
    build();
    const struct {
        TopLvlBand band;
        PowerPath page;
    } bad[] = {{TopLvlBand_Number, PowerPath_Page_0},
               {TopLvlBand_NotSet, PowerPath_Page_0},
               {TopLvlBand_MF, PowerPath_Number},
               {TopLvlBand_MF, PowerPath_NotSet}};
    // A band or page outside the table, including the NotSet values, gives 0 and logs the message
    // checked next.
    for (const auto& c : bad) EXPECT_EQ(FpgaControl::getPowerPathConfig(c.band, c.page), 0u);
    EXPECT_NE(logText().find("getPowerPathConfig: Bad power path"), std::string::npos);
}

TEST_F(PowerPathTest, ComposersReplaceOnlyTheirField)
{
    // The LF field is bits 0 to 6. Page 2 puts 0x6B there and every higher bit of the input
    // survives.
    EXPECT_EQ(FpgaControl::setLFPowerPath(2, 0xFFFFFFFF), 0xFFFFFF80u | 0x6B);
    // The MF field mask is 0x1F80, and page 1 writes 0x780 into it.
    EXPECT_EQ(FpgaControl::setMFPowerPath(1, 0xFFFFFFFF), (0xFFFFFFFFu & ~0x1F80u) | 0x780);
    // HF page 0 is all zero in its field 0x3E000, so the field is simply cleared.
    EXPECT_EQ(FpgaControl::setHFPowerPath(0, 0xFFFFFFFF), 0xFFFFFFFFu & ~0x3E000u);
    EXPECT_EQ(FpgaControl::setVHFPowerPath(3, 0), 0x3C00000u);
    // Doubler off clears 0x1C0000. Doubler on sets only 0xC0000 of it, as the next line shows with
    // input 0x1.
    EXPECT_EQ(FpgaControl::setVHFDoublerPowerPath(0xFFFFFFFF, false), 0xFFFFFFFFu & ~0x1C0000u);
    EXPECT_EQ(FpgaControl::setVHFDoublerPowerPath(0x1, true), 0xC0001u);
    // A page the composer does not know returns the input word untouched.
    EXPECT_EQ(FpgaControl::setMFPowerPath(4, 0x1234), 0x1234u);  // no such page: unchanged
}

TEST_F(PowerPathTest, PathRegisterWithTheOutputOffOrTooHot)
{
    // Too hot: the temperature watch set over-temperature, then cleared it.
    FpgaControl& on = buildWatched(BoardFiles().options("40G,LP"), "TEMP_WD_DIFF: 100\n");
    // At 65 degrees the watch raises over-temperature. With TEMP_WD_DIFF at 100, no drift rewrite
    // adds writes of its own.
    ASSERT_TRUE(watchPeriodAt(on, 65.0f));
    EXPECT_TRUE(on.setPowerPath(TopLvlBand_HF, PowerPath_Page_3));
    // The amplifier enables in this word are 0x28048, since 0x3C048 & ~0x28048 = 0x14000.
    EXPECT_EQ(reg(on, fpga_reg::RF_PATH), 0x14000u);  // 0x3C048 without the amplifier enables
    ASSERT_TRUE(watchPeriodAt(on, 61.9f));
    EXPECT_TRUE(on.setPowerPath(TopLvlBand_HF, PowerPath_Page_3));
    EXPECT_EQ(reg(on, fpga_reg::RF_PATH), 0x3C048u);

    FpgaControl& off = buildRecorded();
    off.setRfOff(true);
    recording(off).clear();
    EXPECT_TRUE(off.setPowerPath(TopLvlBand_LF, PowerPath_Page_0));
    // A bad page is refused before anything is written, so the single recorded write comes from
    // the valid call.
    EXPECT_FALSE(off.setPowerPath(TopLvlBand_LF, PowerPath_Number));
    // With the output off, the LF page 0 word 0x5B loses 0xC0081 and gains 0x202000: 0x5A |
    // 0x202000 = 0x20205A.
    EXPECT_EQ(fpgaWrites(off), std::vector<RecordedWrite>{w(fpga_reg::RF_PATH, 0x20205A)});

    // Given no word, the register's own is switched off.
    ASSERT_EQ(off.regDevice()->regWrite(fpga_reg::RF_PATH, 0xFFFFFFFF), DAL_OK);
    // With false, the result is only returned and the register keeps 0xFFFFFFFF. All ones with
    // ~0xC0081 gives 0xFFF3FF7E, which already has the 0x202000 bits.
    EXPECT_EQ(off.turnOffRFPower(false, 0), 0xFFF3FF7Eu);
    EXPECT_EQ(reg(off, fpga_reg::RF_PATH), 0xFFFFFFFFu);
    // With true, the given word is used and written: 0x3CC0048 & ~0xC0081 = 0x3C00048, and OR
    // 0x202000 gives 0x3E02048.
    EXPECT_EQ(off.turnOffRFPower(true, 0x3CC0048), 0x3E02048u);
    EXPECT_EQ(reg(off, fpga_reg::RF_PATH), 0x3E02048u);
}

TEST_F(PowerPathTest, AttenuatorAndDacWordsOfEachBand)
{
    FpgaControl& fpga = buildRecorded();
    // LF, MF and HF use only the first element, and write it doubled: 7 becomes 14.
    const int32_t column[2] = {7, -1};
    // VHF adds 205 to each value: -5 becomes 200 in the low bits and 12 becomes 217 at bit 14,
    // both over 0x11000400.
    const int32_t dpp[2] = {-5, 12};
    const int32_t code[2] = {300, -1};
    const int32_t vhfDacs[2] = {100, 200};
    struct Case {
        const char* what;
        std::function<bool()> action;
        std::vector<RecordedWrite> writes;
    };
    // LF's amplitude is written between access mode 4 and a return to mode 0. MF and HF share one
    // DAC pair, selected 0 and 1. VHF writes two select/value pairs in turn.
    const Case cases[] = {
        {"LF DSA",
         [&] { return fpga.setDsaAttenuation(TopLvlBand_LF, column); },
         {w(fpga_reg::DSA_SELECT, 0), w(fpga_reg::DSA_VALUE, 14)}},
        {"MF DSA",
         [&] { return fpga.setDsaAttenuation(TopLvlBand_MF, column); },
         {w(fpga_reg::DSA_SELECT, 1), w(fpga_reg::DSA_VALUE, 14)}},
        {"HF DSA",
         [&] { return fpga.setDsaAttenuation(TopLvlBand_HF, column); },
         {w(fpga_reg::DSA_SELECT, 2), w(fpga_reg::DSA_VALUE, 14)}},
        {"VHF attenuators",
         [&] { return fpga.setDsaAttenuation(TopLvlBand_VHF, dpp); },
         {w(fpga_reg::VHF_ATTENUATORS, 0x11000400u | 200u | (217u << 14))}},
        {"band above VHF", [&] { return !fpga.setDsaAttenuation(TopLvlBand_Number, column); }, {}},
        {"LF DDS amplitude",
         [&] { return fpga.setDacValue(TopLvlBand_LF, code); },
         {w(fpga_reg::DDS_ACCESS_MODE, 4), w(fpga_reg::DDS_AMPLITUDE, 300), w(fpga_reg::DDS_ACCESS_MODE, 0)}},
        {"MF DAC", [&] { return fpga.setDacValue(TopLvlBand_MF, code); }, {w(0x09000, 0), w(0x09004, 300)}},
        {"HF DAC", [&] { return fpga.setDacValue(TopLvlBand_HF, code); }, {w(0x09000, 1), w(0x09004, 300)}},
        {"VHF DACs",
         [&] { return fpga.setDacValue(TopLvlBand_VHF, vhfDacs); },
         {w(fpga_reg::VHF_DAC_SELECT, 1), w(fpga_reg::VHF_DAC_VALUE, 100), w(fpga_reg::VHF_DAC_SELECT, 2),
          w(fpga_reg::VHF_DAC_VALUE, 200)}},
        {"no band", [&] { return !fpga.setDacValue(TopLvlBand_NotSet, code); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recording(fpga).clear();
        // The refusal cases return the negation, so one check covers them too, and they must leave
        // no writes.
        EXPECT_TRUE(c.action());
        EXPECT_EQ(fpgaWrites(fpga), c.writes);
    }
    // TopLvlBand_Number follows the four bands, so the band-above-VHF case logs band 4.
    EXPECT_NE(logText().find("unsupported band 4"), std::string::npos);
}

TEST_F(PowerPathTest, LevelIsWrittenAsPathThenAttenuatorThenDac)
{
    FpgaControl& fpga = buildCalibrated();
    // setFrequency takes MHz here, and 400 MHz falls in the LF band.
    fpga.setFrequency(400, true);
    const PowerCfgOut_t out = answer(fpga, TopLvlBand_LF, 10.0f);
    recording(fpga).clear();
    ASSERT_TRUE(fpga.setPower(10.0f));
    // The path goes first, then the attenuator, then the DAC, each from the same calibration
    // answer the test asked for before the write.
    const std::vector<RecordedWrite> expected = {
        w(fpga_reg::RF_PATH, FpgaControl::getPowerPathConfig(TopLvlBand_LF, out.pwPage)),
        w(fpga_reg::DSA_SELECT, 0),
        w(fpga_reg::DSA_VALUE, static_cast<uint32_t>(2 * out.dsaIdx[0])),
        w(fpga_reg::DDS_ACCESS_MODE, 4),
        w(fpga_reg::DDS_AMPLITUDE, static_cast<uint32_t>(out.dacIdx[0])),
        w(fpga_reg::DDS_ACCESS_MODE, 0)};
    EXPECT_EQ(fpgaWrites(fpga), expected);
    // The requested level, not a measured one, is stored as the current power once all writes
    // succeed.
    EXPECT_EQ(fpga.getCurrentPower(), 10.0f);

    // VHF: the attenuator pair and the two DACs.
    fpga.setFrequency(30000, true);
    const PowerCfgOut_t vhf = answer(fpga, TopLvlBand_VHF, -20.0f);
    recording(fpga).clear();
    ASSERT_TRUE(fpga.setPower(-20.0f));
    // Each VHF attenuator index is offset by 205 and kept to 10 bits. The first sits at bit 0, the
    // second at bit 14, and the constant 0x11000400 is ORed in.
    const uint32_t dpp = 0x11000400u | ((vhf.dsaIdx[0] + 205) & 0x3FF) | (((vhf.dsaIdx[1] + 205) & 0x3FF) << 14);
    const std::vector<RecordedWrite> vhfWrites = {
        w(fpga_reg::RF_PATH, FpgaControl::getPowerPathConfig(TopLvlBand_VHF, vhf.pwPage)),
        w(fpga_reg::VHF_ATTENUATORS, dpp),
        w(fpga_reg::VHF_DAC_SELECT, 1),
        w(fpga_reg::VHF_DAC_VALUE, static_cast<uint32_t>(vhf.dacIdx[0])),
        w(fpga_reg::VHF_DAC_SELECT, 2),
        w(fpga_reg::VHF_DAC_VALUE, static_cast<uint32_t>(vhf.dacIdx[1]))};
    EXPECT_EQ(fpgaWrites(fpga), vhfWrites);
}

TEST_F(PowerPathTest, FlatnessCorrectionAddsToTheRequest)
{
    FpgaControl& fpga = buildCalibrated();
    fpga.setFrequency(400, true);
    uint8_t record[kFCPointRecordSize];
    encodeFCPoint(stFCPointReq_t{400000000, 150}, record);
    FlatCorr* flatness = FlatCorr::getInstance();
    ASSERT_EQ(flatness->loadFlatCorrData(record, sizeof record), 0);

    // The fields are band, MHz, requested dBm and the flatness value; readPowerCfg writes the last
    // back into the input.
    PowerCfgIn_t in{TopLvlBand_LF, 400.0, 5.0f, 0.0f};
    PowerCfgOut_t off;
    ASSERT_TRUE(fpga.readPowerCfg(in, off));
    EXPECT_EQ(in.FCValue, 0.0f);  // correction off: the points are not used

    ASSERT_EQ(flatness->setFCEnable(true), 0);
    PowerCfgOut_t corrected;
    ASSERT_TRUE(fpga.readPowerCfg(in, corrected));
    EXPECT_FLOAT_EQ(in.FCValue, 1.5f);
    // The same answer as a request 1.5 dB higher without correction.
    ASSERT_EQ(flatness->setFCEnable(false), 0);
    // 6.5 is the 5.0 request plus the 1.5 dB correction, so the uncorrected answer must match the
    // corrected one.
    PowerCfgIn_t higher{TopLvlBand_LF, 400.0, 6.5f, 0.0f};
    PowerCfgOut_t expected;
    ASSERT_TRUE(fpga.readPowerCfg(higher, expected));
    EXPECT_EQ(corrected.pwPage, expected.pwPage);
    EXPECT_EQ(corrected.dsaIdx[0], expected.dsaIdx[0]);
    EXPECT_EQ(corrected.dacIdx[0], expected.dacIdx[0]);
}

TEST_F(PowerPathTest, AFailedLevelKeepsTheLastOne)
{
    FpgaControl& uncalibrated = buildRecorded();
    // Without calibration the level is refused, the stored level stays at its start value 0, and
    // nothing reaches the FPGA.
    EXPECT_FALSE(uncalibrated.setPower(5.0f));
    EXPECT_EQ(uncalibrated.getCurrentPower(), 0.0f);
    EXPECT_TRUE(fpgaWrites(uncalibrated).empty());

    FpgaControl& fpga = buildCalibrated();
    ASSERT_TRUE(fpga.setPower(-3.0f));
    // 0.01 MHz lies in no band, so the calibration lookup fails before any write and -3 dBm stays
    // current.
    fpga.setFrequency(0.01, true);  // below every band
    recording(fpga).clear();
    EXPECT_FALSE(fpga.setPower(7.0f));
    EXPECT_EQ(fpga.getCurrentPower(), -3.0f);
    EXPECT_TRUE(fpgaWrites(fpga).empty());
    const std::string log = logText();
    EXPECT_NE(log.find("no band for 0.010000 MHz"), std::string::npos);
    EXPECT_NE(log.find("Failed to get power configuration"), std::string::npos);
}

TEST_F(PowerPathTest, OutputOffOnceAndOnAgainAtTheStoredFrequencyAndLevel)
{
    FpgaControl& fpga = buildCalibrated();
    fpga.setFrequency(3000, true);
    ASSERT_TRUE(fpga.setPower(-10.0f));
    const uint32_t pathOn = reg(fpga, fpga_reg::RF_PATH);
    // The word at 3000 MHz is 0x1000198. Switching off clears its 0x8 bits, leaving 0x1000190.
    ASSERT_EQ(reg(fpga, fpga_reg::CW_CONFIG), 0x1000198u);
    ASSERT_NE(rfLines(fpga), 0);

    recording(fpga).clear();
    fpga.setRfOff(true);
    EXPECT_TRUE(fpga.getRfOff());
    EXPECT_EQ(rfLines(fpga), 0);
    // The off mask clears 0xC0081 and sets 0x202000 on the word the level wrote.
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), (pathOn & ~0xC0081u) | 0x202000u);
    EXPECT_EQ(reg(fpga, fpga_reg::CW_CONFIG), 0x1000190u);  // band field cleared

    // Off again: nothing at all.
    recording(fpga).clear();
    fpga.setRfOff(true);
    // A second off finds the output already off and writes nothing, not even to the expander above
    // 0x10000.
    EXPECT_TRUE(recording(fpga).writes().empty());

    // Tuned and levelled while off: kept, the path keeps its off switches.
    fpga.setFrequency(2000, true);
    // While off, the new frequency and level are stored and the path is written with the off bits
    // still set, so the output stays off.
    ASSERT_TRUE(fpga.setPower(-12.0f));
    EXPECT_EQ(reg(fpga, fpga_reg::CW_CONFIG), 0x1000190u);
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH) & 0x202000u, 0x202000u);

    // Switching on writes the CW word for the stored 2000 MHz and the calibrated path for -12 dBm
    // in MF, which is the band at 2000 MHz.
    fpga.setRfOff(false);
    EXPECT_FALSE(fpga.getRfOff());
    uint32_t word = 0;
    FpgaControl::calcCWConfReg(2000, word);
    EXPECT_EQ(reg(fpga, fpga_reg::CW_CONFIG), word);
    const PowerCfgOut_t out = answer(fpga, TopLvlBand_MF, -12.0f);
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), FpgaControl::getPowerPathConfig(TopLvlBand_MF, out.pwPage));
    EXPECT_EQ(rfLines(fpga) & 0x06, 0x04);  // MF band lines
    EXPECT_EQ(fpga.getCurrentPower(), -12.0f);
}

TEST_F(PowerPathTest, TheLevelWaitsForAnotherHolderOfThePowerLock)
{
    FpgaControl& fpga = buildCalibrated();
    std::atomic<bool> started{false};
    std::atomic<bool> set{false};
    // The test thread holds the lock, so the other thread's setPower must wait for the unlock.
    fpga.powerLock().lock();
    std::thread watch([&] {
        started = true;
        set = fpga.setPower(-5.0f);
    });
    while (!started) std::this_thread::yield();
    // started only proves the thread began. Either way, no -5 can have been stored while the lock
    // is held.
    EXPECT_EQ(fpga.getCurrentPower(), 0.0f);  // not before the holder lets go
    // The holder's own call succeeds while it holds the lock, so the lock lets its holder take it
    // again.
    ASSERT_TRUE(fpga.setPower(1.0f));         // the holder itself goes through
    fpga.powerLock().unlock();
    watch.join();
    EXPECT_TRUE(set);
    // The waiting write runs after the unlock, so -5 overwrites the 1.0 set by the holder.
    EXPECT_EQ(fpga.getCurrentPower(), -5.0f);
}

// The output switch waits for a level write of the temperature watch, so that write can never
// land after the off switches.
TEST_F(PowerPathTest, OutputOffWaitsForAnotherHolderOfThePowerLock)
{
    FpgaControl& fpga = buildCalibrated();
    fpga.setFrequency(3000, true);
    std::atomic<bool> started{false};
    fpga.powerLock().lock();
    std::thread user([&] {
        started = true;
        fpga.setRfOff(true);
    });
    while (!started) std::this_thread::yield();
    // The path is written with its amplifiers on while the off switch is still waiting, and
    // getRfOff stays false until then.
    ASSERT_TRUE(fpga.setPower(-9.0f));  // the watch's write, while it holds the lock
    EXPECT_FALSE(fpga.getRfOff());
    const uint32_t pathOn = reg(fpga, fpga_reg::RF_PATH);
    EXPECT_NE(pathOn & 0xC0081u, 0u);
    fpga.powerLock().unlock();
    user.join();
    EXPECT_TRUE(fpga.getRfOff());
    // After the unlock, the off mask is applied to the word the held write left.
    EXPECT_EQ(reg(fpga, fpga_reg::RF_PATH), (pathOn & ~0xC0081u) | 0x202000u);
}

}  // namespace
