/*
 * Simulates a module's SCPI-over-TCP port for tests. After start(), one thread accepts connections
 * one at a time and splits each connection's bytes into messages. It answers each message with the
 * reply whose prefix matches best. The fluent setters, the serving thread and the accessors share
 * state under m_mutex, so a test may change replies, behaviour, delay, piece size or holding while
 * a connection is open. A byte that stop() writes to a pipe wakes every poll in waitFor, which is
 * how the thread, delays and holds end. fillBacklog instead leaves the listener unserved, with its
 * accept queue full of idle connections.
 */
#include "testsupport/fake_module.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "scpi_reply/scpi_reply.h"

namespace kavri::testsupport {

namespace {

using namespace std::chrono_literals;

// Builds the IPv4 socket address that the listener binds and the fillers connect to, with the port
// converted to network byte order.
sockaddr_in endpoint(const std::string& address, uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    return where;
}

}  // namespace

// Module n listens on port 6000 + n at subnet address (6 + n, 1), so module 2 gets port 6002. The
// defaults give six queries a fixed reply ending in ";+OK\r\n"; a message that matches no prefix
// gets a bare "+OK\r\n" from replyTo.
FakeModule::FakeModule(const SubnetLease& subnet, int module)
    : m_address(subnet.address(6 + module, 1)), m_port(static_cast<uint16_t>(6000 + module))
{
    m_replies = {
        {"*TST?", "0 Failures;+OK\r\n"},          {":SYST:TEMP?", "40.0;+OK\r\n"},
        {":SYST:INF:CAL?", "2025-01-15;+OK\r\n"}, {":SYST:INF:FPGA?", "1.4;+OK\r\n"},
        {":SYST:INF:SCPI?", "1.0;+OK\r\n"},       {":ROSC:OUTP:FREQ?", "10e6;+OK\r\n"},
    };
}

FakeModule::~FakeModule()
{
    stop();
}

// Replaces any reply already set for the same prefix. Because replyTo picks the longest prefix
// that starts the message, answer(":SYST:INF", ...) does not override the more specific
// ":SYST:INF:FPGA?" entry.
FakeModule& FakeModule::answer(const std::string& prefix, const std::string& reply)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_replies[prefix] = reply;
    return *this;
}

// A message that starts with any of these prefixes ends the connection before it is answered,
// whatever the behaviour; adding a prefix twice changes nothing.
FakeModule& FakeModule::closeWithoutAnswerTo(const std::string& prefix)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_closingPrefixes.push_back(prefix);
    return *this;
}

bool FakeModule::closesWithoutAnswer(const std::string& message) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // rfind(prefix, 0) == 0 is a starts-with test.
    return std::any_of(m_closingPrefixes.begin(), m_closingPrefixes.end(),
                       [&](const std::string& prefix) { return message.rfind(prefix, 0) == 0; });
}

FakeModule& FakeModule::behaviour(Behaviour how)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_behaviour = how;
    return *this;
}

FakeModule& FakeModule::delay(std::chrono::milliseconds wait)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_delay = wait;
    return *this;
}

// With size 0 each reply is sent in one call; otherwise it goes out in pieces of this many bytes,
// 20 ms apart.
FakeModule& FakeModule::pieces(size_t size)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_pieceSize = size;
    return *this;
}

// From now on every reply waits for one release(). Releases are counted, so a release given before
// the reply arrives lets it pass at once, and two releases let two replies pass.
FakeModule& FakeModule::holdReplies()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_holdReplies = true;
    return *this;
}

void FakeModule::release()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        ++m_releases;
    }
    // Notifies after leaving the lock, so the woken serving thread can take the mutex straight
    // away.
    m_released.notify_all();
}

bool FakeModule::listenOn(int backlog)
{
    // Restarts from scratch: stop() joins any earlier thread and closes old descriptors, and
    // m_stopping is then cleared so that holds work again.
    stop();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = false;
    }
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) return false;
    m_stopRead = UniqueFd(stopPipe[0]);
    m_stopWrite = UniqueFd(stopPipe[1]);
    m_listen = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listen) return false;
    const int on = 1;
    ::setsockopt(m_listen.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in local = endpoint(m_address, m_port);
    if (::bind(m_listen.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        ::listen(m_listen.get(), backlog) != 0) {
        // Only the listener is closed here; the pipe stays open until the next listenOn or stop().
        m_listen.reset();
        return false;
    }
    return true;
}

bool FakeModule::start()
{
    if (!listenOn(16)) return false;
    // The thread starts only after the socket is listening, so a client may connect as soon as
    // start() returns true.
    m_thread = std::thread([this] { serve(); });
    return true;
}

bool FakeModule::fillBacklog()
{
    // A queue of 0 holds one connection nobody accepts; the kernel drops the next handshake.
    if (!listenOn(0)) return false;
    const sockaddr_in module = endpoint(m_address, m_port);
    // Each filler starts a non-blocking connect. The first one that does not complete within 200
    // ms shows the queue is full, and true is returned. Every filler stays open in m_backlog until
    // stop(), keeping the queue full. If all 16 connect, false is returned.
    for (int attempt = 0; attempt < 16; ++attempt) {
        UniqueFd filler(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!filler) return false;
        if (::connect(filler.get(), reinterpret_cast<const sockaddr*>(&module), sizeof module) != 0 &&
            errno != EINPROGRESS)
            return false;
        const bool connected = waitFor(filler.get(), POLLOUT, 200ms);
        m_backlog.push_back(std::move(filler));
        if (!connected) return true;
    }
    return false;
}

// The order matters. The flag and the notify free a held reply, and the pipe byte wakes any poll.
// Only after the join are the descriptors closed, so the thread never polls a closed fd.
void FakeModule::stop()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    if (m_stopWrite) {
        const char byte = 1;
        // This byte is never read, so every later waitFor returns at once until the pipe is
        // closed.
        const ssize_t ignored = ::write(m_stopWrite.get(), &byte, 1);
        (void)ignored;
    }
    if (m_thread.joinable()) m_thread.join();
    m_backlog.clear();
    m_listen.reset();
    m_stopRead.reset();
    m_stopWrite.reset();
}

// Returns one string per accepted connection, holding every byte received on it in order, answered
// or not.
std::vector<std::string> FakeModule::received() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Counts accepted connections, since serve() adds one entry to m_received for each.
size_t FakeModule::connections() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received.size();
}

// Polls fd together with the stop pipe until the deadline. It returns false on timeout, on a poll
// error or when a stop byte is present, and true when fd reports any event, including an error or
// hang-up. On EINTR it polls again for the time left, so signals do not shorten the wait.
bool FakeModule::waitFor(int fd, short events, std::chrono::milliseconds wait)
{
    pollfd watch[2] = {{fd, events, 0}, {m_stopRead.get(), POLLIN, 0}};
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) return false;
        const int ready = ::poll(watch, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || (watch[1].revents & POLLIN) != 0) return false;
        return watch[0].revents != 0;
    }
}

// Connections are served one after another on this thread, so a second client stays in the accept
// queue until the first connection ends. The 24 h wait in practice ends only on a new connection
// or on stop(). A failed accept is skipped.
void FakeModule::serve()
{
    for (;;) {
        if (!waitFor(m_listen.get(), POLLIN, 24h)) return;
        UniqueFd client(::accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) continue;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_received.emplace_back();
        }
        serveConnection(client.get());
    }
}

void FakeModule::serveConnection(int fd)
{
    // The behaviour is read once per connection, so a change applies from the next connection on.
    const Behaviour how = [this] {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_behaviour;
    }();
    if (how == Behaviour::NeverRead) {
        // Waits for the peer to hang up or for stop(), without reading anything.
        waitFor(fd, POLLRDHUP, 24h);
        return;
    }
    scpi_reply::ReplySplitter splitter;  // a message ends like a reply: "\r\n" outside a block
    std::string pending;
    size_t scanned = 0;
    char chunk[65536];
    for (;;) {
        // The splitter keeps its state between calls, so only bytes not yet fed are passed in, and
        // end counts from scanned. If feed reports 7 for "*TST?\r\n:SY", the message is those 7
        // bytes and ":SY" stays pending.
        const size_t end =
            scanned < pending.size() ? splitter.feed(pending.data() + scanned, pending.size() - scanned) : 0;
        if (end == 0) {
            // No complete message yet: everything is marked as fed and more is read. A closed or
            // failed socket ends the connection.
            scanned = pending.size();
            if (!waitFor(fd, POLLIN, 24h)) return;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) return;
            pending.append(chunk, static_cast<size_t>(n));
            const std::lock_guard<std::mutex> lock(m_mutex);
            // Bytes are recorded as read, before splitting, so received() also shows partial
            // messages.
            m_received.back().append(chunk, static_cast<size_t>(n));
            continue;
        }
        const std::string message = pending.substr(0, scanned + end);
        pending.erase(0, scanned + end);
        scanned = 0;
        // The rest of pending is fed again from its start, so several messages that arrived in one
        // read are each handled in turn.
        splitter.reset();
        if (how == Behaviour::CloseWithoutAnswer || closesWithoutAnswer(message)) return;
        if (how == Behaviour::Answer && !answerMessage(fd, message)) return;
        if (how == Behaviour::CloseAfterAnswer) {
            answerMessage(fd, message);
            return;
        }
    }
}

// Waits out the configured delay, then any hold, then sends replyTo(message). TCP_NODELAY keeps
// small pieces from being merged into one segment by Nagle's algorithm.
bool FakeModule::answerMessage(int fd, const std::string& message)
{
    std::chrono::milliseconds wait;
    size_t pieceSize;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        wait = m_delay;
        pieceSize = m_pieceSize;
    }
    if (wait.count() > 0 && waitFor(m_stopRead.get(), POLLIN, wait)) return false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_holdReplies) {
            // The predicate also wakes on stop(), and the reply is then dropped rather than sent.
            m_released.wait(lock, [this] { return m_stopping || m_releases > 0; });
            if (m_stopping) return false;
            --m_releases;
        }
    }
    const std::string reply = replyTo(message);
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const size_t step = pieceSize == 0 ? reply.size() : pieceSize;
    for (size_t at = 0; at < reply.size(); at += step) {
        if (at != 0 && waitFor(m_stopRead.get(), POLLIN, 20ms)) return false;  // apart, so they arrive apart
        const size_t n = std::min(step, reply.size() - at);
        if (::send(fd, reply.data() + at, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) return false;
    }
    return true;
}

// The longest matching prefix wins, whatever the map's order; with no match the reply is
// "+OK\r\n". For example, ":SYST:TEMP?\r\n" returns "40.0;+OK\r\n".
std::string FakeModule::replyTo(const std::string& message) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    const std::string* best = nullptr;
    size_t bestLength = 0;
    for (const auto& [prefix, reply] : m_replies) {
        if (message.compare(0, prefix.size(), prefix) == 0 && (best == nullptr || prefix.size() > bestLength)) {
            best = &reply;
            bestLength = prefix.size();
        }
    }
    return best != nullptr ? *best : std::string("+OK\r\n");
}

}  // namespace kavri::testsupport
