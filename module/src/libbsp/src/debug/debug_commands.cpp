// Internal clock source and debug access: the commands of positions 199-205; their data base
// fragment: module/conf/db/199-205-debug.yaml.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "core/group_tables.h"

#include <cstdio>

// Not built yet (position, callback, stashed); see bsp/command_table.h for building one.
#define DEBUG_UNBUILT(X)                                                                                               \
    X(199, CC_INT_SYST_CLK_SOUR, Stashed)                                                                              \
    X(200, CC_INT_SYST_CLK_SOUR_Q, NotStashed)                                                                         \
    X(203, CC_DEB_INF_LIST_Q, NotStashed)                                                                              \
    X(205, CC_DEB_REG_WRI, NotStashed)
DEBUG_UNBUILT(BSP_UNBUILT_CALLBACK)

namespace {
const char* const kMissingAddress = "%s: Failed to retrieve a mandatory address parameter\n";
const char* const kMissingStep = "%s: Failed to retrieve a mandatory step parameter\n";
const bsp::FrameLogs kStepLogs{kMissingStep, "%s: step parameter out of boundaries %u (%u %u))\n"};
}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_DEB_REG(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t address = 0;
    uint32_t data = 0;
    if (!frame.enabled() ||
        !frame.readUInt32(0, address, {kMissingAddress, "%s: address parameter out of boundaries %u (%u-%u)\n"}) ||
        !frame.readUInt32(1, data,
                          {"%s: Failed to retrieve a mandatory data parameter\n",
                           "%s: data parameter out of boundaries %u (%u-%u)\n"}))
        return SCPI_RES_ERR;
    FpgaControl::getInstance()->debugWriteReg32(address, data);
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_DEB_REG_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t address = 0;
    if (!frame.enabled() ||
        !frame.readUInt32(0, address, {kMissingAddress, "%s: parameter step out of boundaries %u (%u-%u)\n"}))
        return SCPI_RES_ERR;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", FpgaControl::getInstance()->debugReadReg32(address));
    return frame.finishQuery(SCPI_ResultCharacters(context, text, static_cast<size_t>(length)));
}

extern "C" BSP_EXPORT scpi_result_t CC_DEB_INF_IOEX_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t expander = 0;
    uint32_t reg = 0;
    if (!frame.enabled() || !frame.readUInt32(0, expander, kStepLogs) || !frame.readUInt32(1, reg, kStepLogs))
        return SCPI_RES_ERR;
    // The data base bounds the expander index to the three expanders.
    const uint32_t value = FpgaControl::getInstance()->debugIOExpanderRead(static_cast<int>(expander), reg);
    return frame.finishQuery(SCPI_ResultUInt32Base(context, value, 16));
}

const bsp::CommandTable bsp::debugCommands = {
    DEBUG_UNBUILT(BSP_UNBUILT_ROW)
        bsp::commandRow(201, BSP_CALLBACK(CC_DEB_REG), bsp::NotStashed, {bsp::kUInt32, bsp::kUInt32}),
    bsp::commandRow(202, BSP_CALLBACK(CC_DEB_REG_Q), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(204, BSP_CALLBACK(CC_DEB_INF_IOEX_Q), bsp::NotStashed, {bsp::kUInt32, bsp::kUInt32}),
};
