/*
 * Checks listening_address against combinations of the simulation variable and flash.inf contents.
 * Each case writes flash.inf into a temporary folder, loads the device configuration from it, then
 * sets the variable for the scope of the test. The listener tests check that open_listener binds
 * only its own address, is non-blocking and close-on-exec, and reports the step that failed.
 */
#include "net_bind/net_bind.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "DeviceConfig.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::acceptsConnections;
using kavri::testsupport::PortLease;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;
using module_net::ListenStep;

struct AddressCase {
    const char* name;
    const char* simulation;  // KAVRI_SIMULATION, null: unset
    std::string flashInf;
    // Expected return value; address is the expected output, which is empty both for all-addresses
    // and after a refusal.
    bool accepted;
    std::string address;
};

// Names a failing case by its name field instead of gtest's byte dump.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListeningAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(ListeningAddress, FollowsTheBindRule)
{
    TempRoot folder(false);
    ASSERT_TRUE(folder.writeFile("flash.inf", GetParam().flashInf));
    ASSERT_TRUE(DeviceConfig::getInstance()->loadConfig(folder.path().c_str(), nullptr));
    ScopedEnv simulation("KAVRI_SIMULATION", GetParam().simulation);
    // Starts non-empty so the expectations prove the function clears its output on every path.
    std::string address = "left over";
    EXPECT_EQ(module_net::listening_address(address), GetParam().accepted);
    EXPECT_EQ(address, GetParam().address);
}

// Slot U must hold a numeric address: the empty value and a host name are both refused, and slot A
// is never used.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListeningAddress,
    ::testing::Values(AddressCase{"InstrumentListensEverywhere", nullptr, "[U]:[127.0.9.1]\n", true, ""},
                      AddressCase{"SimulationOnlyWhenSetToOne", "0", "[U]:[127.0.9.1]\n", true, ""},
                      AddressCase{"SimulationTakesSlotU", "1", "[A]:[127.0.3.1]\n[U]:[127.0.9.1]\n", true, "127.0.9.1"},
                      AddressCase{"SimulationWithoutSlotU", "1", "[A]:[127.0.3.1]\n", false, ""},
                      AddressCase{"SimulationWithEmptySlotU", "1", "[U]:[]\n", false, ""},
                      AddressCase{"SimulationWithAName", "1", "[U]:[module-one]\n", false, ""}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// Leases a subnet and a port so the listeners of these tests collide with nothing else.
class OpenListener : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_subnet && m_port);
        m_address = m_subnet->address(7, 1);
    }

    std::unique_ptr<SubnetLease> m_subnet = SubnetLease::acquire();
    std::unique_ptr<PortLease> m_port = PortLease::acquire();
    std::string m_address;
};

TEST_F(OpenListener, ListensOnlyAtItsAddress)
{
    // Starts at a step other than None so the expectation below shows that success writes None.
    ListenStep step = ListenStep::Socket;
    const kavri::UniqueFd listener = module_net::open_listener(m_address, m_port->port(), 1, step);
    ASSERT_TRUE(listener) << std::strerror(errno);
    EXPECT_EQ(step, ListenStep::None);
    EXPECT_TRUE(acceptsConnections(m_address, m_port->port()));
    // Another address of the same leased subnet gets no connection, so the socket is bound to its
    // one address and not to all.
    EXPECT_FALSE(acceptsConnections(m_subnet->address(8, 1), m_port->port()));
    // The loop that owns it must never block in accept, and children must not inherit it.
    EXPECT_TRUE(fcntl(listener.get(), F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(fcntl(listener.get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(OpenListener, ReportsTheStepThatFailed)
{
    ListenStep step = ListenStep::None;
    const kavri::UniqueFd first = module_net::open_listener(m_address, m_port->port(), 1, step);
    ASSERT_TRUE(first);

    // A second listener on the same address and port fails at bind with EADDRINUSE while the first
    // still holds it.
    EXPECT_FALSE(module_net::open_listener(m_address, m_port->port(), 1, step));
    EXPECT_EQ(step, ListenStep::Bind);
    EXPECT_EQ(errno, EADDRINUSE);

    // A host name is refused before any socket call, reported as the Address step with EINVAL.
    EXPECT_FALSE(module_net::open_listener("module-one", m_port->port(), 1, step));
    EXPECT_EQ(step, ListenStep::Address);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace
