// System information, network and the error queue: the commands of positions 140-166; their
// data base fragments: module/conf/db/140-140-error-queue.yaml and
// module/conf/db/141-166-system-info.yaml.
//
// Identity and network values live in flash.inf through DeviceConfig (system/device_settings.h).
// A network text is checked before anything is stored, so a refused text changes no slot and
// runs no script. Where a network setting is also put into effect, the operation runs even when
// the save failed, and the command then fails.
#include "DeviceConfig.h"
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/reply_text.h"
#include "bsp_log.h"
#include "commands/group_tables.h"
#include "system/device_settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";
// An error answer fits the 256-byte buffer of the answer with its terminator.
constexpr size_t kErrorAnswerLimit = 255;

using bsp::CommandFrame;
using bsp::settings::Failure;
using bsp::settings::kFlashLocked;
using bsp::settings::kModifyFailed;
using bsp::settings::kTextSize;
using bsp::settings::report;
using bsp::settings::TextKind;

DeviceConfig* config()
{
    return DeviceConfig::getInstance();
}

const scpi_choice_def_t kDnsServers[] = {{"1", 1}, {"2", 2}, {nullptr, -1}};

KeyName dnsKey(int32_t server)
{
    return server == 1 ? KEY_DNS1 : KEY_DNS2;
}

// The query of a stored value: enable check, then the value or -600 with its text.
scpi_result_t valueQuery(scpi_t* context, const char* callback, KeyName key, const char* missing)
{
    CommandFrame frame(context, callback);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return bsp::settings::answerValue(frame, key, {SCPI_ERROR_USER_REQUEST, missing});
}

// An address that is only stored: enable check, the checked text, the save.
scpi_result_t storedAddress(scpi_t* context, const char* callback, KeyName key, const Failure& saveFailure)
{
    CommandFrame frame(context, callback);
    char text[kTextSize];
    if (!frame.enabled() || !bsp::settings::readText(frame, 0, TextKind::Address, text)) return SCPI_RES_ERR;
    if (!bsp::settings::store(key, text)) {
        report(frame, saveFailure);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

const Failure kSystemConf = {SCPI_ERROR_MEDIA_PROTECTED, "Failed to write system conf"};
const Failure kHostnameConf = {SCPI_ERROR_MEDIA_PROTECTED, "Failed to write system hostname conf"};
const Failure kUsbUnreachable = {SCPI_ERROR_EXECUTION_ERROR, "network configuration in accessible."};
const Failure kUsbRestart = {SCPI_ERROR_EXECUTION_ERROR, "network restart failed. please reboot."};

// The USB link's address or mask: stored, then the pair put into effect (also after a failed
// save, which still fails the command).
scpi_result_t usbSetting(scpi_t* context, const char* callback, KeyName key, const Failure& saveFailure)
{
    CommandFrame frame(context, callback);
    char text[kTextSize];
    if (!frame.enabled() || !bsp::settings::readText(frame, 0, TextKind::Address, text)) return SCPI_RES_ERR;
    const bool saved = bsp::settings::store(key, text);
    if (!saved) report(frame, saveFailure);
    const char* address = key == KEY_UIP ? text : config()->getValue(KEY_UIP);
    const char* mask = key == KEY_UMASK ? text : config()->getValue(KEY_UMASK);
    const int applied = config()->setSystemIpaddress(address, mask);
    if (applied == -1)
        report(frame, kUsbUnreachable);
    else if (applied != 0)
        report(frame, kUsbRestart);
    return saved && applied == 0 ? frame.finishSetting() : SCPI_RES_ERR;
}

}  // namespace

// The error queue query: one error per query, with its device-dependent text.
extern "C" BSP_EXPORT scpi_result_t CC_SYST_ERR_Q(scpi_t* context)
{
    // No enable check: errors can be read whatever the FPGA and the data base say.
    CommandFrame frame(context, __func__);
    if (!frame.parametersFit()) return SCPI_RES_ERR;
    scpi_error_t error{};
    if (!SCPI_ErrorPop(context, &error)) {
        static const char kNoErrors[] = "0, no errors";
        SCPI_ResultCharacters(context, kNoErrors, sizeof kNoErrors - 1);
        return SCPI_RES_OK;
    }
    std::string_view info = error.device_dependent_info ? error.device_dependent_info : "no info";
    if (!info.empty() && info.back() == ';') info.remove_suffix(1);
    char head[32];
    std::snprintf(head, sizeof head, "Error: %d, ", static_cast<int>(error.error_code));
    // The text unquoted, but never as reply grammar: a refused name may hold ";", quotes, "#"
    // or a line end. The answer keeps to 255 bytes.
    std::string text = head;
    bsp::appendEscaped(text, info, kErrorAnswerLimit);
    std::free(error.device_dependent_info);
    SCPI_ResultCharacters(context, text.data(), text.size());
    return SCPI_RES_OK;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_TEMP_Q(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const float celsius = FpgaControl::getInstance()->readTemperatureSensor();
    return frame.answerDouble(celsius);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_CAL_Q(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const char* calibration = config()->getValue(KEY_CALDATE);
    if (!calibration) {
        // No error of its own: the parser reports the failure with its execution error.
        std::printf("Failed to get calibration date\n");
        return SCPI_RES_ERR;
    }
    return bsp::settings::answerText(frame, calibration);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_MOD_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_MODEL, "failed to get model id");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_SER_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_SERIAL, "Failed to get serial number");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_HARD_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_HWVER, "Failed to get HW version");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_FIRM_Q(scpi_t* context)
{
    // No enable check: the firmware version is read also on a module with a bad FPGA.
    CommandFrame frame(context, __func__);
    if (!frame.parametersFit()) return SCPI_RES_ERR;
    return bsp::settings::answerValue(frame, KEY_FWVER, {SCPI_ERROR_USER_REQUEST, "Failed to get FV version info"});
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_SCPI_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_SCPI, "Failed to get SCPI version");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_INF_FPGA_Q(scpi_t* context)
{
    // No enable check: this is how a bad FPGA shows itself.
    CommandFrame frame(context, __func__);
    if (!frame.parametersFit()) return SCPI_RES_ERR;
    const char* version = FpgaControl::getInstance()->getFPGAVersion();
    if (!version || !*version) {
        report(frame, {SCPI_ERROR_USER_REQUEST, "Failed to get FPGA version"});
        return SCPI_RES_ERR;
    }
    // Rewritten only when it changed, so a query does not wear the flash.
    const char* stored = config()->getValue(KEY_FPGA);
    if ((!stored || std::strcmp(stored, version) != 0) && !bsp::settings::store(KEY_FPGA, version))
        BSP_LOG(LogLevel_WARN, "Failed to write FPGA version %s to flash", version);
    return frame.answerCharacters(version);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_DHCP(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    bool on = false;
    if (!frame.enabled() || !frame.readBool(0, on)) return SCPI_RES_ERR;
    const bool saved = bsp::settings::store(KEY_DHCP, on ? "ON" : "OFF");
    if (!saved) report(frame, kFlashLocked);
    const bool applied = config()->setDhcpOnOff(on) == 0;
    if (!applied) report(frame, kSystemConf);
    return saved && applied ? frame.finishSetting() : SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_DHCP_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_DHCP, "Failed to get dhcp status");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_IPAD(scpi_t* context)
{
    return storedAddress(context, __func__, KEY_IP, kFlashLocked);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_IPAD_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_IP, "failed to get device IP address");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_MASK(scpi_t* context)
{
    return storedAddress(context, __func__, KEY_NETMASK, kModifyFailed);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_MASK_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_NETMASK, "failed to get device netmask");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_GAT(scpi_t* context)
{
    return storedAddress(context, __func__, KEY_GETEWAY, kModifyFailed);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_GAT_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_GETEWAY, "failed to get dewvice gateway address");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_HOST(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    char name[kTextSize];
    if (!frame.enabled() || !bsp::settings::readText(frame, 0, TextKind::HostName, name)) return SCPI_RES_ERR;
    if (!bsp::settings::store(KEY_HOST, name)) report(frame, kModifyFailed);
    // The name in effect decides the result; a failed save is reported beside it.
    if (config()->setHostname(name) == 0) {
        report(frame, kHostnameConf);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_HOST_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_HOST, "failed to get device host name");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_DNS(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    int32_t server = 0;
    char address[kTextSize];
    if (!frame.enabled() || !frame.readChoice(0, kDnsServers, server) ||
        !bsp::settings::readText(frame, 1, TextKind::Address, address))
        return SCPI_RES_ERR;
    const bool saved = bsp::settings::store(dnsKey(server), address);
    if (config()->setDnsConf() != 0) {
        report(frame, kSystemConf);
        return SCPI_RES_ERR;
    }
    // A failed save alone fails without a text of its own.
    return saved ? frame.finishSetting() : SCPI_RES_ERR;
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_DNS_Q(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    int32_t server = 0;
    if (!frame.enabled() || !frame.readChoice(0, kDnsServers, server)) return SCPI_RES_ERR;
    return bsp::settings::answerValue(
        frame, dnsKey(server),
        {SCPI_ERROR_USER_REQUEST, "Failed to retrieve DNS address", "%s: Failed to get DNS address from flash\n"});
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_PORT(scpi_t* context)
{
    CommandFrame frame(context, __func__);
    uint32_t port = 0;
    if (!frame.enabled() || !frame.readUInt32(0, port)) return SCPI_RES_ERR;
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(port));
    // The server takes the port at its next start.
    if (!bsp::settings::store(KEY_PORT, text)) {
        report(frame, kModifyFailed);
        return SCPI_RES_ERR;
    }
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_LAN_PORT_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_PORT, "failed to get device port number");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_USB_IPAD(scpi_t* context)
{
    return usbSetting(context, __func__, KEY_UIP, kFlashLocked);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_USB_IPAD_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_UIP, "failed to get device IP address");
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_USB_MASK(scpi_t* context)
{
    return usbSetting(context, __func__, KEY_UMASK, kModifyFailed);
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_COMM_USB_MASK_Q(scpi_t* context)
{
    return valueQuery(context, __func__, KEY_UMASK, "failed to get device netmask");
}

namespace bsp {

const CommandTable systemCommands = {
    commandRow(140, BSP_CALLBACK(CC_SYST_ERR_Q), NotStashed, {}),
    commandRow(141, BSP_CALLBACK(CC_SYST_TEMP_Q), NotStashed, {}),
    commandRow(142, BSP_CALLBACK(CC_SYST_INF_CAL_Q), NotStashed, {}),
    commandRow(143, BSP_CALLBACK(CC_SYST_INF_MOD_Q), NotStashed, {}),
    commandRow(144, BSP_CALLBACK(CC_SYST_INF_SER_Q), NotStashed, {}),
    commandRow(145, BSP_CALLBACK(CC_SYST_INF_HARD_Q), NotStashed, {}),
    commandRow(146, BSP_CALLBACK(CC_SYST_INF_FIRM_Q), NotStashed, {}),
    commandRow(147, BSP_CALLBACK(CC_SYST_INF_SCPI_Q), NotStashed, {}),
    commandRow(148, BSP_CALLBACK(CC_SYST_INF_FPGA_Q), NotStashed, {}),
    commandRow(149, BSP_CALLBACK(CC_SYST_COMM_LAN_DHCP), NotStashed, {kBool}),
    commandRow(150, BSP_CALLBACK(CC_SYST_COMM_LAN_DHCP_Q), NotStashed, {}),
    commandRow(151, BSP_CALLBACK(CC_SYST_COMM_LAN_IPAD), NotStashed, {kText}),
    commandRow(152, BSP_CALLBACK(CC_SYST_COMM_LAN_IPAD_Q), NotStashed, {}),
    commandRow(153, BSP_CALLBACK(CC_SYST_COMM_LAN_MASK), NotStashed, {kText}),
    commandRow(154, BSP_CALLBACK(CC_SYST_COMM_LAN_MASK_Q), NotStashed, {}),
    commandRow(155, BSP_CALLBACK(CC_SYST_COMM_LAN_GAT), NotStashed, {kText}),
    commandRow(156, BSP_CALLBACK(CC_SYST_COMM_LAN_GAT_Q), NotStashed, {}),
    commandRow(157, BSP_CALLBACK(CC_SYST_COMM_LAN_HOST), NotStashed, {kText}),
    commandRow(158, BSP_CALLBACK(CC_SYST_COMM_LAN_HOST_Q), NotStashed, {}),
    commandRow(159, BSP_CALLBACK(CC_SYST_COMM_LAN_DNS), NotStashed, {choiceOf(kDnsServers), kText}),
    commandRow(160, BSP_CALLBACK(CC_SYST_COMM_LAN_DNS_Q), NotStashed, {choiceOf(kDnsServers)}),
    commandRow(161, BSP_CALLBACK(CC_SYST_COMM_LAN_PORT), NotStashed, {kUInt32}),
    commandRow(162, BSP_CALLBACK(CC_SYST_COMM_LAN_PORT_Q), NotStashed, {}),
    commandRow(163, BSP_CALLBACK(CC_SYST_COMM_USB_IPAD), NotStashed, {kText}),
    commandRow(164, BSP_CALLBACK(CC_SYST_COMM_USB_IPAD_Q), NotStashed, {}),
    commandRow(165, BSP_CALLBACK(CC_SYST_COMM_USB_MASK), NotStashed, {kText}),
    commandRow(166, BSP_CALLBACK(CC_SYST_COMM_USB_MASK_Q), NotStashed, {}),
};

}  // namespace bsp
