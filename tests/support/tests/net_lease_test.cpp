#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"

#include <gtest/gtest.h>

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
