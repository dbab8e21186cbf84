// The state of the host's SCPI front end, one instance per parser context (the process has
// one, over scpi_context; tests make their own). It runs on the server thread alone.
//
// Input: each client socket's text is assembled on its own (scpi_input/message_assembler.h);
// only complete messages reach SCPI_Input, one per call, under the parser lease, which the
// reply's flush releases. A half message therefore never holds the parser: another client is
// served at once. Each call runs at most one message of a socket (feed for the bytes of a
// read, next for the bytes kept from it), so the server can give every client one message
// per turn. A socket's unfinished text is bounded by the input buffer (past it, or at a
// block header announcing more: -363) and kept for the watchdog time after the last byte the
// socket sent (3 s, or KAVRI_TEST_SCPI_WATCHDOG_MS); then it is dropped with -365. A dropped
// message is skipped to its end as its bytes arrive, so its tail never runs, and it gets
// exactly one reply; a pause never ends the skip, and a client whose skipped message sends
// nothing for the watchdog time is to be closed once that reply has left (unservable()). The
// server loop waits until nextDeadline() and then calls expire().
//
// Output: the parser's writes go through the reply assembler of scpi_reply; each piece goes
// to the output queue of the socket of the running message (output_queue/output_queue.h),
// which sends what the socket takes and keeps the rest, so no client's socket ever blocks the
// server. A client whose queue cannot be delivered (its bound passed, or a send failed), or
// that took none of its waiting bytes for the send bound (10 s, or
// KAVRI_TEST_SCPI_SEND_STALL_MS), is to be closed (unservable()).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "instrument_sdk/ScpiParser.h"
#include "posix/unique_fd.h"
#include "scpi/scpi.h"
#include "scpi_input/message_assembler.h"
#include "scpi_reply/scpi_reply.h"

namespace OrvakElec::Kavri {

constexpr std::chrono::milliseconds SCPI_WATCHDOG_MS{3000};
// A client whose waiting replies its socket takes nothing of for this long is closed.
constexpr std::chrono::milliseconds SCPI_SEND_STALL_MS{10000};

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

    // What one call did.
    struct Fed {
        bool complete = false;    // the socket has no unfinished message and no kept bytes left
        bool ranMessage = false;  // a message of the socket was run and answered
        bool setting = false;     // it held a setting (ScpiParser::isCommand)
    };
    using Clock = std::chrono::steady_clock;

    // One block read from the socket: its first complete message is run and answered (or the
    // message the bound drops is answered); the rest is kept for next().
    Fed feed(int fd, const char* data, size_t len);
    // The socket's next message from the bytes kept from its reads, as feed does.
    Fed next(int fd);
    // Bytes kept from the socket's reads wait for next(); the socket is not read meanwhile.
    bool messageWaiting(int fd) const;
    // The client left: its unfinished text and waiting replies go, and the lease if it held it.
    void connectionGone(int fd);

    // The earliest moment expire() has something to do: a watchdog or a send bound runs out.
    std::optional<Clock::time_point> nextDeadline() const;
    // Drops each unfinished message whose watchdog ran out by `now` (unless the rest of it
    // already waits in its socket), answering it with -365; a client whose dropped message
    // is still skipped and that sent nothing for the watchdog time is marked to be closed.
    void expire(Clock::time_point now);

    // Replies of the socket wait for it to take them.
    bool outputWaiting(int fd) const;
    // Sends waiting replies as far as the socket takes them.
    void drainOutput(int fd);
    // Why the client must be closed now (its replies cannot be delivered, or it took none of
    // them for the send bound); empty while it is served.
    std::string unservable(int fd, Clock::time_point now);

    // A module connection of the running message's last command, closed once the message's
    // reply has left, so its tear-down does not hold the reply back.
    void closeAfterReply(kavri::UniqueFd connection) { m_closeAfterReply = std::move(connection); }

    // The parser lease (one socket at a time runs a message). A socket may take the lease it
    // holds again; a negative owner (work between messages) waits until the lease is free.
    void scpi_lease_acquire(int fd);
    // The same, after the threads waiting for the lease now have had it once: work that takes
    // the lease again and again lets a waiting client's message run in between.
    void scpi_lease_acquire_after_waiters(int fd);
    // Takes the lease only when it is free and nobody waits for it; false, not waiting, otherwise.
    bool scpi_lease_try_acquire(int fd);
    void scpi_lease_release(int fd);
    void scpi_lease_abort_if_owner(int fd);
    // The calling thread holds the lease (it would wait for itself for another owner).
    bool leaseHeldByThisThread();

    // The watchdog of the socket's unfinished message starts again from now.
    void scpi_watchdog_pet_owner(int fd);

    // The interface callbacks' work.
    size_t write(const char* data, size_t len);
    void error(int16_t code);
    void control(scpi_ctrl_name_t ctrl, scpi_reg_val_t val);
    void flush();
    void reset();

    // For tests and logs: the socket holding the lease (-1 none), a socket's unfinished bytes.
    int leaseOwner();
    // Threads waiting for the lease (work queued between messages among them).
    int leaseWaiters();
    size_t pendingBytes(int fd) const;
    std::chrono::milliseconds watchdogPeriod() const { return m_watchdogPeriod; }
    std::chrono::milliseconds sendStall() const { return m_sendStall; }

private:
    struct Client;
    class MessageRunner;

    void initialise(const scpi_command_t* commands, const Identity& identity, char* inputBuffer, size_t inputLength,
                    scpi_error_t* errorQueue, int16_t errorQueueSize);
    Client& clientOf(int fd);
    Client* findClient(int fd) const;
    // After the socket's bytes were worked through: the watchdog of what is left.
    void afterWork(Client& client, Fed& fed);
    void runMessage(int fd, const char* data, size_t len);
    // The one reply of a message that was dropped unrun.
    void answerDropped(int fd, int16_t error);

    void piece(const char* data, size_t len, bool closing) override;

    // Storage of an instance that owns its buffers.
    std::unique_ptr<scpi_t> m_ownContext;
    std::unique_ptr<char[]> m_ownInput;
    std::unique_ptr<scpi_error_t[]> m_ownErrors;

    scpi_t* m_context;
    size_t m_inputBound = 0;
    kavri::scpi_reply::ReplyAssembler m_assembler{*this};
    bool m_corked = false;
    kavri::UniqueFd m_closeAfterReply;

    // The lease, guarded by g_mtx.
    std::mutex g_mtx;
    std::condition_variable g_cv;
    bool g_owned = false;
    int g_owner_fd = -1;
    std::thread::id g_owner_thread;  // the thread that took it
    int m_leaseWaiters = 0;
    uint64_t m_leaseGrants = 0;  // times the lease was taken

    std::map<int, std::unique_ptr<Client>> m_clients;
    const std::chrono::milliseconds m_watchdogPeriod;
    const std::chrono::milliseconds m_sendStall;
};

// One syslog line about a reply's bytes sent to a socket ("sending ..."), or about bytes
// received from one ("received ..."); blocks are not printed, and a text is written as
// escapedForLog gives it, so client text never breaks the line or forges an escape.
void log_send(const char* buf, size_t len, int socket_fd);
void log_received(const char* buf, size_t len, int socket_fd);

// The text with "\", control bytes and bytes beyond ASCII (all outside 0x20-0x7E) written as
// \xNN (two upper-case hex digits).
std::string escapedForLog(std::string_view text);

}  // namespace OrvakElec::Kavri
