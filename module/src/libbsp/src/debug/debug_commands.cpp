// Internal clock source and debug access: the commands of positions 199-205; their data base
// fragment: module/conf/db/199-205-debug.yaml.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "commands/group_tables.h"

#include <cstdio>
#include <cstring>

namespace {
// Clock source codes of FpgaControl::setSystemClkSource.
const scpi_choice_def_t kClockSources[] = {{"INTernal", 1}, {"EXTernal", 2}, {nullptr, -1}};
// Matches the code of "EXTernal" in kClockSources. The query answers INTernal for any other value
// the controller returns.
constexpr int32_t kExternalClock = 2;
// DEB:REG:WRI records: {uint32 address, uint32 value}, little-endian.
constexpr size_t kRegisterRecord = 8;

// Each format takes the command pattern as its first argument.
const char* const kMissingAddress = "%s: Failed to retrieve a mandatory address parameter\n";
const char* const kMissingStep = "%s: Failed to retrieve a mandatory step parameter\n";
// Shared by both parameters of the expander query, so either one reports as "step".
const bsp::FrameLogs kStepLogs =
    bsp::FrameLogs::lines(kMissingStep, "%s: step parameter out of boundaries %u (%u %u))\n");

// Assembles the value byte by byte, independent of host byte order. Example: bytes 78 56 34 12
// give 0x12345678.
uint32_t littleEndian32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
}  // namespace

// The chosen code goes to the controller and is then mapped back to its table name. readChoice
// yields only table values, so the lookup finds a name.
extern "C" BSP_EXPORT scpi_result_t CC_INT_SYST_CLK_SOUR(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t source = 0;
    if (!frame.enabled() || !frame.readChoice(0, kClockSources, source, bsp::FrameLogs::named("source")))
        return SCPI_RES_ERR;
    FpgaControl::getInstance()->setSystemClkSource(source);
    const char* name = nullptr;
    SCPI_ChoiceToName(kClockSources, source, &name);
    return frame.finishSetting(bsp::fromChoiceName(name));
}

extern "C" BSP_EXPORT scpi_result_t CC_INT_SYST_CLK_SOUR_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // Only an exact 2 counts as external.
    const bool external = FpgaControl::getInstance()->getSystemClkSource() == kExternalClock;
    return frame.answerText(external ? "EXTernal" : "INTernal", SCPI_ERROR_USER_REQUEST);
}

extern "C" BSP_EXPORT scpi_result_t CC_DEB_REG(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t address = 0;
    uint32_t data = 0;
    // Both parameters are required. Short-circuit stops at the first failure, so only that error
    // is reported.
    if (!frame.enabled() ||
        !frame.readUInt32(
            0, address,
            bsp::FrameLogs::lines(kMissingAddress, "%s: address parameter out of boundaries %u (%u-%u)\n")) ||
        !frame.readUInt32(1, data,
                          bsp::FrameLogs::lines("%s: Failed to retrieve a mandatory data parameter\n",
                                                "%s: data parameter out of boundaries %u (%u-%u)\n")))
        return SCPI_RES_ERR;
    // Outside debug mode, the controller drops the write, yet the command still completes
    // normally.
    FpgaControl::getInstance()->debugWriteReg32(address, data);
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_DEB_REG_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t address = 0;
    if (!frame.enabled() ||
        !frame.readUInt32(0, address,
                          bsp::FrameLogs::lines(kMissingAddress, "%s: parameter step out of boundaries %u (%u-%u)\n")))
        return SCPI_RES_ERR;
    char text[16];
    // Unpadded hex, for example 255 gives "0xff". The 16-byte buffer holds "0x" plus 8 digits.
    // Outside debug mode the answer is "0x0".
    const int length = std::snprintf(text, sizeof text, "0x%x", FpgaControl::getInstance()->debugReadReg32(address));
    return frame.answerCharacters(std::string_view(text, static_cast<size_t>(length)));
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
    return frame.answerHex(value);
}

extern "C" BSP_EXPORT scpi_result_t CC_DEB_INF_LIST_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // Zeroed first, because outside debug mode, or with a null or empty buffer, the controller
    // writes nothing and the answer is then empty.
    char text[256] = {};
    FpgaControl::getInstance()->debugListInfo(text, sizeof text);
    return frame.answerCharacters(text);
}

extern "C" BSP_EXPORT scpi_result_t CC_DEB_REG_WRI(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    const uint8_t* block = nullptr;
    size_t length = 0;
    if (!frame.enabled(bsp::TakesBlock::Yes) || !frame.readBlock(block, length)) return SCPI_RES_ERR;
    // Example: a 20-byte block gives records at offsets 0 and 8, and its last 4 bytes are ignored.
    // A block shorter than 8 bytes writes nothing and still succeeds.
    FpgaControl* controller = FpgaControl::getInstance();
    // Whole records only; a shorter rest is ignored. Each write is logged by the controller.
    for (size_t at = 0; at + kRegisterRecord <= length; at += kRegisterRecord)
        controller->debugWriteReg32(littleEndian32(block + at), littleEndian32(block + at + 4));
    return frame.finishSetting();
}

// Each row gives the data base position, the callback, whether the setting is stashed, and the
// parameter kinds. Only the clock source setting is stashed. The block write declares no
// parameters because it reads its block itself.
const bsp::CommandTable bsp::debugCommands = {
    bsp::commandRow(199, BSP_CALLBACK(CC_INT_SYST_CLK_SOUR), bsp::Stashed, {bsp::choiceOf(kClockSources)}),
    bsp::commandRow(200, BSP_CALLBACK(CC_INT_SYST_CLK_SOUR_Q), bsp::NotStashed, {}),
    bsp::commandRow(201, BSP_CALLBACK(CC_DEB_REG), bsp::NotStashed, {bsp::kUInt32, bsp::kUInt32}),
    bsp::commandRow(202, BSP_CALLBACK(CC_DEB_REG_Q), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(203, BSP_CALLBACK(CC_DEB_INF_LIST_Q), bsp::NotStashed, {}),
    bsp::commandRow(204, BSP_CALLBACK(CC_DEB_INF_IOEX_Q), bsp::NotStashed, {bsp::kUInt32, bsp::kUInt32}),
    bsp::commandRow(205, BSP_CALLBACK(CC_DEB_REG_WRI), bsp::NotStashed, {}),
};
