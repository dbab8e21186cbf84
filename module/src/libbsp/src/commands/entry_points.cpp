// Entry points of libmodule_bsp that the server looks up by name, and the first-call
// start-up of the interface record.
#include "DeviceConfig.h"
#include "bsp/bsp_record.h"
#include "bsp/fpga_control.h"
#include "bsp/param_stash.h"
#include "bsp/rtconfig.h"
#include "bsp_log.h"
#include "flatness/flat_corr.h"
#include "setups/leftover_temporaries.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";

// Kept whole: a cut folder would send every file of the module to another place.
std::string g_config_path;
// Names longer than 254 characters are cut by copyCut so that the buffer always ends in a
// terminator.
char g_config_file[255] = "";

// g_recordInit guards the whole first-call start-up in get_scpi_bsp_if, and g_ifaceInit guards
// init_global_iface, which runs inside it.
std::once_flag g_recordInit;
std::once_flag g_ifaceInit;

void copyCut(char* target, size_t size, const char* text)
{
    // snprintf with "%s" cuts the text to size - 1 characters and always writes the terminator.
    std::snprintf(target, size, "%s", text);
}

void init_global_iface(scpi_bsp_if_t* record)
{
    std::call_once(g_ifaceInit, [record] {
        // The command list and the parser pointers start empty, so no command is bound until the
        // record is filled later.
        std::memset(record->scpi_yaml_cmdlist, 0, sizeof record->scpi_yaml_cmdlist);
        record->scpi_parser_cmdlist = nullptr;
        record->scpi_cmdlist_size = 0;
        record->badFpga = false;

        DeviceConfig* config = DeviceConfig::getInstance();
        FpgaControl* controller = FpgaControl::getInstance();
        const char* version = controller->getFPGAVersion();
        // A null version is treated as the "bad fpga!" text, so badFpga is set in both cases.
        if (!version) version = "bad fpga!";
        if (std::strcmp(version, "bad fpga!") == 0) record->badFpga = true;
        const char* stored = config->getValue(KEY_FPGA);
        // Only the first strlen(version) characters of the stored value are compared: a stored
        // "1.2.3-x" matches version "1.2.3" and is not rewritten.
        if (!stored || std::strncmp(stored, version, std::strlen(version)) != 0) {
            if (!config->modifyValue(KEY_FPGA, version, true))
                BSP_LOG(LogLevel_WARN, "Failed to write FPGA version %s to flash", stored ? stored : "");
        }
        BSP_LOG(LogLevel_INFO, "FPGA: %s", version);

        const char* calibrationTime = controller->updateCalibVersion();
        std::string calibration = calibrationTime ? calibrationTime : "";
        const bool calibrationValid = controller->CalibCrc32Check();
        if (!calibrationValid) {
            calibration = "not calibrated";
            std::printf("Calibration tables authentication failure\n");
            BSP_LOG(LogLevel_WARN, "Calibration tables authentication failure");
        }
        // A failed check writes "not calibrated". A valid calibration writes its time only when
        // that time is non-empty.
        if (!calibrationValid || !calibration.empty()) config->modifyValue(KEY_CALDATE, calibration.c_str(), true);

        controller->applyCustomerOptions();
        // This flag stays set until bsp_param_stash_init clears it after the stash recall.
        record->in_powerup = true;
        record->logLevel = controller->getLogLevel();

        const char* hardware = config->getValue(KEY_HWVER);
        if (hardware && hardware[0] != '\0') {
            // Only the first character of the hardware version, upper-cased, gives the board
            // revision: "b2" gives 'B'.
            const char revision = static_cast<char>(std::toupper(static_cast<unsigned char>(hardware[0])));
            controller->set_boardRevision(revision);
            if (!controller->boardRevCheck()) {
                const std::string line(48, '+');
                const char* fpga = config->getValue(KEY_FPGA);
                std::printf("%s\n", line.c_str());
                std::printf("board Revision configuration inconsistancy !!!\n");
                std::printf("borad rev: %c fpga version %s\n", revision, fpga ? fpga : "");
                std::printf("%s\n", line.c_str());
            }
        }
        bool parserOk = true;
        // parser_ok keeps the true set in get_scpi_bsp_if unless an RTConfig exists and holds
        // PARSER_OK.
        if (RTConfig::existingInstance() && RTConfig::existingInstance()->getBool("PARSER_OK", &parserOk))
            record->parser_ok = parserOk;
        BSP_LOG(LogLevel_INFO, "Global iface Initialized\n");
    });
}

}  // namespace

extern "C" {

BSP_EXPORT void set_scpi_bsp_config_path(const char* config_path)
{
    // A null path keeps the previous one. The path must be set before the first get_scpi_bsp_if,
    // because that call hands it out only once.
    if (config_path) g_config_path = config_path;
}

BSP_EXPORT const char* get_scpi_bsp_config_path(void)
{
    // The pointer stays valid only until the next set_scpi_bsp_config_path.
    return g_config_path.c_str();
}

BSP_EXPORT void set_scpi_bsp_config_file(const char* config_file)
{
    if (config_file) copyCut(g_config_file, sizeof g_config_file, config_file);
}

BSP_EXPORT const char* get_scpi_bsp_config_file(void)
{
    return g_config_file;
}

BSP_EXPORT scpi_bsp_if_t* get_scpi_bsp_if(void)
{
    scpi_bsp_if_t* record = bsp::record();
    // This block runs once across all threads, and later callers get the same record. The config
    // path reaches FpgaControl before boardInit and reaches ParamStash before any getInstance can
    // succeed. An empty path is still handed to ParamStash, but FlatCorr gets null instead.
    std::call_once(g_recordInit, [record] {
        record->parser_ok = true;
        FpgaControl::setInitConfigPath(g_config_path);
        FpgaControl::getInstance()->boardInit();
        ParamStash::setInitConfigPath(g_config_path.c_str());
        FlatCorr::getInstance()->setConfigPath(g_config_path.empty() ? nullptr : g_config_path.c_str());
        init_global_iface(record);
    });
    return record;
}

BSP_EXPORT void bsp_param_stash_init(scpi_t* context, scpi_bsp_if_t* bsp_if)
{
    ParamStash* stash = ParamStash::getInstance();
    // Without a stash the function returns before in_powerup is cleared, so the flag stays set.
    if (!stash) {
        BSP_LOG(LogLevel_ERROR, "Failed to create param stash");
        return;
    }
    // Temporaries of writes that a kill cut short go before any stored file is read.
    bsp::removeLeftoverTemporaries(ParamStash::getInitConfigPath());
    stash->contextStoreInit(context, bsp_if);
    // contextStoreInit already refuses a null record; this check keeps the flag write off a null
    // pointer.
    if (bsp_if) bsp_if->in_powerup = false;
}

}  // extern "C"
