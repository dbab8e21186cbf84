// "MXPD": an FPGA image streamed by the maintenance tool, relayed to every module, with each
// module's burn progress passed back. The tool sees one device whatever the module count.
//
// Beyond the plain relay:
//  - the stream belongs to the sender of its first packet; other senders get no reply and
//    never reach the modules;
//  - block 0 restarts the modules whatever its size; only a size of 0xFFFF on a later block
//    ends the stream;
//  - bytes behind the received length go to the modules as zeros;
//  - a module whose answer to the end packet is already its final packet (an image it
//    refused) has no burn to report, and that packet reaches the tool in its turn;
//  - the update succeeds only when every module's final packet reports success: otherwise
//    the tool's last packet is an error packet with the first failing module's info (the
//    time-out for a silent one), the result is IF_FAILED and the server serves on, as
//    nothing may have been burned;
//  - a relay socket that cannot be opened, the tool silent past the idle limit or a stop of
//    the server ends the stream with the error packet and IF_FAILED.
#include "FpgaRelay.h"
#include "CUdpServer.h"
#include "MaintTimeouts.h"
#include "PeerText.h"
#include "instrument_sdk/CPersistentData.h"

#include "maint/burn_report.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace OrvakElec::Kavri {

namespace {

namespace maint = kavri::maint;
using Clock = std::chrono::steady_clock;

constexpr int kMaxModules = 4;

bool sameSender(const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// The end of the image: size 0xFFFF on a data block; block 0 restarts the modules.
bool isStreamEnd(const maint::ORVAK_PACKET& p)
{
    return maint::getSize(p) == maint::EOD && maint::getBlock(p) != 0;
}

// What the tool hears during a stream: 22-byte headers through the server socket.
class ToolLink final {
public:
    ToolLink(int serverSocket, const sockaddr_in& tool) : m_socket(serverSocket), m_tool(tool) {}

    bool sendHeader(const maint::ORVAK_PACKET& p) const
    {
        std::string why;
        if (!kavri::destinationAllowed(m_tool.sin_addr.s_addr, &why)) {
            kavri::syslogMirror(LOG_ERR, "[CUdpServer] no answer to %s: %s", peerText(m_tool).c_str(), why.c_str());
            return false;
        }
        const ssize_t sent =
            ::sendto(m_socket, &p, maint::FRMHEADERLEN, 0, reinterpret_cast<const sockaddr*>(&m_tool), sizeof m_tool);
        return sent == ssize_t(maint::FRMHEADERLEN);
    }

    void notifyError(uint32_t code) const { sendHeader(maint::burnEndPacket(code).packet); }
    void notifySuccess() const { sendHeader(maint::burnEndPacket(0).packet); }

private:
    int m_socket;
    sockaddr_in m_tool;
};

// One stream packet to every module and their answers back, module after module.
class ModuleFanOut final {
public:
    ModuleFanOut(RelaySockets& sockets, int numDevices, const ToolLink& tool)
        : m_sockets(sockets), m_numDevices(numDevices), m_tool(tool)
    {}

    void setChannelTimeout(std::chrono::milliseconds timeout) { m_sockets.setTimeout(m_numDevices, timeout); }

    // Forwards the packet and passes the last module's answer on; false when a module did not
    // answer. With `end`, a module answering with its final packet has no burn to report.
    bool relay(const maint::Datagram& packet, bool end)
    {
        // Always the whole packet; bytes the tool did not send go as zeros.
        std::array<uint8_t, maint::kPacketLength> wire{};
        maint::encodeDatagram(packet, wire.data(), wire.size());
        for (int ch = 0; ch < m_numDevices; ++ch) m_sockets.send(ch, wire.data(), wire.size());

        std::optional<maint::ORVAK_PACKET> answer;
        bool transferError = false;
        for (int ch = 0; ch < m_numDevices; ++ch) {
            const std::optional<maint::Datagram> got = m_sockets.receive(ch);
            if (!got) {
                kavri::syslogMirror(LOG_ERR, "[CUdpServer] Timeout/Error receiving ACK from Channel %d", ch);
                transferError = true;
                continue;
            }
            answer = got->packet;
            if (end && maint::isBurnEnd(got->packet)) m_finalAtEnd[size_t(ch)] = got->packet;
        }
        if (transferError) return false;
        if (!m_tool.sendHeader(*answer))
            kavri::syslogMirror(LOG_ERR, "[CUdpServer]::WaitForEvent Error sending UDP ACK back to MXupdate Tool");
        return true;
    }

    // Each module's burn report in turn, up to its final packet or its silence, then the
    // closing packet: success when every module's final packet reports success, else an error
    // packet with the info of the first module that did not burn; true when every module
    // burned.
    bool burningPhase()
    {
        int failedCh = -1;
        uint32_t failure = 0;
        bool timeoutSentLast = false;
        const auto judge = [&](int ch, uint32_t info) {
            if (info == 0 || failedCh >= 0) return;
            failedCh = ch;
            failure = info;
        };
        for (int ch = 0; ch < m_numDevices; ++ch) {
            timeoutSentLast = false;
            if (const auto& final = m_finalAtEnd[size_t(ch)]) {
                // The last module's was the stream's answer; the others reach the tool now.
                if (ch != m_numDevices - 1) m_tool.sendHeader(*final);
                judge(ch, maint::getInfo(*final));
                continue;
            }
            for (;;) {
                const std::optional<maint::Datagram> got = m_sockets.receive(ch);
                if (!got) {
                    kavri::syslogMirror(LOG_ERR, "[CUdpServer] Channel %d burn timeout.", ch);
                    m_tool.notifyError(LXI_ERROR_TIMEOUT);
                    timeoutSentLast = true;
                    judge(ch, LXI_ERROR_TIMEOUT);
                    break;
                }
                m_tool.sendHeader(got->packet);
                if (maint::isBurnEnd(got->packet)) {
                    const auto* text = reinterpret_cast<const char*>(&got->packet);
                    kavri::syslogMirror(LOG_INFO, "[CUdpServer] final response from kavrix ch %d: %.*s", ch,
                                        int(strnlen(text, sizeof got->packet)), text);
                    judge(ch, maint::getInfo(got->packet));
                    break;
                }
            }
        }
        if (failedCh < 0) {
            m_tool.notifySuccess();
            return true;
        }
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXPD: channel %d did not burn the image (info 0x%08X)", failedCh,
                            unsigned(failure));
        // A silent last module has just had this very packet.
        if (!(timeoutSentLast && failure == LXI_ERROR_TIMEOUT)) m_tool.notifyError(failure);
        return false;
    }

private:
    RelaySockets& m_sockets;
    int m_numDevices;
    const ToolLink& m_tool;
    std::array<std::optional<maint::ORVAK_PACKET>, kMaxModules> m_finalAtEnd{};
};

// How the wait for the tool's next stream packet ended.
enum class StreamWait {
    Packet,
    Stopping,
    Silent,
    SocketError
};

// The tool's next stream packet into `packet`; datagrams of other senders are neither answered
// nor forwarded (the first one is logged).
StreamWait awaitToolPacket(int socket, const std::atomic<bool>& stopping, const sockaddr_in& sender,
                           Clock::time_point lastAccepted, std::chrono::milliseconds idle, bool& foreignLogged,
                           maint::Datagram& packet)
{
    for (;;) {
        if (stopping) return StreamWait::Stopping;
        uint8_t bytes[maint::kPacketLength];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t received =
            ::recvfrom(socket, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return StreamWait::SocketError;
        if (received >= 0 && !sameSender(from, sender)) {
            if (!foreignLogged)
                kavri::syslogMirror(LOG_WARNING, "[CUdpServer] MXPD: datagram of %s ignored inside the stream of %s",
                                    peerText(from).c_str(), peerText(sender).c_str());
            foreignLogged = true;
        } else if (received >= ssize_t(maint::FRMHEADERLEN)) {
            packet = maint::decodeDatagram(bytes, size_t(received));
            return StreamWait::Packet;
        }
        if (Clock::now() - lastAccepted >= idle) return StreamWait::Silent;
    }
}

}  // namespace

bool RelaySockets::open(int count, std::string& why)
{
    for (int ch = int(m_sockets.size()); ch < count; ++ch) {
        sockaddr_in module{};
        module.sin_family = AF_INET;
        module.sin_port = htons(maint::kUdpPort);
        const std::string address = kavri::moduleAddress(ch + 1);
        kavri::UniqueFd fd(kavri::simFailure("socket", "fpga_relay") ? -1
                                                                     : ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        bool ready = fd.valid();
        if (!ready) why = std::string("socket: ") + std::strerror(errno);
        if (ready && (inet_pton(AF_INET, address.c_str(), &module.sin_addr) != 1 ||
                      !kavri::destinationAllowed(module.sin_addr.s_addr, &why))) {
            if (why.empty()) why = "no module address " + address;
            ready = false;
        }
        if (ready && kavri::simulationMode()) {
            // A simulated instrument speaks from its own loopback address only.
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ready = inet_pton(AF_INET, kavri::hostAddress().c_str(), &local.sin_addr) == 1 &&
                    ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
            if (!ready) why = "bind " + kavri::hostAddress() + ": " + std::strerror(errno);
        }
        if (ready && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&module), sizeof module) != 0) {
            why = "connect " + address + ": " + std::strerror(errno);
            ready = false;
        }
        if (!ready) {
            close();
            return false;
        }
        m_sockets.push_back(std::move(fd));
    }
    return true;
}

void RelaySockets::setTimeout(int count, std::chrono::milliseconds timeout)
{
    timeval value{};
    value.tv_sec = time_t(timeout.count() / 1000);
    value.tv_usec = suseconds_t((timeout.count() % 1000) * 1000);
    for (int ch = 0; ch < count && ch < int(m_sockets.size()); ++ch)
        setsockopt(m_sockets[size_t(ch)].get(), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

void RelaySockets::drain(int count)
{
    std::array<uint8_t, maint::kPacketLength> scratch{};
    for (int ch = 0; ch < count && ch < int(m_sockets.size()); ++ch)
        while (::recv(m_sockets[size_t(ch)].get(), scratch.data(), scratch.size(), MSG_DONTWAIT) >= 0) {}
}

void RelaySockets::send(int ch, const uint8_t* bytes, size_t length)
{
    if (ch >= 0 && ch < int(m_sockets.size())) (void)::send(m_sockets[size_t(ch)].get(), bytes, length, 0);
}

std::optional<maint::Datagram> RelaySockets::receive(int ch)
{
    if (ch < 0 || ch >= int(m_sockets.size())) return std::nullopt;
    std::array<uint8_t, maint::kPacketLength> bytes{};
    const ssize_t received = ::recv(m_sockets[size_t(ch)].get(), bytes.data(), bytes.size(), 0);
    if (received <= 0) return std::nullopt;
    return maint::decodeDatagram(bytes.data(), size_t(received));
}

int64_t CUdpServer::FpgaImageRequest(const sockaddr_in& sender)
{
    kavri::syslogMirror(LOG_INFO, "[CUdpServer]KavriX");
    const RelayTimeouts timeouts = relayTimeouts();
    const ToolLink tool(m_hSocket, sender);
    int numDevices = kMaxModules;
    if (CPersistentData* store = Store())
        numDevices = std::clamp(int(store->getSettings()->numDevices), 1, kMaxModules);

    if (!m_relaySockets) m_relaySockets = std::make_unique<RelaySockets>();
    std::string why;
    if (!m_relaySockets->open(numDevices, why)) {
        kavri::syslogMirror(LOG_INFO, "[CUdpServer]::WaitForEvent socket creation failed");
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXPD: relay not opened: %s", why.c_str());
        tool.notifyError(LXI_ERROR_TIMEOUT);
        return IF_FAILED;
    }
    m_relaySockets->drain(numDevices);
    ModuleFanOut fanOut(*m_relaySockets, numDevices, tool);
    fanOut.setChannelTimeout(timeouts.ack);

    auto lastAccepted = Clock::now();
    bool foreignLogged = false;
    for (;;) {
        if (maint::opcodeOf(buff.packet) == maint::Opcode::FpgaImage) {
            lastAccepted = Clock::now();
            const bool end = isStreamEnd(buff.packet);
            if (end) fanOut.setChannelTimeout(timeouts.burn);
            if (!fanOut.relay(buff, end)) {
                kavri::syslogMirror(LOG_ERR, "[CUdpServer] Aborting stream due to module timeout.");
                tool.notifyError(LXI_ERROR_TIMEOUT);
                return IF_FAILED;
            }
            if (end) {
                kavri::syslogMirror(LOG_INFO, "[CUdpServer] File stream complete.");
                break;
            }
        }
        switch (awaitToolPacket(m_hSocket, m_bTimeToExit, sender, lastAccepted, timeouts.idle, foreignLogged, buff)) {
        case StreamWait::Packet:
            break;
        case StreamWait::Stopping:
            kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXPD: server stopping; stream aborted");
            tool.notifyError(LXI_ERROR_TIMEOUT);
            return IF_FAILED;
        case StreamWait::Silent:
            kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXPD: no packet from %s for %lld ms; stream aborted",
                                peerText(sender).c_str(), static_cast<long long>(timeouts.idle.count()));
            tool.notifyError(LXI_ERROR_TIMEOUT);
            return IF_FAILED;
        case StreamWait::SocketError:
            return IF_FAILED;
        }
    }

    kavri::syslogMirror(LOG_INFO, "[CUdpServer]:: start burning phase: %d devices", numDevices);
    const bool burned = fanOut.burningPhase();
    kavri::syslogMirror(LOG_INFO, "[CUdpServer]MXPD - program download mode kavriX end");
    return burned ? IF_SUCCESS_FPGA_UPDATED : IF_FAILED;
}

}  // namespace OrvakElec::Kavri
