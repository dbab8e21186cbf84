/*
 * Checks the test UDP client against itself over loopback. Two clients bound to addresses of a
 * leased subnet exchange raw datagrams and a maintenance end-of-transfer packet, which the codec
 * reads back. A client built with no address must time out on receive and refuse destinations that
 * are not loopback.
 */
#include "testsupport/net_lease.h"
#include "testsupport/udp_client.h"

#include "maint/transfer_requests.h"

#include <gtest/gtest.h>

namespace kavri::testsupport {
namespace {

TEST(UdpClient, ExchangesDatagramsBetweenLoopbackAddressesOfItsOwn)
{
    // The lease gives the test a subnet that no other lease holds, so both clients bind addresses
    // of their own; a null lease stops the test.
    const auto subnet = SubnetLease::acquire();
    ASSERT_NE(subnet, nullptr);
    UdpClient server(subnet->address(7, 1));
    UdpClient peer(subnet->address(5, 1));
    ASSERT_TRUE(server.valid()) << server.errorText();
    ASSERT_TRUE(peer.valid()) << peer.errorText();
    EXPECT_NE(server.localPort(), 0);

    const std::vector<std::uint8_t> hello = {'M', 'X', 'I', 'D'};
    ASSERT_TRUE(peer.sendTo(server.localAddress(), server.localPort(), hello)) << peer.errorText();
    ASSERT_TRUE(peer.sendTo(server.localAddress(), server.localPort(), std::vector<std::uint8_t>(1046, 0x5A)));
    // This waits up to ten seconds for two datagrams, and the test expects them in send order, so
    // index 0 is the four-byte one.
    const std::vector<UdpDatagram> got = server.receive(2, std::chrono::seconds(10));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].bytes, hello);
    EXPECT_EQ(got[0].fromAddress, subnet->address(5, 1));
    EXPECT_EQ(got[0].fromPort, peer.localPort());
    EXPECT_EQ(got[1].bytes.size(), 1046u);

    // A maintenance packet travels as its bytes and is read back by the codec.
    const maint::Datagram end = maint::transferEndPacket(maint::Opcode::FpgaImage, 4);
    // The server answers to the peer's own address and port, so the peer's single receive below
    // should get exactly this packet.
    ASSERT_TRUE(server.sendTo(peer.localAddress(), peer.localPort(), wireBytes(end)));
    const std::optional<UdpDatagram> back = peer.receive();
    ASSERT_TRUE(back.has_value()) << peer.errorText();
    const maint::Datagram read = maintDatagram(*back);
    EXPECT_EQ(read.length, 22u);
    EXPECT_EQ(maint::getBlock(read.packet), 4);
    // Block 4 was passed to transferEndPacket, and the size field carries EOD rather than a byte
    // count.
    EXPECT_EQ(maint::getSize(read.packet), maint::EOD);
}

TEST(UdpClient, WaitsNoLongerThanItsTimeOutAndReachesOnlyLoopback)
{
    UdpClient client;
    ASSERT_TRUE(client.valid()) << client.errorText();
    EXPECT_FALSE(client.receive(std::chrono::milliseconds(20)).has_value());
    EXPECT_NE(client.errorText().find("no datagram"), std::string::npos);
    EXPECT_TRUE(client.receive(3, std::chrono::milliseconds(20)).empty());

    // Only the loopback range may be reached: a private address and a host name are both refused,
    // as is binding to a non-loopback address below.
    EXPECT_FALSE(client.sendTo("192.168.7.1", 7502, std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(client.sendTo("module.example", 7502, std::vector<std::uint8_t>{1}));
    EXPECT_FALSE(UdpClient("10.0.0.1").valid());
}

}  // namespace
}  // namespace kavri::testsupport
