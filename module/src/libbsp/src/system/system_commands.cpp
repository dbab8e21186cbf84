// System information, network and the error queue: the commands of positions 140-166; their
// data base fragments: module/conf/db/140-140-error-queue.yaml and
// module/conf/db/141-166-system-info.yaml.
#include "bsp/command_frame.h"
#include "core/group_tables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define SYSTEM_UNBUILT(X)                                                                                              \
    X(141, CC_SYST_TEMP_Q, NotStashed)                                                                                 \
    X(142, CC_SYST_INF_CAL_Q, NotStashed)                                                                              \
    X(143, CC_SYST_INF_MOD_Q, NotStashed)                                                                              \
    X(144, CC_SYST_INF_SER_Q, NotStashed)                                                                              \
    X(145, CC_SYST_INF_HARD_Q, NotStashed)                                                                             \
    X(146, CC_SYST_INF_FIRM_Q, NotStashed)                                                                             \
    X(147, CC_SYST_INF_SCPI_Q, NotStashed)                                                                             \
    X(148, CC_SYST_INF_FPGA_Q, NotStashed)                                                                             \
    X(149, CC_SYST_COMM_LAN_DHCP, NotStashed)                                                                          \
    X(150, CC_SYST_COMM_LAN_DHCP_Q, NotStashed)                                                                        \
    X(151, CC_SYST_COMM_LAN_IPAD, NotStashed)                                                                          \
    X(152, CC_SYST_COMM_LAN_IPAD_Q, NotStashed)                                                                        \
    X(153, CC_SYST_COMM_LAN_MASK, NotStashed)                                                                          \
    X(154, CC_SYST_COMM_LAN_MASK_Q, NotStashed)                                                                        \
    X(155, CC_SYST_COMM_LAN_GAT, NotStashed)                                                                           \
    X(156, CC_SYST_COMM_LAN_GAT_Q, NotStashed)                                                                         \
    X(157, CC_SYST_COMM_LAN_HOST, NotStashed)                                                                          \
    X(158, CC_SYST_COMM_LAN_HOST_Q, NotStashed)                                                                        \
    X(159, CC_SYST_COMM_LAN_DNS, NotStashed)                                                                           \
    X(160, CC_SYST_COMM_LAN_DNS_Q, NotStashed)                                                                         \
    X(161, CC_SYST_COMM_LAN_PORT, NotStashed)                                                                          \
    X(162, CC_SYST_COMM_LAN_PORT_Q, NotStashed)                                                                        \
    X(163, CC_SYST_COMM_USB_IPAD, NotStashed)                                                                          \
    X(164, CC_SYST_COMM_USB_IPAD_Q, NotStashed)                                                                        \
    X(165, CC_SYST_COMM_USB_MASK, NotStashed)                                                                          \
    X(166, CC_SYST_COMM_USB_MASK_Q, NotStashed)
SYSTEM_UNBUILT(BSP_UNBUILT_CALLBACK)

// The error queue query: one error per query, with its device-dependent text.
extern "C" BSP_EXPORT scpi_result_t CC_SYST_ERR_Q(scpi_t* context)
{
    // No enable check: errors can be read whatever the FPGA and the data base say.
    scpi_error_t error{};
    if (!SCPI_ErrorPop(context, &error)) {
        static const char kNoErrors[] = "0, no errors";
        SCPI_ResultCharacters(context, kNoErrors, sizeof kNoErrors - 1);
        return SCPI_RES_OK;
    }
    char text[256];
    const char* info = error.device_dependent_info ? error.device_dependent_info : "no info";
    std::snprintf(text, sizeof text, "Error: %d, %s", static_cast<int>(error.error_code), info);
    size_t len = std::strlen(text);
    if (len > 0 && text[len - 1] == ';') text[--len] = '\0';
    SCPI_ResultCharacters(context, text, len);
    std::free(error.device_dependent_info);
    return SCPI_RES_OK;
}

namespace bsp {

const CommandTable systemCommands = {commandRow(140, BSP_CALLBACK(CC_SYST_ERR_Q), NotStashed, {}),
                                     SYSTEM_UNBUILT(BSP_UNBUILT_ROW)};

}  // namespace bsp
