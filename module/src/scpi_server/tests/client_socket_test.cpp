// The keepalive set-up of an accepted client socket, read back from a real TCP connection on
// loopback.
#include "client_socket.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "posix/unique_fd.h"

namespace module_server {
namespace {

int option(int fd, int level, int name)
{
    // Starts at -1, so a failed getsockopt (already flagged by the EXPECT) returns a value that
    // every keepalive check rejects.
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0);
    return value;
}

// A listening socket on loopback, its address in `address`.
kavri::UniqueFd listenOnLoopback(sockaddr_in& address)
{
    kavri::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // sin_port is left at 0, so the system picks a free port; getsockname then writes that port
    // back into address for the caller to connect to. Any failed step gives an empty descriptor,
    // which the caller asserts against.
    socklen_t len = sizeof address;
    if (!listener || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &len) != 0)
        return {};
    return listener;
}

void expectClientKeepalive(int fd)
{
    EXPECT_EQ(option(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = option(fd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = option(fd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = option(fd, IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_EQ(idle, kClientKeepalive.idleSeconds);
    EXPECT_EQ(interval, kClientKeepalive.intervalSeconds);
    EXPECT_EQ(probes, kClientKeepalive.probes);
    // A dead peer is noticed at worst after the idle time plus one interval for each unanswered
    // probe, and that sum must stay within the minute the test name promises.
    EXPECT_LE(idle + interval * probes, 60);
}

TEST(ClientSocket, KeepaliveProbesFreeADeadPeersSlotWithinAMinute)
{
    sockaddr_in address{};
    const kavri::UniqueFd listener = listenOnLoopback(address);
    ASSERT_TRUE(listener);
    kavri::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    kavri::UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted);

    // A freshly accepted socket must start with keepalive off, so the later checks pass because of
    // configure_client_socket and not because of a system default.
    EXPECT_EQ(option(accepted.get(), SOL_SOCKET, SO_KEEPALIVE), 0);
    ASSERT_TRUE(configure_client_socket(accepted.get()));
    expectClientKeepalive(accepted.get());
}

// The server sets the listener up once; what it accepts needs no call of its own.
TEST(ClientSocket, EveryConnectionAcceptedFromASetUpListenerHasIt)
{
    sockaddr_in address{};
    const kavri::UniqueFd listener = listenOnLoopback(address);
    ASSERT_TRUE(listener);
    ASSERT_TRUE(configure_client_socket(listener.get()));
    // Two connections show that the settings reach each socket accepted from the configured
    // listener, not only the first.
    for (int n = 0; n < 2; ++n) {
        kavri::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        kavri::UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
        ASSERT_TRUE(accepted);
        expectClientKeepalive(accepted.get());
    }
}

}  // namespace
}  // namespace module_server
