/*
 * Drives a simulated USB device over a Unix stream socket with a line protocol: each request is
 * one text line and each answer is the next newline-ended line. The constructor connects, retrying
 * until the socket appears. request does the round trip and keeps any bytes read past the reply's
 * newline for the next call. The control, descriptor, report and poll calls format a request, and
 * parsed turns the answer into a UsbReply. enumerate chains these into the standard host
 * enumeration order and stops at the first step that fails.
 */
#include "testsupport/sim_usb_host.h"

#include "posix/full_io.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace kavri::testsupport {

namespace {

// Safety bounds, never expectations: how long the socket may take to appear, and a reply.
constexpr std::chrono::seconds kConnectBound{20};
constexpr int kReplyBoundMs = 20000;

}  // namespace

SimUsbHost::SimUsbHost(const std::string& socketPath)
{
    sockaddr_un address{};
    // A path that cannot fit with its terminator leaves m_socket empty, and every later request
    // then returns an empty reply.
    if (socketPath.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    // The size + 1 bytes include the terminator; the check above guarantees they fit.
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + kConnectBound;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each attempt takes a fresh socket; one whose connect failed is closed when it goes out
        // of scope. The loop retries every 10 ms until the simulator has created the socket or the
        // bound runs out.
        UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket && ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            m_socket = std::move(socket);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string SimUsbHost::request(const std::string& line)
{
    // Every failure (no socket, failed write, poll timeout, closed or failing read) returns an
    // empty string, which looks the same as an empty reply line.
    if (!m_socket) return {};
    const std::string text = line + "\n";
    if (!writeFully(m_socket.get(), text.data(), text.size())) return {};
    size_t end;
    // Reads until m_pending holds a newline. A read may bring more than one reply, and the surplus
    // stays buffered for the next request.
    while ((end = m_pending.find('\n')) == std::string::npos) {
        pollfd fd{m_socket.get(), POLLIN, 0};
        if (::poll(&fd, 1, kReplyBoundMs) <= 0) return {};
        char buffer[512];
        const ssize_t got = ::read(m_socket.get(), buffer, sizeof buffer);
        if (got <= 0) return {};
        m_pending.append(buffer, static_cast<size_t>(got));
    }
    std::string reply = m_pending.substr(0, end);
    // Drops the reply together with its newline, leaving only later bytes.
    m_pending.erase(0, end + 1);
    return reply;
}

UsbReply SimUsbHost::parsed(const std::string& reply)
{
    // Only the first word decides the kind, so "ack 3" still counts as Ack. A word outside the
    // list leaves the kind UsbReply starts with.
    const std::string kind = reply.substr(0, reply.find(' '));
    UsbReply result;
    if (kind == "stall") result.kind = UsbReply::Stall;
    if (kind == "ack" || kind == "ok") result.kind = UsbReply::Ack;
    if (kind == "nak") result.kind = UsbReply::Nak;
    if (kind == "silent") result.kind = UsbReply::Silent;
    if (kind == "data") {
        // Hands the text after the word, its separating space included, to the byte parser. When
        // that parse fails the kind is not set to Data.
        const std::optional<std::vector<uint8_t>> bytes = kavri::sim_board::usbBytesFromText(reply.substr(kind.size()));
        if (bytes) {
            result.kind = UsbReply::Data;
            result.data = *bytes;
        }
    }
    return result;
}

UsbReply SimUsbHost::control(const kavri::sim_board::SetupPacket& setup)
{
    return parsed(request("setup" + kavri::sim_board::usbBytesText(setup.data(), setup.size())));
}

UsbReply SimUsbHost::control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    return control(kavri::sim_board::usbSetupPacket(requestType, request, value, index, length));
}

UsbReply SimUsbHost::getDescriptor(uint8_t type, uint8_t index, uint16_t length)
{
    // Standard GET_DESCRIPTOR in the device-to-host direction: the descriptor type goes in the
    // high byte of the value and the index in the low byte. For example, type 2 and index 0 give
    // 0x0200.
    return control(0x80, 6, static_cast<uint16_t>(type << 8 | index), 0, length);
}

UsbReply SimUsbHost::outReport(const std::vector<uint8_t>& report)
{
    return parsed(request("out" + kavri::sim_board::usbBytesText(report.data(), report.size())));
}

UsbReply SimUsbHost::inPoll()
{
    return parsed(request("in"));
}

bool SimUsbHost::busReset()
{
    // Succeeds only when the whole reply is exactly "ok", so an "ack" or an empty reply counts as
    // failure.
    return request("reset") == "ok";
}

bool SimUsbHost::suspend()
{
    return request("suspend") == "ok";
}

bool SimUsbHost::resume()
{
    return request("resume") == "ok";
}

bool SimUsbHost::wake(const std::string& how)
{
    return request("wake " + how) == "ok";
}

SimUsbHost::Enumeration SimUsbHost::enumerate(uint8_t address)
{
    Enumeration result;
    // As a real host does, reads only the first 8 bytes of the device descriptor before assigning
    // an address.
    const UsbReply first = getDescriptor(1, 0, 8);
    if (first.kind != UsbReply::Data || first.data.size() != 8) {
        result.failure = "device descriptor (8 bytes)";
        return result;
    }
    if (control(0x00, 5, address, 0, 0).kind != UsbReply::Ack) {
        result.failure = "SET_ADDRESS";
        return result;
    }
    const UsbReply device = getDescriptor(1, 0, 18);
    if (device.kind != UsbReply::Data || device.data.size() != 18) {
        result.failure = "device descriptor";
        return result;
    }
    // device stays filled even when a later step fails, so a caller can inspect what was read
    // before failure.
    result.device = device.data;
    const UsbReply head = getDescriptor(2, 0, 9);
    if (head.kind != UsbReply::Data || head.data.size() != 9) {
        result.failure = "configuration descriptor (9 bytes)";
        return result;
    }
    // Bytes 2 and 3 of the configuration header hold the total length, low byte first; for example
    // 0x22 and 0x00 ask for 34 bytes. Unlike the steps before it, this reply's length is not
    // checked.
    const UsbReply whole = getDescriptor(2, 0, static_cast<uint16_t>(head.data[2] | head.data[3] << 8));
    if (whole.kind != UsbReply::Data) {
        result.failure = "configuration descriptor";
        return result;
    }
    result.configuration = whole.data;
    // A failed SET_CONFIGURATION still returns device and configuration filled, with only failure
    // set.
    if (control(0x00, 9, 1, 0, 0).kind != UsbReply::Ack) result.failure = "SET_CONFIGURATION";
    return result;
}

}  // namespace kavri::testsupport
