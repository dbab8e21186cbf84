/*
 * Bridges TCP clients to the SPI port. run polls a wake descriptor, the listener and up to
 * kClientSlots client sockets; it accepts new clients into the first free slot and serves each
 * readable client with one recv. transferRequest turns that read into one transfer: it logs the
 * outgoing bytes, clocks them through SpiDrv into the member buffer m_received, and stamps the
 * times. serveClient writes the clocked-in bytes back, and logReply logs them. Because the buffers
 * are reused, a Transfer's received pointer holds good only until the next transfer.
 */
#include "spi_bridge.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "net_bind/net_bind.h"
#include "posix/full_io.h"

namespace spi_bridge {
namespace {

constexpr size_t kCountField = 2;
constexpr int kAcceptPauseMilliseconds = 500;

// Big-endian: the bytes 01 02 03 04 give 0x01020304.
uint32_t loadBe32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | uint32_t(bytes[3]);
}

timeval now()
{
    timeval stamp{};
    gettimeofday(&stamp, nullptr);
    return stamp;
}

std::string peerText(int fd, int& port)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    char text[INET_ADDRSTRLEN] = "?";
    // Falls back to "?" and port 0 when getpeername fails.
    port = 0;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        port = ntohs(peer.sin_port);
    }
    return text;
}

const char* listenFailure(module_net::ListenStep step)
{
    switch (step) {
    case module_net::ListenStep::Socket:
        return "socket failed";
    case module_net::ListenStep::Option:
        return "setsockopt";
    case module_net::ListenStep::Listen:
        return "listen";
    default:
        return "bind failed";
    }
}

}  // namespace

uint32_t request_count(const uint8_t* request, size_t length)
{
    if (length < kCountField) return 0;
    // Example: bytes 01 02 followed by 300 bytes give a count of 258, while a count field of 100
    // followed by only 10 bytes gives 10.
    const uint32_t count = uint32_t(request[0]) << 8 | request[1];
    const size_t carried = length - kCountField;
    return count < carried ? count : static_cast<uint32_t>(carried);
}

uint32_t delta_time(const timeval& start, const timeval& end)
{
    // Computed in 64 bits and then truncated, so an end one microsecond before the start gives
    // 0xFFFFFFFF.
    const int64_t micros = (int64_t(end.tv_sec) - start.tv_sec) * 1000000 + (end.tv_usec - start.tv_usec);
    return static_cast<uint32_t>(micros);
}

void print_hexdata(FILE* log, const uint8_t* bytes, size_t count, const timeval& stamp)
{
    FILE* out = log ? log : stderr;
    const unsigned long seconds = static_cast<unsigned long>(stamp.tv_sec);
    const unsigned long micros = static_cast<unsigned long>(stamp.tv_usec);
    // Only a nine-byte buffer is decoded, as the first byte followed by two big-endian words.
    // Microseconds are printed without zero padding, so the stamp {12, 5} shows as "[12.5]".
    if (count == 9)
        std::fprintf(out, "[%lu.%lu] %02x %08x %08x\n", seconds, micros, bytes[0], loadBe32(bytes + 1),
                     loadBe32(bytes + 5));
    else
        std::fprintf(out, "[%lu.%lu] illegal buffer length %d\n", seconds, micros, static_cast<int>(count));
}

void pabort(const char* text)
{
    std::perror(text);
}

SpiBridge::SpiBridge(std::unique_ptr<SpiIo> io, FILE* log) : m_spi(std::move(io)), m_log(log) {}

SpiBridge::~SpiBridge()
{
    std::fflush(logStream());
}

spi_port_cfg_t SpiBridge::spi_get_k40def()
{
    spi_port_cfg_t config{};
    // The config is zeroed first, then filled with the driver's default for SPI_CTRL_MASTER.
    m_spi.getDefaultConfig(SPI_CTRL_MASTER, &config);
    return config;
}

bool SpiBridge::spi_init()
{
    spi_port_cfg_t config = spi_get_k40def();
    if (m_spi.init(SPI_CTRL_MASTER, &config, false) != 0) return false;
    std::fprintf(stderr, "[INFO]: SPI initialized\n");
    return true;
}

const uint8_t* SpiBridge::spi_transfer(uint8_t* bytes, uint32_t count)
{
    // Cleared on every call, so a failed transfer leaves zeros, which logReply then logs as its
    // answer.
    m_received.fill(0);
    if (count == 0) errno = EINVAL;  // nothing to clock: counts as a failed transfer
    if (count == 0 || m_spi.readBlock(m_received.data(), bytes, count) != 0) {
        pabort("can't send spi message");
        return nullptr;
    }
    return m_received.data();
}

bool SpiBridge::listen(const std::string& address, uint16_t port)
{
    module_net::ListenStep step = module_net::ListenStep::None;
    // Uses a backlog of 3; step reports which stage failed, and that chooses the perror text.
    kavri::UniqueFd listener = module_net::open_listener(address, port, 3, step);
    if (!listener) {
        pabort(listenFailure(step));
        return false;
    }
    m_listenFd = std::move(listener);
    std::printf("Listener on port %d\n", port);
    std::printf("Waiting for connections ...\n");
    std::fflush(stdout);
    // Starts the arrival clock, so the first request's arrival delta is measured from the moment
    // of listening.
    m_previousArrival = now();
    return true;
}

SpiBridge::Transfer SpiBridge::transferRequest(uint8_t* request, size_t length)
{
    Transfer transfer;
    transfer.arrival = now();
    // The receive buffer holds what one read can bring.
    transfer.count = request_count(request, std::min(length, kBufferSize));
    // A read shorter than the count field gets a count of 0, so this pointer is never read or
    // clocked.
    uint8_t* carried = length >= kCountField ? request + kCountField : request;
    print_hexdata(m_log, carried, transfer.count, transfer.arrival);
    transfer.received = spi_transfer(carried, transfer.count);
    transfer.done = now();
    return transfer;
}

void SpiBridge::logReply(const Transfer& transfer)
{
    FILE* out = logStream();
    // A failed transfer logs the zeroed receive buffer in place of an answer.
    print_hexdata(m_log, transfer.received ? transfer.received : m_received.data(), transfer.count, transfer.done);
    std::fprintf(out, "[==>] arrival delta:  %u\n", delta_time(m_previousArrival, transfer.arrival));
    std::fprintf(out, "[==>] process delta:  %u\n", delta_time(transfer.arrival, transfer.done));
    m_previousArrival = transfer.arrival;
    std::fflush(out);
}

void SpiBridge::run(int wakeFd, const std::function<bool()>& stopRequested)
{
    std::vector<pollfd> watched;
    std::vector<size_t> slotOf;
    while (!stopRequested()) {
        std::fflush(stdout);
        // poll ignores a negative descriptor, which keeps the listener out of the round while
        // accepting is paused; index 0 is always the wake descriptor and index 1 the listener.
        watched.assign({{wakeFd, POLLIN, 0}, {m_acceptPaused ? -1 : m_listenFd.get(), POLLIN, 0}});
        slotOf.clear();
        for (size_t slot = 0; slot < m_clients.size(); ++slot) {
            // slotOf maps each watched entry from index 2 onward back to its client slot, since
            // empty slots are skipped.
            if (!m_clients[slot]) continue;
            watched.push_back({m_clients[slot].get(), POLLIN, 0});
            slotOf.push_back(slot);
        }
        // While paused, poll waits at most 500 ms; otherwise it waits until some descriptor is
        // ready.
        const int ready = ::poll(watched.data(), watched.size(), m_acceptPaused ? kAcceptPauseMilliseconds : -1);
        if (ready < 0) {
            if (errno != EINTR) pabort("select error");
            continue;
        }
        // A timeout can happen only while paused, so it ends the pause, and the listener is
        // watched again in the next round.
        if (ready == 0) m_acceptPaused = false;
        if (watched[0].revents != 0) {
            char drained[16];
            // Drained so that the same wake bytes do not report the descriptor as ready again in
            // the next round.
            while (::read(wakeFd, drained, sizeof drained) > 0) {}
        }
        // Clients first: a slot freed by a disconnect is free for a connection of the same round.
        for (size_t i = 0; i < slotOf.size(); ++i)
            if (watched[2 + i].revents != 0) serveClient(slotOf[i]);
        if (watched[1].revents != 0) acceptClient();
    }
    for (kavri::UniqueFd& client : m_clients) client.reset();
    std::fflush(stdout);
    std::fflush(logStream());
}

void SpiBridge::acceptClient()
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    kavri::UniqueFd client(::accept4(m_listenFd.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!client) {
        // Transient failures are ignored without a message. Every other failure is reported, and
        // only a shortage of descriptors or memory pauses accepting.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return;
        m_acceptPaused = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        pabort("accept failed");
        return;
    }
    char address[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
    std::printf("New connection, socket fd: %d, IP: %s, Port: %d\n", client.get(), address, ntohs(peer.sin_port));
    for (size_t slot = 0; slot < m_clients.size(); ++slot) {
        if (m_clients[slot]) continue;
        m_clients[slot] = std::move(client);
        std::printf("Adding to list of sockets as %zu\n", slot);
        return;
    }
    // Every slot is taken: a connection kept without a slot would never be served or closed.
    std::printf("No free slot for socket fd %d: connection closed\n", client.get());
}

void SpiBridge::serveClient(size_t slot)
{
    const int fd = m_clients[slot].get();
    m_request.fill(0);
    // One recv is one request: bytes beyond 4096, or bytes a client's send split across reads,
    // become separate requests.
    const ssize_t got = ::recv(fd, m_request.data(), m_request.size(), 0);
    if (got > 0) {
        const Transfer transfer = transferRequest(m_request.data(), static_cast<size_t>(got));
        // A count of 0 sends nothing back and keeps the client. Otherwise the whole answer must
        // reach the client, or the client is dropped before its reply is logged.
        if (transfer.count > 0 &&
            (transfer.received == nullptr || !kavri::writeFully(fd, transfer.received, transfer.count))) {
            pabort("send failed");
            dropClient(slot);
            return;
        }
        logReply(transfer);
    } else if (got == 0) {
        int port = 0;
        const std::string address = peerText(fd, port);
        std::printf("Host disconnected, IP %s, Port %d\n", address.c_str(), port);
        dropClient(slot);
    } else if (errno != EINTR) {
        pabort("read failed");
        dropClient(slot);
    }
}

void SpiBridge::dropClient(size_t slot)
{
    m_clients[slot].reset();
    m_acceptPaused = false;  // a descriptor is free again
}

}  // namespace spi_bridge
