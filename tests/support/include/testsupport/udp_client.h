// A UDP test client on loopback: sends datagrams from an address of its own (127.0.0.1, or an
// address of a leased 127.k subnet to play another peer) and waits for replies with a
// time-out, so a test never hangs. Its receive buffer holds a burst of small datagrams (up to
// the system maximum). Destinations outside 127.0.0.0/8 are refused.
#pragma once

#include "maint/packet.h"
#include "posix/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kavri::testsupport {

struct UdpDatagram {
    std::vector<std::uint8_t> bytes;
    std::string fromAddress;
    std::uint16_t fromPort = 0;
};

class UdpClient {
public:
    // Binds a loopback address (port 0: any free port); see valid() and errorText().
    explicit UdpClient(const std::string& localAddress = "127.0.0.1", std::uint16_t localPort = 0);

    bool valid() const { return m_fd.valid(); }
    const std::string& localAddress() const { return m_localAddress; }
    std::uint16_t localPort() const { return m_localPort; }

    bool sendTo(const std::string& address, std::uint16_t port, const void* data, std::size_t size);
    bool sendTo(const std::string& address, std::uint16_t port, const std::vector<std::uint8_t>& bytes);

    // The next datagram (at most 65535 bytes), or nothing when none arrives within the time-out.
    std::optional<UdpDatagram> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Datagrams until `count` arrived or the time-out (for all of them) passed.
    std::vector<UdpDatagram> receive(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    const std::string& errorText() const { return m_error; }

private:
    UniqueFd m_fd;
    std::string m_localAddress;
    std::uint16_t m_localPort = 0;
    std::vector<std::uint8_t> m_buffer;  // receives every datagram
    std::string m_error;
};

// A maintenance datagram as it travels, and a received one as the codec reads it.
std::vector<std::uint8_t> wireBytes(const maint::Datagram& d);
maint::Datagram maintDatagram(const UdpDatagram& received);

}  // namespace kavri::testsupport
