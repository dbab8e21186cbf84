// Software and FPGA update, and the restart: the commands of positions 167-169 and 187; their data
// base fragments: module/conf/db/167-169-update.yaml and module/conf/db/187-187-restart.yaml.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/fs_utils.h"
#include "bsp_log.h"
#include "commands/group_tables.h"

#include "posix/files.h"
#include "shellcmd/privileged.h"

#include <FlashPrg.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";
// The image the debug-mode verification compares the flash with, relative to the working folder.
constexpr const char* kDebugImageFile = "conf/fpga_image.bin";
// The module software archive, beside the configuration folder; stored, never installed here.
constexpr const char* kUpgradeFolder = "/../upgrades";
constexpr const char* kArchiveName = "zrx_module_1.2.3";

scpi_result_t refuse(bsp::CommandFrame& frame, int16_t code, const std::string& text)
{
    bsp::pushError(frame.context(), code, "%s", text.c_str());
    BSP_LOG(LogLevel_TRACE, "%s: %s\n", frame.pattern(), text.c_str());
    return SCPI_RES_ERR;
}

// The debug image whole; empty when there is none or it cannot be read (each case logged).
std::vector<uint8_t> readDebugImage(const char* pattern)
{
    const uint32_t length = FSUtils::getFileLen(kDebugImageFile);
    if (length == 0) {
        BSP_LOG(LogLevel_INFO, "%s: FPGA image not found %s\n", pattern, kDebugImageFile);
        return {};
    }
    if (length > FLASHPRG_MAX_IMAGE) {
        BSP_LOG(LogLevel_ERROR, "%s: Failed to allocate buffer for fpga image\n", pattern);
        return {};
    }
    std::vector<uint8_t> image(length);
    if (!FSUtils::readBufferFromFile(kDebugImageFile, image.data(), length)) {
        std::printf("File read failure [%u/%u]\n", 0u, length);
        return {};
    }
    return image;
}

}  // namespace

// No enable check: a module with a bad FPGA must still take a good one.
extern "C" BSP_EXPORT scpi_result_t CC_SYST_UPD_FPGA(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    const uint8_t* image = nullptr;
    size_t length = 0;
    if (!frame.parametersFit(bsp::TakesBlock::Yes) || !frame.readBlock(image, length)) return SCPI_RES_ERR;
    FpgaControl* controller = FpgaControl::getInstance();
    // Nothing reaches the flash before every trailer check has passed.
    const kavri::maint::ImageCheck check = controller->checkFpgaImage(image, length);
    if (!check.ok()) return refuse(frame, static_cast<int16_t>(check.code), check.text);

    const kavri::maint::SignHeader_t& h = check.header;
    const std::string project = kavri::maint::signProject(h);
    const unsigned year = kavri::maint::signYear(h);
    BSP_LOG(LogLevel_INFO, "loading %s fpga %d.%d Date: %02d-%02d-%04u", project.c_str(), h.major_version,
            h.minor_version, h.day, h.month, year);
    std::printf("loading fpga %d.%d Date: %02d-%02d-%04u\n", h.major_version, h.minor_version, h.day, h.month, year);
    const auto raw = static_cast<uint32_t>(length - kavri::maint::kSignHeaderLength);
    return controller->fpgaLoad(image, raw) ? SCPI_RES_OK : SCPI_RES_ERR;
}

// No enable check, as the load.
extern "C" BSP_EXPORT scpi_result_t CC_SYST_UPD_FPGA_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.parametersFit()) return SCPI_RES_ERR;
    FpgaControl* controller = FpgaControl::getInstance();
    // Outside debug mode the programmer checks the flash against its record of the last load.
    std::vector<uint8_t> image;
    if (controller->isDebugMode()) image = readDebugImage(frame.pattern());
    const bool verified =
        controller->fpgaVerify(image.empty() ? nullptr : image.data(), static_cast<uint32_t>(image.size()));
    static const char kSuccess[] = "verifying success";
    static const char kFailure[] = "verifying failure";
    if (frame.answerCharacters(verified ? kSuccess : kFailure) != SCPI_RES_OK) return SCPI_RES_ERR;
    return verified ? SCPI_RES_OK : SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_UPD_SOFT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    const uint8_t* archive = nullptr;
    size_t length = 0;
    if (!frame.enabled(bsp::TakesBlock::Yes) || !frame.readBlock(archive, length)) return SCPI_RES_ERR;
    const std::string config = FpgaControl::getInitConfigPath();
    // Without a configuration folder the archive would land in the file system's root.
    const std::string folder = config.empty() ? std::string() : config + kUpgradeFolder;
    if (folder.empty() || !kavri::makeDirectories(folder) ||
        !FSUtils::saveBufferToFile(folder + "/" + kArchiveName + ".tar.gz", archive, static_cast<uint32_t>(length))) {
        BSP_LOG(LogLevel_ERROR, "Failed to save file\n");
        return SCPI_RES_ERR;
    }
    if (kavri::priv::syncDisks() != 0) BSP_LOG(LogLevel_ERROR, "Failed to sync (flash to FS)\n");
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_REST(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // The reply may not reach the client before the module goes down.
    if (kavri::priv::reboot() != 0) return refuse(frame, SCPI_ERROR_TOO_MUCH_DATA, "Reboot execution failed");
    return frame.finishSetting();
}

const bsp::CommandTable bsp::updateCommands = {
    bsp::commandRow(167, BSP_CALLBACK(CC_SYST_UPD_FPGA), bsp::NotStashed, {}),
    bsp::commandRow(168, BSP_CALLBACK(CC_SYST_UPD_FPGA_Q), bsp::NotStashed, {}),
    bsp::commandRow(169, BSP_CALLBACK(CC_SYST_UPD_SOFT), bsp::NotStashed, {}),
    bsp::commandRow(187, BSP_CALLBACK(CC_SYST_REST), bsp::NotStashed, {}),
};
