// SpiEth against real clients on a private loopback address, as a simulated module runs it.
#include "spi_slave_link/spi_eth.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

#include "DeviceConfig.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::acceptsConnections;
using kavri::testsupport::PortLease;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::ScpiClient;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::TempRoot;

// The frame size in bytes that readBlock exchanges in each test.
constexpr uint32_t kFrame = 15;

class SpiEthTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fails early when no temporary root, subnet or port could be had.
        ASSERT_TRUE(m_root.valid() && m_subnet && m_port);
        // Gives the module a [U] entry at the leased address; InitRefusesWhatItCannotListenOn
        // shows that init fails in simulation without it.
        writeFlashInf("[U]:[" + address() + "]\n");
        // Bytes 0xF0 counting down, so the client can tell the module's frame from its own.
        for (uint32_t i = 0; i < kFrame; ++i) m_tx[i] = static_cast<uint8_t>(0xF0 - i);
    }

    void writeFlashInf(const std::string& text)
    {
        ASSERT_TRUE(m_root.writeFile("conf/flash.inf", text));
        ASSERT_TRUE(DeviceConfig::getInstance()->loadConfig(m_root.file("conf").c_str(), nullptr));
    }

    // Host 7 of the leased subnet; host 8 serves as an address the link must not listen on.
    std::string address() const { return m_subnet->address(7, 1); }
    uint16_t port() const { return m_port->port(); }

    // One readBlock on its own thread, so the test can play the client meanwhile.
    std::future<int> readBlockAsync()
    {
        // The future from std::async waits in its destructor, so each test collects it before the
        // fixture goes away.
        return std::async(std::launch::async, [this] { return m_link.readBlock(m_rx, m_tx, kFrame); });
    }

    TempRoot m_root{false};
    // Declared before m_link, so the simulation variable is set while SpiEth is constructed and
    // until after it is destroyed.
    ScopedEnv m_simulation{"KAVRI_SIMULATION", "1"};
    std::unique_ptr<SubnetLease> m_subnet = SubnetLease::acquire();
    std::unique_ptr<PortLease> m_port = PortLease::acquire();
    // Declared after the leases and the root, so it is destroyed before them.
    SpiEth m_link;
    uint8_t m_rx[kFrame] = {};
    uint8_t m_tx[kFrame] = {};
};

TEST_F(SpiEthTest, ExchangesFramesWithOneClientAfterAnother)
{
    ASSERT_EQ(m_link.init(port()), 0);
    // In simulation it listens on the module's own address only.
    EXPECT_FALSE(acceptsConnections(m_subnet->address(8, 1), port()));

    std::future<int> first = readBlockAsync();
    ScpiClient client;
    ASSERT_TRUE(client.connect(address(), port())) << client.errorText();
    const std::string frame = "0123456789ABCDE";
    ASSERT_TRUE(client.send(frame));
    std::string answer;
    ASSERT_TRUE(client.readBytes(kFrame, answer)) << client.errorText();
    // The client receives exactly the module's transmit buffer in answer to its own frame.
    EXPECT_EQ(answer, std::string(reinterpret_cast<const char*>(m_tx), kFrame));
    EXPECT_EQ(first.get(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_rx), kFrame), frame);

    std::future<int> afterLeaving = readBlockAsync();
    client.close();
    // A client leaving ends the pending readBlock with -1 rather than blocking it.
    EXPECT_EQ(afterLeaving.get(), -1);

    // The next call waits for a new client and serves it.
    std::future<int> next = readBlockAsync();
    ScpiClient another;
    ASSERT_TRUE(another.connect(address(), port())) << another.errorText();
    m_tx[0] = 0x5A;
    ASSERT_TRUE(another.send("edcba9876543210"));
    ASSERT_TRUE(another.readBytes(kFrame, answer)) << another.errorText();
    EXPECT_EQ(answer, std::string(reinterpret_cast<const char*>(m_tx), kFrame));
    EXPECT_EQ(next.get(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(m_rx), kFrame), "edcba9876543210");
}

TEST_F(SpiEthTest, InitRefusesWhatItCannotListenOn)
{
    {
        SpiEth holder;
        ASSERT_EQ(holder.init(port()), 0);
        // A second init on a port another SpiEth already listens on fails.
        EXPECT_EQ(m_link.init(port()), -1);  // taken
    }
    // Port 0 and a port above 65535 are both refused.
    EXPECT_EQ(m_link.init(0), -1);
    EXPECT_EQ(m_link.init(65536), -1);
    // Only an [A] entry, without the [U] address, makes init fail.
    writeFlashInf("[A]:[" + address() + "]\n");  // simulation without the USB link address
    EXPECT_EQ(m_link.init(port()), -1);
    writeFlashInf("[U]:[" + address() + "]\n");
    EXPECT_EQ(m_link.init(port()), 0);
}

TEST_F(SpiEthTest, ReadBlockWithoutAListenerFails)
{
    EXPECT_EQ(m_link.readBlock(m_rx, m_tx, kFrame), -1);
    ASSERT_EQ(m_link.init(port()), 0);
    m_link.deinit();
    // After deinit, readBlock fails again and the port no longer accepts connections.
    EXPECT_EQ(m_link.readBlock(m_rx, m_tx, kFrame), -1);
    EXPECT_FALSE(acceptsConnections(address(), port()));
}

}  // namespace
