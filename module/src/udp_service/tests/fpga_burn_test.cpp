// The burn step on its own, as on the instrument (programming calls made) and in simulation:
// what the stand-in programmer received, and the packets the sender of the image sees, over
// real UDP sockets on a leased loopback subnet.
#include "flash_img.h"
#include "fpga_burn.h"
#include "reply.h"

#include "maint/maint.h"
#include "posix/unique_fd.h"
#include "testsupport/fpga_image.h"
#include "testsupport/module_root.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstring>

#include <gtest/gtest.h>

namespace udp_service {
namespace {

namespace maint = kavri::maint;
using kavri::testsupport::ModuleRoot;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using kavri::testsupport::UdpClient;

class FpgaBurnStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each prerequisite is asserted, so a test stops before using a missing subnet lease, tool
        // socket or module root.
        ASSERT_TRUE(m_root.valid());
        ASSERT_NE(m_subnet, nullptr);
        ASSERT_TRUE(m_tool.valid()) << m_tool.errorText();
        ASSERT_TRUE(m_module.write()) << m_module.errorText();
        // sin_port stays 0, so bind picks a free port on the leased address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        ASSERT_EQ(inet_pton(AF_INET, m_subnet->address(7, 1).c_str(), &address.sin_addr), 1);
        m_service.reset(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_EQ(::bind(m_service.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // The simulated programmer counts calls for failure specs such as "fpga:load:6", so the
        // counts restart at zero for each test.
        FlashPrg::resetCallCounts();
    }
    // The FlashImg instance is dropped after every test, so the next test starts without one.
    void TearDown() override { FlashImg::destroyInstance(); }

    Reply replyToTool() const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // Replies go to the tool socket's own address and port, so the test's client receives
        // them.
        to.sin_port = htons(m_tool.localPort());
        inet_pton(AF_INET, m_tool.localAddress().c_str(), &to.sin_addr);
        return Reply(m_service.get(), to);
    }

    // What the tool received from the burn: every packet sent before a marker that follows it.
    std::vector<maint::Datagram> packetsSent()
    {
        // A marker sent after the burn from the same socket: everything received before it is
        // taken as the burn's output, with each wait up to 10 s.
        Reply marker = replyToTool();
        maint::Datagram end{};
        maint::setOpcode(end.packet, maint::Opcode::OptionTable);
        end.length = 4;
        EXPECT_TRUE(marker.send(end, 0));
        std::vector<maint::Datagram> packets;
        while (auto next = m_tool.receive(std::chrono::seconds(10))) {
            const maint::Datagram d = kavri::testsupport::maintDatagram(*next);
            if (maint::opcodeOf(d.packet) == maint::Opcode::OptionTable) return packets;
            packets.push_back(d);
        }
        ADD_FAILURE() << "the marker did not arrive";
        return packets;
    }

    // The end acknowledgement of a transfer whose end packet carried block 2.
    static maint::BurnReport reportFor(std::uint32_t length)
    {
        maint::Datagram end = maint::transferEndPacket(maint::Opcode::FpgaImage, 2);
        std::memcpy(end.packet.size, maint::kEndAckSizeBytes, 2);
        return maint::BurnReport(end.packet, length);
    }

    std::string flashContent() const { return m_root.readFile("var/lib/kavri/fpga/flash.bin"); }

    TempRoot m_root;  // also KAVRI_ROOT
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::unique_ptr<kavri::testsupport::SubnetLease> m_subnet = kavri::testsupport::SubnetLease::acquire();
    ModuleRoot m_module{m_root.path()};
    kavri::UniqueFd m_service;
    UdpClient m_tool{m_subnet ? m_subnet->address(0, 9) : "127.0.0.1"};
};

void expectProgress(const std::vector<maint::Datagram>& packets, std::size_t count, std::uint32_t length)
{
    ASSERT_GE(packets.size(), count);
    for (std::size_t k = 0; k < count; ++k) {
        SCOPED_TRACE("progress " + std::to_string(k));
        // Every progress packet is 22 bytes with block 2 and size bytes 0x16 0x00, which is 22
        // with the low byte first.
        EXPECT_EQ(packets[k].length, 22u);
        EXPECT_EQ(maint::getBlock(packets[k].packet), 2);
        EXPECT_EQ(packets[k].packet.size[0], 0x16);
        EXPECT_EQ(packets[k].packet.size[1], 0x00);
        // Progress k reports k percent of the length, rounded down: with 3000 bytes, packet 2
        // reports 60.
        EXPECT_EQ(maint::getInfo(packets[k].packet), static_cast<std::uint64_t>(k) * length / 100);
    }
}

void expectEndPacket(const maint::Datagram& d, std::uint32_t info, std::size_t length)
{
    EXPECT_EQ(d.length, length);
    EXPECT_EQ(maint::opcodeOf(d.packet), maint::Opcode::FpgaImage);
    EXPECT_EQ(maint::getBlock(d.packet), 0);
    EXPECT_EQ(maint::getSize(d.packet), 0xFFFF);
    EXPECT_EQ(maint::getStateMode(d.packet), 0xFFFF);
    // The end packet's info carries the step's result code, 0 on success.
    EXPECT_EQ(maint::getInfo(d.packet), info);
}

TEST_F(FpgaBurnStep, OnTheInstrumentTheProgrammerGetsTheImageAndTheSenderEveryRound)
{
    const std::vector<std::uint8_t> image = kavri::testsupport::rawFpgaImage(1000);
    Reply reply = replyToTool();
    const std::optional<maint::Datagram> repeat =
        burnFpgaImage(image.data(), 1000, reportFor(1000), reply, m_module.folder(), false);

    const std::vector<maint::Datagram> packets = packetsSent();
    // 100 progress packets plus the 22-byte end packet.
    ASSERT_EQ(packets.size(), 101u);
    expectProgress(packets, 100, 1000);  // 0, 10, ... 490, then 500, ... 990
    EXPECT_EQ(maint::getInfo(packets[49].packet), 490u);
    EXPECT_EQ(maint::getInfo(packets[50].packet), 500u);
    expectEndPacket(packets[100], 0, 22);
    ASSERT_TRUE(repeat.has_value());
    // The returned packet has the same fields as the end packet sent but a length of 854.
    expectEndPacket(*repeat, 0, 854);
    // On the instrument path, the simulated programmer's flash file receives the image byte for
    // byte.
    EXPECT_EQ(flashContent(), std::string(image.begin(), image.end()));
}

TEST_F(FpgaBurnStep, AFailingStepEndsTheBurnWithItsCodeInTheErrorPacket)
{
    const std::vector<std::uint8_t> image = kavri::testsupport::rawFpgaImage(3000, 7);
    const struct {
        const char* failure;
        std::size_t progress;  // packets before the error packet
        std::int32_t code;
    } cases[] = {
        {"fpga:load:1:-7", 0, -7},   // the very first call
        {"fpga:load:6:-7", 2, -7},   // the second call of round 2
        {"fpga:verify:3:5", 51, 5},  // the first call of verify round 1
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        ScopedEnv failing("KAVRI_SIM_FAIL", c.failure);
        FlashPrg::resetCallCounts();
        Reply reply = replyToTool();
        // A failed step returns no packet.
        EXPECT_FALSE(burnFpgaImage(image.data(), 3000, reportFor(3000), reply, m_module.folder(), false).has_value());
        const std::vector<maint::Datagram> packets = packetsSent();
        // Progress stops at the failing call: none before load call 1, two for load call 6 and 51
        // for verify call 3, each followed by one end packet.
        ASSERT_EQ(packets.size(), c.progress + 1);
        expectProgress(packets, c.progress, 3000);
        // The signed code is compared through uint32_t, so -7 appears in info as 4294967289.
        expectEndPacket(packets.back(), static_cast<std::uint32_t>(c.code), 22);
    }
}

TEST_F(FpgaBurnStep, InSimulationNothingIsProgrammedButEveryPacketIsSent)
{
    const std::vector<std::uint8_t> image = kavri::testsupport::rawFpgaImage(777);
    Reply reply = replyToTool();
    // Simulation still returns the packet and sends all 101 packets, but no flash file is written.
    EXPECT_TRUE(burnFpgaImage(image.data(), 777, reportFor(777), reply, m_module.folder(), true).has_value());
    const std::vector<maint::Datagram> packets = packetsSent();
    ASSERT_EQ(packets.size(), 101u);
    expectProgress(packets, 100, 777);
    expectEndPacket(packets[100], 0, 22);
    EXPECT_FALSE(m_root.exists("var/lib/kavri/fpga/flash.bin"));
}

TEST_F(FpgaBurnStep, WithoutARegisterDeviceNothingIsSent)
{
    // A DAL configuration with only a memory backend gives the burn no register device.
    m_module.dalConfig("Slave backend=memory db_path=memory_map.db\n");
    ASSERT_TRUE(m_module.write());
    const std::vector<std::uint8_t> image = kavri::testsupport::rawFpgaImage(100);
    Reply reply = replyToTool();
    EXPECT_FALSE(burnFpgaImage(image.data(), 100, reportFor(100), reply, m_module.folder(), false).has_value());
    // The burn fails before sending anything, so the marker is the first packet received.
    EXPECT_TRUE(packetsSent().empty());
    EXPECT_EQ(readFpgaVersion(m_module.folder()), kUnreadableVersion);
}

TEST_F(FpgaBurnStep, TheFpgaVersionComesFromItsRegister)
{
    EXPECT_EQ(readFpgaVersion(m_module.folder()), 2001001u);  // the simulated module's FPGA
    // The instance used above is dropped so the version is read afresh after the register changes.
    FlashImg::destroyInstance();
    m_module.registerValue(kFpgaVersionRegister, maint::kGoldenImageVersion);
    ASSERT_TRUE(m_module.write());
    EXPECT_EQ(readFpgaVersion(m_module.folder()), maint::kGoldenImageVersion);
}

TEST_F(FpgaBurnStep, TheImageFileIsReadWholeOnlyWhenItHoldsWhatWasTransferred)
{
    std::vector<std::uint8_t> image;
    const std::string path = m_root.create("tmp/image.img", std::string(1500, 'x'));
    // The file is accepted only when its size equals the transferred length: 1500 passes, 1499
    // fails, a missing file fails, and one byte over kFpgaImageMaxBytes fails even with a matching
    // length.
    EXPECT_TRUE(readFpgaImage(path, 1500, image));
    EXPECT_EQ(image.size(), 1500u);
    EXPECT_FALSE(readFpgaImage(path, 1499, image));
    EXPECT_FALSE(readFpgaImage(m_root.file("tmp/none.img"), 10, image));
    const std::string large = m_root.create("tmp/large.img", std::string(maint::kFpgaImageMaxBytes + 1, 'x'));
    EXPECT_FALSE(readFpgaImage(large, maint::kFpgaImageMaxBytes + 1, image));
}

}  // namespace
}  // namespace udp_service
