// The controller over the simulated module's sample calibration set: its identity check and
// lookups over every band, and what makes a module read "not calibrated".
#include "simulated_board.h"

#include "calibration/calib_table.h"
#include "testsupport/module_root.h"

#include <cstdio>

using namespace bsp_test;

namespace {

const char* const kNoTemperatureWatch = "TEMP_COMP: 0\n";

class SampleCalibration : public FpgaFixture {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(kavri::testsupport::copySampleCalibration(root.file("data"), error)) << error;
    }
    FpgaControl& buildWith(const std::string& options)
    {
        return build(BoardFiles().options(options).runTime(kNoTemperatureWatch));
    }
};

TEST_F(SampleCalibration, ItsOwnOptionsReadCalibrated)
{
    FpgaControl& fpga = buildWith("40G,LP");
    fpga.bit_register();
    EXPECT_STREQ(fpga.updateCalibVersion(), "01-06-2024 12:00");
    EXPECT_TRUE(fpga.CalibCrc32Check());
    EXPECT_EQ(pbitReport("Calibration").result, BIT_PASS);
    // Every band lacks a page, so even the whole set counts as a partial load.
    EXPECT_NE(logText().find("Partial loading of calibration tables"), std::string::npos);
}

TEST_F(SampleCalibration, EveryBandReachesItsLevels)
{
    CalibTable* calib = buildWith("40G,LP").calibTable();
    ASSERT_NE(calib, nullptr);
    const double freqs[][4] = {
        {0.05, 0.1, 250, 500}, {500.5, 2000, 4567.8, 8000}, {8000, 9999, 14000, 20000}, {20000, 24260, 30300, 40000}};
    for (int band = TopLvlBand_LF; band <= TopLvlBand_VHF; ++band) {
        for (double freq : freqs[band]) {
            for (float power = -90.0f; power <= 20.0f; power += 2.5f) {
                PowerCfgIn_t in{static_cast<TopLvlBand>(band), freq, power, 0.0f};
                PowerCfgOut_t out;
                ASSERT_TRUE(calib->getPowerPath(in, out)) << band << " " << freq << " MHz " << power << " dBm";
                EXPECT_NE(out.pwPage, PowerPath_NotSet);
                EXPECT_GE(out.dsaIdx[0], 0);
                EXPECT_GE(out.dacIdx[0], 0);
            }
        }
    }
    EXPECT_EQ(logText().find("degrading power"), std::string::npos);
}

TEST_F(SampleCalibration, OtherOptionsOrNoAnnouncedIdentityReadNotCalibrated)
{
    // 8G loads LF and MF only: the set's identity covers all four bands.
    FpgaControl& fewerBands = buildWith("8G");
    fewerBands.bit_register();
    fewerBands.updateCalibVersion();
    EXPECT_TRUE(fewerBands.calibTable()->hasCalibration());
    EXPECT_FALSE(fewerBands.CalibCrc32Check());
    EXPECT_EQ(pbitReport("Calibration").result, BIT_FAIL);

    ASSERT_EQ(std::remove(root.file("data/calib_info.txt").c_str()), 0);
    FpgaControl& noInfo = buildWith("40G,LP");
    noInfo.bit_register();
    noInfo.updateCalibVersion();
    EXPECT_TRUE(noInfo.calibTable()->hasCalibration());
    EXPECT_FALSE(noInfo.CalibCrc32Check());
}

using NoCalibration = FpgaFixture;

TEST_F(NoCalibration, EmptyIdentitiesDoNotMatch)
{
    // Nothing loaded and an announced identity of 0: both empty identities are 0.
    ASSERT_TRUE(root.writeFile("data/calib_info.txt", "Time: 01-01-2024\nCRC32: 00000000\n"));
    FpgaControl& fpga = build(BoardFiles().options("40G,LP").runTime(kNoTemperatureWatch));
    fpga.bit_register();
    fpga.updateCalibVersion();
    EXPECT_EQ(fpga.getCalibVerCrc32(), 0u);
    EXPECT_FALSE(fpga.calibTable()->hasCalibration());
    EXPECT_FALSE(fpga.CalibCrc32Check());
    EXPECT_EQ(pbitReport("Calibration").result, BIT_FAIL);
}

}  // namespace
