// The maintenance server's life: construction, socket set-up, the MAC address, the server
// loop and destruction. The requests themselves are handled in UdpDispatcher.cpp.
#include "CUdpServer.h"
#include "FpgaRelay.h"

#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace OrvakElec::Kavri {

namespace {

constexpr size_t kAddressTextSize = 32;
constexpr unsigned long kOctet = 0xFF;
constexpr int kServiceBufferSize = 1024;

// The dotted text of an address in network byte order, first octet in the low byte.
std::string dottedAddress(unsigned long address)
{
    char text[kAddressTextSize];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", address & kOctet, (address >> 8) & kOctet,
                  (address >> 16) & kOctet, (address >> 24) & kOctet);
    return text;
}

// An address text (dotted or a host name) as an IPv4 address; false when it does not resolve.
bool resolveAddress(const char* text, in_addr& address)
{
    // Dotted text is tried first. Only when inet_aton rejects the text is it looked up as a host
    // name, and the first IPv4 result is taken.
    if (inet_aton(text, &address) != 0) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(text, nullptr, &hints, &found) != 0 || !found) return false;
    std::memcpy(&address, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, sizeof address);
    freeaddrinfo(found);
    return true;
}

// A port text: a number with C prefixes when the whole text is one, else a service name of
// the protocol. False when a name does not resolve.
bool resolvePort(const char* text, const char* proto, in_port_t& port)
{
    char* end = nullptr;
    const long number = std::strtol(text, &end, 0);
    // The whole text must parse as a number to be taken as one. An empty text leaves end at its
    // terminator and so reads as port 0. A text such as "7502x" falls through to the service-name
    // lookup.
    if (*end == '\0') {
        port = htons(uint16_t(number));
        return true;
    }
    servent entry{};
    servent* found = nullptr;
    std::array<char, kServiceBufferSize> buffer{};
    if (getservbyname_r(text, proto, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
    // A servent's s_port is already in network byte order, so it is stored without htons.
    port = in_port_t(found->s_port);
    return true;
}

}  // namespace

CUdpServer::CUdpServer(const char* eth_name, int port, IDeviceConnectionHandler* _devConnHandler,
                       IKavriDeviceManager* _devDevHandler, unsigned long ip_addr, bool startup)
    : devConnHandler(_devConnHandler), devDevHandler(_devDevHandler)
{
    // Leftover install files are cleaned up before the socket is bound. The server thread starts
    // whether or not startup was set.
    if (startup) {
        CleanUpgrdaeFW_Files();
        m_iError = Init(ip_addr, port, eth_name);
    }
    if (!eth_name) m_bHWaddr = orvak_mac;
    m_recvFW_file_download_status = -1;
    // Initial count 1 and maximum 1 make the semaphore a lock around m_State. ThreadMain writes
    // m_State under it and GetState reads it under it.
    m_pSharedDataAccess = std::make_unique<COSSemaphore>(1, 1);
    StartServerThread();
}

CUdpServer::CUdpServer(const char* eth_name, int port, unsigned long ip_addr, bool startup)
{
    if (startup) m_iError = Init(ip_addr, port, eth_name);
    if (!eth_name) m_bHWaddr = orvak_mac;
    m_pSharedDataAccess = std::make_unique<COSSemaphore>(1, 1);
}

// The server thread is joined first, so it no longer touches the socket. The clean-up thread is
// joined next, and only then is the socket closed.
CUdpServer::~CUdpServer()
{
    StopServerThread();
    if (m_upgradeFileCleanupThread.joinable()) m_upgradeFileCleanupThread.join();
    Close();
}

void CUdpServer::StartServerThread()
{
    // A second call while the thread runs does nothing. Both flags are reset before the thread
    // starts, so an earlier stop does not end the new loop at once.
    if (m_udpDaemonThread.joinable()) return;
    m_bTimeToExit = false;
    m_loopEnded = false;
    m_udpDaemonThread = std::thread(&CUdpServer::ThreadMain, this);
}

void CUdpServer::StopServerThread()
{
    m_bTimeToExit = true;
    if (m_udpDaemonThread.joinable()) m_udpDaemonThread.join();
}

// Turns the numbers into text and goes through the text overload, so both overloads resolve and
// bind alike. Port 7502 becomes "7502", which fits the 6-byte port field.
int CUdpServer::Init(unsigned long ip_addr, int port, const char* eth_name)
{
    char portText[kAddressTextSize];
    std::snprintf(portText, sizeof portText, "%d", port);
    m_iError = Init(dottedAddress(ip_addr).c_str(), portText, eth_name);
    return m_iError;
}

int CUdpServer::Init(const char* ip_addr, const char* port, const char* eth_name)
{
    m_State = 0;
    // Any earlier socket is closed first, so Init can be called again to bind anew.
    Close();
    sockaddr_in local{};
    if (InitSocketAddrStruct(ip_addr, port, &local, "udp") != 0) return int(LXI_ERROR_INIT_SOCK_ADDR);
    m_hSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_hSocket == SOCKET_ERROR) return int(LXI_ERROR_INV_SOCK);
    if (::bind(m_hSocket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        Close();
        return int(LXI_ERROR_BIND_SOCK);
    }
    // With TIMEOUT_MS at 1000 the receive time-out is 1 s and 0 µs. A blocked receive therefore
    // returns at least once a second, and the loop can see m_bTimeToExit.
    const int receiveBuffer = RECV_BUF_SIZE;
    const int broadcast = 1;
    timeval timeout{};
    timeout.tv_sec = TIMEOUT_MS / 1000;
    timeout.tv_usec = (TIMEOUT_MS % 1000) * 1000;
    setsockopt(m_hSocket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    setsockopt(m_hSocket, SOL_SOCKET, SO_BROADCAST, &broadcast, sizeof broadcast);
    setsockopt(m_hSocket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (eth_name) GetHWaddr(eth_name);
    // The port text is kept only after a successful bind. InitSocketAddrStruct has already checked
    // that it fits m_psPort.
    std::snprintf(m_psPort, sizeof m_psPort, "%s", port);
    m_bTimeToExit = false;
    // SIGIO gets an empty handler instead of its default action, which ends the process.
    struct sigaction action {};
    action.sa_handler = &CUdpServer::_SignalHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGIO, &action, nullptr);
    return int(LXI_SUCCESS);
}

int CUdpServer::InitSocketAddrStruct(const char* ip_addr, const char* port, sockaddr_in* lpSA, const char* proto)
{
    if (!port || !lpSA || !proto) return -1;
    // The port text must fit the server's port field.
    if (std::strlen(port) >= PORT_TEXT_SIZE) return -1;
    std::memset(lpSA, 0, sizeof *lpSA);
    lpSA->sin_family = AF_INET;
    // The address starts as "any", and a null ip_addr keeps it that way.
    lpSA->sin_addr.s_addr = htonl(INADDR_ANY);
    if (ip_addr && !resolveAddress(ip_addr, lpSA->sin_addr)) return -1;
    // A simulated instrument serves on its own loopback address, never on every address.
    if (lpSA->sin_addr.s_addr == htonl(INADDR_ANY) && kavri::simulationMode() &&
        inet_aton(kavri::hostAddress().c_str(), &lpSA->sin_addr) == 0)
        return -1;
    if (!resolvePort(port, proto, lpSA->sin_port)) return -1;
    return 0;
}

int CUdpServer::Close()
{
    if (m_hSocket != SOCKET_NONE) {
        ::close(m_hSocket);
        m_hSocket = SOCKET_NONE;
    }
    return 0;
}

int CUdpServer::GetPort() const
{
    // atol stops at the first non-digit, so a service name such as "echo" gives 0.
    return int(std::atol(m_psPort));
}

void CUdpServer::GetHWaddr(const char* eth_name)
{
    if (!eth_name) return;
    // strnlen reads at most 16 characters, so any longer name is caught without scanning the rest
    // of it.
    const std::string_view name(eth_name, strnlen(eth_name, INTERFACE_NAME_MAX + 1));
    if (name.size() > INTERFACE_NAME_MAX) {
        kavri::syslogMirror(LOG_ERR, "[CUdpServer] interface name longer than %zu characters; MAC address not read",
                            INTERFACE_NAME_MAX);
        return;
    }
    std::array<uint8_t, sizeof m_bHWaddr.b> mac{};
    if (kavri::priv::macAddress(std::string(name), mac)) std::memcpy(m_bHWaddr.b, mac.data(), mac.size());
}

int CUdpServer::GetState() const
{
    tOSStatus status = kOSStatusSuccess;
    m_pSharedDataAccess->Acquire(kOSTimeoutInfinite, status);
    const int state = m_State;
    m_pSharedDataAccess->Release();
    return state;
}

void CUdpServer::_SignalHandler(int) {}

void CUdpServer::ThreadMain()
{
    int64_t result = 0;
    do {
        result = WaitForEvent();
        tOSStatus status = kOSStatusSuccess;
        // LXI_ERROR_INV_RSRC (no open socket) ends the loop. A staged host package starts the
        // installer and serving goes on. An FPGA update or a network configuration sets its state
        // bit and ends the loop. Every other result keeps serving.
        switch (result) {
        case int64_t(LXI_ERROR_INV_RSRC):
            m_bTimeToExit = true;
            break;
        case int64_t(IF_SUCCESS_RECV_FIRMWARE):
            launch_fw_installer();
            break;
        case int64_t(IF_SUCCESS_FPGA_UPDATED):
        case int64_t(IF_SUCCESS_NET_CONFIG):
            m_pSharedDataAccess->Acquire(kOSTimeoutInfinite, status);
            m_State |= result == int64_t(IF_SUCCESS_FPGA_UPDATED) ? IFC_RECV_FIRMWARE : IFC_RECV_NETCONFIG;
            m_pSharedDataAccess->Release();
            m_bTimeToExit = true;
            break;
        default:
            break;
        }
    } while (!m_bTimeToExit);
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] server loop ended (last result %lld)", static_cast<long long>(result));
    // Set last, so ServerLoopEnded turns true only after the loop and its final log line are done.
    m_loopEnded = true;
}

}  // namespace OrvakElec::Kavri
