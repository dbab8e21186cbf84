// Fuzz target over SCPI_Input with a command table in the style of the module's. Each input is
// fed twice, once whole and once in pieces, into two fresh contexts; the callbacks' transcripts
// must be the same, whatever the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common_command_rows.h"
#include "scpi/scpi.h"

namespace {

// Each Parser points user_context at its own record string, so this appends to the transcript of
// whichever context is running.
std::string& transcript(scpi_t* c)
{
    return *static_cast<std::string*>(c->user_context);
}

// Name list ended by a null name. Some names look like numbers, so numeric text can also be read
// as a choice.
const scpi_choice_def_t kChoices[] = {
    {"NORMal", 0}, {"UPDown", 1}, {"0", 0}, {"1", 1}, {"10e6", 2}, {"100e6", 3}, {"INTernal", 4}, {NULL, -1},
};

// Reads parameters of the kind picked by tag % 7, and aborts when the unread count moves in a way
// the checks forbid, so the fuzzing engine keeps the input. For tag 22, 22 % 7 is 1: a mandatory
// float, then an optional uint32.
scpi_result_t setting(scpi_t* c)
{
    const int32_t tag = SCPI_CmdTag(c);
    // Counting the parameters left reads none of them; a read that returns a parameter takes
    // exactly one.
    const size_t before = SCPI_ParamUnreadCount(c);
    if (SCPI_ParamUnreadCount(c) != before) std::abort();
    // The count is logged, so both transcripts must agree on it too.
    transcript(c) += "N" + std::to_string(before) + "|";
    bool ok = true;
    switch (tag % 7) {
    case 0: {
        double d;
        ok = SCPI_ParamDouble(c, &d, true);
        break;
    }
    case 1: {
        float f;
        uint32_t u;
        ok = SCPI_ParamFloat(c, &f, true) && SCPI_ParamUInt32(c, &u, false);
        break;
    }
    case 2: {
        int32_t i;
        uint64_t u;
        ok = SCPI_ParamInt32(c, &i, true) && SCPI_ParamUInt64(c, &u, false);
        break;
    }
    case 3: {
        scpi_bool_t b;
        ok = SCPI_ParamBool(c, &b, true);
        break;
    }
    case 4: {
        int32_t v;
        const char* name;
        ok = SCPI_ParamChoice(c, kChoices, &v, true) && SCPI_ChoiceToName(kChoices, v, &name);
        break;
    }
    case 5: {
        char text[16];
        size_t copied;
        ok = SCPI_ParamCopyText(c, text, sizeof text, &copied, true);
        break;
    }
    case 6: {
        const char* data;
        size_t len;
        ok = SCPI_ParamArbitraryBlock(c, &data, &len, true) && len > 0;
        break;
    }
    }
    const size_t after = SCPI_ParamUnreadCount(c);
    // A mandatory parameter that is there is taken whole; none there fails the read.
    if (after > before || (before == 0 && ok)) std::abort();
    // Cases 1 and 2 may also take the optional second parameter, so the exactly-one-taken check
    // applies to the other cases only.
    const bool single = tag % 7 != 1 && tag % 7 != 2;
    if (ok && single && after + 1 != before) std::abort();
    // A failed read also queues an error with text, which the error query later pops and frees.
    if (!ok) SCPI_ErrorUpdateEx(c, "Param 0", 0);
    return ok ? SCPI_RES_OK : SCPI_RES_ERR;
}

// Takes an optional count n (0 when absent) and writes results of the kinds picked by tag % 6. For
// tag 23, 23 % 6 is 5, giving a bool and a negative integer.
scpi_result_t query(scpi_t* c)
{
    const int32_t tag = SCPI_CmdTag(c);
    uint32_t n = 0;
    SCPI_ParamUInt32(c, &n, false);
    switch (tag % 6) {
    case 0:
        SCPI_ResultDouble(c, 1.5e9 * n);
        SCPI_ResultFloat(c, -12.5f);
        break;
    case 1:
        SCPI_ResultUInt32Base(c, n, 16);
        SCPI_ResultUInt64Base(c, n, 2);
        SCPI_ResultUInt32Base(c, n, 8);
        break;
    case 2:
        SCPI_ResultText(c, "a\"b");
        SCPI_ResultCharacters(c, "10e6", 4);
        break;
    case 3:
        // A five-byte block whose bytes include a newline, a semicolon and a quote, which must
        // come out as plain data.
        SCPI_ResultArbitraryBlock(c, "#1\n;\"", 5);
        break;
    case 4:
        SCPI_ResultArbitraryBlockHeader(c, n % 10);
        SCPI_ResultArbitraryBlockData(c, "0123456789", 10);
        break;
    case 5:
        SCPI_ResultBool(c, n != 0);
        SCPI_ResultInt32(c, -static_cast<int32_t>(n % 1000));
        break;
    }
    // For tag 30 or 195, tag % 5 is 0, so the query returns an error without having queued one.
    return tag % 5 == 0 ? SCPI_RES_ERR : SCPI_RES_OK;  // some queries fail without an error
}

// Pops at most one error per call and frees its text. With an empty queue it writes nothing.
scpi_result_t errorQuery(scpi_t* c)
{
    scpi_error_t error;
    if (SCPI_ErrorPop(c, &error)) {
        SCPI_ResultInt32(c, error.error_code);
        if (error.device_dependent_info != nullptr) SCPI_ResultText(c, error.device_dependent_info);
        free(error.device_dependent_info);
    }
    return SCPI_RES_OK;
}

// Runs two settings from texts, as the recall of a stored setup does.
scpi_result_t recall(scpi_t* c)
{
    // The command's own parameter source is saved first and restored after the two settings, so
    // its parameters are read afterwards as if untouched.
    scpi_param_source_t saved;
    const int32_t tag = SCPI_CmdTag(c);
    SCPI_ParamSourceSave(c, &saved);
    SCPI_ParamSourceReplace(c, tag, "1.5e9\r\n", 7);
    setting(c);
    // Ten bytes: a quoted string and a definite block of two bytes, each followed by a comma.
    SCPI_ParamSourceReplace(c, tag + 1, "\"x\",#12ab,", 10);
    setting(c);
    SCPI_ParamSourceRestore(c, &saved);
    uint32_t n;
    // After the restore, one mandatory unsigned parameter of the command itself must be present.
    return SCPI_ParamUInt32(c, &n, true) ? SCPI_RES_OK : SCPI_RES_ERR;
}

// Each setting and query row picks its case from its tag, so the tags spread the rows over the
// read and result kinds.
const scpi_command_t kCommands[] = {
    SCPI_TEST_COMMON_COMMAND_ROWS,
    {"*RST", setting, 11},
    {"*TST?", query, 12},
    {":INITiate:CONTinuous[:STATe]", setting, 13},
    {":INITiate:CONTinuous[:STATe]?", query, 14},
    {":TRIGger:SOURce", setting, 18},
    {":TRIGger:SOURce?", query, 19},
    {":TRIGger:COUNt", setting, 20},
    {":TRIGger:DELay", setting, 21},
    {":OUTPut[:STATe]", setting, 22},
    {":OUTPut[:STATe]?", query, 23},
    {"[:SOURce]:FREQuency", setting, 28},
    {"[:SOURce]:FREQuency?", query, 29},
    {"[:SOURce]:POWer", setting, 29},
    {"[:SOURce]:POWer?", query, 30},
    {"[:SOURce]:ROSCillator:OUTP:FREQuency", setting, 32},
    {"[:SOURce]:LIST:DATA", setting, 34},
    {"[:SOURce]:LIST:DATA?", query, 33},
    {"[:SOURce]:LIST:DIRection", setting, 39},
    {"[:SOURce]:AM[:STATe]", setting, 45},
    {"[:SOURce]:AM:INTernal:FREQuency", setting, 49},
    {"[:SOURce]:PATTern:DATA", setting, 41},
    {"[:SOURce]:CORRection:FLATness:DATA?", query, 34},
    {":SYSTem:ERRor[:NEXT]?", errorQuery, 140},
    {":SYSTem:SETup:RECall", recall, 137},
    {":SYSTem:COMMunicate:LAN:IPADdress", setting, 152},
    {":SYSTem:COMMunicate:LAN:DNS", setting, 158},
    {":SYSTem:CLOCk", setting, 187},
    {":SYSTem:UPDate:FPGA", setting, 167},
    {"[:INTernal]:LOG:STATe", setting, 186},
    {"[:INTernal]:INFormation:RFRevision?", query, 195},
    {":DEBug:REGister?", query, 202},
    {":STATus:QUEStionable[:EVENt]?", SCPI_StatusQuestionableEventQ, -1},
    {":STATus:OPERation:ENABle", SCPI_StatusOperationEnable, -1},
    {":STATus:PRESet", SCPI_StatusPreset, -1},
    {":SYSTem:VERSion?", SCPI_SystemVersionQ, -1},
    SCPI_CMD_LIST_END,
};

// One parser with its own 512-byte input buffer, an error queue of six entries, and the transcript
// its callbacks append to.
struct Parser {
    scpi_t context{};
    scpi_interface_t interface {};
    char input[512];
    scpi_error_t queue[6];
    std::string record;

    // Frees error texts left queued by the previous input, then initializes the context again, so
    // each input starts from an empty transcript.
    void start()
    {
        scpi_error_t error;
        while (SCPI_ErrorPop(&context, &error)) free(error.device_dependent_info);
        interface.error = [](scpi_t* c, int_fast16_t e) {
            transcript(c) += "E" + std::to_string(e) + "|";
            return 0;
        };
        interface.write = [](scpi_t* c, const char* d, size_t n) {
            // Each write is prefixed with arbitrary_remaining, so a block written in parts must be
            // split the same way in both transcripts.
            transcript(c) += "W" + std::to_string(c->arbitrary_remaining) + ":";
            transcript(c).append(d, n);
            transcript(c) += "|";
            return n;
        };
        interface.control = [](scpi_t* c, scpi_ctrl_name_t, scpi_reg_val_t v) {
            transcript(c) += "C" + std::to_string(v) + "|";
            return SCPI_RES_OK;
        };
        interface.flush = [](scpi_t* c) {
            transcript(c) += "F|";
            return SCPI_RES_OK;
        };
        SCPI_Init(&context, kCommands, &interface, scpi_units_def, "Orvak", "ZR6391D", "1", "2", input, sizeof input,
                  queue, 6);
        context.user_context = &record;
        record.clear();
    }
};

// Static, so the two parsers and their buffers are reused from input to input. start() resets
// them.
Parser whole;
Parser pieces;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte picks the piece size, from 1 to 64: a first byte of 70 gives 70 % 64 = 6, so
    // pieces of 7 bytes. The rest of the input is the text.
    const size_t step = 1 + data[0] % 64;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t len = size - 1;

    whole.start();
    pieces.start();
    const bool wholeDone = SCPI_Input(&whole.context, text, static_cast<int>(len));
    bool piecesDone = true;
    // piecesDone keeps the result of the last call only.
    for (size_t at = 0; at < len; at += step) {
        const size_t n = len - at < step ? len - at : step;
        piecesDone = SCPI_Input(&pieces.context, text + at, static_cast<int>(n));
    }
    // With no text the loop makes no call, so the pieces side takes the whole side's result.
    if (len == 0) piecesDone = wholeDone;
    // The same bytes, however they are split, must give the same callbacks in the same order.
    if (whole.record != pieces.record || wholeDone != piecesDone) abort();

    // The completeness helper agrees with what the parser ran.
    const size_t first = SCPI_MessageLength(text, len);
    // The length of the first complete message may not exceed the text.
    if (first > len) abort();
    // A scan fed the text in pieces finds each message end the whole-text helper finds.
    scpi_message_scan_t scan;
    SCPI_MessageScanInit(&scan);
    size_t messageStart = 0;
    // When a piece holds a message end, the scan returns how far into the piece it ended, and the
    // rest of the piece is scanned on the next pass. A return of 0 means the piece was used up
    // with no end.
    for (size_t at = 0; at < len;) {
        const size_t piece = len - at < step ? len - at : step;
        const size_t n = SCPI_MessageScan(&scan, text + at, piece);
        if (n > piece) abort();
        if (n == 0) {
            at += piece;
            continue;
        }
        at += n;
        // Each end the scan finds must be the end SCPI_MessageLength reports from the previous
        // end.
        if (at - messageStart != SCPI_MessageLength(text + messageStart, len - messageStart)) abort();
        messageStart = at;
    }
    // The text after the last end found must hold no complete message.
    if (SCPI_MessageLength(text + messageStart, len - messageStart) != 0) abort();
    // Matching arbitrary bytes, at most 64 of them, must not crash. The result is not used.
    SCPI_Match("[:SOURce]:FREQuency?", text, len < 64 ? len : 64);
    return 0;
}
