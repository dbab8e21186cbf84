/*
 * Runs a scripted SCPI host on a leased loopback address for tests. One poll thread accepts
 * clients and cuts each byte stream into messages with SCPI_MessageScan. It journals every message
 * and answers it by the newest matching rule. With no matching rule, the host command table
 * decides the answer, and settings it recognises are stored into ChannelRecords. Each answer
 * becomes a queue of steps on the connection (wait, write, accept, close) that advance runs as
 * time and the socket allow. Test threads share rules and the journal under m_mutex,
 * waitForCommand sleeps on journal changes, and the destructor ends the thread through a wake
 * pipe.
 */
#include "testsupport/fake_host.h"

#include "instrument_sdk/ScpiParser.h"
#include "scpi/scpi.h"
#include "scpi_reply/scpi_reply.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kavri::testsupport {

namespace {

using Clock = std::chrono::steady_clock;

// A client whose message grows past this without ending is dropped.
constexpr size_t kMaxPendingBytes = 16 * 1024 * 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string trimmed(const std::string& text)
{
    // A text made only of blanks gives an empty string.
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

// The first word of a message, and what follows it (trimmed).
void splitMessage(const std::string& message, std::string& header, std::string& parameter)
{
    const std::string text = trimmed(message);
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end]) && text[end] != ';') ++end;
    header = text.substr(0, end);
    parameter = trimmed(text.substr(end));
}

bool sameHeader(std::string a, std::string b)
{
    // One leading ':' is dropped from each side, and the rest is compared without regard to case,
    // so ":freq?" matches "FREQ?". Lengths must be equal, so "FREQ" does not match "FREQuency".
    if (!a.empty() && a[0] == ':') a.erase(0, 1);
    if (!b.empty() && b[0] == ':') b.erase(0, 1);
    return a.size() == b.size() && ::strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The reply grammar's bytes, written as a server writes them.
class ReplyText final : public scpi_reply::ReplySink {
public:
    // m_text is declared before m_assembler, so the string exists before the assembler that writes
    // into it is constructed.
    ReplyText() : m_assembler(*this) {}
    void piece(const char* data, size_t len, bool) override { m_text.append(data, len); }
    scpi_reply::ReplyAssembler& assembler() { return m_assembler; }
    // The assembler is closed before the text is taken, so anything it writes on closing is
    // included. Only the text collected so far comes out.
    std::string closed()
    {
        m_assembler.close();
        return m_text;
    }

private:
    std::string m_text;
    scpi_reply::ReplyAssembler m_assembler;
};

std::string okText()
{
    // A reply with nothing written, closed at once.
    return ReplyText().closed();
}

std::string errorReplyText(int code, const std::string& text)
{
    ReplyText reply;
    // The code is clamped to the int16_t range: 40000 becomes 32767.
    reply.assembler().writeError(static_cast<int16_t>(std::clamp(code, -32768, 32767)), text.c_str());
    return reply.closed();
}

// A whole text that is one finite decimal number, read the same in every locale.
bool parseNumber(const std::string& text, double& value)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    // std::from_chars does not take a leading '+', so one is skipped. A lone "+" still fails,
    // because begin then equals end.
    if (begin != end && *begin == '+') ++begin;
    const std::from_chars_result result = std::from_chars(begin, end, value);
    // "1e9" and "+2.5" pass; "", "1e9x", "inf" and "1e999" (out of range) fail.
    return begin != end && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// A quoted SCPI string loses its quotes (a doubled quote inside stands for one).
std::string unquoted(const std::string& text)
{
    // A text shorter than two characters, or one not quoted at both ends, comes back unchanged.
    // For "a""b" with its outer quotes, the result is a"b.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string inner;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        inner += text[i];
        if (text[i] == '"' && text[i + 1] == '"') ++i;
    }
    return inner;
}

// Stores a setting's parameter as the host does; false when the field cannot take it.
bool storeParameter(ChannelRecords& records, uint32_t channel, KavriElement element, const std::string& parameter)
{
    // The element must lie inside kavriMap; accepted checks the tag's range before calling.
    const KavriElementData& row = KavriData::kavriMap[element];
    if (row.type == TYPE_STRING) return records.setText(channel, element, unquoted(parameter));
    if (row.type == TYPE_BOOL) {
        // Boolean settings take ON or OFF in any case, or "1" or "0"; anything else is refused.
        if (::strcasecmp(parameter.c_str(), "ON") == 0 || parameter == "1")
            return records.setNumber(channel, element, 1);
        if (::strcasecmp(parameter.c_str(), "OFF") == 0 || parameter == "0")
            return records.setNumber(channel, element, 0);
        return false;
    }
    double value = 0;
    // Integer settings may be spelt in thousands ("10K" ohms).
    const bool thousands = row.type != TYPE_DOUBLE && row.type != TYPE_FLOAT && !parameter.empty() &&
                           (parameter.back() == 'K' || parameter.back() == 'k');
    if (!parseNumber(thousands ? parameter.substr(0, parameter.size() - 1) : parameter, value)) return false;
    // The number is multiplied by the row's factor, and a trailing K by 1000 more, so "10K" for an
    // integer field with factor 1 becomes 10000.
    value *= row.factor * (thousands ? 1000 : 1);
    // Integer fields drop the fraction toward zero (2.7 stores 2), so setNumber's whole-number
    // check then passes.
    if (row.type != TYPE_DOUBLE && row.type != TYPE_FLOAT) value = std::trunc(value);
    return records.setNumber(channel, element, value);
}

}  // namespace

// ---- Reply ----

Reply Reply::accept()
{
    return Reply();
}

Reply Reply::ok()
{
    return raw(okText());
}

Reply Reply::values(std::vector<std::string> values)
{
    ReplyText reply;
    // Each value goes through the assembler in order before the reply is closed.
    for (const std::string& value : values) reply.assembler().write(value.data(), value.size());
    return raw(reply.closed());
}

Reply Reply::error(int code, std::string text)
{
    return raw(errorReplyText(code, text));
}

Reply Reply::raw(std::string bytes)
{
    // One piece with no pause after it.
    return pieces({Piece{std::move(bytes), std::chrono::milliseconds(0)}});
}

Reply Reply::pieces(std::vector<Piece> pieces)
{
    Reply reply;
    reply.m_kind = Kind::Bytes;
    reply.m_pieces = std::move(pieces);
    return reply;
}

Reply Reply::silence()
{
    Reply reply;
    reply.m_kind = Kind::Silence;
    return reply;
}

Reply Reply::close()
{
    Reply reply;
    reply.m_kind = Kind::Close;
    return reply;
}

// A copy with a delay; answer queues a Wait step of this length before the reply's own steps.
Reply Reply::after(std::chrono::milliseconds delay) const
{
    Reply reply = *this;
    reply.m_delay = delay;
    return reply;
}

// ---- FakeHost ----

// One client: the message being received and the steps of the answers still to give.
struct FakeHost::Connection {
    struct Step {
        enum class Kind {
            Wait,
            Write,
            Accept,
            Close
        } kind;
        std::string bytes;  // Write: what to send; Accept: the message
        std::chrono::milliseconds wait{0};
        // Set when the Wait step is first run at the queue's front; deadline is that moment plus
        // wait.
        bool started = false;
        Clock::time_point deadline{};
    };

    Connection(UniqueFd descriptor, int connectionNumber) : fd(std::move(descriptor)), number(connectionNumber)
    {
        // The scan state carries over between reads, so a message split across recv calls is
        // picked up where it stopped.
        SCPI_MessageScanInit(&scan);
    }

    UniqueFd fd;
    int number;
    std::string pending;  // bytes of the message being received
    size_t scanned = 0;   // of them, how many the scan has seen
    scpi_message_scan_t scan{};
    bool peerClosed = false;
    std::string out;  // bytes waiting to be sent
    std::deque<Step> steps;
};

// On any failure m_error is set and no thread starts, so the destructor has nothing to join. The
// host listens on the lease's address(0, 1) at kPort.
FakeHost::FakeHost(ChannelRecords* records) : m_lease(SubnetLease::acquire()), m_records(records)
{
    if (!m_lease) {
        m_error = "no loopback subnet is free";
        return;
    }
    if (!makePipe(m_wakeRead, m_wakeWrite, O_CLOEXEC | O_NONBLOCK)) {
        m_error = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int on = 1;
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(kPort);
    ::inet_pton(AF_INET, address().c_str(), &bound.sin_addr);
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd.get(), 16) != 0) {
        m_error = "cannot listen on " + address() + ":" + std::to_string(kPort) + ": " + std::strerror(errno);
        return;
    }
    m_listenFd = std::move(fd);
    m_thread = std::thread([this] { run(); });
}

FakeHost::~FakeHost()
{
    if (m_thread.joinable()) {
        const char stop = 'x';
        // One byte on the wake pipe gives watched[0] an event in run, which then ends. The write
        // is retried on EINTR.
        while (::write(m_wakeWrite.get(), &stop, 1) < 0 && errno == EINTR) {}
        m_thread.join();
    }
}

std::string FakeHost::subnet() const
{
    return m_lease ? m_lease->prefix() : std::string();
}

std::string FakeHost::address() const
{
    return m_lease ? m_lease->address(0, 1) : std::string();
}

void FakeHost::onHeader(const std::string& header, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Rules are appended, and replyFor searches from the newest, so a later rule takes a message
    // an earlier one would also match.
    m_rules.push_back(Rule{true, header, reply});
}

void FakeHost::onPrefix(const std::string& prefix, const Reply& reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.push_back(Rule{false, prefix, reply});
}

void FakeHost::clearRules()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_rules.clear();
}

std::vector<FakeHost::Received> FakeHost::journal() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_journal;
}

std::optional<size_t> FakeHost::waitForCommand(const std::string& header, std::chrono::milliseconds timeout,
                                               size_t from) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    std::optional<size_t> found;
    // The scan starts at `from` and runs again on each journal change. The result is the first
    // matching index, or empty on timeout; passing a previous index + 1 waits for a new
    // occurrence.
    m_journalChanged.wait_for(lock, timeout, [&] {
        for (size_t i = from; i < m_journal.size(); ++i) {
            std::string seen;
            std::string parameter;
            splitMessage(m_journal[i].message, seen, parameter);
            if (sameHeader(seen, header)) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

Reply FakeHost::replyFor(const std::string& message) const
{
    std::string header;
    std::string parameter;
    splitMessage(message, header, parameter);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A header rule matches through sameHeader. A prefix rule compares the raw message's first
    // bytes exactly, including case and any leading ':'.
    for (auto rule = m_rules.rbegin(); rule != m_rules.rend(); ++rule) {
        const bool matches =
            rule->byHeader ? sameHeader(header, rule->match) : message.compare(0, rule->match.size(), rule->match) == 0;
        if (matches) return rule->reply;
    }
    // An unmatched query (a header with '?') gets error -113. Any other unmatched message is
    // accepted, and accepted answers it later.
    if (header.find('?') != std::string::npos) return Reply::error(-113, "Undefined header");
    return Reply::accept();
}

std::string FakeHost::accepted(const std::string& message)
{
    std::string header;
    std::string parameter;
    splitMessage(message, header, parameter);
    // Unknown headers give -113. A command whose tag is a record element and whose header has no
    // '?' is stored into channel m_channel. A parameter the field refuses gives -224. Queries and
    // other commands get an empty OK reply.
    const scpi_command_t* entry = hostCommandFor(header.c_str(), header.size());
    if (entry == nullptr) return errorReplyText(-113, "Undefined header");
    // Tags outside the element range are not mirrored, which also keeps storeParameter's kavriMap
    // lookup in range.
    const bool mirrored = entry->tag >= 0 && entry->tag < KAVRI_ELEMENT_COUNT && header.find('?') == std::string::npos;
    if (m_records == nullptr || !mirrored) return okText();
    if (!storeParameter(*m_records, m_channel, static_cast<KavriElement>(entry->tag), parameter))
        return errorReplyText(-224, "Illegal parameter value");
    return okText();
}

void FakeHost::answer(Connection& connection, const std::string& raw)
{
    std::string message = raw;
    // One trailing LF and then one CR are removed, so "FREQ 1\r\n" is journalled and matched as
    // "FREQ 1".
    if (!message.empty() && message.back() == '\n') message.pop_back();
    if (!message.empty() && message.back() == '\r') message.pop_back();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_journal.push_back(Received{connection.number, message});
    }
    // Waiters are notified after the lock is released, and each re-checks the journal under the
    // lock.
    m_journalChanged.notify_all();

    using Step = Connection::Step;
    const Reply reply = replyFor(message);
    if (reply.m_delay.count() > 0) connection.steps.push_back(Step{Step::Kind::Wait, {}, reply.m_delay});
    switch (reply.m_kind) {
    case Reply::Kind::Accept:
        // accepted runs only when this step reaches the front, so a setting is stored after any
        // earlier delay has passed.
        connection.steps.push_back(Step{Step::Kind::Accept, message});
        break;
    case Reply::Kind::Bytes:
        for (const Reply::Piece& piece : reply.m_pieces) {
            connection.steps.push_back(Step{Step::Kind::Write, piece.bytes});
            // A piece's pause becomes a Wait step after it, which starts only once that piece has
            // been sent.
            if (piece.pauseAfter.count() > 0) connection.steps.push_back(Step{Step::Kind::Wait, {}, piece.pauseAfter});
        }
        break;
    case Reply::Kind::Silence:
        // Silence queues nothing, so the client gets no answer to this message.
        break;
    case Reply::Kind::Close:
        connection.steps.push_back(Step{Step::Kind::Close, {}});
        break;
    }
}

void FakeHost::acceptClient()
{
    UniqueFd fd(::accept4(m_listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) return;
    // Connection numbers start at 1 and go up with each accepted client. A failed accept4 is
    // ignored.
    m_clients.push_back(std::make_unique<Connection>(std::move(fd), ++m_connections));
}

bool FakeHost::readFrom(Connection& connection)
{
    char chunk[65536];
    const ssize_t got = ::recv(connection.fd.get(), chunk, sizeof chunk, 0);
    // Returns false only to drop the client: a real recv error, or pending bytes over
    // kMaxPendingBytes. EAGAIN, EWOULDBLOCK and EINTR keep it.
    if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (got == 0) {
        // The queued steps still run; advance lets the client go once nothing is left to send.
        connection.peerClosed = true;
        return true;
    }
    connection.pending.append(chunk, static_cast<size_t>(got));
    for (;;) {
        // The scan resumes after the bytes it has already seen. A nonzero result counts new bytes
        // up to the message's end, so the message is the first scanned + end bytes of pending. The
        // loop takes every message in one chunk.
        const size_t end = SCPI_MessageScan(&connection.scan, connection.pending.data() + connection.scanned,
                                            connection.pending.size() - connection.scanned);
        if (end == 0) {
            // 0 means no message has ended yet. Every byte is marked as seen, so the next read
            // scans only what is new.
            connection.scanned = connection.pending.size();
            break;
        }
        const std::string message = connection.pending.substr(0, connection.scanned + end);
        connection.pending.erase(0, connection.scanned + end);
        connection.scanned = 0;
        answer(connection, message);
    }
    return connection.pending.size() <= kMaxPendingBytes;
}

// Returns true when out is empty or the socket is full; the rest waits for POLLOUT. Returns false
// when send reports another error or sends nothing.
bool FakeHost::flush(Connection& connection)
{
    while (!connection.out.empty()) {
        const ssize_t sent =
            ::send(connection.fd.get(), connection.out.data(), connection.out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.out.erase(0, static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        // A client that left mid-reply costs only its connection.
        return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Runs steps from the front until one must wait. Returns false to drop the connection: a Close
// step with nothing left to send, a failed flush, or a closed peer with nothing left to send.
bool FakeHost::advance(Connection& connection, Clock::time_point now)
{
    using Kind = Connection::Step::Kind;
    while (!connection.steps.empty()) {
        Connection::Step& step = connection.steps.front();
        switch (step.kind) {
        case Kind::Wait:
            // A pause runs from when the bytes before it have left.
            if (!connection.out.empty()) return true;
            if (!step.started) {
                step.started = true;
                step.deadline = now + step.wait;
            }
            // Still early: the step stays at the front, and run's poll timeout wakes the thread
            // near its deadline.
            if (now < step.deadline) return true;
            break;
        case Kind::Write:
            connection.out += step.bytes;
            break;
        case Kind::Accept:
            connection.out += accepted(step.bytes);
            break;
        case Kind::Close:
            // Close waits for queued bytes to be sent before the connection is dropped.
            if (!connection.out.empty()) return true;
            return false;
        }
        connection.steps.pop_front();
        if (!flush(connection)) return false;
    }
    // A client that closed its side is let go once it has had its answers.
    return !(connection.peerClosed && connection.out.empty());
}

// The poll set is rebuilt each round: the wake pipe, then the listener, then one entry per client
// in m_clients order, so client i is at index i + 2.
void FakeHost::run()
{
    for (;;) {
        std::vector<pollfd> watched;
        watched.push_back(pollfd{m_wakeRead.get(), POLLIN, 0});
        watched.push_back(pollfd{m_listenFd.get(), POLLIN, 0});
        int timeout = -1;
        const Clock::time_point now = Clock::now();
        for (const std::unique_ptr<Connection>& client : m_clients) {
            const short events =
                static_cast<short>((client->peerClosed ? 0 : POLLIN) | (client->out.empty() ? 0 : POLLOUT));
            // A closed peer keeps reporting a hang-up: such a client is only timed until it has its answers.
            watched.push_back(pollfd{events == 0 ? -1 : client->fd.get(), events, 0});
            // Only a started wait sets the timeout: the soonest deadline plus 1 ms, so poll does
            // not wake just before it. With none, poll blocks until an event.
            if (!client->steps.empty() && client->steps.front().started) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(client->steps.front().deadline - now).count();
                const int wait = static_cast<int>(std::max<long long>(0, left) + 1);
                timeout = timeout < 0 ? wait : std::min(timeout, wait);
            }
        }
        // A poll error other than EINTR ends the thread.
        if (::poll(watched.data(), watched.size(), timeout) < 0 && errno != EINTR) break;
        if (watched[0].revents != 0) break;
        // A client accepted here has no poll entry this round; the check below gives it no events,
        // though it still advances.
        if (watched[1].revents & POLLIN) acceptClient();

        const Clock::time_point later = Clock::now();
        std::vector<std::unique_ptr<Connection>> alive;
        for (size_t i = 0; i < m_clients.size(); ++i) {
            Connection& client = *m_clients[i];
            const short revents = i + 2 < watched.size() ? watched[i + 2].revents : 0;
            bool keep = true;
            // POLLHUP and POLLERR go through readFrom, whose recv then reports the close or the
            // error.
            if (revents & (POLLIN | POLLHUP | POLLERR)) keep = readFrom(client);
            if (keep && (revents & POLLOUT)) keep = flush(client);
            if (keep) keep = advance(client, later);
            // Clients not kept are left out of alive and freed when m_clients is replaced.
            if (keep) alive.push_back(std::move(m_clients[i]));
        }
        m_clients = std::move(alive);
    }
}

}  // namespace kavri::testsupport
