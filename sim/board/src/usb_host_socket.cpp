// The simulated USB host's socket in front of the USB controller model, and the one model the
// SPI bus reaches.
#include "sim_board/board_state.h"
#include "sim_board/max3420e_model.h"

#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "posix/unix_listener.h"
#include "sim_env/sim_env.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace kavri::sim_board {

namespace {

// How long the host waits for the device to answer a SETUP before it gives up.
constexpr std::chrono::milliseconds kDeviceAnswerBound{2000};
// A request line is short; a longer one ends the connection.
constexpr size_t kLineLimit = 512;

// Renders bytes with usbBytesText; the result is appended straight after the word "data" in
// replies, so the spacing comes from that function's format.
std::string hexBytes(const std::vector<uint8_t>& bytes)
{
    return usbBytesText(bytes.data(), bytes.size());
}

// The bytes after the verb (a view into the line); nullopt when one is not a byte or the count
// is outside [low, high].
std::optional<std::vector<uint8_t>> bytesAfter(std::string_view line, std::string_view verb, size_t low, size_t high)
{
    // `verb` is a view into `line` (from wordsOf), so the pointer difference is its position;
    // adding its size starts parsing just past it. For example, "setup 80 06 …" parses from index
    // 5, and any whitespace before the verb is tolerated.
    const std::optional<std::vector<uint8_t>> bytes =
        usbBytesFromText(line.substr(static_cast<size_t>(verb.data() - line.data()) + verb.size()));
    // The setup request passes [8, 8] and the out request passes [0, kPacketSize], so a bare "out"
    // becomes an empty report. The tests show that it is answered rather than refused.
    if (!bytes || bytes->size() < low || bytes->size() > high) return std::nullopt;
    return bytes;
}

// Any kind not listed here, Nak included, reads as "nak".
const char* handshakeText(HandshakeKind kind)
{
    switch (kind) {
    case HandshakeKind::Ack:
        return "ack";
    case HandshakeKind::Stall:
        return "stall";
    case HandshakeKind::Silent:
        return "silent";
    default:
        return "nak";
    }
}

// Only Data carries bytes, so only its word has hex appended; any kind not listed reads as
// "silent".
std::string controlText(const ControlAnswer& answer)
{
    switch (answer.kind) {
    case ControlAnswer::Stall:
        return "stall";
    case ControlAnswer::Data:
        return "data" + hexBytes(answer.data);
    case ControlAnswer::Ack:
        return "ack";
    default:
        return "silent";
    }
}

// Serves one client at a time on a background thread, and it has one lifetime rule: the referenced
// model must outlive the object, because the destructor joins the thread that calls into it.
class HostSocket final {
public:
    HostSocket(Max3420eModel& model, const std::string& path) : m_model(model), m_path(path)
    {
        // sun_path must also hold the terminating NUL, hence >=. On any failure the constructor
        // returns with no thread, so the destructor does nothing and unlinks nothing.
        if (path.size() >= sizeof(sockaddr_un{}.sun_path) || !makeDirectories(folderOf(path))) {
            std::fprintf(stderr, "simulated USB host: cannot listen on %s\n", path.c_str());
            return;
        }
        ListenStep failed = ListenStep::None;
        UniqueFd listening = openUnixListener(path, 1, failed);
        // If the pipe fails, the listener is still held only by the local UniqueFd and goes away
        // with it.
        if (!listening || !makePipe(m_stopRead, m_stopWrite)) {
            std::fprintf(stderr, "simulated USB host: cannot listen on %s: %s\n", path.c_str(), std::strerror(errno));
            return;
        }
        m_listening = std::move(listening);
        // The thread starts last, after m_listening is set, because run() reads it immediately.
        m_thread = std::thread([this] { run(); });
    }

    ~HostSocket()
    {
        // A socket that never started listening has no thread to stop and no file to remove.
        if (!m_thread.joinable()) return;
        const char stop = 's';
        // The stop byte is never read, so the pipe stays readable. Every later await() returns
        // false, which ends serve() first and then run().
        writeFully(m_stopWrite.get(), &stop, 1);
        m_thread.join();
        ::unlink(m_path.c_str());
    }

    HostSocket(const HostSocket&) = delete;
    HostSocket& operator=(const HostSocket&) = delete;

private:
    // Waits for `fd` to become readable; false when asked to stop.
    bool await(int fd)
    {
        // The timeout is infinite. Only a signal interruption is retried; any other poll error is
        // treated like a stop.
        pollfd fds[2] = {{fd, POLLIN, 0}, {m_stopRead.get(), POLLIN, 0}};
        while (::poll(fds, 2, -1) < 0) {
            if (errno != EINTR) return false;
        }
        // Stop wins even when `fd` is readable in the same wakeup.
        return !(fds[1].revents & POLLIN);
    }

    void run()
    {
        while (await(m_listening.get())) {
            // A failed accept yields an empty UniqueFd, and the loop just waits again.
            UniqueFd client(::accept4(m_listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
            // serve() blocks until this client goes away, so a second client waits until then.
            if (client) serve(client.get());
        }
    }

    void serve(int client)
    {
        std::string pending;
        char buffer[256];
        while (await(client)) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            // Zero means the client closed; a negative value is a read error. Either way the
            // UniqueFd in run() closes the socket.
            if (got <= 0) return;
            pending.append(buffer, static_cast<size_t>(got));
            size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                // A line of exactly kLineLimit (512) characters is still served; 513 or more ends
                // the connection.
                if (end > kLineLimit) return;
                const std::string reply = handle(std::string_view(pending).substr(0, end)) + "\n";
                // The erase must follow handle(), because the line it reads is a view into
                // `pending`; the reply was already copied out.
                pending.erase(0, end + 1);
                if (!writeFully(client, reply.data(), reply.size())) return;
            }
            // This also catches a long partial line with no newline yet, so the buffer never grows
            // past about the limit plus one read.
            if (pending.size() > kLineLimit) return;
        }
    }

    std::string handle(std::string_view line)
    {
        const std::vector<std::string_view> words = wordsOf(line);
        // An empty line has no words, and the empty verb falls through to "error unknown request".
        const std::string_view verb = words.empty() ? std::string_view() : words[0];
        if (verb == "reset" && words.size() == 1) {
            m_model.busReset();
            return "ok";
        }
        if (verb == "setup") {
            const std::optional<std::vector<uint8_t>> bytes = bytesAfter(line, verb, 8, 8);
            if (!bytes) return "error a SETUP packet is 8 bytes";
            SetupPacket packet;
            // bytesAfter guaranteed exactly eight bytes, which fill the packet.
            std::copy(bytes->begin(), bytes->end(), packet.begin());
            m_model.setup(packet);
            // This blocks the serving thread for up to kDeviceAnswerBound (2000 ms), so the
            // client's next request waits behind it.
            return controlText(m_model.awaitControlAnswer(kDeviceAnswerBound));
        }
        if (verb == "out") {
            const std::optional<std::vector<uint8_t>> bytes = bytesAfter(line, verb, 0, Max3420eModel::kPacketSize);
            if (!bytes) return "error an OUT report is at most 64 bytes";
            return handshakeText(m_model.outReport(*bytes));
        }
        if (verb == "in" && words.size() == 1) {
            const InAnswer in = m_model.inPoll();
            // Only an Ack carries the IN data; every other handshake is reported by its word.
            return in.kind == HandshakeKind::Ack ? "data" + hexBytes(in.data) : handshakeText(in.kind);
        }
        if (verb == "suspend" && words.size() == 1) {
            m_model.suspend();
            return "ok";
        }
        if (verb == "resume" && words.size() == 1) {
            m_model.resume();
            return "ok";
        }
        if (verb == "wake" && words.size() == 2) {
            if (words[1] == "press") {
                m_model.pressWake();
                return "ok";
            }
            // A second word other than press, low or high falls through to the unknown-request
            // error.
            if (words[1] == "low" || words[1] == "high") {
                m_model.setWakeInput(words[1] == "high");
                return "ok";
            }
        }
        return "error unknown request";
    }

    Max3420eModel& m_model;
    std::string m_path;
    UniqueFd m_listening;
    UniqueFd m_stopRead;
    UniqueFd m_stopWrite;
    std::thread m_thread;
};

// The socket goes before the chip it serves.
struct Attachment {
    Max3420eModel model;
    // It is declared after `model`, so it is destroyed first: its destructor joins the thread
    // while the model still exists.
    std::unique_ptr<HostSocket> socket;
};

std::mutex g_mutex;
// It is a weak reference, so the attachment lives only while some caller holds a pointer from
// attachUsbController or usbController. Access is guarded by g_mutex.
std::weak_ptr<Attachment> g_attached;

}  // namespace

std::string usbHostSocketPath()
{
    // With no root there is no socket path, and attachUsbController then builds a model without a
    // socket.
    return kavriRoot().empty() ? std::string() : builtinPath(Max3420eModel::kHostSocket);
}

// Reuses a live attachment, so repeated calls share one model and one socket. A new attachment is
// made only after every previous holder has let go.
std::shared_ptr<Max3420eModel> attachUsbController()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    std::shared_ptr<Attachment> attachment = g_attached.lock();
    if (!attachment) {
        attachment = std::make_shared<Attachment>();
        const std::string path = usbHostSocketPath();
        if (!path.empty()) attachment->socket = std::make_unique<HostSocket>(attachment->model, path);
        g_attached = attachment;
    }
    // The aliasing constructor points at the model but shares ownership of the whole Attachment,
    // which keeps the socket and its thread alive with it.
    return std::shared_ptr<Max3420eModel>(attachment, &attachment->model);
}

std::shared_ptr<Max3420eModel> usbController()
{
    std::lock_guard<std::mutex> guard(g_mutex);
    const std::shared_ptr<Attachment> attachment = g_attached.lock();
    // Unlike attachUsbController, this never creates one; it returns null when no holder is alive.
    return attachment ? std::shared_ptr<Max3420eModel>(attachment, &attachment->model) : nullptr;
}

}  // namespace kavri::sim_board
