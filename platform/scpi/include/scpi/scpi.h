/* SCPI parser library ("libscpi"): our own parser with the scpi-parser interface that the
 * module SCPI server, the board-support callbacks and the host front end are written against.
 *
 * The caller owns everything: one scpi_t (usually static), the command table, the interface
 * callbacks, the input buffer and the error queue storage. The library allocates only the
 * texts attached to queued errors and, once per distinct command table, the compiled form of
 * its patterns (kept for the life of the process).
 *
 * Input: SCPI_Input buffers text until a message is complete (a newline outside quoted strings
 * and definite-length blocks) and then runs its commands in order. One byte of the input buffer
 * stays free, so buffer.data[buffer.position] is always a valid byte. A message that does not fit
 * pushes -363, is answered (one flush) and is skipped up to its end; the parser stays usable.
 *
 * Output goes only through interface->write:
 *   - each result value in one write (quotes and "#H"/"#Q"/"#B" prefixes included);
 *   - the "," between two values of one command as a write of its own;
 *   - a block header "#<d><len>" as one write, made after arbitrary_remaining holds the length;
 *   - the message's line end as one write of exactly "\r\n", after a message that wrote results;
 *   - never a ";" between the results of successive commands.
 * interface->error is called once per pushed error (never for "no error", not on pop or *CLS);
 * interface->flush is called exactly once after every complete message, with or without output.
 * interface->control gets SCPI_CTRL_SRQ with the status byte when a service request arises.
 *
 * Parameters are plain decimal numbers with an optional exponent (a unit suffix gives -138,
 * NaN and infinities -224), booleans (ON, OFF or a number), choices (matched by text: SCPI short
 * or long form for names with lower-case letters, exact text for names like "10e6" or "1"),
 * texts (quoted, quotes removed and doubled quotes kept once; or unquoted, the raw text up to
 * the next "," trimmed) and definite-length blocks. Numbers are read and written in the C
 * locale. Errors of the parser: missing parameter -109, wrong type -104, value not in the
 * choice list -224, number out of the type's range -222, text longer than the caller's buffer
 * -223, unterminated string -151, malformed block -161, extra parameter -108, malformed
 * header or parameter -102, unknown header -113, input longer than the input buffer -363.
 * A callback that returns SCPI_RES_ERR without pushing an error makes the library push -200.
 *
 * A relative header (no leading ":" after a ";") continues the path of the previous command of
 * the same message: ":SOUR:FREQ 1;POW 2" runs ":SOUR:POW 2".
 *
 * Callbacks may also run on a text outside their own message (the recall of stored setups):
 * SCPI_ParamSourceReplace makes the text the parameters of the command with a given tag, so the
 * callback reads its parameters and SCPI_CmdTag as if the parser had run it; the saved source is
 * restored afterwards.
 *
 * One thread uses a context at a time; separate contexts may run on separate threads. */
#ifndef KAVRI_SCPI_SCPI_H
#define KAVRI_SCPI_SCPI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define SCPI_API __attribute__((visibility("default")))
#else
#define SCPI_API
#endif

typedef bool scpi_bool_t;

typedef enum {
    SCPI_RES_OK = 1,
    SCPI_RES_ERR = -1
} scpi_result_t;

typedef struct scpi_t scpi_t;

typedef scpi_result_t (*scpi_command_callback_t)(scpi_t* context);

/* One entry of the command table; a zero entry ends the table. */
typedef struct {
    const char* pattern;
    scpi_command_callback_t callback;
    int32_t tag;
} scpi_command_t;

#define SCPI_CMD_LIST_END                                                                                              \
    {                                                                                                                  \
        NULL, NULL, 0                                                                                                  \
    }

typedef enum {
    SCPI_CTRL_SRQ = 1 /* service request; the value is the status byte */
} scpi_ctrl_name_t;

typedef uint16_t scpi_reg_val_t;

typedef struct {
    int (*error)(scpi_t* context, int_fast16_t error);
    size_t (*write)(scpi_t* context, const char* data, size_t len);
    scpi_result_t (*control)(scpi_t* context, scpi_ctrl_name_t ctrl, scpi_reg_val_t val);
    scpi_result_t (*flush)(scpi_t* context);
    scpi_result_t (*reset)(scpi_t* context);
} scpi_interface_t;

/* Choice table entry; a table ends with {NULL, -1}. */
typedef struct {
    const char* name;
    int32_t tag;
} scpi_choice_def_t;

/* Unit table given to SCPI_Init. Unit suffixes are refused (-138), so the table is only part
 * of the interface; scpi_units_def holds just its end entry {NULL, SCPI_UNIT_NONE, 0}. */
typedef enum {
    SCPI_UNIT_NONE = 0
} scpi_unit_t;

typedef struct {
    const char* name;
    scpi_unit_t unit;
    double mult;
} scpi_unit_def_t;

SCPI_API extern const scpi_unit_def_t scpi_units_def[];

/* Error queue entry. device_dependent_info is a malloc'd text or NULL; after SCPI_ErrorPop the
 * caller owns it and frees it with free(). */
typedef struct {
    int16_t error_code;
    char* device_dependent_info;
} scpi_error_t;

/* Input buffer as handed to SCPI_Init. position is the count of buffered bytes; the server may
 * set it to 0 (outside SCPI_Input) to drop an unfinished message. While callbacks run, the
 * buffered input ends at data + position. (The skipping of an overlong message is not ended
 * that way: it lasts to the message's end.) */
typedef struct {
    char* data;
    size_t length;
    size_t position;
} scpi_buffer_t;

#define SCPI_CONTEXT_PRIVATE_SIZE 1024

struct scpi_t {
    void* user_context; /* the caller's; set it after SCPI_Init, never touched later */
    scpi_buffer_t buffer;
    size_t arbitrary_remaining; /* bytes of the current result block still to be written */
    union {
        unsigned char bytes[SCPI_CONTEXT_PRIVATE_SIZE];
        void* align_ptr;
        long double align_ld;
        int64_t align_i64;
    } internal; /* library state; do not touch */
};

/* Saved parameter source (see SCPI_ParamSourceSave). */
typedef struct {
    uintptr_t internal[12];
} scpi_param_source_t;

/* Standard SCPI-99 / IEEE 488.2 error codes with their texts (SCPI_ErrorTranslate). */
#define SCPI_STANDARD_ERRORS(X)                                                                                        \
    X(SCPI_ERROR_NO_ERROR, 0, "No error")                                                                              \
    X(SCPI_ERROR_COMMAND, -100, "Command error")                                                                       \
    X(SCPI_ERROR_INVALID_CHARACTER, -101, "Invalid character")                                                         \
    X(SCPI_ERROR_SYNTAX, -102, "Syntax error")                                                                         \
    X(SCPI_ERROR_INVALID_SEPARATOR, -103, "Invalid separator")                                                         \
    X(SCPI_ERROR_DATA_TYPE_ERROR, -104, "Data type error")                                                             \
    X(SCPI_ERROR_GET_NOT_ALLOWED, -105, "GET not allowed")                                                             \
    X(SCPI_ERROR_PARAMETER_NOT_ALLOWED, -108, "Parameter not allowed")                                                 \
    X(SCPI_ERROR_MISSING_PARAMETER, -109, "Missing parameter")                                                         \
    X(SCPI_ERROR_COMMAND_HEADER, -110, "Command header error")                                                         \
    X(SCPI_ERROR_HEADER_SEPARATOR, -111, "Header separator error")                                                     \
    X(SCPI_ERROR_PRG_MNEMONIC_TOO_LONG, -112, "Program mnemonic too long")                                             \
    X(SCPI_ERROR_UNDEFINED_HEADER, -113, "Undefined header")                                                           \
    X(SCPI_ERROR_HEADER_SUFFIX_OUTOFRANGE, -114, "Header suffix out of range")                                         \
    X(SCPI_ERROR_UNEXP_NUM_OF_PARAMETER, -115, "Unexpected number of parameters")                                      \
    X(SCPI_ERROR_NUMERIC_DATA_ERROR, -120, "Numeric data error")                                                       \
    X(SCPI_ERROR_INVALID_CHAR_IN_NUMBER, -121, "Invalid character in number")                                          \
    X(SCPI_ERROR_EXPONENT_TOO_LARGE, -123, "Exponent too large")                                                       \
    X(SCPI_ERROR_TOO_MANY_DIGITS, -124, "Too many digits")                                                             \
    X(SCPI_ERROR_NUMERIC_DATA_NOT_ALLOWED, -128, "Numeric data not allowed")                                           \
    X(SCPI_ERROR_SUFFIX_ERROR, -130, "Suffix error")                                                                   \
    X(SCPI_ERROR_INVALID_SUFFIX, -131, "Invalid suffix")                                                               \
    X(SCPI_ERROR_SUFFIX_TOO_LONG, -134, "Suffix too long")                                                             \
    X(SCPI_ERROR_SUFFIX_NOT_ALLOWED, -138, "Suffix not allowed")                                                       \
    X(SCPI_ERROR_CHARACTER_DATA_ERROR, -140, "Character data error")                                                   \
    X(SCPI_ERROR_INVALID_CHARACTER_DATA, -141, "Invalid character data")                                               \
    X(SCPI_ERROR_CHARACTER_DATA_TOO_LONG, -144, "Character data too long")                                             \
    X(SCPI_ERROR_CHARACTER_DATA_NOT_ALLOWED, -148, "Character data not allowed")                                       \
    X(SCPI_ERROR_STRING_DATA_ERROR, -150, "String data error")                                                         \
    X(SCPI_ERROR_INVALID_STRING_DATA, -151, "Invalid string data")                                                     \
    X(SCPI_ERROR_STRING_DATA_NOT_ALLOWED, -158, "String data not allowed")                                             \
    X(SCPI_ERROR_BLOCK_DATA_ERROR, -160, "Block data error")                                                           \
    X(SCPI_ERROR_INVALID_BLOCK_DATA, -161, "Invalid block data")                                                       \
    X(SCPI_ERROR_BLOCK_DATA_NOT_ALLOWED, -168, "Block data not allowed")                                               \
    X(SCPI_ERROR_EXPRESSION_PARSING_ERROR, -170, "Expression error")                                                   \
    X(SCPI_ERROR_INVALID_EXPRESSION, -171, "Invalid expression")                                                       \
    X(SCPI_ERROR_EXPRESSION_DATA_NOT_ALLOWED, -178, "Expression data not allowed")                                     \
    X(SCPI_ERROR_MACRO_DEFINITION_ERROR, -180, "Macro error")                                                          \
    X(SCPI_ERROR_INVALID_OUTSIDE_MACRO_DEF, -181, "Invalid outside macro definition")                                  \
    X(SCPI_ERROR_INVALID_INSIDE_MACRO_DEF, -183, "Invalid inside macro definition")                                    \
    X(SCPI_ERROR_MACRO_PARAMETER_ERROR, -184, "Macro parameter error")                                                 \
    X(SCPI_ERROR_EXECUTION_ERROR, -200, "Execution error")                                                             \
    X(SCPI_ERROR_INVALID_WHILE_IN_LOCAL, -201, "Invalid while in local")                                               \
    X(SCPI_ERROR_SETTINGS_LOST_DUE_TO_RTL, -202, "Settings lost due to rtl")                                           \
    X(SCPI_ERROR_COMMAND_PROTECTED, -203, "Command protected")                                                         \
    X(SCPI_ERROR_TRIGGER_ERROR, -210, "Trigger error")                                                                 \
    X(SCPI_ERROR_TRIGGER_IGNORED, -211, "Trigger ignored")                                                             \
    X(SCPI_ERROR_ARM_IGNORED, -212, "Arm ignored")                                                                     \
    X(SCPI_ERROR_INIT_IGNORED, -213, "Init ignored")                                                                   \
    X(SCPI_ERROR_TRIGGER_DEADLOCK, -214, "Trigger deadlock")                                                           \
    X(SCPI_ERROR_ARM_DEADLOCK, -215, "Arm deadlock")                                                                   \
    X(SCPI_ERROR_PARAMETER_ERROR, -220, "Parameter error")                                                             \
    X(SCPI_ERROR_SETTINGS_CONFLICT, -221, "Settings conflict")                                                         \
    X(SCPI_ERROR_DATA_OUT_OF_RANGE, -222, "Data out of range")                                                         \
    X(SCPI_ERROR_TOO_MUCH_DATA, -223, "Too much data")                                                                 \
    X(SCPI_ERROR_ILLEGAL_PARAMETER_VALUE, -224, "Illegal parameter value")                                             \
    X(SCPI_ERROR_OUT_OF_MEMORY_FOR_REQ_OP, -225, "Out of memory")                                                      \
    X(SCPI_ERROR_LISTS_NOT_SAME_LENGTH, -226, "Lists not same length")                                                 \
    X(SCPI_ERROR_DATA_CORRUPT, -230, "Data corrupt or stale")                                                          \
    X(SCPI_ERROR_DATA_QUESTIONABLE, -231, "Data questionable")                                                         \
    X(SCPI_ERROR_INVALID_FORMAT, -232, "Invalid format")                                                               \
    X(SCPI_ERROR_INVALID_VERSION, -233, "Invalid version")                                                             \
    X(SCPI_ERROR_HARDWARE_ERROR, -240, "Hardware error")                                                               \
    X(SCPI_ERROR_HARDWARE_MISSING, -241, "Hardware missing")                                                           \
    X(SCPI_ERROR_MASS_STORAGE_ERROR, -250, "Mass storage error")                                                       \
    X(SCPI_ERROR_MISSING_MASS_STORAGE, -251, "Missing mass storage")                                                   \
    X(SCPI_ERROR_MISSING_MASS_MEDIA, -252, "Missing media")                                                            \
    X(SCPI_ERROR_CORRUPT_MEDIA, -253, "Corrupt media")                                                                 \
    X(SCPI_ERROR_MEDIA_FULL, -254, "Media full")                                                                       \
    X(SCPI_ERROR_DIRECTORY_FULL, -255, "Directory full")                                                               \
    X(SCPI_ERROR_FILE_NAME_NOT_FOUND, -256, "File name not found")                                                     \
    X(SCPI_ERROR_FILE_NAME_ERROR, -257, "File name error")                                                             \
    X(SCPI_ERROR_MEDIA_PROTECTED, -258, "Media protected")                                                             \
    X(SCPI_ERROR_EXPRESSION_EXECUTING_ERROR, -260, "Expression error")                                                 \
    X(SCPI_ERROR_MATH_ERROR_IN_EXPRESSION, -261, "Math error in expression")                                           \
    X(SCPI_ERROR_MACRO_UNDEF_EXEC_ERROR, -270, "Macro error")                                                          \
    X(SCPI_ERROR_MACRO_SYNTAX_ERROR, -271, "Macro syntax error")                                                       \
    X(SCPI_ERROR_MACRO_EXECUTION_ERROR, -272, "Macro execution error")                                                 \
    X(SCPI_ERROR_ILLEGAL_MACRO_LABEL, -273, "Illegal macro label")                                                     \
    X(SCPI_ERROR_EXECUTION_MACRO_PARAMETER_ERROR, -274, "Macro parameter error")                                       \
    X(SCPI_ERROR_MACRO_DEFINITION_TOO_LONG, -275, "Macro definition too long")                                         \
    X(SCPI_ERROR_MACRO_RECURSION_ERROR, -276, "Macro recursion error")                                                 \
    X(SCPI_ERROR_MACRO_REDEF_NOT_ALLOWED, -277, "Macro redefinition not allowed")                                      \
    X(SCPI_ERROR_MACRO_HEADER_NOT_FOUND, -278, "Macro header not found")                                               \
    X(SCPI_ERROR_PROGRAM_ERROR, -280, "Program error")                                                                 \
    X(SCPI_ERROR_CANNOT_CREATE_PROGRAM, -281, "Cannot create program")                                                 \
    X(SCPI_ERROR_ILLEGAL_PROGRAM_NAME, -282, "Illegal program name")                                                   \
    X(SCPI_ERROR_ILLEGAL_VARIABLE_NAME, -283, "Illegal variable name")                                                 \
    X(SCPI_ERROR_PROGRAM_CURRENTLY_RUNNING, -284, "Program currently running")                                         \
    X(SCPI_ERROR_PROGRAM_SYNTAX_ERROR, -285, "Program syntax error")                                                   \
    X(SCPI_ERROR_PROGRAM_RUNTIME_ERROR, -286, "Program runtime error")                                                 \
    X(SCPI_ERROR_MEMORY_USE_ERROR, -290, "Memory use error")                                                           \
    X(SCPI_ERROR_OUT_OF_MEMORY, -291, "Out of memory")                                                                 \
    X(SCPI_ERROR_REF_NAME_DOES_NOT_EXIST, -292, "Referenced name does not exist")                                      \
    X(SCPI_ERROR_REF_NAME_ALREADY_EXISTS, -293, "Referenced name already exists")                                      \
    X(SCPI_ERROR_INCOMPATIBLE_TYPE, -294, "Incompatible type")                                                         \
    X(SCPI_ERROR_DEVICE_SPECIFIC_ERROR, -300, "Device-specific error")                                                 \
    X(SCPI_ERROR_SYSTEM_ERROR, -310, "System error")                                                                   \
    X(SCPI_ERROR_MEMORY_ERROR, -311, "Memory error")                                                                   \
    X(SCPI_ERROR_PUD_MEMORY_LOST, -312, "PUD memory lost")                                                             \
    X(SCPI_ERROR_CALIBRATION_MEMORY_LOST, -313, "Calibration memory lost")                                             \
    X(SCPI_ERROR_SAVE_RECALL_MEMORY_LOST, -314, "Save/recall memory lost")                                             \
    X(SCPI_ERROR_CONFIGURATION_MEMORY_LOST, -315, "Configuration memory lost")                                         \
    X(SCPI_ERROR_STORAGE_FAULT, -320, "Storage fault")                                                                 \
    X(SCPI_ERROR_STORAGE_OUT_OF_MEMORY, -321, "Out of memory")                                                         \
    X(SCPI_ERROR_SELF_TEST_FAILED, -330, "Self-test failed")                                                           \
    X(SCPI_ERROR_CALIBRATION_FAILED, -340, "Calibration failed")                                                       \
    X(SCPI_ERROR_QUEUE_OVERFLOW, -350, "Queue overflow")                                                               \
    X(SCPI_ERROR_COMMUNICATION_ERROR, -360, "Communication error")                                                     \
    X(SCPI_ERROR_PARITY_ERROR_IN_CMD_MSG, -361, "Parity error in program message")                                     \
    X(SCPI_ERROR_FRAMING_ERROR_IN_CMD_MSG, -362, "Framing error in program message")                                   \
    X(SCPI_ERROR_INPUT_BUFFER_OVERRUN, -363, "Input buffer overrun")                                                   \
    X(SCPI_ERROR_TIME_OUT, -365, "Time out error")                                                                     \
    X(SCPI_ERROR_QUERY_ERROR, -400, "Query error")                                                                     \
    X(SCPI_ERROR_QUERY_INTERRUPTED, -410, "Query INTERRUPTED")                                                         \
    X(SCPI_ERROR_QUERY_UNTERMINATED, -420, "Query UNTERMINATED")                                                       \
    X(SCPI_ERROR_QUERY_DEADLOCKED, -430, "Query DEADLOCKED")                                                           \
    X(SCPI_ERROR_QUERY_UNTERM_INDEF_RESP, -440, "Query UNTERMINATED after indefinite response")                        \
    X(SCPI_ERROR_POWER_ON, -500, "Power on")                                                                           \
    X(SCPI_ERROR_USER_REQUEST, -600, "User request")                                                                   \
    X(SCPI_ERROR_REQUEST_CONTROL, -700, "Request control")                                                             \
    X(SCPI_ERROR_OPERATION_COMPLETE, -800, "Operation complete")

#define SCPI_ERROR_ENUM_ENTRY_(name, code, text) name = (code),
enum {
    SCPI_STANDARD_ERRORS(SCPI_ERROR_ENUM_ENTRY_)
};
#undef SCPI_ERROR_ENUM_ENTRY_

/* IEEE 488.2 event status register bits. */
enum {
    SCPI_ESR_OPC = 0x01, /* operation complete */
    SCPI_ESR_REQ = 0x02, /* request control */
    SCPI_ESR_QYE = 0x04, /* query error */
    SCPI_ESR_DDE = 0x08, /* device-dependent error */
    SCPI_ESR_EXE = 0x10, /* execution error */
    SCPI_ESR_CME = 0x20, /* command error */
    SCPI_ESR_URQ = 0x40, /* user request */
    SCPI_ESR_PON = 0x80  /* power on */
};

/* Status byte bits. */
enum {
    SCPI_STB_EAV = 0x04, /* error queue not empty */
    SCPI_STB_QES = 0x08, /* questionable status summary */
    SCPI_STB_MAV = 0x10, /* message available (not used) */
    SCPI_STB_ESB = 0x20, /* event status summary */
    SCPI_STB_SRQ = 0x40, /* request service / master summary */
    SCPI_STB_OPS = 0x80  /* operation status summary */
};

/* ---- set-up and input ---- */

/* idn1..idn4 are read whenever *IDN? runs, so they may point into live records. The error queue
 * holds error_queue_size entries; input_buffer holds input_buffer_length - 1 bytes of text. */
SCPI_API void SCPI_Init(scpi_t* context, const scpi_command_t* commands, scpi_interface_t* interface,
                        const scpi_unit_def_t* units, const char* idn1, const char* idn2, const char* idn3,
                        const char* idn4, char* input_buffer, size_t input_buffer_length, scpi_error_t* error_queue,
                        int16_t error_queue_size);

/* Feeds bytes as they come. Returns true when nothing is left unfinished (every fed byte
 * belonged to a message that was processed), false while a message is incomplete. */
SCPI_API scpi_bool_t SCPI_Input(scpi_t* context, const char* data, int len);

/* Message scan: finds where messages end in text that arrives in pieces, by the rule SCPI_Input
 * uses (a newline outside quoted strings and definite-length blocks), for servers that assemble
 * each client's text on their own. The scan keeps only its position in the syntax, never the
 * bytes, so the rest of a message can be skipped without storing it. */
typedef struct {
    uint64_t internal[2]; /* library state; do not touch */
} scpi_message_scan_t;

/* Starts a scan at the beginning of a message. */
SCPI_API void SCPI_MessageScanInit(scpi_message_scan_t* scan);

/* Scans data as the continuation of the bytes scanned before. Returns the count of bytes of
 * data up to and including the newline that ends the current message (1..len); the scan then
 * stands at the start of the next message, and the bytes after that count go to the next call.
 * Returns 0 when the message goes on past data: all len bytes were taken into the scan. */
SCPI_API size_t SCPI_MessageScan(scpi_message_scan_t* scan, const char* data, size_t len);

/* As SCPI_MessageScan, but it also stops right after the header of a definite-length block
 * (length above 0) and returns the count of bytes up to there; SCPI_MessageScanBlockLeft then
 * answers the announced length, so a caller can judge a block before its bytes arrive. After a
 * message end SCPI_MessageScanBlockLeft answers 0. Returns 0 when data ends before either. */
SCPI_API size_t SCPI_MessageScanToBlock(scpi_message_scan_t* scan, const char* data, size_t len);

/* Bytes a started definite-length block still expects (0 outside a block). */
SCPI_API uint64_t SCPI_MessageScanBlockLeft(const scpi_message_scan_t* scan);

/* Length of the first complete message in data (its newline included), or 0 when data holds
 * none yet: SCPI_MessageScan on a fresh scan. */
SCPI_API size_t SCPI_MessageLength(const char* data, size_t len);

/* Whether a command pattern matches a header text (leading ":" optional, case-insensitive). */
SCPI_API scpi_bool_t SCPI_Match(const char* pattern, const char* header, size_t len);

/* Tag of the command being executed: the table's tag, or the one given to SCPI_ParamSourceReplace
 * while a replaced source is in use (0 outside a command). */
SCPI_API int32_t SCPI_CmdTag(scpi_t* context);

/* Raw text of the command being executed, pointing into the input buffer: the header as it
 * stood (without the blank after it) and the parameter text (from its first non-blank byte to
 * the end of the command, trailing blanks removed; length 0 when there is none). */
SCPI_API scpi_bool_t SCPI_CmdRawHeader(scpi_t* context, const char** text, size_t* len);
SCPI_API scpi_bool_t SCPI_CmdRawParameters(scpi_t* context, const char** text, size_t* len);

/* Marks all parameters of the running command as read. */
SCPI_API void SCPI_ParamSkipAll(scpi_t* context);

/* Number of parameters of the running command not read yet (each "," separates two; strings
 * and blocks are honoured; reading nothing). A command checks it before it acts, so a surplus
 * parameter (-108) refuses the command instead of following it: the library pushes -108 for
 * parameters left unread after a callback only as a backstop. */
SCPI_API size_t SCPI_ParamUnreadCount(scpi_t* context);

/* Parameter source, so a callback can run outside SCPI_Input with parameters from a text (the
 * recall of stored setups): save the current source, replace it by the text of the command with
 * this tag (a new command: SCPI_CmdTag answers the tag, and SCPI_ErrorUpdateEx refers to errors
 * pushed after the replacement), call the command's callback, and restore the saved source (its
 * tag with it). The text must stay valid while it is in use. */
SCPI_API void SCPI_ParamSourceSave(scpi_t* context, scpi_param_source_t* saved);
SCPI_API void SCPI_ParamSourceReplace(scpi_t* context, int32_t tag, const char* text, size_t len);
SCPI_API void SCPI_ParamSourceRestore(scpi_t* context, const scpi_param_source_t* saved);

/* ---- parameters: each reads the next parameter; false when it is missing (error -109 when
 * mandatory) or refused (its error pushed) ---- */

SCPI_API scpi_bool_t SCPI_ParamBool(scpi_t* context, scpi_bool_t* value, scpi_bool_t mandatory);
SCPI_API scpi_bool_t SCPI_ParamInt32(scpi_t* context, int32_t* value, scpi_bool_t mandatory);
SCPI_API scpi_bool_t SCPI_ParamUInt32(scpi_t* context, uint32_t* value, scpi_bool_t mandatory);
SCPI_API scpi_bool_t SCPI_ParamUInt64(scpi_t* context, uint64_t* value, scpi_bool_t mandatory);
SCPI_API scpi_bool_t SCPI_ParamFloat(scpi_t* context, float* value, scpi_bool_t mandatory);
SCPI_API scpi_bool_t SCPI_ParamDouble(scpi_t* context, double* value, scpi_bool_t mandatory);
SCPI_API scpi_bool_t SCPI_ParamChoice(scpi_t* context, const scpi_choice_def_t* options, int32_t* value,
                                      scpi_bool_t mandatory);
/* Copies the text and a terminator; a text that does not fit (with its terminator) is refused
 * with -223. *copied gets the text's length. */
SCPI_API scpi_bool_t SCPI_ParamCopyText(scpi_t* context, char* buffer, size_t buffer_length, size_t* copied,
                                        scpi_bool_t mandatory);
/* *value points into the input (valid while the callback runs). */
SCPI_API scpi_bool_t SCPI_ParamArbitraryBlock(scpi_t* context, const char** value, size_t* len, scpi_bool_t mandatory);

/* First name of a choice table with this tag. */
SCPI_API scpi_bool_t SCPI_ChoiceToName(const scpi_choice_def_t* options, int32_t tag, const char** name);

/* ---- results: each returns the bytes written for the value (0 = nothing written) ---- */

SCPI_API size_t SCPI_ResultBool(scpi_t* context, scpi_bool_t value);
SCPI_API size_t SCPI_ResultInt32(scpi_t* context, int32_t value);
/* base 10 decimal, 16 "#H", 8 "#Q", 2 "#B"; any other base writes nothing. */
SCPI_API size_t SCPI_ResultUInt32Base(scpi_t* context, uint32_t value, int8_t base);
SCPI_API size_t SCPI_ResultUInt64Base(scpi_t* context, uint64_t value, int8_t base);
SCPI_API size_t SCPI_ResultFloat(scpi_t* context, float value);     /* "%g" */
SCPI_API size_t SCPI_ResultDouble(scpi_t* context, double value);   /* "%.15g" */
SCPI_API size_t SCPI_ResultText(scpi_t* context, const char* data); /* quoted */
SCPI_API size_t SCPI_ResultCharacters(scpi_t* context, const char* data, size_t len);
SCPI_API size_t SCPI_ResultArbitraryBlock(scpi_t* context, const void* data, size_t len);
/* Sets arbitrary_remaining to len, then writes "#<d><len>". */
SCPI_API size_t SCPI_ResultArbitraryBlockHeader(scpi_t* context, size_t len);
/* Writes at most arbitrary_remaining bytes and counts them off. */
SCPI_API size_t SCPI_ResultArbitraryBlockData(scpi_t* context, const void* data, size_t len);

/* ---- error queue ---- */

SCPI_API void SCPI_ErrorPush(scpi_t* context, int16_t err);
/* info of len bytes (len 0: up to its terminator) is kept as the device-dependent text. */
SCPI_API void SCPI_ErrorPushEx(scpi_t* context, int16_t err, const char* info, size_t info_len);
/* Replaces the text of the last error pushed by the running command; when that command pushed
 * none, pushes -200 with the text. */
SCPI_API void SCPI_ErrorUpdateEx(scpi_t* context, const char* info, size_t info_len);
/* Takes the oldest error; false (and code 0) when the queue is empty. */
SCPI_API scpi_bool_t SCPI_ErrorPop(scpi_t* context, scpi_error_t* error);
SCPI_API int32_t SCPI_ErrorCount(scpi_t* context);
/* Standard text of a code; "Unknown error" for codes outside the standard list. */
SCPI_API const char* SCPI_ErrorTranslate(int16_t err);

/* ---- IEEE 488.2 common commands and SCPI status built-ins (command callbacks) ---- */

SCPI_API scpi_result_t SCPI_CoreCls(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreEse(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreEseQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreEsrQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreIdnQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreOpc(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreOpcQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreSre(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreSreQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreStbQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_CoreWai(scpi_t* context);

SCPI_API scpi_result_t SCPI_SystemVersionQ(scpi_t* context); /* "1999.0" */
SCPI_API scpi_result_t SCPI_StatusQuestionableEventQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusQuestionableEnableQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusQuestionableEnable(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusOperationEventQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusOperationConditionQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusOperationEnable(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusOperationEnableQ(scpi_t* context);
SCPI_API scpi_result_t SCPI_StatusPreset(scpi_t* context);

#ifdef __cplusplus
}
#endif

#endif /* KAVRI_SCPI_SCPI_H */
