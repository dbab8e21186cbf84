// FpgaControl: the instance, its construction and destruction, and the logger.
#include "bsp/fpga_control.h"

#include "bsp/rtconfig.h"
#include "bsp_log.h"

#include "posix/files.h"
#include "sim_env/sim_env.h"
#include <BITManager.h>
#include <DeviceConfig.h>
#include <FlashPrg.h>
#include <regaccess.h>

#include <cstdio>

namespace {
const char* const kLogSource = "fpga_control";
const char* const kLogFile = "/tmp/kavri40g.log";
const char* const kDalConfigFile = "dal_config.txt";
}  // namespace

// Process-wide instance, created by the first getInstance; m_mtx_lck guards only
// m_init_config_path.
std::unique_ptr<FpgaControl> FpgaControl::single_;
std::mutex FpgaControl::m_mtx_lck;
std::string FpgaControl::m_init_config_path;

// Creates the instance without taking the mutex; the constructor reads the init config path, so
// setInitConfigPath must come before the first call.
FpgaControl* FpgaControl::getInstance()
{
    // First called on the start-up path before any other thread exists.
    if (!single_) single_.reset(new FpgaControl());
    return single_.get();
}

void FpgaControl::setInitConfigPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_mtx_lck);
    // Ignored once the instance exists, because the constructor has already read the path.
    if (!single_) m_init_config_path = path;
}

std::string FpgaControl::getInitConfigPath()
{
    std::lock_guard<std::mutex> lock(m_mtx_lck);
    return m_init_config_path;
}

// Destroys the instance and clears the path, so the next getInstance builds from scratch.
void FpgaControl::resetInstanceForTests()
{
    single_.reset();
    std::lock_guard<std::mutex> lock(m_mtx_lck);
    m_init_config_path.clear();
}

// The logger starts first so later steps can log, then the start-up keys and the BIT manager, then
// the register device that the flash and I2C objects are built on.
FpgaControl::FpgaControl() : m_config_path(getInitConfigPath()), m_tempTimestamp(std::time(nullptr))
{
    m_confDir = m_config_path + "/";
    std::fprintf(stderr, "[DBG]: fpga_control m_confDir = %s\n", m_confDir.c_str());
    init_logger();

    int32_t bitEnable = 1;
    int32_t cbitPeriod = 0;
    readStartupKeys(rtConfig(), bitEnable, cbitPeriod);
    BITManager::enableBITManager(bitEnable != 0);
    // First getInstance of the manager, with the period read from configuration.
    BITManager::getInstance(cbitPeriod);

    openRegisterDevice();
    m_pFlash = std::make_unique<FlashPrg>(m_spiMaster.get(), m_config_path.c_str());
    buildI2c();
    m_customerOptions = parseCustomerOptions(DeviceConfig::getInstance()->getValue(KEY_OPTIONS));

    m_calib.reset(calibTableInstance(m_confDir, m_customerOptions.bits.band));
    // Without calibration the constructor stops here: the compensation settings keep their
    // defaults and no temperature watch starts.
    if (!m_calib) {
        BSP_LOG(LogLevel_FATAL, "******* Could not load calibration class! ******");
        return;
    }
    const RTConfig& config = rtConfig();
    config.getBool("PWR_COMP", &m_usePwrCompensation);
    config.getBool("TEMP_COMP", &m_useTempCompensation);
    calibSetCompensation(m_calib.get(), m_usePwrCompensation, m_useTempCompensation);
    m_tempTimestamp = std::time(nullptr);
    // Defaults, replaced by TEMP_WD_PERIOD and TEMP_WD_DIFF when those keys are set.
    m_tempDiff = 5.0f;
    m_tempWatchPeriod = 15;
    config.getInt("TEMP_WD_PERIOD", &m_tempWatchPeriod);
    config.getFloat("TEMP_WD_DIFF", &m_tempDiff);
    if (m_useTempCompensation) startTemperatureWatch();
}

// Stops the temperature watch first, then frees the expanders before the I2C controllers they use,
// and those and the flash before the register device they were built on.
FpgaControl::~FpgaControl()
{
    stopTemperatureWatch();
    for (auto& expander : m_pExpander) expander.reset();
    for (auto& master : m_pI2cCtrl) master.reset();
    m_pFlash.reset();
    m_spiMaster.reset();
    m_calib.reset();
}

// Uses the shared configuration only when it already points at this instance's directory;
// otherwise it builds and keeps a private one, which every later call returns.
RTConfig& FpgaControl::rtConfig()
{
    if (m_ownConfig) return *m_ownConfig;
    RTConfig* shared = RTConfig::getInstance(m_confDir.c_str());
    if (shared->configDir() == m_confDir) return *shared;
    m_ownConfig = std::make_unique<RTConfig>(m_confDir.c_str());
    return *m_ownConfig;
}

void FpgaControl::readStartupKeys(const RTConfig& config, int32_t& bitEnable, int32_t& cbitPeriod)
{
    config.getInt("BIT_ENABLE", &bitEnable);
    config.getInt("CBIT_PERIOD", &cbitPeriod);
    config.getBool("KAVRI_DEBUG", &m_debug);
    config.getBool("DDSCLK_CHANGE", &m_ddsClkChangeEna);
    config.getInt("UFS_CLK", &m_ufsClk_us);
    config.getBool("LIST_BURST", &m_list_optimization);
    config.getBool("PWR_ON_RCL", &m_pwr_on_rcall);
}

void FpgaControl::init_logger()
{
    const RTConfig& config = rtConfig();
    int32_t maxSize = 0x100000;
    int32_t backups = 5;
    bool console = false;
    config.getInt("LOGGER_MAX_SIZE", &maxSize);
    config.getInt("LOGGER_MAX_BACKUPS", &backups);
    config.getInt("LOGGER_LEVEL", &m_logLevel);
    config.getBool("LOGGER_CONSOLE", &console);

    // Falls back to the console when the log path is empty or the file logger cannot start.
    bool toConsole = console;
    if (!console) {
        const std::string path = kavri::builtinPath(kLogFile);
        const size_t slash = path.rfind('/');
        // Creates the log file's directory; a path whose only slash is at position 0 lies in the
        // root and needs none.
        if (slash != std::string::npos && slash > 0) kavri::makeDirectories(path.substr(0, slash));
        if (path.empty() || !logger_initFileLogger(path.c_str(), maxSize, backups, 0)) {
            std::fprintf(stderr, "[ERROR]: fpga_control cannot open the log file %s; logging to the console\n",
                         path.empty() ? kLogFile : path.c_str());
            toConsole = true;
        }
    }
    if (toConsole) logger_initConsoleLogger(stdout);
    logger_setLevel(m_logLevel);
    logger_autoFlush(1000);
    BSP_LOG(LogLevel_INFO, "----  Kavri40G:  Started  ----");
}

void FpgaControl::setLogLevel(int level)
{
    m_logLevel = level;
    logger_setLevel(level);
}

void FpgaControl::openRegisterDevice()
{
    const std::string dalConfig = m_confDir + kDalConfigFile;
    // A failed configuration load is only logged, and DAL_Open is still tried.
    if (DAL_ConfigureSystem(dalConfig.c_str()) != 0) BSP_LOG(LogLevel_INFO, "Error: Could not load config file.\n");
    std::unique_ptr<DalDevice> device(DAL_Open("Master", 0));
    if (device) m_spiMaster = std::make_unique<bsp::CheckedRegisterDevice>(std::move(device));
    if (m_spiMaster)
        BSP_LOG(LogLevel_INFO, "SPI Master Initialized");
    else
        BSP_LOG(LogLevel_FATAL, "No register device for the role Master: the FPGA cannot be used");
}

uint32_t FpgaControl::readReg(uint32_t address)
{
    uint32_t value = 0;
    // A missing device or a failed read gives 0, the same as a register that holds 0.
    if (!m_spiMaster || m_spiMaster->regRead(address, value) != 0) return 0;
    return value;
}

bool FpgaControl::writeReg(uint32_t address, uint32_t value)
{
    // False when there is no device or the write fails.
    return m_spiMaster && m_spiMaster->regWrite(address, value) == 0;
}
