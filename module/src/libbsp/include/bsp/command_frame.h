// The frame every command callback runs: its own data base entry, the enable check,
// mandatory parameters with their data base limits, the stash update of a setting and the
// written-bytes check of a query.
//
// The own entry is the one at the running command's position, the parser's tag: the binding
// gives every command its position as tag, and the stash recalls each setting with its
// position as tag. The frame takes the callback's name and refuses to run when the entry at
// that position binds another callback, so a callback never reads another command's entry.
//
// A setting callback:
//     bsp::CommandFrame frame(context, __func__);
//     uint32_t count = 0;
//     if (!frame.enabled() || !frame.readUInt32(0, count)) return SCPI_RES_ERR;
//     (a command that reads a block after its parameters: frame.enabled(bsp::TakesBlock::Yes))
//     ... act; on failure push the command's error and return SCPI_RES_ERR ...
//     return frame.finishSetting(bsp::fromUInt32(count));   // or finishSetting() when not stashed
// A query callback (the value is read before the answer call, which writes it only when no
// register transfer failed meanwhile):
//     bsp::CommandFrame frame(context, __func__);
//     if (!frame.enabled()) return SCPI_RES_ERR;
//     return frame.answerUInt32(fpga.getTrigCount());
//
// Errors: a refused command gets -200 ("bad FPGA version programmed" or "command is
// disabled"); a command with more parameters than its entry gets -108 with "Param <i>",
// before any is read; a missing or malformed parameter keeps the parser's code with the text
// "Param <i>"; a number outside the entry's limits gets -222 with "Param <i> [<min> - <max>]"
// (%u for unsigned, %g for double, %f for float); a query that writes nothing gets -223 with
// "copy data out failed"; a command during which a register transfer failed gets -200 with
// "register transfer failed" and a log line naming the register: a setting is then not
// stashed, and a query answers that error alone, never a value it did not read. The texts are
// read with the error queue query.
#pragma once

#include "bsp/bsp_record.h"
#include "bsp/register_transfers.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Runs first in every callback but the five that work whatever the FPGA and data base say.
// SCPI_RES_OK when the command may run; otherwise the error is pushed.
scpi_result_t check_command_enable(scpi_t* context, const SCPI_Command_t* command);

namespace bsp {

// Pushes an error whose device-dependent text is formatted like printf (at most 255 bytes).
void pushError(scpi_t* context, int16_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Log lines and queue texts a callback may give instead of the frame's own. Made only by the
// named makers, so a text never lands in the wrong slot. `missing` gets the pattern; `range`
// gets the pattern, the value, the minimum and the maximum in the parameter's format (%u, %llu,
// %g or %f; for a choice it is not used). A parameter given a `name` has the queue texts
// "Failed to retrieve param <name>" and "param <name> out of boundaries" in place of
// "Param <i>" and the limits, and log lines that name it. `rangeText` replaces the queue text
// of a refused value (also a named one's): it gets the index, the minimum and the maximum in
// the parameter's format.
struct FrameLogs {
    FrameLogs() {}  // user-provided: no positional braces
    // The callback's own log lines for a missing and a refused value, and optionally the
    // queue text of a refused value.
    static FrameLogs lines(const char* missing, const char* range = nullptr, const char* rangeText = nullptr);
    // Only the log line of a refused value.
    static FrameLogs rangeLine(const char* range);
    // A named parameter, optionally with its own refusal queue text and log line.
    static FrameLogs named(const char* name, const char* rangeText = nullptr, const char* range = nullptr);

    const char* missing = nullptr;
    const char* range = nullptr;
    const char* name = nullptr;
    const char* rangeText = nullptr;
};

// Whether a command reads a definite-length block after its entry's parameters (the block has
// no entry of its own).
enum class TakesBlock : bool {
    No,
    Yes
};

class CommandFrame {
public:
    // `callback`: the running callback's exported name (__func__).
    CommandFrame(scpi_t* context, const char* callback);

    // The enable check on the own entry, then the parameter count; false when the command is
    // refused.
    bool enabled(TakesBlock block = TakesBlock::No);
    // True when the command carries no more parameters than its entry holds (and the block);
    // otherwise -108 with "Param <i>" (the first one too many) is pushed and logged, before
    // anything was read or done. The callbacks without the enable check run it first.
    bool parametersFit(TakesBlock block = TakesBlock::No);

    scpi_t* context() const { return m_context; }
    uint32_t position() const { return m_position; }
    // The own entry (null when the data base has none at the position) and its pattern.
    const SCPI_Command_t* command() const { return m_command; }
    const char* pattern() const;

    // Mandatory parameter i. False when it is missing, malformed or out of the entry's limits
    // (the error is pushed and logged).
    bool readBool(unsigned i, bool& value, const FrameLogs& logs = {});
    bool readUInt32(unsigned i, uint32_t& value, const FrameLogs& logs = {});
    bool readUInt64(unsigned i, uint64_t& value, const FrameLogs& logs = {});
    bool readDouble(unsigned i, double& value, const FrameLogs& logs = {});
    bool readFloat(unsigned i, float& value, const FrameLogs& logs = {});
    // Mandatory parameter i checked against the limits given (e.g. those of the fitted hardware
    // options) instead of the entry's: the entry only has to hold it with this type. A refused
    // value names these limits.
    bool readUInt32Within(unsigned i, uint32_t& value, uint32_t min, uint32_t max, const FrameLogs& logs = {});
    bool readUInt64Within(unsigned i, uint64_t& value, uint64_t min, uint64_t max, const FrameLogs& logs = {});
    bool readDoubleWithin(unsigned i, double& value, double min, double max, const FrameLogs& logs = {});
    bool readFloatWithin(unsigned i, float& value, float min, float max, const FrameLogs& logs = {});
    bool readChoice(unsigned i, const scpi_choice_def_t* choices, int32_t& tag, const FrameLogs& logs = {});
    bool readText(unsigned i, char* buffer, size_t size, const FrameLogs& logs = {});
    // A definite-length block: a block parameter has no entry in the data base (its types hold
    // none and a block has no limits), so it is read without one. A missing or empty block
    // fails with the queue text `failedText`. `data` points into the parser's input and stays
    // valid while the callback runs.
    bool readBlock(const uint8_t*& data, size_t& length, const char* failedText = "Parsing failed");

    // Makes the value the current value of the entry's parameter i.
    void setCurrentValue(unsigned i, scpi_yaml_boundval_t value);

    // After a successful action: OK during a recall; otherwise the value of parameter
    // `paramIndex` goes into the stash, and a failed update makes the callback fail.
    scpi_result_t finishSetting(scpi_yaml_boundval_t value, unsigned paramIndex = 0);
    // After a successful action of a setting that keeps nothing in the stash.
    scpi_result_t finishSetting();

    // A query's answer, its value already read: when a register transfer failed since the
    // frame was made, the error alone and nothing written; otherwise the value is written, and
    // a write of nothing gets `code` (-223 unless the command gives another) with "copy data
    // out failed".
    scpi_result_t answerBool(bool value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    scpi_result_t answerInt32(int32_t value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    scpi_result_t answerUInt32(uint32_t value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    scpi_result_t answerUInt64(uint64_t value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    // In hexadecimal digits.
    scpi_result_t answerHex(uint32_t value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    scpi_result_t answerFloat(float value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    scpi_result_t answerDouble(double value, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    // Unquoted; an empty text writes nothing, so it fails like any write of nothing.
    scpi_result_t answerCharacters(std::string_view text, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    // Quoted.
    scpi_result_t answerText(const char* text, int16_t code = SCPI_ERROR_TOO_MUCH_DATA);
    // A definite-length block; one that cannot be written gets -223 with "copy binary data out
    // failed".
    scpi_result_t answerBlock(const void* data, size_t length);
    // A query that has nothing to answer (an empty text it may give): OK unless a transfer
    // failed.
    scpi_result_t answerNothing();

    // True, with the error pushed and logged, when a register transfer failed since the frame
    // was made (the finish calls check it themselves).
    bool transferFailed();

private:
    // The frame's half of every answer: `write` runs only when no transfer failed and gives
    // the bytes it wrote.
    template <typename Write>
    scpi_result_t answer(Write write, int16_t code);
    bool missing(unsigned i, const FrameLogs& logs);
    // Limits of parameter i when the entry holds it with this type; else pushes -200.
    const SCPI_Parameter_t* limitsOf(unsigned i, scpi_yaml_param_t type);
    // The entry binds a callback other than the running one.
    bool boundElsewhere() const;

    scpi_t* m_context;
    const char* m_callback;
    uint32_t m_position;
    SCPI_Command_t* m_command;
    TransferWatch m_transfers;
};

// Stash values.
scpi_yaml_boundval_t fromBool(bool value);
scpi_yaml_boundval_t fromUInt32(uint32_t value);
scpi_yaml_boundval_t fromUInt64(uint64_t value);
scpi_yaml_boundval_t fromDouble(double value);
scpi_yaml_boundval_t fromFloat(float value);
// A choice is stashed by its name.
scpi_yaml_boundval_t fromChoiceName(const char* name);

}  // namespace bsp
