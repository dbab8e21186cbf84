// A scripted stand-in for one RF module's SCPI server: listens at module n's address of a
// leased 127.k subnet (127.k.(6+n).1, port 6000+n), reads each message up to its "\r\n"
// (outside a definite-length block) and answers it by its prefix, as many messages as a
// connection brings. Connections are served one after another; each one's bytes are recorded.
// It can also refuse (not started), stay silent, close without answering or right after its
// answer, never read, wait before answering, hold each answer until the test releases it,
// answer in pieces, and leave new connections hanging in a full backlog.
#pragma once

#include "posix/unique_fd.h"
#include "testsupport/net_lease.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavri::testsupport {

class FakeModule {
public:
    enum class Behaviour {
        Answer,              // the scripted reply
        Silent,              // reads messages and says nothing until the client goes
        CloseWithoutAnswer,  // reads a message and closes
        CloseAfterAnswer,    // answers a message and closes
        NeverRead            // accepts and reads nothing
    };

    // Module `module` (1..4) on the caller's subnet, which must outlive it; not listening
    // until start().
    FakeModule(const SubnetLease& subnet, int module);
    ~FakeModule();
    FakeModule(const FakeModule&) = delete;
    FakeModule& operator=(const FakeModule&) = delete;

    // The reply (sent as given, line end included) to messages that begin with `prefix`; the
    // longest matching prefix wins. Defaults: "*TST?" "0 Failures;+OK\r\n", ":SYST:TEMP?"
    // "40.0;+OK\r\n", ":SYST:INF:CAL?" "2025-01-15;+OK\r\n", ":SYST:INF:FPGA?" "1.4;+OK\r\n",
    // ":SYST:INF:SCPI?" "1.0;+OK\r\n", ":ROSC:OUTP:FREQ?" "10e6;+OK\r\n"; others "+OK\r\n".
    FakeModule& answer(const std::string& prefix, const std::string& reply);
    // Messages that begin with `prefix` are read and the connection closed without an answer
    // (a module that died after taking the request), whatever the behaviour.
    FakeModule& closeWithoutAnswerTo(const std::string& prefix);
    FakeModule& behaviour(Behaviour how);
    // Waits this long before each answer.
    FakeModule& delay(std::chrono::milliseconds wait);
    // Sends each reply in pieces of this many bytes, with a pause between them (0: whole).
    FakeModule& pieces(size_t size);
    // Holds each answer until release() lets it go (each call lets one more go).
    FakeModule& holdReplies();
    void release();

    // Listens and serves its connections one after another; false when it cannot bind.
    bool start();
    // Listens without ever accepting and fills the listen queue, so that a new connect gets
    // no answer; false when the queue could not be filled.
    bool fillBacklog();
    // Stops serving and closes every socket (the module is gone: connects are refused).
    void stop();

    const std::string& address() const { return m_address; }
    uint16_t port() const { return m_port; }

    // The bytes received on each connection so far, oldest first.
    std::vector<std::string> received() const;
    size_t connections() const;

private:
    bool listenOn(int backlog);
    void serve();
    void serveConnection(int fd);
    bool answerMessage(int fd, const std::string& message);
    // Waits up to `wait` for the descriptor or for stop(): true when fd is ready.
    bool waitFor(int fd, short events, std::chrono::milliseconds wait);
    std::string replyTo(const std::string& message) const;
    bool closesWithoutAnswer(const std::string& message) const;

    std::string m_address;
    uint16_t m_port;
    mutable std::mutex m_mutex;
    std::map<std::string, std::string> m_replies;
    std::vector<std::string> m_closingPrefixes;
    Behaviour m_behaviour = Behaviour::Answer;
    std::chrono::milliseconds m_delay{0};
    size_t m_pieceSize = 0;
    bool m_holdReplies = false;
    size_t m_releases = 0;
    bool m_stopping = false;
    std::condition_variable m_released;
    std::vector<std::string> m_received;

    UniqueFd m_listen;
    UniqueFd m_stopRead;
    UniqueFd m_stopWrite;
    std::vector<UniqueFd> m_backlog;
    std::thread m_thread;
};

}  // namespace kavri::testsupport
