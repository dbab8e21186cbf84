// A small board-support library for the server's integration tests: the four entry points,
// the data base check and a few CC_ callbacks (setting, queries with one and two values,
// block and long text queries, a failing callback, one that fails without an error, an
// error queue query and a block parameter). Environment switches for the tests:
//   TEST_BSP_NULL_RECORD=1    get_scpi_bsp_if answers null
//   TEST_BSP_PARSER_OK=0      replies without "+OK"
//   TEST_BSP_POWERUP_ERROR=1  the stash start pushes an error and writes a result
// The stash start leaves "stash_started" in the configuration folder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "scpi_bsp_if.h"

// Defined outside this file; get_scpi_bsp_if hands out the record only when this returns 1, so a
// library loaded without it answers null.
extern "C" int test_bsp_dependency_marker(void);

namespace {

// The one record handed to the server. Only parser_ok is written in this file; the command list
// that ownCommand and the callbacks read through it is never filled here, so it comes from whoever
// receives the pointer.
scpi_bsp_if_t g_record;
// Set by set_scpi_bsp_config_path and read only by the stash start, which writes its marker file
// below it.
std::string g_configPath;
// The last value CC_TEST_VALUE accepted, answered by CC_TEST_VALUE_Q. It starts at 0, so a query
// before any setting answers 0.
double g_value = 0;

// True only when the variable is set and equals the text exactly. An unset variable or any other
// text gives false, so every switch is off unless set to the documented value.
bool environmentIs(const char* name, const char* value)
{
    const char* text = std::getenv(name);
    return text != nullptr && std::strcmp(text, value) == 0;
}

// The cast to uint32_t turns a negative position into a large number that fails the bound, so any
// position outside the list yields nullptr rather than an index before the array.
const SCPI_Command_t* ownCommand(int position)
{
    return static_cast<uint32_t>(position) < g_record.scpi_cmdlist_size ? g_record.scpi_yaml_cmdlist[position]
                                                                        : nullptr;
}

// What each callback reads from its data base entry.
struct Expectation {
    // Index into the data base's command list. It must match the position the callback itself
    // uses, as CC_TEST_VALUE does with ownCommand(11).
    uint32_t position;
    const char* callback;
    // Compared with the command's m_params_counter; a command with no parameters uses 0, and then
    // `type` is not checked.
    int parameterCount;
    scpi_yaml_param_t type;  // of parameter 0
};
// Six entries, one per callback that reads its own entry or a parameter. A data base that moves a
// command fails the start-up check instead of letting a callback read another command's limits.
// PVT_END_DATA_TYPES only fills the slot where no parameter exists.
const Expectation kExpectations[] = {
    {11, "CC_TEST_VALUE", 1, PVT_DOUBLEFLOAT},     {12, "CC_TEST_VALUE_Q", 0, PVT_END_DATA_TYPES},
    {13, "CC_TEST_PAIR_Q", 0, PVT_END_DATA_TYPES}, {14, "CC_TEST_BLOCK_Q", 1, PVT_U_INTEGER},
    {15, "CC_TEST_TEXT_Q", 1, PVT_U_INTEGER},      {16, "CC_TEST_ECHO_Q", 1, PVT_ASCII_CHAR},
};

// The block pattern is 16 characters; sizeof minus 1 drops the terminator, so byte i is
// kBlockPattern[i % 16]. Because it holds "-ERR" and "\r\n", a block reply shows whether such
// bytes reach the client as plain data.
constexpr char kBlockPattern[] = "-ERR\r\n0123456789";

}  // namespace

extern "C" {

// A null path leaves the previous one in place; before any call the path is empty.
void set_scpi_bsp_config_path(const char* config_path)
{
    if (config_path != nullptr) g_configPath = config_path;
}

// The file name is ignored; only the folder is used.
void set_scpi_bsp_config_file(const char* /*config_file*/) {}

// The environment is read again on each call, so parser_ok is set afresh every time. When
// TEST_BSP_NULL_RECORD is "1", the marker function is not called at all (short-circuit).
scpi_bsp_if_t* get_scpi_bsp_if(void)
{
    if (environmentIs("TEST_BSP_NULL_RECORD", "1") || test_bsp_dependency_marker() != 1) return nullptr;
    // parser_ok is false only when the variable is exactly "0"; unset or any other value keeps
    // "+OK" in replies.
    g_record.parser_ok = !environmentIs("TEST_BSP_PARSER_OK", "0");
    return &g_record;
}

// Checks each entry in order: the command exists, then its callback name, then its parameter
// count, then the type of parameter 0. It returns 1 at the first mismatch, with snprintf writing a
// message cut to message_size, and 0 when all six match. For example, a count of 2 at position 14
// gives "position 14 (CC_TEST_BLOCK_Q): 2 parameters, the callback reads 1".
int bsp_check_command_db(const scpi_bsp_if_t* bsp_if, char* message, size_t message_size)
{
    for (const Expectation& e : kExpectations) {
        // Same bound as ownCommand: a list shorter than the position counts as "no command", not
        // an out-of-range read.
        const SCPI_Command_t* command =
            e.position < bsp_if->scpi_cmdlist_size ? bsp_if->scpi_yaml_cmdlist[e.position] : nullptr;
        if (command == nullptr) {
            std::snprintf(message, message_size, "position %u (%s): no command", e.position, e.callback);
            return 1;
        }
        const char* name = command->get_callback_name();
        if (name == nullptr || std::strcmp(name, e.callback) != 0) {
            std::snprintf(message, message_size, "position %u (%s): the data base names %s", e.position, e.callback,
                          name ? name : "no callback");
            return 1;
        }
        if (command->m_params_counter != e.parameterCount) {
            std::snprintf(message, message_size, "position %u (%s): %d parameters, the callback reads %d", e.position,
                          e.callback, command->m_params_counter, e.parameterCount);
            return 1;
        }
        // m_parameters[0] is read only when a parameter is expected; the count check above has
        // already matched it, so the entry exists.
        if (e.parameterCount > 0 && command->m_parameters[0]->get_type() != e.type) {
            std::snprintf(message, message_size, "position %u (%s): parameter 0 is %s, the callback reads %s",
                          e.position, e.callback, scpi_yaml_param_type_to_str(command->m_parameters[0]->get_type()),
                          scpi_yaml_param_type_to_str(e.type));
            return 1;
        }
    }
    return 0;
}

#ifndef TEST_BSP_WITHOUT_STASH
// Creates or truncates the marker file, so a test can see the stash start ran; a failed fopen is
// not reported. With the power-up switch it also pushes an error and writes a block header
// announcing 4000 bytes plus "stale" into the context. The reply tests expect the first reply not
// to carry that output, while the error stays queued for :TEST:ERR?.
void bsp_param_stash_init(scpi_t* context, scpi_bsp_if_t* /*bsp_if*/)
{
    if (FILE* marker = std::fopen((g_configPath + "/stash_started").c_str(), "w")) std::fclose(marker);
    if (environmentIs("TEST_BSP_POWERUP_ERROR", "1")) {
        SCPI_ErrorPushEx(context, SCPI_ERROR_SETTINGS_CONFLICT, "power-up recall failed", 0);
        SCPI_ResultArbitraryBlockHeader(context, 4000);
        SCPI_ResultCharacters(context, "stale", 5);
    }
}
#endif

scpi_result_t CC_TEST_VALUE(scpi_t* context)
{
    double value = 0;
    // The parameter is mandatory, so a bare ":TEST:VAL" fails here and the reply test expects -109
    // for it; g_value keeps its old value.
    if (!SCPI_ParamDouble(context, &value, true)) return SCPI_RES_ERR;
    // Limits come from parameter 0 of data base position 11, which bsp_check_command_db has
    // already tied to this callback.
    const SCPI_Parameter_t* limits = ownCommand(11)->m_parameters[0];
    // Both bounds are inclusive. With limits -100 and 100, the value 1e9 pushes -222 with the text
    // "Param 0 [-100 - 100]" (%g format) and g_value is left unchanged.
    if (value < limits->get_min_val().dval || value > limits->get_max_val().dval) {
        char text[100];
        std::snprintf(text, sizeof text, "Param 0 [%g - %g]", limits->get_min_val().dval, limits->get_max_val().dval);
        SCPI_ErrorPushEx(context, SCPI_ERROR_DATA_OUT_OF_RANGE, text, 0);
        return SCPI_RES_ERR;
    }
    g_value = value;
    return SCPI_RES_OK;
}

scpi_result_t CC_TEST_VALUE_Q(scpi_t* context)
{
    // SCPI_ResultDouble returns the count of characters written; zero is treated as a failure.
    return SCPI_ResultDouble(context, g_value) > 0 ? SCPI_RES_OK : SCPI_RES_ERR;
}

scpi_result_t CC_TEST_PAIR_Q(scpi_t* context)
{
    // Two results from one callback; the reply tests expect them joined as "1,2". The return
    // values are not checked.
    SCPI_ResultInt32(context, 1);
    SCPI_ResultInt32(context, 2);
    return SCPI_RES_OK;
}

// A block of `length` bytes that repeat "-ERR\r\n0123456789", written in pieces.
scpi_result_t CC_TEST_BLOCK_Q(scpi_t* context)
{
    // The parameter is mandatory. The header announcing `length` goes out before any data, and a
    // length of 0 writes the header only, with no data call.
    uint32_t length = 0;
    if (!SCPI_ParamUInt32(context, &length, true)) return SCPI_RES_ERR;
    SCPI_ResultArbitraryBlockHeader(context, length);
    char piece[1000];
    // Data goes out in pieces of at most 1000 bytes: a length of 2500 writes 1000, 1000 and 500.
    // The index is done + i, so the pattern runs on across pieces; byte 1000 is kBlockPattern[1000
    // % 16 = 8], the character '2'.
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min<uint32_t>(sizeof piece, length - done);
        for (uint32_t i = 0; i < n; ++i) piece[i] = kBlockPattern[(done + i) % (sizeof kBlockPattern - 1)];
        SCPI_ResultArbitraryBlockData(context, piece, n);
        done += n;
    }
    return SCPI_RES_OK;
}

// `length` characters "abc...z" repeated, unquoted.
scpi_result_t CC_TEST_TEXT_Q(scpi_t* context)
{
    uint32_t length = 0;
    if (!SCPI_ParamUInt32(context, &length, true)) return SCPI_RES_ERR;
    // The whole text is built first and written with one call, so the server gets one long result.
    // Character i is 'a' + i % 26; for example, i = 27 gives 'b'.
    std::string text(length, ' ');
    for (uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    SCPI_ResultCharacters(context, text.data(), text.size());
    return SCPI_RES_OK;
}

scpi_result_t CC_TEST_ECHO_Q(scpi_t* context)
{
    // The echo is written unquoted, so ":TEST:ECHO? -ERR" answers "-ERR" as data, and a quoted
    // text such as "x;y,z" comes back without its quotes.
    char text[256];
    size_t length = 0;
    if (!SCPI_ParamCopyText(context, text, sizeof text, &length, true)) return SCPI_RES_ERR;
    SCPI_ResultCharacters(context, text, length);
    return SCPI_RES_OK;
}

scpi_result_t CC_TEST_FAIL(scpi_t* context)
{
    // Pushes -221 with its own text; the reply shows the standard text inline, while ":TEST:ERR?"
    // later reads "test failure" from the queue.
    SCPI_ErrorPushEx(context, SCPI_ERROR_SETTINGS_CONFLICT, "test failure", 0);
    return SCPI_RES_ERR;
}

scpi_result_t CC_TEST_SILENT(scpi_t* /*context*/)
{
    // Fails without pushing an error; the reply test expects the server to answer -200 "Execution
    // error" for it.
    return SCPI_RES_ERR;
}

// The oldest queued error as <code>,"<text>".
scpi_result_t CC_TEST_ERROR_Q(scpi_t* context)
{
    // Zero-initialised, so the fields stay defined if the pop writes nothing.
    scpi_error_t error{};
    SCPI_ErrorPop(context, &error);
    char text[300];
    // The queued device-dependent text is preferred; without one, SCPI_ErrorTranslate supplies the
    // standard text for the code.
    const int n = std::snprintf(text, sizeof text, "%d,\"%s\"", error.error_code,
                                error.device_dependent_info ? error.device_dependent_info
                                                            : SCPI_ErrorTranslate(error.error_code));
    // The popped text is owned by the caller and released here after being copied into `text`;
    // free on nullptr does nothing.
    std::free(error.device_dependent_info);
    SCPI_ResultCharacters(context, text, static_cast<size_t>(n));
    return SCPI_RES_OK;
}

// Length and byte sum of a block parameter, as <length>,<sum>.
scpi_result_t CC_TEST_SIZE_Q(scpi_t* context)
{
    const char* data = nullptr;
    size_t length = 0;
    // The block parameter is mandatory; `data` points into the message and is only read here.
    if (!SCPI_ParamArbitraryBlock(context, &data, &length, true)) return SCPI_RES_ERR;
    uint32_t sum = 0;
    // Bytes are summed as unsigned, so 0x80 and above add 128 to 255 rather than a negative
    // amount; the sum wraps modulo 2^32. For example, "#13abc" answers "3,294" (97 + 98 + 99).
    for (size_t i = 0; i < length; ++i) sum += static_cast<unsigned char>(data[i]);
    SCPI_ResultUInt32Base(context, static_cast<uint32_t>(length), 10);
    SCPI_ResultUInt32Base(context, sum, 10);
    return SCPI_RES_OK;
}

}  // extern "C"
