// The temperature watch under module_scpi_server on the calibrated simulated module: the sensor
// register is made writable and driven with :DEB:REG, and the watch's built-in test result is
// read with *TST?.
#include <gtest/gtest.h>

#include "bsp_server.h"
#include "testsupport/child_process.h"

#include <chrono>
#include <string>

namespace bsp_server_test {
namespace {

constexpr uint32_t kTemperature = 0x0C004;   // degrees Celsius in 1/32
constexpr uint32_t kAmplifiers = 0x2829448;  // the amplifier enables of the RF path

class TemperatureWatch : public BspServer {
protected:
    // The simulated module's run-time configuration with the watch on at that period.
    void watchEvery(int seconds)
    {
        std::string config = readWholeFile(sourcePath("sim/module/rt_config.txt"));
        const std::string off = "TEMP_COMP: 0\n";
        const size_t at = config.find(off);
        ASSERT_NE(at, std::string::npos) << config;
        config.replace(at, off.size(), "TEMP_COMP: 1\nTEMP_WD_PERIOD: " + std::to_string(seconds) + "\n");
        module().runTimeConfig(config).registerAccess(kTemperature, "RW").slot('O', "40G,LP");
    }
    void setSensor(double celsius)
    {
        const auto word = static_cast<uint32_t>(celsius * 32.0 + 0.5);
        EXPECT_EQ(ask(":DEB:REG " + std::to_string(kTemperature) + "," + std::to_string(word)), "+OK");
    }
    // Polls the self-test report until it reads `report`; the bound only catches a watch that
    // never gets there.
    bool selfTestBecomes(const std::string& report)
    {
        return m_server.process().waitUntil([&] { return ask("*TST?") == report; }, std::chrono::seconds(30));
    }
};

TEST_F(TemperatureWatch, OverTemperatureIsReportedAndCutsTheAmplifiersUntilItCools)
{
    watchEvery(1);
    ASSERT_TRUE(start());
    EXPECT_EQ(ask(":SYST:TEMP?"), "30;+OK");
    EXPECT_EQ(ask("*TST?"), "0 Failures;+OK");
    const uint32_t path = reg(kRfPath);
    ASSERT_NE(path & kAmplifiers, 0u) << std::hex << path;

    setSensor(66.0);
    ASSERT_TRUE(selfTestBecomes("IBIT,Temperature,Fail,5;1 Failures;+OK")) << ask("*TST?");
    EXPECT_EQ(reg(kRfPath), path & ~kAmplifiers);
    EXPECT_EQ(ask(":SYST:TEMP?"), "66;+OK");

    setSensor(63.0);  // within the hysteresis: still too hot
    setSensor(61.9);
    ASSERT_TRUE(selfTestBecomes("0 Failures;+OK")) << ask("*TST?");
    EXPECT_EQ(reg(kRfPath), path);
    expectNoError();
}

TEST_F(TemperatureWatch, LongPeriodStillStopsAtOnceOnSigterm)
{
    watchEvery(3600);
    ASSERT_TRUE(start());
    // Read at start, not a period later.
    EXPECT_EQ(ask(":SYST:TEMP?"), "30;+OK");
    const ExitStatus status = m_server.stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

}  // namespace
}  // namespace bsp_server_test
