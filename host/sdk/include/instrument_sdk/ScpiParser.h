// The host's SCPI front end: the parser library's context with the host's command table, the
// context record every handler reaches the module link and the device through, and the
// callbacks that frame one reply per message (scpi_reply/scpi_reply.h) on the client's socket.
//
// The TCP server hands every block it reads to Scpi_Kavrix (setCallerSocket, then
// sendScpiToNewParser, then isExternalCommand), runs the messages kept from a read one per
// turn (serveNextMessage, then isExternalCommand) and reports each client that leaves
// (connection_abort); the work is done by ScpiFrontEnd (ScpiFrontEnd.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "scpi/scpi.h"

extern "C" {

constexpr size_t SCPI_INPUT_BUFFER_LENGTH = 3 * 1024 * 1024;
constexpr int16_t SCPI_ERROR_QUEUE_SIZE = 20;
constexpr size_t SCPI_BYPASS_MAX_ITEMS = 64;
constexpr size_t SCPI_BYPASS_PARAM_SIZE = 128;

// One command of a forwarding batch.
typedef struct {
    int32_t tag;  // the command's table tag, -1 = no element
    int is_query;
    int param_len;
    char param[SCPI_BYPASS_PARAM_SIZE];
} bypass_item_t;

// The record hung on the parser context as its user context.
typedef struct user_context {
    int socket;       // the client that receives the replies of the running message
    int deviceType;   // the caller code given to setCallerSocket
    void* ptrParser;  // the Scpi_Kavrix singleton
    void* ptrDevice;  // the device (IKavriDeviceManager)
    int bypass_accum_active;
    char* bypass_accum_buf;
    size_t bypass_accum_len;
    size_t bypass_accum_cap;
    int had_error_line;       // an error stands among the results of the running message
    int binary_block_active;  // the running message's reply carries a definite-length block
    int adding_ok;            // replies close with "+OK"
    int bypass_item_count;
    bypass_item_t bypass_items[SCPI_BYPASS_MAX_ITEMS];
} userContext_t;

// The process's parser context and what it was initialised with.
extern scpi_t scpi_context;
extern scpi_interface_t scpi_interface;
extern const scpi_command_t scpi_commands[];
extern char scpi_input_buffer[SCPI_INPUT_BUFFER_LENGTH];
extern scpi_error_t scpi_error_queue_data[SCPI_ERROR_QUEUE_SIZE];

// The interface callbacks (in scpi_interface's order: error, write, control, flush, reset).
int SCPI_Error(scpi_t* context, int_fast16_t err);
size_t SCPI_Write(scpi_t* context, const char* data, size_t len);
scpi_result_t SCPI_Control(scpi_t* context, scpi_ctrl_name_t ctrl, scpi_reg_val_t val);
scpi_result_t SCPI_Flush(scpi_t* context);
scpi_result_t SCPI_Reset(scpi_t* context);

// Drops a forwarding batch that is still open, unsent (ModuleForwarding.h).
void end_bypass_run(userContext_t* u);

}  // extern "C"

// The entry of scpi_commands the parser runs for a header (the first whose pattern matches),
// or null for a header the host refuses with -113.
const scpi_command_t* hostCommandFor(const char* header, size_t length);

// An entry the parser library answers itself (identity, version, status registers), not a
// handler of the host's.
bool isParserOwnCommand(const scpi_command_t& entry);

class Scpi_Kavrix;

namespace OrvakElec::Kavri {
class ScpiFrontEnd;
}

class ScpiParser final {
public:
    ScpiParser();
    ~ScpiParser();
    ScpiParser(const ScpiParser&) = delete;
    ScpiParser& operator=(const ScpiParser&) = delete;

    // Sets the process's context up over the live settings record; false (logged) when
    // there is no settings store, and the parser is then unusable.
    bool init_new_scpi(Scpi_Kavrix* ptrParser);
    void setDevicePtr(void* ptrDevice);
    scpi_result_t setCallerSocket(int socket, int deviceArch);
    // One block read from the socket named by setCallerSocket; its first message is run, the
    // rest kept for runNextMessage. True when the socket has no unfinished message and no
    // kept bytes left.
    scpi_bool_t sendCommandToNewScpiParser(char* buffer, int valread);
    // The socket's next message from the bytes kept from its reads; true when one was run.
    bool runNextMessage(int fd);
    void connection_abort(int sd);
    // 127.0.0.1, ::1 and ::ffff:127.0.0.1 are internal, and a peer that cannot be told.
    bool isInternalMessage(int fd);
    // Whether the first line of the text holds a setting (a command without "?").
    static bool isCommand(const char* cmdBuffer, int bufferSize);
    // The message the last call ran was a setting from a peer other than the instrument
    // itself; false after a call that ran none.
    bool isExternalCommand() const { return m_cmdExternal; }
    // Runs `work` on the calling thread while no client message runs (it holds the parser
    // lease meanwhile), so what it writes is ordered with the clients' settings; a second
    // caller waits for the first. Called by the thread that holds the lease (a message's own
    // handler), it logs and returns false without running `work`; true when it ran. Clients
    // already waiting for the lease run their messages first.
    bool runBetweenMessages(const std::function<void()>& work);
    // The same only when no message runs and no client waits for the lease: false, without
    // waiting or running `work`, otherwise.
    bool runBetweenMessagesIfFree(const std::function<void()>& work);

    // Null before init_new_scpi succeeded.
    OrvakElec::Kavri::ScpiFrontEnd* frontEnd() { return m_frontEnd.get(); }

private:
    bool m_cmdExternal = false;
    std::unique_ptr<OrvakElec::Kavri::ScpiFrontEnd> m_frontEnd;
};
