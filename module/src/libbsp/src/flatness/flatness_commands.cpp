// Flatness correction: the commands of positions 119-132; their data base fragment:
// module/conf/db/119-132-flatness.yaml.
//
// Every change of the list, the mode or the enable flag re-applies the last level while the
// correction is on, so the hardware follows at once; switching the correction itself always
// does. The list is FlatCorr's, in memory only; nothing here is stashed.
#include "bsp/command_frame.h"
#include "bsp/fpga_control.h"
#include "bsp/reply_text.h"
#include "bsp_log.h"
#include "commands/group_tables.h"
#include "flatness/flat_corr.h"
#include "output/clamped_words.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char* const kLogSource = "scpi_bsp_if";

// Mode mnemonics for the MODE command and its query. eFCModeErr has no entry, so it can be neither
// set nor named here.
const scpi_choice_def_t kModes[] = {
    {"LOWer", eFCModeLower}, {"HIGHer", eFCModeHigher}, {"INTerpolation", eFCModeInterp}, {nullptr, -1}};

// A record holds the correction in hundredths of a dB in 16 unsigned bits: a value outside is
// refused rather than stored as something else.
constexpr float kMaxCorrectionDb = 655.35f;

const char* const kNoPoints = "no corretion points loaded";
const char* const kNoSuchPoint = "index exceeding number of points";
// Serves as both the block-read failure text and the refusal text for a block whose frequencies do
// not rise.
const char* const kBlockRefused = "Parsing failed.";

FlatCorr& corrections()
{
    return *FlatCorr::getInstance();
}

// The last accepted level again, now with the list as it is.
void reapply(bool evenWhenOff = false)
{
    // Without the flag, nothing is re-sent while the correction is off. Switching the correction
    // passes true, because switching it off must also take it out of the level.
    if (!evenWhenOff && !corrections().getFCEnable()) return;
    FpgaControl* fpga = FpgaControl::getInstance();
    // Sending the current level again makes setPower apply the list as it now stands.
    fpga->setPower(fpga->getCurrentPower());
}

uint64_t outputFrequencyHz()
{
    // Truncated to whole Hz; the value and bracket queries take no frequency and use this one.
    return bsp::truncToU64(FpgaControl::getInstance()->getCurrectFrequency());
}

scpi_result_t refuseWithoutPoints(scpi_t* context, const bsp::CommandFrame& frame)
{
    bsp::pushError(context, SCPI_ERROR_SETTINGS_CONFLICT, "%s", kNoPoints);
    BSP_LOG(LogLevel_WARN, "%s: no correction points loaded", frame.pattern());
    return SCPI_RES_ERR;
}

scpi_result_t refuseIndex(scpi_t* context, const bsp::CommandFrame& frame)
{
    bsp::pushError(context, SCPI_ERROR_DATA_OUT_OF_RANGE, "%s", kNoSuchPoint);
    BSP_LOG(LogLevel_TRACE, "%s:index exceeding number of points", frame.pattern());
    return SCPI_RES_ERR;
}

// A query's text answer; one that cannot be written is refused with -600.
scpi_result_t answerText(bsp::CommandFrame& frame, const char* text)
{
    return frame.answerCharacters(text, SCPI_ERROR_USER_REQUEST);
}

double dB(uint32_t hundredths)
{
    // 250 hundredths become 2.5 dB.
    return hundredths / 100.0;
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_STAT(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    bool on = false;
    if (!frame.enabled() || !frame.readBool(0, on, bsp::FrameLogs::named("enable"))) return SCPI_RES_ERR;
    // Enabling with no points is refused and leaves the flag unchanged; the level is still re-sent
    // below.
    const bool refused = corrections().setFCEnable(on) != 0;
    if (refused) {
        bsp::pushError(context, SCPI_ERROR_SETTINGS_CONFLICT, "%s", kNoPoints);
        BSP_LOG(LogLevel_WARN, "%s: Trying to enable with no correction points loaded", frame.pattern());
    }
    reapply(true);
    return refused ? SCPI_RES_ERR : frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_STAT_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerBool(corrections().getFCEnable(), SCPI_ERROR_USER_REQUEST);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_POINT_ADD(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    FpgaControl* fpga = FpgaControl::getInstance();
    uint64_t hz = 0;
    float correction = 0;
    // The output power range of the fitted options, narrowed to what a record holds.
    const float lowest = std::max(static_cast<float>(fpga->getPowMinSupport()), 0.0f);
    const float highest = std::min(static_cast<float>(fpga->getPowMaxSupport()), kMaxCorrectionDb);
    if (!frame.enabled() ||
        !frame.readUInt64Within(0, hz, bsp::truncToU64(fpga->getFreqMinSupport()),
                                bsp::truncToU64(fpga->getFreqMaxSupport()),
                                bsp::FrameLogs::named("frequency", "param frequency out off boundaries",
                                                      "%s:parameter frequency out of boundaries\n")) ||
        !frame.readFloatWithin(
            1, correction, lowest, highest,
            bsp::FrameLogs::named("power", "param power out off boundaries", "%s:parameter power out of boundaries\n")))
        return SCPI_RES_ERR;
    stFCPointReq_t point{};
    point.freq = hz;
    // The correction is scaled to hundredths and truncated: 2.5 dB is stored as 250.
    point.power = static_cast<uint16_t>(bsp::truncToU32(correction * 100.0));
    // A frequency already held only has its correction replaced; the add fails only when the list
    // is full and the frequency is new.
    const bool full = corrections().addFCPoint(point) != 0;
    if (full) {
        bsp::pushError(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED, "exceeding maximum number of points");
        BSP_LOG(LogLevel_TRACE, "%s:exceeding maximum number of points", frame.pattern());
    }
    // Runs whether or not the add succeeded.
    reapply();
    return full ? SCPI_RES_ERR : frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_POINT_DATA_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t index = 0;
    // The points held bound the index, not the data base.
    if (!frame.enabled() || !frame.readUInt32Within(0, index, 0, UINT32_MAX, bsp::FrameLogs::named("index")))
        return SCPI_RES_ERR;
    stFCPointReq_t point{};
    // The index counts from 1, so 0 is refused, and getFCPoint refuses anything past the last
    // point.
    if (index == 0 || !corrections().getFCPoint(index - 1, point)) return refuseIndex(context, frame);
    char text[64];
    // The answer is the frequency in Hz and the correction in dB, for example
    // "1000000000,2.500000".
    std::snprintf(text, sizeof text, "%llu,%f", static_cast<unsigned long long>(point.freq), dB(point.power));
    return answerText(frame, text);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_POINT_COUN_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerUInt32(corrections().getFCPointsCounter(), SCPI_ERROR_USER_REQUEST);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_POINT_DEL(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t index = 0;
    if (!frame.enabled() || !frame.readUInt32(0, index,
                                              bsp::FrameLogs::named("index", "param index out off boundaries",
                                                                    "%s:parameter index out of boundaries\n")))
        return SCPI_RES_ERR;
    // An index of 0 wraps to UINT32_MAX, which deleteFCPoint refuses like any index past the end.
    const bool absent = corrections().deleteFCPoint(index - 1) != 0;
    // The refusal's own result is dropped because the answer is decided after the level is
    // re-sent.
    if (absent) refuseIndex(context, frame);
    reapply();
    return absent ? SCPI_RES_ERR : frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_VAL_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    float hundredths = 0;
    if (corrections().getFCValue(outputFrequencyHz(), hundredths) != 0) return refuseWithoutPoints(context, frame);
    char text[64];
    // Hundredths become dB for the answer.
    std::snprintf(text, sizeof text, "%f", hundredths / 100.0);
    return answerText(frame, text);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_BRAC_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    stFCPointReq_t lo{};
    stFCPointReq_t hi{};
    if (corrections().getFCBrackets(outputFrequencyHz(), lo, hi) != 0) return refuseWithoutPoints(context, frame);
    char text[128];
    // The answer lists the lower point and then the upper point, each as its frequency in Hz
    // followed by its correction in dB; the two points are the same at an exact hit or beyond
    // either end.
    std::snprintf(text, sizeof text, "%llu,%f,%llu,%f", static_cast<unsigned long long>(lo.freq), dB(lo.power),
                  static_cast<unsigned long long>(hi.freq), dB(hi.power));
    return answerText(frame, text);
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_DATA(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    const uint8_t* data = nullptr;
    size_t length = 0;
    if (!frame.enabled(bsp::TakesBlock::Yes) || !frame.readBlock(data, length, kBlockRefused)) return SCPI_RES_ERR;
    // The parser's input bounds a block far below 4 GiB; the clamp only keeps the type honest.
    const uint32_t taken = static_cast<uint32_t>(std::min<size_t>(length, UINT32_MAX));
    // A nonempty block shorter than one record loads no points and succeeds, emptying the list
    // while the enable flag stays as it was.
    if (corrections().loadFlatCorrData(data, taken) != 0) {
        // Frequencies that do not strictly rise: the list stays as it was.
        SCPI_ErrorUpdateEx(context, kBlockRefused, 0);
        return SCPI_RES_ERR;
    }
    reapply();
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_DATA_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    FlatCorr& list = corrections();
    std::vector<uint8_t> block;
    try {
        // The buffer is sized from the count read now. A later change of the list cannot overrun
        // it, because the download copies at most the buffer's length.
        block.resize(static_cast<size_t>(list.getFCPointsCounter()) * kFCPointRecordSize);
    } catch (const std::bad_alloc&) {
        bsp::pushError(context, SCPI_ERROR_OUT_OF_MEMORY_FOR_REQ_OP, "buffer allocation failed");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to allocate buffer memory. Aborting\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // An empty list skips the download, which would refuse a zero length, and answers an empty
    // block.
    if (!block.empty()) list.downloadFlatCorrData(block.data(), static_cast<uint32_t>(block.size()));
    return frame.answerBlock(block.data(), block.size());
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_NAME_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // A name loaded from a file stored before names were checked may hold reply grammar.
    return answerText(frame, bsp::escaped(corrections().getFCFilename()).c_str());
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_DEF(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    // The enable flag survives the reset, so when it is on the level is re-sent with no correction
    // points.
    corrections().resetFC();
    reapply();
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_MODE(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t mode = 0;
    // readChoice accepts only the mnemonics in kModes, so the cast always yields a listed mode.
    if (!frame.enabled() || !frame.readChoice(0, kModes, mode, bsp::FrameLogs::named("mode"))) return SCPI_RES_ERR;
    corrections().setFCMode(static_cast<eFCMode_t>(mode));
    reapply();
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SOUR_CORR_FLAT_MODE_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const char* name = "Error";
    // The answer stays "Error" unless the held mode has a name in kModes.
    SCPI_ChoiceToName(kModes, corrections().getFCMode(), &name);
    return answerText(frame, name);
}

// Rows 119 to 132 bind positions to handlers; none is stashed, and the block-taking DATA row
// declares no typed parameters.
const bsp::CommandTable bsp::flatnessCommands = {
    bsp::commandRow(119, BSP_CALLBACK(CC_SOUR_CORR_FLAT_STAT), bsp::NotStashed, {bsp::kBool}),
    bsp::commandRow(120, BSP_CALLBACK(CC_SOUR_CORR_FLAT_STAT_Q), bsp::NotStashed, {}),
    bsp::commandRow(121, BSP_CALLBACK(CC_SOUR_CORR_FLAT_POINT_ADD), bsp::NotStashed, {bsp::kUInt64, bsp::kFloat}),
    bsp::commandRow(122, BSP_CALLBACK(CC_SOUR_CORR_FLAT_POINT_DATA_Q), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(123, BSP_CALLBACK(CC_SOUR_CORR_FLAT_POINT_COUN_Q), bsp::NotStashed, {}),
    bsp::commandRow(124, BSP_CALLBACK(CC_SOUR_CORR_FLAT_POINT_DEL), bsp::NotStashed, {bsp::kUInt32}),
    bsp::commandRow(125, BSP_CALLBACK(CC_SOUR_CORR_FLAT_VAL_Q), bsp::NotStashed, {}),
    bsp::commandRow(126, BSP_CALLBACK(CC_SOUR_CORR_FLAT_BRAC_Q), bsp::NotStashed, {}),
    bsp::commandRow(127, BSP_CALLBACK(CC_SOUR_CORR_FLAT_DATA), bsp::NotStashed, {}),
    bsp::commandRow(128, BSP_CALLBACK(CC_SOUR_CORR_FLAT_DATA_Q), bsp::NotStashed, {}),
    bsp::commandRow(129, BSP_CALLBACK(CC_SOUR_CORR_FLAT_NAME_Q), bsp::NotStashed, {}),
    bsp::commandRow(130, BSP_CALLBACK(CC_SOUR_CORR_FLAT_DEF), bsp::NotStashed, {}),
    bsp::commandRow(131, BSP_CALLBACK(CC_SOUR_CORR_FLAT_MODE), bsp::NotStashed, {bsp::choiceOf(kModes)}),
    bsp::commandRow(132, BSP_CALLBACK(CC_SOUR_CORR_FLAT_MODE_Q), bsp::NotStashed, {}),
};
