#include "simulated_board.h"

#include "testsupport/build_paths.h"
#include <DeviceConfig.h>
#include <dal.h>
#include <logger.h>

#include <chrono>
#include <cstdio>
#include <sstream>

namespace bsp_test {

std::string registerMap(const std::map<uint32_t, uint32_t>& values)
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
    FpgaControl::resetInstanceForTests();
}

FpgaControl& SimulatedBoard::build(const BoardFiles& files)
{
    FpgaControl::resetInstanceForTests();
    const std::string conf = "conf" + std::to_string(++m_builds);
    const std::string shipped = std::string(kavri::testsupport::kSourceDir) + "/sim/module/";
    EXPECT_TRUE(m_root.writeFile(conf + "/memory_map.db", registerMap(files.registerValues)));
    EXPECT_TRUE(m_root.writeFile(conf + "/dal_config.txt",
                                 files.dalConfig.empty() ? kavri::testsupport::readWholeFile(shipped + "dal_config.txt")
                                                         : files.dalConfig));
    EXPECT_TRUE(m_root.writeFile(conf + "/rt_config.txt", files.rtConfig));
    EXPECT_TRUE(
        m_root.writeFile(conf + "/flash.inf", files.optionText.empty() ? "" : "[O]:[" + files.optionText + "]\n"));
    m_conf = m_root.file(conf);
    DeviceConfig::getInstance()->loadConfig(m_conf.c_str(), nullptr);
    FpgaControl::setInitConfigPath(m_conf);
    FpgaControl* fpga = FpgaControl::getInstance();
    // The expander reset holds its line for a second; tests need not wait.
    for (int i = 0; i < I2C_CONTROLLER_COUNT; ++i) {
        if (fpga->i2cController(i)) fpga->i2cController(i)->setSleeper([](std::chrono::milliseconds) {});
    }
    return *fpga;
}

uint32_t SimulatedBoard::reg(FpgaControl& fpga, uint32_t address)
{
    uint32_t value = 0;
    EXPECT_EQ(fpga.regDevice()->regRead(address, value), DAL_OK) << std::hex << address;
    return value;
}

std::string SimulatedBoard::logText()
{
    logger_flushAndSync();
    return m_root.readFile("tmp/kavri40g.log");
}

}  // namespace bsp_test
