// spi_bridge: raw full-duplex transfers on the module's SPI port for TCP clients, served one
// after the other from one thread. A request is what one read of a client returns: a 2-byte
// big-endian count, then the bytes to clock out; the reply is the bytes clocked in, without
// a header. Every transfer is logged with its time stamps.
#pragma once

#include <sys/time.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "posix/unique_fd.h"
#include "spi_drv.h"

namespace spi_bridge {

constexpr uint16_t kPort = 9070;
constexpr size_t kClientSlots = 16;
constexpr size_t kBufferSize = 4096;

// The bytes to transfer for a request of `length` bytes: its count field, bounded by the
// bytes that follow it; 0 when not even the count field arrived.
uint32_t request_count(const uint8_t* request, size_t length);

// Microseconds from start to end, as an unsigned 32-bit count.
uint32_t delta_time(const timeval& start, const timeval& end);

// One log line for a transfer: nine bytes as a command byte, an address and a data word,
// other lengths as illegal. A null log writes to standard error.
void print_hexdata(FILE* log, const uint8_t* bytes, size_t count, const timeval& stamp);

// Prints the text with the system error; the program goes on.
void pabort(const char* text);

class SpiBridge final {
public:
    // One request taken through the port: the bytes clocked in (null when the transfer
    // failed), their count and the two time stamps.
    struct Transfer {
        const uint8_t* received = nullptr;
        uint32_t count = 0;
        timeval arrival{};
        timeval done{};
    };

    // `log` is the open log stream, or null for standard error; the caller keeps it open.
    SpiBridge(std::unique_ptr<SpiIo> io, FILE* log);
    ~SpiBridge();
    SpiBridge(const SpiBridge&) = delete;
    SpiBridge& operator=(const SpiBridge&) = delete;

    // The port with the built-in configuration; false after a message, and every transfer
    // fails until then.
    bool spi_init();
    spi_port_cfg_t spi_get_k40def();

    // The listener; false after a message.
    bool listen(const std::string& address, uint16_t port);

    // Serves clients until stopRequested() holds; a byte on wakeFd makes the loop look.
    void run(int wakeFd, const std::function<bool()>& stopRequested);

    // Logs a request as one read returned it (at most kBufferSize bytes are looked at) and
    // clocks its bytes through the port.
    Transfer transferRequest(uint8_t* request, size_t length);
    // Logs the answer of a transfer that went back to its client, with the arrival delta
    // since the previous request and the time the transfer took.
    void logReply(const Transfer& transfer);

private:
    const uint8_t* spi_transfer(uint8_t* bytes, uint32_t count);
    void acceptClient();
    void serveClient(size_t slot);
    void dropClient(size_t slot);
    FILE* logStream() const { return m_log ? m_log : stderr; }

    SpiDrv m_spi;
    FILE* m_log;
    kavri::UniqueFd m_listenFd;
    std::array<kavri::UniqueFd, kClientSlots> m_clients;
    // Out of descriptors, the listener is left alone until a client leaves or this passes,
    // so a pending connection does not spin the loop.
    bool m_acceptPaused = false;
    timeval m_previousArrival{};
    std::array<uint8_t, kBufferSize> m_request{};
    std::array<uint8_t, kBufferSize> m_received{};
};

}  // namespace spi_bridge
