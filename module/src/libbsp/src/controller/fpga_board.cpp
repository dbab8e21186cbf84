// FpgaControl: board start-up and reset, and the power-on built-in tests.
#include "bsp/fpga_control.h"

#include "bsp/i2cExpander.h"
#include "bsp_log.h"
#include "commands/self_test_report.h"
#include "controller/core_registers.h"

#include <BITManager.h>

#include <string>

namespace {
const char* const kLogSource = "fpga_control";

// Reference and clock lines of the clock expander at board set-up.
constexpr uint8_t CLOCK_EXPANDER_START_OUTPUT = 0x8B;

// Power-on tests that bit_register adds by name.
const char* const kPowerOnTests[] = {"Calibration", "FPGA_Version", "BoardRevision"};

}  // namespace

void registerBitTestOnce(BITManager& bit, eBitType type, const char* name, void* object)
{
    // Looks through every registered test of this type by name; a match means an earlier call
    // already registered it.
    const int count = bit.getTestsNumber(type);
    for (int i = 0; i < count; ++i) {
        bitReport_t report;
        if (bit.getTestResult(type, i, report) && report.testName && std::string(report.testName) == name) return;
    }
    Test_t test;
    test.testName = name;
    test.object = object;
    test.autoMode = false;
    if (bit.registerTest(type, test) < 0) BSP_LOG(LogLevel_ERROR, "Failed to register the built-in test %s", name);
}

// The controllers must exist before the expanders, because each expander takes the controller
// listed for it in expanderInitInfo.
void FpgaControl::buildI2c()
{
    for (int i = 0; i < I2C_CONTROLLER_COUNT; ++i)
        m_pI2cCtrl[i] = std::make_unique<I2CController>(m_spiMaster.get(), i);
    for (int i = 0; i < IOEXP_MAX; ++i)
        m_pExpander[i] = std::make_unique<IOExpander>(i, m_pI2cCtrl[expanderInitInfo[i].controller].get());
}

// Order matters: the I2C bus is reset and set up before the expanders, and the clock expander's
// outputs are set before the DDS is reset and clocked. INIT_MARK is written last, so an
// interrupted set-up leaves it at 0 and the next boardInit repeats the set-up.
void FpgaControl::setUpHardware()
{
    BSP_LOG(LogLevel_DEBUG, "%s start", "boardInit");
    m_pI2cCtrl[0]->reset();
    for (auto& master : m_pI2cCtrl) master->init();
    for (auto& expander : m_pExpander) expander->init();
    m_pExpander[IOEXP_CLOCK]->write(IOEXP_REG_OUTPUT, CLOCK_EXPANDER_START_OUTPUT);
    resetDDS();
    setDdsClk(m_ddsClk);
    initDDS();
    dppInit();
    setRfOff(true);
    adcInit();
    writeReg(fpga_reg::INIT_MARK, 1);
    BSP_LOG(LogLevel_DEBUG, "%s end", "boardInit");
}

void FpgaControl::boardInit()
{
    // Without a register device, only the tests are registered and run.
    if (m_spiMaster) {
        // A restarted server over a configured FPGA leaves the hardware set-up alone.
        if (readReg(fpga_reg::INIT_MARK) == 0) setUpHardware();
        m_overHeating = false;
        // Read-modify-write keeps the power path register's other bits.
        writeReg(fpga_reg::RF_PATH, readReg(fpga_reg::RF_PATH) | fpga_reg::RF_PATH_START_BITS);
        mod_enable(MOD_ALL, false);
        freqScanlistDisable(true);
        pattScanlistDisable(true);
    }
    bit_register();
    BITManager::getInstance(CBIT_PERIOD)->runPBITs();
}

void FpgaControl::boardReset()
{
    // Clearing the mark makes boardInit run the full hardware set-up.
    writeReg(fpga_reg::INIT_MARK, 0);
    boardInit();
    // The lists are deleted after boardInit has disabled the modulation and both scan lists.
    freqListDeleteAll();
    pulsePatternDeleteAll();
}

void FpgaControl::bit_register()
{
    // Once per test name: every *RST runs this, and the tables have room for ten tests.
    BITManager& bit = *BITManager::getInstance(CBIT_PERIOD);
    for (const char* name : kPowerOnTests) registerBitTestOnce(bit, BIT_TYPE_PBIT, name, this);
}
