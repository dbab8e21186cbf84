// FpgaControl: FPGA version and date, board revision and calibration identity.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "controller/board_words.h"
#include "controller/calib_info.h"
#include "controller/core_registers.h"

#include <BITManager.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

namespace {
const char* const kLogSource = "fpga_control";
const char* const kCalibInfoFile = "calib_info.txt";
const char* const kBadFpga = "bad fpga!";

constexpr int FPGA_VERSION_ERROR = 2;
constexpr int CALIBRATION_ERROR = 7;
constexpr int BOARD_REVISION_ERROR = 8;

// Records a power-on test result under `name`. A pass always carries code 0; only a failure
// carries `errorCode`.
void setPbitResult(const char* name, bool pass, int errorCode)
{
    BITManager::getInstance(CBIT_PERIOD)
        ->setTestResult(BIT_TYPE_PBIT, name, pass ? BIT_PASS : BIT_FAIL, pass ? 0 : errorCode);
}

// snprintf with "%s" truncates to size - 1 characters and always terminates the target, so an
// overlong text is cut rather than overflowing the member buffer.
void copyText(char* target, size_t size, const std::string& text)
{
    std::snprintf(target, size, "%s", text.c_str());
}
}  // namespace

// Three outcomes. Without an SPI master, the test fails and the text is "bad fpga!". With the
// golden image, the text is the same but no test result is written. Otherwise the text comes from
// version and date. The returned pointer is the member buffer, which the next call overwrites.
const char* FpgaControl::getFPGAVersion()
{
    if (!m_spiMaster) {
        setPbitResult("FPGA_Version", false, FPGA_VERSION_ERROR);
        copyText(m_fpgaVersionText, sizeof m_fpgaVersionText, kBadFpga);
        return m_fpgaVersionText;
    }
    const uint32_t version = readReg(fpga_reg::FPGA_VERSION);
    const uint32_t date = readReg(fpga_reg::FPGA_DATE);
    if (version == fpga_reg::GOLDEN_IMAGE_VERSION) {
        copyText(m_fpgaVersionText, sizeof m_fpgaVersionText, kBadFpga);
        return m_fpgaVersionText;
    }
    copyText(m_fpgaVersionText, sizeof m_fpgaVersionText, fpgaVersionText(version, date));
    // The text is formatted even when the version is unreadable; only the test result tells that
    // case apart.
    setPbitResult("FPGA_Version", version != fpga_reg::UNREADABLE_VERSION, FPGA_VERSION_ERROR);
    return m_fpgaVersionText;
}

bool FpgaControl::boardRevCheck()
{
    const uint32_t version = readReg(fpga_reg::FPGA_VERSION);
    // The golden image runs on every board and leaves the test result alone.
    if (m_spiMaster && version == fpga_reg::GOLDEN_IMAGE_VERSION) return true;
    // Without an SPI master, the result is a mismatch and it is recorded as a failed test.
    const bool match = m_spiMaster && kavri::maint::boardRevisionMatches(m_boardRevision, version);
    setPbitResult("BoardRevision", match, BOARD_REVISION_ERROR);
    return match;
}

const char* FpgaControl::updateCalibVersion()
{
    // The path is built by plain concatenation, so `m_confDir` must end with a separator for
    // "../data/" to resolve from it.
    const std::string path = m_confDir + "../data/" + kCalibInfoFile;
    struct stat st {};
    std::ifstream in;
    // Only a regular file is opened. A missing path or a directory leaves the stream closed, so
    // the previous calibration time text is returned unchanged.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(path);
    if (!in.is_open()) {
        BSP_LOG(LogLevel_WARN, "Could not open %s. not updating information.", kCalibInfoFile);
        return m_calibTimeText;
    }
    const CalibInfo info = parseCalibInfo(in);
    // The device number is cleared on every successful open. Time and CRC instead keep their
    // earlier values when the file lacks them.
    std::memset(m_digiCatNo, 0, sizeof m_digiCatNo);
    if (info.hasTime) {
        copyText(m_calibTimeText, sizeof m_calibTimeText, info.time);
        BSP_LOG(LogLevel_INFO, "Calibration time: %s", m_calibTimeText);
    }
    if (info.hasCrc32) {
        m_calibVerCrc32 = info.crc32;
        m_calibVerKnown = true;
        BSP_LOG(LogLevel_INFO, "Calibration CRC32: 0x%08X", m_calibVerCrc32);
    }
    if (info.hasDevice) {
        copyText(m_digiCatNo, sizeof m_digiCatNo, info.device);
        BSP_LOG(LogLevel_INFO, "device: %s", m_digiCatNo);
    }
    return m_calibTimeText;
}

bool FpgaControl::CalibCrc32Check()
{
    // No tables or no announced identity is "not calibrated": both empty identities are 0.
    uint32_t loaded = 0;
    // Short-circuit order matters: the table CRC is computed only when tables exist. The announced
    // CRC is compared only after both the computation succeeded and an identity was read.
    const bool match =
        m_calib && calibTableCrc32(m_calib.get(), loaded) && m_calibVerKnown && m_calibVerCrc32 == loaded;
    setPbitResult("Calibration", match, CALIBRATION_ERROR);
    return match;
}
