// The maintenance server's life: socket set-up by the Init forms, the MAC address it answers
// for, the server loop's reaction to each result, and destruction. Sockets are real, on a
// leased loopback subnet; logs are read from the temporary root.
#include "CUdpServer.h"

#include "instrument_sdk/DeviceSettings.h"
#include "support/stub_device.h"
#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::testsupport::pollUntil;
using kavri::testsupport::PortLease;
using kavri::testsupport::recordedActions;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;

// Upper bound for every pollUntil wait, so a server that never reaches the expected state fails
// the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(10);

// A server without handlers and without a thread, showing what Init set up.
class ProbeServer final : public CUdpServer {
public:
    // Tests call Init on this server by hand, then read the protected socket handle and hardware
    // address through the two accessors below.
    ProbeServer() : CUdpServer(nullptr, 0, 0, false) {}
    int socket() const { return m_hSocket; }
    const hwaddr_t& mac() const { return m_bHWaddr; }
};

// The address form's value of a dotted address: first octet in the low byte.
unsigned long addressValue(const std::string& dotted)
{
    // s_addr stays in network byte order, which is why it compares directly with getsockname's
    // sin_addr.s_addr; the inet_aton result is ignored, so callers pass only addresses they built
    // themselves.
    in_addr address{};
    inet_aton(dotted.c_str(), &address);
    return address.s_addr;
}

// Returns the address the kernel actually bound the descriptor to, or nothing when getsockname
// fails.
std::optional<sockaddr_in> boundAddress(int fd)
{
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
    return address;
}

// A socket bound where a server is bound would fail: the address and port are taken.
bool taken(const std::string& address, uint16_t port)
{
    // A fresh socket without SO_REUSEADDR is refused the bind while the server holds the same
    // address and port; the probe is closed at once so it never keeps the port itself.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    inet_aton(address.c_str(), &local.sin_addr);
    const bool refused = ::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0;
    ::close(fd);
    return refused;
}

// 18 bytes hold six two-digit pairs, five colons and the terminator; lowercase hex matches the
// expected texts in the MAC test.
std::string macText(const hwaddr_t& mac)
{
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac.b[0], mac.b[1], mac.b[2], mac.b[3], mac.b[4],
                  mac.b[5]);
    return text;
}

// A bare request header for every receiver.
kavri::maint::Datagram broadcastRequest(const char* opcode)
{
    // Only the opcode, MAC field and length are set; the all-0xFF MAC addresses every receiver,
    // and a length of FRMHEADERLEN means no payload follows the header.
    kavri::maint::Datagram d;
    std::memcpy(d.packet.opcode, opcode, 4);
    std::memset(d.packet.mac, 0xFF, sizeof d.packet.mac);
    d.length = kavri::maint::FRMHEADERLEN;
    return d;
}

// Each test gets its own temporary root, which the logs are read from, and a leased loopback
// subnet; acquire can yield null, so socket tests assert the lease first.
class UdpServerTest : public ::testing::Test {
protected:
    TempRoot root;
    std::unique_ptr<SubnetLease> subnet = SubnetLease::acquire();
    std::string host() const { return subnet->address(0, 1); }
};

TEST_F(UdpServerTest, InitBindsThePortItsTextNames)
{
    ASSERT_TRUE(subnet);
    const auto lease = PortLease::acquire(PortLease::Protocol::Udp);
    ASSERT_TRUE(lease);
    const std::string decimal = std::to_string(lease->port());
    const struct {
        std::string address;
        std::string port;
        uint32_t result;
        uint16_t bound;  // when it succeeds
        // What GetPort reports, which for hex text and service names is 0 even though the socket
        // is bound to a real port.
        int getPort;
    } cases[] = {
        {host(), decimal, LXI_SUCCESS, lease->port(), lease->port()},
        {host(), "0x10", LXI_SUCCESS, 16, 0},  // bound to 16, while the text reads as 0
        {host(), "ntp", LXI_SUCCESS, 123, 0},  // a service of the services data base
        {host(), "nosvc", LXI_ERROR_INIT_SOCK_ADDR, 0, 0},
        {host(), "123456", LXI_ERROR_INIT_SOCK_ADDR, 0, 0},  // longer than the port field
        {"bad..host", decimal, LXI_ERROR_INIT_SOCK_ADDR, 0, 0},
    };
    // A fresh server per row means a failed Init cannot leave a socket behind for the next row;
    // success rows check the bound address, that the port is exclusive, SO_BROADCAST on and a
    // receive buffer of at least RECV_BUF_SIZE (the kernel may report more than was asked).
    for (const auto& c : cases) {
        ProbeServer server;
        EXPECT_EQ(uint32_t(server.Init(c.address.c_str(), c.port.c_str(), nullptr)), c.result) << c.port;
        EXPECT_EQ(server.GetPort(), c.getPort) << c.port;
        if (c.result != LXI_SUCCESS) {
            // A failed Init leaves the handle at SOCKET_NONE rather than a half set-up descriptor.
            EXPECT_EQ(server.socket(), SOCKET_NONE) << c.port;
            continue;
        }
        const auto bound = boundAddress(server.socket());
        ASSERT_TRUE(bound) << c.port;
        EXPECT_EQ(ntohs(bound->sin_port), c.bound) << c.port;
        EXPECT_EQ(bound->sin_addr.s_addr, addressValue(host())) << c.port;
        EXPECT_TRUE(taken(host(), c.bound)) << "no second server on the same port";
        int broadcast = 0, buffer = 0;
        socklen_t size = sizeof broadcast;
        getsockopt(server.socket(), SOL_SOCKET, SO_BROADCAST, &broadcast, &size);
        size = sizeof buffer;
        getsockopt(server.socket(), SOL_SOCKET, SO_RCVBUF, &buffer, &size);
        EXPECT_EQ(broadcast, 1);
        EXPECT_GE(buffer, RECV_BUF_SIZE);
    }
}

TEST_F(UdpServerTest, AddressFormBindsTheHostAddressForAnyInSimulation)
{
    ASSERT_TRUE(subnet);
    const auto lease = PortLease::acquire(PortLease::Protocol::Udp);
    ASSERT_TRUE(lease);
    const ScopedEnv simulation("KAVRI_SIMULATION", "1");
    const ScopedEnv prefix("KAVRI_MODULE_SUBNET", subnet->prefix());
    // With simulation on and the module subnet given, both the wildcard LOCAL_ADDR_DEF and the
    // explicit host address must end up bound to the subnet's host address, and GetPort reflects
    // the numeric port.
    for (const unsigned long address : {LOCAL_ADDR_DEF, addressValue(subnet->address(0, 1))}) {
        ProbeServer server;
        EXPECT_EQ(server.Init(address, lease->port(), nullptr), int(LXI_SUCCESS));
        const auto bound = boundAddress(server.socket());
        ASSERT_TRUE(bound);
        EXPECT_EQ(bound->sin_addr.s_addr, addressValue(subnet->address(0, 1))) << address;
        EXPECT_EQ(server.GetPort(), lease->port());
    }
}

TEST_F(UdpServerTest, MacAddressOfTheNamedInterface)
{
    ASSERT_TRUE(subnet);
    // The interface addresses are read under the temporary root: eth0 holds a well-formed MAC,
    // eth1 unparsable text, eth9 nothing at all.
    ASSERT_TRUE(root.writeFile("sys/class/net/eth0/address", "00:1b:2c:3d:4e:5f\n"));
    ASSERT_TRUE(root.writeFile("sys/class/net/eth1/address", "garbage\n"));
    // One character over INTERFACE_NAME_MAX, which must be rejected with the log line checked at
    // the end.
    const std::string longName(INTERFACE_NAME_MAX + 1, 'e');
    const struct {
        const char* interfaceName;
        const char* mac;
    } cases[] = {
        {nullptr, "02:a7:5c:00:00:00"}, {"eth0", "00:1b:2c:3d:4e:5f"},
        {"eth1", "02:a7:5c:00:00:00"},  // the query fails: the default stays
        {"eth9", "02:a7:5c:00:00:00"},  {longName.c_str(), "02:a7:5c:00:00:00"},
    };
    for (const auto& c : cases) {
        ProbeServer server;
        // Port text "0" lets the kernel pick a free port, so the rows need no lease and cannot
        // collide.
        ASSERT_EQ(server.Init(host().c_str(), "0", c.interfaceName), int(LXI_SUCCESS));
        EXPECT_EQ(macText(server.mac()), c.mac) << (c.interfaceName ? c.interfaceName : "(null)");
    }
    EXPECT_TRUE(root.logged("interface name longer than 15 characters"));
}

TEST_F(UdpServerTest, SigioDoesNotEndTheProcessOnceInitialised)
{
    ASSERT_TRUE(subnet);
    struct sigaction previous {};
    // The previous SIGIO disposition is saved and restored so whatever Init installs does not
    // carry into later tests.
    sigaction(SIGIO, nullptr, &previous);
    {
        ProbeServer server;
        ASSERT_EQ(server.Init(host().c_str(), "0", nullptr), int(LXI_SUCCESS));
        // SIGIO's default action ends the process, so reaching the next line shows Init replaced
        // that action.
        ASSERT_EQ(::raise(SIGIO), 0);
        EXPECT_EQ(server.GetState(), 0) << "still running";
    }
    sigaction(SIGIO, &previous, nullptr);
}

TEST_F(UdpServerTest, ServerOnATakenPortEndsItsThreadAtOnce)
{
    ASSERT_TRUE(subnet);
    // The blocker binds port 0 on the host address and so gets a kernel-chosen port, which the
    // server below then tries to take.
    const int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_aton(host().c_str(), &local.sin_addr);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    const uint16_t port = ntohs(boundAddress(blocker)->sin_port);
    {
        // The final true starts the server thread; Init fails on the taken port and the loop must
        // end and log without waiting for any datagram.
        CUdpServer server(nullptr, port, nullptr, nullptr, addressValue(host()), true);
        EXPECT_TRUE(pollUntil([&] { return root.logged("[CUdpServer] server loop ended"); }, kBound));
        EXPECT_EQ(server.GetState(), 0);
        EXPECT_EQ(server.GetPort(), 0) << "no port text after a failed Init";
    }
    ::close(blocker);
}

TEST_F(UdpServerTest, IdleServerIsJoinedAndClosedByItsDestructor)
{
    ASSERT_TRUE(subnet);
    const auto lease = PortLease::acquire(PortLease::Protocol::Udp);
    ASSERT_TRUE(lease);
    // taken succeeding right after construction shows Init bound the port before the constructor
    // returned.
    auto server = std::make_unique<CUdpServer>(nullptr, lease->port(), nullptr, nullptr, addressValue(host()), true);
    EXPECT_TRUE(taken(host(), lease->port()));
    EXPECT_EQ(server->GetPort(), lease->port());
    // The destructor must wake the thread blocked in its receive, join it and close the socket;
    // the log line is already written when reset returns, so no polling is needed.
    server.reset();  // its thread waits in a receive
    EXPECT_TRUE(root.logged("[CUdpServer] server loop ended"));
    EXPECT_FALSE(taken(host(), lease->port())) << "the destructor closed the socket";
}

// A server whose dispatcher answers `first` once, then IF_FAILED (as a receive time-out).
class ScriptedServer final : public CUdpServer {
public:
    // Init is never called, so no socket exists; the thread runs only the overridden WaitForEvent
    // below.
    explicit ScriptedServer(uint32_t first) : CUdpServer(nullptr, 0, 0, false), m_first(first) { StartServerThread(); }
    // Stopping here joins the thread before m_calls is destroyed, since the base destructor runs
    // only after the derived members are gone.
    ~ScriptedServer() override { StopServerThread(); }

    int64_t WaitForEvent() override
    {
        // Post-increment: the first call sees 0 and returns the scripted result; later calls sleep
        // 2 ms so the loop does not spin, then report IF_FAILED.
        if (m_calls++ == 0) return int64_t(m_first);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return int64_t(IF_FAILED);
    }
    int calls() const { return m_calls; }
    bool ended() const { return ServerLoopEnded(); }

private:
    const uint32_t m_first;
    // Atomic because the server thread increments it while the test thread reads it through
    // calls().
    std::atomic<int> m_calls{0};
};

TEST_F(UdpServerTest, ServerLoopActsOnEachResult)
{
    const struct {
        uint32_t result;
        bool ends;
        int state;
    } cases[] = {
        {IF_SUCCESS, false, 0},
        {IF_FAILED, false, 0},
        {IF_SUCCESS_RECV_FIRMWARE, false, 0},
        {IF_SUCCESS_FPGA_UPDATED, true, IFC_RECV_FIRMWARE},
        {IF_SUCCESS_NET_CONFIG, true, IFC_RECV_NETCONFIG},
        {LXI_ERROR_INV_RSRC, true, 0},
    };
    // Ending results must stop the loop after exactly one call; results that keep serving are
    // shown by the loop coming back for at least a third call.
    for (const auto& c : cases) {
        ScriptedServer server(c.result);
        if (c.ends) {
            ASSERT_TRUE(pollUntil([&] { return server.ended(); }, kBound)) << c.result;
            EXPECT_EQ(server.calls(), 1) << c.result;
        } else {
            EXPECT_TRUE(pollUntil([&] { return server.calls() >= 3; }, kBound)) << c.result << " keeps serving";
        }
        EXPECT_EQ(server.GetState(), c.state) << c.result;
    }
    // The one result that starts the upgrade service.
    EXPECT_EQ(recordedActions(root.path()),
              std::vector<std::string>{"sudo systemctl start kavri-upgrade.service => 0"});
    // Across all six rows the start command ran once, exiting with 0, so exactly one success line
    // is expected.
    EXPECT_TRUE(root.loggedLine("Upgrade service launched successfully"));
}

TEST_F(UdpServerTest, UpgradeServiceThatFailsToStartIsLoggedAndServingGoesOn)
{
    // The environment rule makes the simulated start of the upgrade service exit with code 5,
    // which the log check below expects.
    const ScopedEnv failure("KAVRI_SIM_FAIL", "systemctl:start:*:5");
    ScriptedServer server(IF_SUCCESS_RECV_FIRMWARE);
    EXPECT_TRUE(pollUntil([&] { return server.calls() >= 3; }, kBound));
    EXPECT_FALSE(server.ended());
    EXPECT_TRUE(root.loggedLine("Upgrade service exited with code 5"));
    EXPECT_FALSE(root.logged("Upgrade service launched successfully"));
}

// A server for the device of `deviceType`, bound on the leased host address.
class FamilyServer {
public:
    // m_device is declared before m_server, so it is built first and destroyed after the server,
    // whose thread may still use it until the server's destructor ends.
    FamilyServer(int deviceType, const std::string& address, uint16_t port)
    {
        m_device.device_type_product = deviceType;
        in_addr bound{};
        inet_aton(address.c_str(), &bound);
        m_server = std::make_unique<CUdpServer>(nullptr, port, nullptr, &m_device, bound.s_addr, true);
    }

private:
    sdk_test::StubDevice m_device;
    std::unique_ptr<CUdpServer> m_server;
};

TEST_F(UdpServerTest, PackageRequestOfAnUnknownFamilyIsNotAcknowledged)
{
    ASSERT_TRUE(subnet);
    const auto lease = PortLease::acquire(PortLease::Protocol::Udp);
    ASSERT_TRUE(lease);
    // The stub's InvalidDevice type is what the server logs as deviceType=3.
    FamilyServer server(InvalidDevice, host(), lease->port());
    kavri::testsupport::UdpClient client;
    // An MXSU request addressed to every receiver, sent from a client on the same host.
    ASSERT_TRUE(client.sendTo(host(), lease->port(), kavri::testsupport::wireBytes(broadcastRequest("MXSU"))));
    ASSERT_TRUE(pollUntil([&] { return root.loggedLine("invalid deviceType=3"); }, kBound));
    // An ACK would have left before the refusal was logged.
    EXPECT_FALSE(client.receive(std::chrono::milliseconds(0))) << "no ACK";
    EXPECT_FALSE(root.exists("home/kavri/orvak/upgrade/host_sw"));
}

// A bound server whose first turn reports a finished FPGA relay, without receiving.
class RelayedServer final : public CUdpServer {
public:
    // The Init result is kept in m_iError for the test to assert, and the thread starts only after
    // Init so later real receives have a socket.
    RelayedServer(const std::string& address, const char* port) : CUdpServer(nullptr, 0, 0, false)
    {
        m_iError = Init(address.c_str(), port, nullptr);
        StartServerThread();
    }
    ~RelayedServer() override { StopServerThread(); }

    int64_t WaitForEvent() override
    {
        // exchange(false) yields true exactly once, even if the loop called from another thread.
        if (m_first.exchange(false)) return int64_t(IF_SUCCESS_FPGA_UPDATED);
        return CUdpServer::WaitForEvent();
    }
    bool ended() const { return ServerLoopEnded(); }
    int error() const { return m_iError; }
    // Bytes waiting unread on the server socket.
    int unread() const
    {
        int bytes = 0;
        // FIONREAD gives the bytes queued on the socket; -1 marks a failed ioctl.
        return ::ioctl(m_hSocket, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

private:
    std::atomic<bool> m_first{true};
};

TEST_F(UdpServerTest, AfterAnFpgaRelayTheServerAnswersNoMore)
{
    ASSERT_TRUE(subnet);
    const auto lease = PortLease::acquire(PortLease::Protocol::Udp);
    ASSERT_TRUE(lease);
    const std::string port = std::to_string(lease->port());
    RelayedServer server(host(), port.c_str());
    ASSERT_EQ(server.error(), int(LXI_SUCCESS));
    // The relay result must end the loop by itself, with no datagram received.
    ASSERT_TRUE(pollUntil([&] { return server.ended(); }, kBound));
    EXPECT_EQ(server.GetState(), IFC_RECV_FIRMWARE);

    kavri::testsupport::UdpClient client;
    ASSERT_TRUE(client.sendTo(host(), lease->port(), kavri::testsupport::wireBytes(broadcastRequest("MXID"))));
    // The MXID stays queued on the still-open socket, so nothing reads it after the loop ended,
    // and the state is left unchanged.
    EXPECT_TRUE(pollUntil([&] { return server.unread() > 0; }, kBound)) << "the MXID waits unread";
    EXPECT_EQ(server.GetState(), IFC_RECV_FIRMWARE);
}

}  // namespace
