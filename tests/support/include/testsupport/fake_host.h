// A stand-in for the host service's SCPI front end, for GUI tests: a TCP server on plain
// sockets with a thread of its own, listening on a leased loopback subnet at 127.k.0.1,
// port 5025 (the port of ChannelRecords' records; set KAVRI_MODULE_SUBNET to subnet() so the
// GUI finds it).
//
// Each message is framed as the SCPI parser frames it (a newline outside quoted strings and
// definite-length blocks ends it, so a block stays one message whatever bytes it holds), put
// in the journal with the number of its connection (1, 2, ... in accept order) and answered:
//   - by the newest rule whose header (the message's first word; a leading ":" and the case do
//     not matter) or prefix (exact bytes) matches;
//   - otherwise as Reply::accept() does for a setting, and `-ERR -113, "Undefined header"`
//     for a query (a header with "?").
// Reply::accept() takes the host's own command table (scpi_commands of the SDK): a header
// that no entry of it matches is refused with `-ERR -113, "Undefined header"`, as the host
// refuses it, and nothing is stored.
// A connection's replies go out in the order of its messages; a delay or a pause holds only
// that connection. Garbage, half messages and clients that leave mid-reply cost the host
// nothing but that connection.
//
// The mirror: a setting whose entry in the host's table names a record element has its
// parameter stored in the selected channel's record before "+OK", as the host stores it: a
// number times the element map's factor (fractions cut for integer fields; "10K" is 10000
// there), ON/OFF or 1/0 as 1/0, a text unquoted and cut to the field. A parameter the field
// cannot take is answered `-ERR -224, "Illegal parameter value"` and stores nothing.
#pragma once

#include "posix/unique_fd.h"
#include "testsupport/channel_records.h"
#include "testsupport/net_lease.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kavri::testsupport {

// What the fake host does with one message.
class Reply {
public:
    struct Piece {
        std::string bytes;
        std::chrono::milliseconds pauseAfter{0};
    };

    // Stores the parameter through the mirror (when the host's entry names an element), then
    // "+OK"; -113 for a header the host's table does not have.
    static Reply accept();
    // "+OK".
    static Reply ok();
    // The values joined by ";", then ";+OK".
    static Reply values(std::vector<std::string> values);
    // `-ERR <code>, "<text>"`.
    static Reply error(int code, std::string text);
    // Exactly these bytes (no line end added).
    static Reply raw(std::string bytes);
    // These bytes in pieces, each sent on its own, pausing after it.
    static Reply pieces(std::vector<Piece> pieces);
    // No answer; the connection stays open.
    static Reply silence();
    // The connection is closed (after the replies before it) without an answer.
    static Reply close();

    // The same, answered only after `delay`.
    Reply after(std::chrono::milliseconds delay) const;

private:
    friend class FakeHost;
    enum class Kind {
        Accept,
        Bytes,
        Silence,
        Close
    };
    Kind m_kind = Kind::Accept;
    std::vector<Piece> m_pieces;
    std::chrono::milliseconds m_delay{0};
};

class FakeHost {
public:
    struct Received {
        int connection;       // 1 for the first accepted connection, 2 for the next, ...
        std::string message;  // without its closing "\n" (or "\r\n")
    };

    // Leases a subnet and starts listening; `records` (optional) receives the mirror's stores.
    explicit FakeHost(ChannelRecords* records = nullptr);
    // Stops the thread and closes every connection.
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // False when the subnet could not be leased or the socket not bound (see errorText()).
    bool listening() const { return m_listenFd.valid(); }
    const std::string& errorText() const { return m_error; }
    std::string subnet() const;   // "127.k", for KAVRI_MODULE_SUBNET
    std::string address() const;  // "127.k.0.1"
    uint16_t port() const { return kPort; }

    // Rules; the newest matching one answers.
    void onHeader(const std::string& header, const Reply& reply);
    void onPrefix(const std::string& prefix, const Reply& reply);
    void clearRules();

    // The channel (from 1) whose record the mirror writes; 1 at start.
    void selectChannel(uint32_t channel) { m_channel = channel; }

    std::vector<Received> journal() const;
    // Waits until the journal holds, at position `from` or later, a message with this header
    // (compared as rules compare it). Its position, or nothing when the time-out passes first.
    std::optional<size_t> waitForCommand(const std::string& header,
                                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                         size_t from = 0) const;
    // Connections accepted so far.
    int connections() const { return m_connections; }

    static constexpr uint16_t kPort = 5025;

private:
    struct Rule {
        bool byHeader;
        std::string match;
        Reply reply;
    };
    struct Connection;

    void run();
    void acceptClient();
    bool readFrom(Connection& connection);
    void answer(Connection& connection, const std::string& message);
    Reply replyFor(const std::string& message) const;
    std::string accepted(const std::string& message);
    // Runs the due steps of a connection's queue; false when the connection is to be closed.
    bool advance(Connection& connection, std::chrono::steady_clock::time_point now);
    bool flush(Connection& connection);

    std::unique_ptr<SubnetLease> m_lease;
    ChannelRecords* m_records;
    std::string m_error;
    UniqueFd m_listenFd;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    std::atomic<uint32_t> m_channel{1};
    std::atomic<int> m_connections{0};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_journalChanged;
    std::vector<Rule> m_rules;
    std::vector<Received> m_journal;
    std::vector<std::unique_ptr<Connection>> m_clients;  // the server thread's alone
    std::thread m_thread;
};

}  // namespace kavri::testsupport
