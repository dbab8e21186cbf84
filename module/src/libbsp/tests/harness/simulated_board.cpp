/*
 * Builds an FpgaControl singleton over a fresh configuration folder in a temporary root, then
 * answers queries about what that controller wrote. build resets the singleton, writes the folder
 * through ModuleRoot, loads it into DeviceConfig and sets the init path before calling
 * getInstance, then swaps the controller's sleepers for no-ops. batchSizes, valuesOf and
 * writesBetween all go through recording, which throws unless the register device is the recording
 * back end. FpgaFixture adds a temperature-watch build whose clock is a shared counter that
 * watchPeriodAt moves forward.
 */
#include "simulated_board.h"

#include "testsupport/child_process.h"
#include "testsupport/module_root.h"
#include <DeviceConfig.h>
#include <dal.h>
#include <logger.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>

namespace bsp_test {

// Takes the first registered power-on report whose name matches. With no match it adds a non-fatal
// gtest failure and returns a value-initialized report, so the test keeps running.
bitReport_t pbitReport(const char* name)
{
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    for (int i = 0; i < bit->getTestsNumber(BIT_TYPE_PBIT); ++i) {
        bitReport_t report;
        if (bit->getTestResult(BIT_TYPE_PBIT, i, report) && std::string(report.testName) == name) return report;
    }
    ADD_FAILURE() << "no power-on test " << name;
    return bitReport_t{};
}

SimulatedBoard::~SimulatedBoard()
{
    // Once the board ends, the controller from its last build is gone, so references to it must
    // not outlive the board.
    FpgaControl::resetInstanceForTests();
}

FpgaControl& SimulatedBoard::build(const BoardFiles& files)
{
    // Any reference returned by an earlier build is dead after this reset.
    FpgaControl::resetInstanceForTests();
    // flash.inf holds only what the test gives: no address, port or template slots.
    kavri::testsupport::ModuleRoot module(m_root.path());
    // The counter names the folders conf1, conf2, and so on, so no folder is written twice in one
    // board.
    module.configFolder("conf" + std::to_string(++m_builds))
        .withoutDataBase()
        .withoutTemplateSlots()
        .withoutSlot('U')
        .withoutSlot('W')
        .runTimeConfig(files.rtConfig)
        .sampleCalibration(files.sampleCalibration);
    // These apply entry by entry on top of the shipped register map.
    for (const auto& [address, value] : files.registerValues) module.registerValue(address, value);
    for (const auto& [address, word] : files.registerAccess) module.registerAccess(address, word);
    std::string dal = files.dalConfig;
    // Recording rewrites the first "backend=memory" in the test's DAL text, or in the shipped sim
    // file when none is given. If that text is absent, the expectation fails, the text is kept as
    // it is, and recording() later throws for this controller.
    if (files.recordWrites) {
        if (dal.empty())
            dal = kavri::testsupport::readWholeFile(kavri::testsupport::sourcePath("sim/module/dal_config.txt"));
        const size_t at = dal.find("backend=memory");
        EXPECT_NE(at, std::string::npos) << dal;
        if (at != std::string::npos) dal.replace(at, std::strlen("backend=memory"), "backend=recording");
    }
    // With no DAL text and no recording, dalConfig is never called.
    if (!dal.empty()) module.dalConfig(dal);
    if (!files.optionText.empty()) module.slot('O', files.optionText);
    // A failed write is only a non-fatal failure; the build goes on with whatever the folder
    // holds.
    EXPECT_TRUE(module.write()) << module.errorText();
    m_conf = module.folder();
    // Loading the folder and setting the init path both happen before the first getInstance since
    // the reset, which is where this folder's controller is obtained.
    DeviceConfig::getInstance()->loadConfig(m_conf.c_str(), nullptr);
    FpgaControl::setInitConfigPath(m_conf);
    FpgaControl* fpga = FpgaControl::getInstance();
    // The expander reset holds its line for a second; tests need not wait.
    for (int i = 0; i < I2C_CONTROLLER_COUNT; ++i) {
        // Masters that come back null are skipped.
        if (fpga->i2cController(i)) fpga->i2cController(i)->setSleeper([](std::chrono::milliseconds) {});
    }
    // buildRecordedEngine later replaces this no-op with a sleeper that records pauses.
    fpga->setSleeper([](std::chrono::microseconds) {});
    return *fpga;
}

RecordingDalDevice& SimulatedBoard::recording(FpgaControl& fpga)
{
    // For any other back end recordingOf gives null, and the throw turns that into a test error.
    RecordingDalDevice* device = recordingOf(fpga.regDevice());
    if (!device) throw std::logic_error("the controller was not built on the recording back end");
    return *device;
}

std::vector<uint32_t> SimulatedBoard::batchSizes(FpgaControl& fpga)
{
    // Keyed by batch id, so sizes come out in ascending id order. Writes with batch 0 are single
    // writes and are not counted. Example: batches 3, 3, 0, 5 give records {3:2, 5:1} and sizes
    // {2, 1}.
    std::map<uint32_t, uint32_t> records;
    for (const RecordedWrite& w : recording(fpga).writes())
        if (w.batch) ++records[w.batch];
    std::vector<uint32_t> sizes;
    for (const auto& batch : records) sizes.push_back(batch.second);
    return sizes;
}

std::vector<uint32_t> SimulatedBoard::valuesOf(FpgaControl& fpga, uint32_t address)
{
    std::vector<uint32_t> values;
    // Values come in recording order with duplicates kept; the result is empty if the address was
    // never written.
    for (const RecordedWrite& w : recording(fpga).writes())
        if (w.address == address) values.push_back(w.value);
    return values;
}

std::vector<std::pair<uint32_t, uint32_t>> SimulatedBoard::writesBetween(FpgaControl& fpga, uint32_t first,
                                                                         uint32_t last)
{
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const RecordedWrite& w : recording(fpga).writes())
        if (w.address >= first && w.address <= last) writes.emplace_back(w.address, w.value);
    return writes;
}

namespace {
constexpr uint32_t kTemperatureRegister = 0x0C004;  // degrees Celsius in 1/32
// The same number goes into TEMP_WD_PERIOD and is added to the fake clock on each watchPeriodAt
// call, so each call moves the clock by exactly one period.
constexpr time_t kWatchPeriod = 3600;
}  // namespace

FpgaControl& FpgaFixture::buildWatched(BoardFiles files, const std::string& runTime)
{
    // The sensor register is made writable so watchPeriodAt can set a temperature through
    // regWrite.
    files.calibrated().registerAccess.emplace(kTemperatureRegister, "RW");
    // The caller's lines are appended after the TEMP_COMP and period lines.
    files.runTime("TEMP_COMP: 1\nTEMP_WD_PERIOD: " + std::to_string(kWatchPeriod) + "\n" + runTime);
    FpgaControl& fpga = build(files);
    // Each build gets a new counter starting at 0. The lambda captures the shared_ptr, so the
    // clock stays valid while either the fixture or the controller holds it.
    watchTime = std::make_shared<time_t>(0);
    fpga.setTemperatureClock([clock = watchTime] { return *clock; });
    return fpga;
}

bool FpgaFixture::watchPeriodAt(FpgaControl& fpga, float celsius)
{
    // The temperature is converted to 1/32 degree steps with rounding: for example, 25.5 becomes
    // 816.
    const auto word = static_cast<uint32_t>(std::lround(celsius * 32.0f));
    EXPECT_EQ(fpga.regDevice()->regWrite(kTemperatureRegister, word), DAL_OK) << celsius;
    *watchTime += kWatchPeriod;
    return fpga.temperatureWatchPeriodForTests();
}

std::optional<bitReport_t> FpgaFixture::temperatureResult()
{
    // The same scan as pbitReport, but over the IBIT tests, and a missing test is not a failure.
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    for (int i = 0; i < bit->getTestsNumber(BIT_TYPE_IBIT); ++i) {
        bitReport_t report;
        if (bit->getTestResult(BIT_TYPE_IBIT, i, report) && std::string(report.testName) == "Temperature")
            return report;
    }
    return std::nullopt;
}

uint32_t SimulatedBoard::reg(FpgaControl& fpga, uint32_t address)
{
    uint32_t value = 0;
    // A failed read is a non-fatal failure that names the address in hex; the value returned is
    // then 0.
    EXPECT_EQ(fpga.regDevice()->regRead(address, value), DAL_OK) << std::hex << address;
    return value;
}

std::string SimulatedBoard::logText()
{
    // The log is flushed first so the file holds everything logged so far.
    logger_flushAndSync();
    return m_root.readFile("tmp/kavri40g.log");
}

}  // namespace bsp_test
