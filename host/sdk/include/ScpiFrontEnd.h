// The state of the host's SCPI front end, one instance per parser context (the process has
// one, over scpi_context; tests make their own).
//
// Input: each client socket's text is assembled on its own (scpi_input/message_assembler.h);
// only complete messages reach SCPI_Input, one per call, under the parser lease, which the
// reply's flush releases. A half message therefore never holds the parser: another client is
// served at once. A socket's unfinished text is bounded by the input buffer (past it: -363 to
// that socket alone) and kept for the watchdog time after the socket's last block (3 s, or
// KAVRI_TEST_SCPI_WATCHDOG_MS); then it is dropped, by the watchdog timer or, when no timer
// could be created, at that socket's next block.
//
// Output: the parser's writes go through the reply assembler of scpi_reply; each piece is
// sent to the socket of the running message, corked from the first piece to the last.
#pragma once

#include <signal.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "ScpiParser.h"
#include "scpi/scpi.h"
#include "scpi_input/message_assembler.h"
#include "scpi_reply/scpi_reply.h"

namespace OrvakElec::Kavri {

constexpr std::chrono::milliseconds SCPI_WATCHDOG_MS{3000};

// The front end is the record it hangs on its context, so every callback finds it there.
class ScpiFrontEnd final : public userContext_t, private kavri::scpi_reply::ReplySink {
public:
    // The four identification texts of "*IDN?", read whenever it runs.
    struct Identity {
        const char* manufacturer;
        const char* model;
        const char* serial;
        const char* firmware;
    };

    // Over the process's context and buffers (scpi_context, scpi_input_buffer, ...).
    ScpiFrontEnd(const scpi_command_t* commands, const Identity& identity, scpi_t& context, char* inputBuffer,
                 size_t inputLength, scpi_error_t* errorQueue, int16_t errorQueueSize);
    // With a context and buffers of its own, at the same sizes.
    ScpiFrontEnd(const scpi_command_t* commands, const Identity& identity);
    ~ScpiFrontEnd() override;
    ScpiFrontEnd(const ScpiFrontEnd&) = delete;
    ScpiFrontEnd& operator=(const ScpiFrontEnd&) = delete;

    // The front end whose record is hung on the context, or null.
    static ScpiFrontEnd* of(scpi_t* context);

    scpi_t& context() { return *m_context; }
    userContext_t& record() { return *this; }

    // What one block did.
    struct Fed {
        bool complete = false;    // the socket has no unfinished message left
        bool ranMessage = false;  // at least one message of the socket was answered
        bool setting = false;     // one of them held a setting (ScpiParser::isCommand)
    };
    // One block read from the socket: its complete messages are run and answered in order.
    Fed feed(int fd, const char* data, size_t len);
    // The client left: its unfinished text goes, and the lease if it held it.
    void connectionGone(int fd);

    // The parser lease (one socket at a time runs a message).
    void scpi_lease_acquire(int fd);
    void scpi_lease_release(int fd);
    void scpi_lease_abort_if_owner(int fd);

    // The watchdog of unfinished input; the *_unlocked ones are called with g_mtx held.
    void scpi_watchdog_init_once();
    void scpi_watchdog_arm_unlocked();
    void scpi_watchdog_disarm_unlocked();
    void scpi_watchdog_pet_owner(int fd);
    // The timer's expiry (its value names the front end).
    static void scpi_watchdog_fired(::sigval value);

    // The interface callbacks' work.
    size_t write(const char* data, size_t len);
    void error(int16_t code);
    void control(scpi_ctrl_name_t ctrl, scpi_reg_val_t val);
    void flush();
    void reset();

    // For tests and logs: the socket holding the lease (-1 none), a socket's unfinished bytes,
    // whether the watchdog runs on a timer.
    int leaseOwner();
    size_t pendingBytes(int fd);
    bool watchdogTimer();
    std::chrono::milliseconds watchdogPeriod() const { return m_watchdogPeriod; }

private:
    struct SocketInput;
    struct Event;
    class Collector;

    void initialise(const scpi_command_t* commands, const Identity& identity, char* inputBuffer, size_t inputLength,
                    scpi_error_t* errorQueue, int16_t errorQueueSize);
    void runMessage(int fd, const char* data, size_t len);
    void answerOverflow(int fd);
    // Drops unfinished text whose time is up; with g_mtx held.
    void expireUnlocked(std::chrono::steady_clock::time_point now);
    void dropUnlocked(int fd, SocketInput& input, const char* why);

    void piece(const char* data, size_t len, bool closing) override;
    bool sendAll(int fd, const char* data, size_t len);

    // Storage of an instance that owns its buffers.
    std::unique_ptr<scpi_t> m_ownContext;
    std::unique_ptr<char[]> m_ownInput;
    std::unique_ptr<scpi_error_t[]> m_ownErrors;

    scpi_t* m_context;
    size_t m_inputBound = 0;
    kavri::scpi_reply::ReplyAssembler m_assembler{*this};
    bool m_sendFailed = false;  // the rest of the running reply is dropped
    bool m_corked = false;

    // Lease and watchdog, guarded by g_mtx.
    std::mutex g_mtx;
    std::condition_variable g_cv;
    bool g_owned = false;
    int g_owner_fd = -1;
    timer_t g_wd_timer{};
    bool m_timerCreated = false;
    bool m_timerFailed = false;
    int g_wd_armed = 0;
    std::map<int, std::unique_ptr<SocketInput>> m_inputs;
    int m_id = 0;  // the timer's name for this front end
    const std::chrono::milliseconds m_watchdogPeriod;
};

// One syslog line about bytes sent to (or received from) a socket; blocks are not printed.
void log_send(const char* buf, size_t len, int socket_fd);

}  // namespace OrvakElec::Kavri
