// A controller built over a configuration folder of its own, written by ModuleRoot: the
// simulated module's register map and I2C expanders, flash.inf, rt_config.txt and the
// calibration information file, on the memory back end. Every group's tests build their
// FpgaControl here.
#pragma once

#include "bsp/fpga_control.h"

#include "testsupport/temp_root.h"
#include <BITManager.h>
#include <regs_backend_recording.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace bsp_test {

using kavri::testsupport::TempRoot;

struct BoardFiles {
    std::map<uint32_t, uint32_t> registerValues;     // reset values replacing the shipped map's
    std::map<uint32_t, std::string> registerAccess;  // access words replacing the shipped map's
    std::string optionText;                          // flash.inf slot O; empty: none
    std::string rtConfig;                            // rt_config.txt lines
    std::string dalConfig;                           // empty: the shipped dal_config.txt
    bool recordWrites = false;                       // the shipped one on the recording back end
    bool sampleCalibration = false;                  // the build's sample calibration set in data/

    BoardFiles& registers(std::map<uint32_t, uint32_t> values)
    {
        registerValues = std::move(values);
        return *this;
    }
    BoardFiles& access(uint32_t address, std::string word)
    {
        registerAccess[address] = std::move(word);
        return *this;
    }
    BoardFiles& options(std::string text)
    {
        optionText = std::move(text);
        return *this;
    }
    BoardFiles& runTime(std::string lines)
    {
        rtConfig = std::move(lines);
        return *this;
    }
    BoardFiles& dal(std::string text)
    {
        dalConfig = std::move(text);
        return *this;
    }
    BoardFiles& recorded()
    {
        recordWrites = true;
        return *this;
    }
    BoardFiles& calibrated()
    {
        sampleCalibration = true;
        return *this;
    }
};

// The result of a power-on test.
bitReport_t pbitReport(const char* name);

// Builds controllers under a temporary KAVRI_ROOT; the last one lives until the next build or
// the board's end. Their waits (expander reset, DDS and converter sequences) take no time.
class SimulatedBoard {
public:
    SimulatedBoard() = default;
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    // A new configuration folder per build: the run-time configuration of a folder is read
    // once per process.
    FpgaControl& build(const BoardFiles& files = BoardFiles());
    // Configuration folder of the last build.
    const std::string& confFolder() const { return m_conf; }
    TempRoot& root() { return m_root; }

    // Register value on the memory back end.
    static uint32_t reg(FpgaControl& fpga, uint32_t address);
    // The writes of a controller built with BoardFiles::recorded().
    static RecordingDalDevice& recording(FpgaControl& fpga);
    // Of those writes: the records of each batch write in order; the values written to one
    // register; address and value of each write to the registers from `first` to `last`
    // (batch records and single writes alike).
    static std::vector<uint32_t> batchSizes(FpgaControl& fpga);
    static std::vector<uint32_t> valuesOf(FpgaControl& fpga, uint32_t address);
    static std::vector<std::pair<uint32_t, uint32_t>> writesBetween(FpgaControl& fpga, uint32_t first, uint32_t last);
    // The controller's log file so far.
    std::string logText();

private:
    TempRoot m_root;
    std::string m_conf;
    int m_builds = 0;
};

class FpgaFixture : public ::testing::Test {
protected:
    FpgaControl& build(const BoardFiles& files = BoardFiles()) { return board.build(files); }
    // A controller for the table engines: calibrated, every option, recorded writes (none so
    // far), the temperature watch off and the run-time lines given; its waits are noted in
    // `pauses` instead of taken.
    FpgaControl& buildRecordedEngine(const std::string& runTime = "")
    {
        FpgaControl& fpga =
            build(BoardFiles().calibrated().options("40G,LP").recorded().runTime("TEMP_COMP: 0\n" + runTime));
        pauses.clear();
        fpga.setSleeper([this](std::chrono::microseconds pause) { pauses.push_back(pause); });
        recording(fpga).clear();
        return fpga;
    }
    // A controller with the temperature watch on: calibrated, the sensor register writable, a
    // period the watch thread never reaches in a test, and a clock that watchPeriodAt moves.
    FpgaControl& buildWatched(BoardFiles files, const std::string& runTime = "");
    // The sensor at `celsius`, a period later, and one period of the watch run; false when
    // the watch does not run.
    bool watchPeriodAt(FpgaControl& fpga, float celsius);
    // The result of the watch's built-in test; nullopt when it is not registered.
    static std::optional<bitReport_t> temperatureResult();
    static uint32_t reg(FpgaControl& fpga, uint32_t address) { return SimulatedBoard::reg(fpga, address); }
    static RecordingDalDevice& recording(FpgaControl& fpga) { return SimulatedBoard::recording(fpga); }
    static std::vector<uint32_t> batchSizes(FpgaControl& fpga) { return SimulatedBoard::batchSizes(fpga); }
    static std::vector<uint32_t> valuesOf(FpgaControl& fpga, uint32_t address)
    {
        return SimulatedBoard::valuesOf(fpga, address);
    }
    static std::vector<std::pair<uint32_t, uint32_t>> writesBetween(FpgaControl& fpga, uint32_t first, uint32_t last)
    {
        return SimulatedBoard::writesBetween(fpga, first, last);
    }
    std::string logText() { return board.logText(); }

    SimulatedBoard board;
    TempRoot& root = board.root();
    std::vector<std::chrono::microseconds> pauses;
    std::shared_ptr<time_t> watchTime = std::make_shared<time_t>(0);
};

}  // namespace bsp_test
