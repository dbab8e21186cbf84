// A controller built over a configuration folder of its own: the simulated module's register
// map and I2C expanders, flash.inf, rt_config.txt and the calibration information file.
#pragma once

#include "fpga_control.h"
#include "i2cExpander.h"

#include "testsupport/build_paths.h"
#include "testsupport/temp_root.h"
#include <BITManager.h>
#include <DeviceConfig.h>
#include <dal.h>
#include <logger.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

namespace fpga_test {

using kavri::testsupport::TempRoot;

struct BoardFiles {
    std::map<uint32_t, uint32_t> registerValues;  // reset values replacing the shipped map's
    std::string optionText;                       // flash.inf slot O; empty: none
    std::string rtConfig;                         // rt_config.txt lines
    std::string dalConfig;                        // empty: the shipped dal_config.txt

    BoardFiles& registers(std::map<uint32_t, uint32_t> values)
    {
        registerValues = std::move(values);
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
};

// Register map of the simulated module with some reset values changed.
inline std::string registerMap(const std::map<uint32_t, uint32_t>& values)
{
    const std::string shipped =
        kavri::testsupport::readWholeFile(std::string(kavri::testsupport::kSourceDir) + "/sim/module/memory_map.db");
    std::istringstream in(shipped);
    std::ostringstream out;
    std::string line;
    while (std::getline(in, line)) {
        unsigned address = 0;
        char access[4] = {};
        auto it = values.end();
        if (std::sscanf(line.c_str(), "0x%x | %2s |", &address, access) == 2) it = values.find(address);
        if (it == values.end()) {
            out << line << "\n";
            continue;
        }
        char replaced[64];
        std::snprintf(replaced, sizeof replaced, "0x%05X | %s | 0x%X", it->first, access, it->second);
        out << replaced << "\n";
    }
    return out.str();
}

inline bitReport_t pbitReport(const char* name)
{
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    for (int i = 0; i < bit->getTestsNumber(BIT_TYPE_PBIT); ++i) {
        bitReport_t report;
        if (bit->getTestResult(BIT_TYPE_PBIT, i, report) && std::string(report.testName) == name) return report;
    }
    ADD_FAILURE() << "no power-on test " << name;
    return bitReport_t{};
}

class FpgaFixture : public ::testing::Test {
protected:
    void TearDown() override { FpgaControl::resetInstanceForTests(); }

    FpgaControl& build(const BoardFiles& files = BoardFiles())
    {
        FpgaControl::resetInstanceForTests();
        // A folder per build: the run-time configuration of a folder is read once per process.
        const std::string conf = "conf" + std::to_string(++m_builds);
        const std::string shipped = std::string(kavri::testsupport::kSourceDir) + "/sim/module/";
        EXPECT_TRUE(root.writeFile(conf + "/memory_map.db", registerMap(files.registerValues)));
        EXPECT_TRUE(root.writeFile(
            conf + "/dal_config.txt",
            files.dalConfig.empty() ? kavri::testsupport::readWholeFile(shipped + "dal_config.txt") : files.dalConfig));
        EXPECT_TRUE(root.writeFile(conf + "/rt_config.txt", files.rtConfig));
        EXPECT_TRUE(
            root.writeFile(conf + "/flash.inf", files.optionText.empty() ? "" : "[O]:[" + files.optionText + "]\n"));
        DeviceConfig::getInstance()->loadConfig(root.file(conf).c_str(), nullptr);
        FpgaControl::setInitConfigPath(root.file(conf));
        FpgaControl* fpga = FpgaControl::getInstance();
        // The expander reset holds its line for a second; tests need not wait.
        for (int i = 0; i < I2C_CONTROLLER_COUNT; ++i) {
            if (fpga->i2cController(i)) fpga->i2cController(i)->setSleeper([](std::chrono::milliseconds) {});
        }
        return *fpga;
    }

    static uint32_t reg(FpgaControl& fpga, uint32_t address)
    {
        uint32_t value = 0;
        EXPECT_EQ(fpga.regDevice()->regRead(address, value), DAL_OK) << std::hex << address;
        return value;
    }

    std::string logText()
    {
        logger_flushAndSync();
        return root.readFile("tmp/kavri40g.log");
    }

    TempRoot root;

private:
    int m_builds = 0;
};

}  // namespace fpga_test
