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
    int value = -1;
    socklen_t len = sizeof value;
    EXPECT_EQ(getsockopt(fd, level, name, &value, &len), 0);
    return value;
}

TEST(ClientSocket, KeepaliveProbesFreeADeadPeersSlotWithinAMinute)
{
    kavri::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_TRUE(listener);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &len), 0);
    kavri::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    kavri::UniqueFd accepted(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(accepted);

    EXPECT_EQ(option(accepted.get(), SOL_SOCKET, SO_KEEPALIVE), 0);
    ASSERT_TRUE(configure_client_socket(accepted.get()));
    EXPECT_EQ(option(accepted.get(), SOL_SOCKET, SO_KEEPALIVE), 1);
    const int idle = option(accepted.get(), IPPROTO_TCP, TCP_KEEPIDLE);
    const int interval = option(accepted.get(), IPPROTO_TCP, TCP_KEEPINTVL);
    const int probes = option(accepted.get(), IPPROTO_TCP, TCP_KEEPCNT);
    EXPECT_EQ(idle, kClientKeepalive.idleSeconds);
    EXPECT_EQ(interval, kClientKeepalive.intervalSeconds);
    EXPECT_EQ(probes, kClientKeepalive.probes);
    EXPECT_LE(idle + interval * probes, 60);
}

}  // namespace
}  // namespace module_server
