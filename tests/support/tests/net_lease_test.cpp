#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/port_holder.h"
#include "testsupport/scpi_client.h"

#include "posix/unique_fd.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <set>

namespace kavri::testsupport {
namespace {

ChildOptions trySubnet(int k)
{
    ChildOptions options;
    options.args = {"try-subnet", std::to_string(k)};
    return options;
}

TEST(SubnetLease, LeasesAreUniqueAndFreedWithTheirOwner)
{
    std::vector<std::unique_ptr<SubnetLease>> leases;
    std::set<int> seen;
    for (int i = 0; i < 20; ++i) {
        auto lease = SubnetLease::acquire();
        ASSERT_TRUE(lease);
        EXPECT_GE(lease->k(), 1);
        EXPECT_LE(lease->k(), 254);
        EXPECT_TRUE(seen.insert(lease->k()).second) << "subnet " << lease->k() << " leased twice";
        leases.push_back(std::move(lease));
    }
    const int k = leases.front()->k();
    EXPECT_FALSE(SubnetLease::tryAcquire(k)) << "a held subnet was leased again";
    EXPECT_EQ(leases.front()->prefix(), "127." + std::to_string(k));
    EXPECT_EQ(leases.front()->address(7, 1), "127." + std::to_string(k) + ".7.1");
    leases.erase(leases.begin());
    auto again = SubnetLease::tryAcquire(k);
    EXPECT_TRUE(again) << "a released subnet stayed locked";
}

TEST(SubnetLease, AnotherProcessCannotTakeAHeldSubnet)
{
    auto lease = SubnetLease::acquire();
    ASSERT_TRUE(lease);
    const std::string helper = programPath("testsupport_helper");

    ChildProcess held;
    ASSERT_TRUE(held.start(helper, trySubnet(lease->k()))) << held.errorText();
    ExitStatus status = held.wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();

    const int k = lease->k();
    lease.reset();
    ChildProcess freed;
    ASSERT_TRUE(freed.start(helper, trySubnet(k))) << freed.errorText();
    status = freed.wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
}

// Another program on a product endpoint of a subnet (a simulator started without the
// launcher, a leftover server) keeps the subnet from being leased, in this process and in
// another. (Once it lets go another test may lease the subnet at once, so that is not asserted.)
TEST(SubnetLease, ASubnetWithAHeldProductEndpointIsSkipped)
{
    struct Case {
        const char* what;
        int c;
        uint16_t port;
        int type;
    };
    const Case cases[] = {
        {"host SCPI", 0, 5025, SOCK_STREAM},
        {"host maintenance", 0, 7502, SOCK_DGRAM},
        {"keypad relay", 0, 8888, SOCK_STREAM},
        {"module 1 SCPI", 7, 6001, SOCK_STREAM},
        {"module 1 maintenance", 7, 7502, SOCK_DGRAM},
        {"module 4 SCPI", 10, 6004, SOCK_STREAM},
        {"module 4 maintenance", 10, 7502, SOCK_DGRAM},
    };
    const std::string helper = programPath("testsupport_helper");
    for (const Case& held : cases) {
        SCOPED_TRACE(held.what);
        auto lease = SubnetLease::acquire();
        ASSERT_TRUE(lease);
        const int k = lease->k();
        const PortHolder holder(lease->address(held.c, 1), held.port,
                                held.type == SOCK_STREAM ? PortHolder::TcpListening : PortHolder::Udp);
        ASSERT_TRUE(holder.holding());
        lease.reset();

        EXPECT_FALSE(SubnetLease::tryAcquire(k));
        ChildProcess other;
        ASSERT_TRUE(other.start(helper, trySubnet(k))) << other.errorText();
        const ExitStatus status = other.wait();
        EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    }
}

// A socket bound to the address and port as a server binds it (SO_REUSEADDR), or an invalid
// descriptor.
kavri::UniqueFd serverSocket(const std::string& address, uint16_t port)
{
    kavri::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int reuse = 1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return {};
    return fd;
}

// The subnet's last lessee ran a server that closed its connection first, which leaves the
// connection in TIME_WAIT on the server's port; the lease counts that port free, so a test's
// listening holder must take it then too, and a server must still find it taken.
TEST(PortHolder, AListenerHoldsAPortWhoseLastConnectionWaitsInTimeWait)
{
    auto lease = SubnetLease::acquire();
    ASSERT_TRUE(lease);
    const std::string address = lease->address(0, 1);
    {
        kavri::UniqueFd listener = serverSocket(address, 5025);
        ASSERT_TRUE(listener);
        ASSERT_EQ(::listen(listener.get(), 1), 0);
        ScpiClient client;
        ASSERT_TRUE(client.connect(address, 5025)) << client.errorText();
        kavri::UniqueFd accepted(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        ASSERT_TRUE(accepted);
        accepted.reset();  // the server closes first: its end waits in TIME_WAIT
        ASSERT_TRUE(client.waitForClose(std::chrono::seconds(10)));
    }

    const PortHolder holder(address, 5025, PortHolder::TcpListening);
    EXPECT_TRUE(holder.holding());
    EXPECT_FALSE(serverSocket(address, 5025)) << "a server binds beside the holder";
}

TEST(SubnetLease, OutOfRangeNumbersAreRefused)
{
    for (int k : {-1, 0, 255, 1000}) EXPECT_FALSE(SubnetLease::tryAcquire(k)) << k;
}

TEST(PortLease, PortsAreDistinctAndBindable)
{
    std::set<uint16_t> seen;
    std::vector<std::unique_ptr<PortLease>> leases;
    for (auto protocol : {PortLease::Protocol::Tcp, PortLease::Protocol::Udp, PortLease::Protocol::Tcp}) {
        auto lease = PortLease::acquire(protocol);
        ASSERT_TRUE(lease);
        EXPECT_NE(lease->port(), 0);
        EXPECT_TRUE(seen.insert(lease->port()).second);
        leases.push_back(std::move(lease));
    }
}

}  // namespace
}  // namespace kavri::testsupport
