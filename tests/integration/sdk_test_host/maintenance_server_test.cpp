// The host's maintenance server through sdk_test_host on a leased 127.k: real datagrams to
// 127.k.0.1:7502, the settings store on the simulated EEPROM and its backup file, the
// privileged actions recorded under the host's root.
#include "instrument_sdk/DeviceSettings.h"
#include "instrument_sdk/SettingsBlob.h"

#include "maint/packet.h"
#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/udp_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace maint = kavri::maint;
using kavri::testsupport::maintDatagram;
using kavri::testsupport::pollUntil;
using kavri::testsupport::recordedCommands;
using kavri::testsupport::SdkTestHost;
using kavri::testsupport::UdpClient;
using kavri::testsupport::UdpDatagram;
using kavri::testsupport::wireBytes;
using Bytes = std::vector<uint8_t>;

// The same MAC that SetUp writes to the eth0 address file, 02:00:00:00:00:42.
constexpr uint8_t kOwnMac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x42};
constexpr uint8_t kBroadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// A MAC that is neither the host's own nor broadcast.
constexpr uint8_t kOtherMac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
// The path is relative to the host's root; backup() reads it there.
constexpr const char* kBackupFile = "home/kavri/orvak/config/flash.ini";
// Requests use block 7 by default, so a reply carrying this block can only answer the marker MXID.
constexpr uint16_t kSyncBlock = 0x5A5A;

// One 32-byte row: the key is its first byte, and at most 31 bytes of value follow it.
struct Row {
    char key;
    std::string value;
};

// A request: `rows` of 32 bytes behind the header, `size` as given (rows * 32 by default).
maint::Datagram request(const char* opcode, const uint8_t (&mac)[6], const std::vector<Row>& rows = {}, int size = -1,
                        uint16_t block = 7)
{
    maint::Datagram d;
    std::memcpy(d.packet.opcode, opcode, 4);
    maint::setBlock(d.packet, block);
    // The size field is independent of the bytes actually sent: two rows give 64 unless a size is
    // passed, and passing 0 with rows sends them anyway.
    maint::setSize(d.packet, uint16_t(size >= 0 ? size : int(rows.size() * 32)));
    std::memcpy(d.packet.mac, mac, 6);
    // Fixed stateMode, info and spare byte let the identity test check that bytes 14 to 21 come
    // back unchanged.
    maint::setStateMode(d.packet, 0xFFFF);
    maint::setInfo(d.packet, 0x01020304);
    d.packet.unused[0] = 0xAB;
    for (size_t i = 0; i < rows.size(); ++i) {
        d.packet.data[i * 32] = uint8_t(rows[i].key);
        // Values longer than 31 bytes are truncated so they cannot run into the next row.
        std::memcpy(&d.packet.data[i * 32 + 1], rows[i].value.data(), std::min<size_t>(rows[i].value.size(), 31));
    }
    // The length counts the whole rows regardless of `size`: with two rows it is the 22-byte
    // header plus 64, which is the 86 bytes echoed in the network test.
    d.length = maint::FRMHEADERLEN + rows.size() * 32;
    return d;
}

class MaintenanceServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(host.valid());
        // Written before start, so the server reports this MAC; replies carry it at bytes 8 to 13.
        ASSERT_TRUE(host.root().writeFile("sys/class/net/eth0/address", "02:00:00:00:00:42\n"));
        ASSERT_TRUE(host.start()) << host.errorText();
    }

    // One send and one receive; gives nullopt if the send fails or nothing arrives.
    std::optional<UdpDatagram> exchange(UdpClient& client, const maint::Datagram& d)
    {
        if (!client.sendTo(host.address(), maint::kUdpPort, wireBytes(d))) return std::nullopt;
        return client.receive();
    }

    // Sends `d`, then an MXID marked with kSyncBlock: the server takes one request at a time,
    // so the first reply tells whether `d` was answered, and once the marked reply is in, `d`
    // has been handled completely.
    std::optional<UdpDatagram> exchangeThenSync(UdpClient& client, const maint::Datagram& d)
    {
        if (!client.sendTo(host.address(), maint::kUdpPort, wireBytes(d))) return std::nullopt;
        std::optional<UdpDatagram> first;
        // The marker has no rows, size 0 and the broadcast MAC, so it is always answered.
        if (!client.sendTo(host.address(), maint::kUdpPort, wireBytes(request("MXID", kBroadcast, {}, 0, kSyncBlock))))
            return std::nullopt;
        // Each non-marker reply overwrites `first`, so the result is the last reply seen before
        // the marker, or nullopt when `d` got none.
        for (auto reply = client.receive(); reply; reply = client.receive()) {
            if (maint::getBlock(maintDatagram(*reply).packet) == kSyncBlock) return first;
            first = reply;
        }
        ADD_FAILURE() << "no answer to the marked MXID";
        return std::nullopt;
    }

    // The backup file's record and generation.
    bool backup(OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS& record, uint32_t& generation)
    {
        const std::string text = host.root().readFile(kBackupFile);
        // A missing or partial file reads with the wrong size and returns false instead of parsing
        // short data.
        if (text.size() != OrvakElec::Kavri::TOTAL_BLOB_SIZE) return false;
        uint8_t raw[OrvakElec::Kavri::TOTAL_BLOB_SIZE];
        std::memcpy(raw, text.data(), sizeof raw);
        OrvakElec::Kavri::readSettingsRecord(raw, record);
        // The generation comes from the blob's signing header, not from the record; tests compare
        // it to detect whether a write happened.
        generation = OrvakElec::Kavri::readSigningHeader(raw).generation;
        return true;
    }

    // Scans every recorded command for the network script name in any form.
    bool networkActionRecorded()
    {
        for (const std::string& command : recordedCommands(host.root().path()))
            if (command.find("mx_kavri_network_config.sh") != std::string::npos) return true;
        return false;
    }

    SdkTestHost host;
};

TEST_F(MaintenanceServer, AcceptsTheLocalToolItsOwnMacAndBroadcast)
{
    // From the local address any MAC is answered; from the subnet only the host's own MAC or
    // broadcast is.
    const struct {
        std::string source;
        const uint8_t* mac;
        bool answered;
    } cases[] = {
        {"127.0.0.1", kOtherMac, true},
        {host.subnet().address(5, 1), kOwnMac, true},
        {host.subnet().address(5, 1), kBroadcast, true},
        {host.subnet().address(5, 1), kOtherMac, false},
    };
    for (const auto& c : cases) {
        UdpClient client(c.source);
        ASSERT_TRUE(client.valid()) << client.errorText();
        // request() takes a reference to a six-byte array while c.mac is a plain pointer, so the
        // MAC is copied into an array first.
        uint8_t mac[6];
        std::memcpy(mac, c.mac, 6);
        const auto first = exchangeThenSync(client, request("MXID", mac));
        EXPECT_EQ(first.has_value(), c.answered) << c.source;
    }
}

TEST_F(MaintenanceServer, BroadcastIdentityIsAnsweredToTheSender)
{
    UdpClient client(host.subnet().address(5, 1));
    const maint::Datagram sent = request("MXID", kBroadcast);
    const auto reply = exchange(client, sent);
    ASSERT_TRUE(reply);
    // The reply comes from the host's address back to the sender, even though the request was
    // addressed by broadcast MAC.
    EXPECT_EQ(reply->fromAddress, host.address());
    ASSERT_EQ(reply->bytes.size(), 534u);
    EXPECT_EQ(reply->bytes[6], 0x02);
    EXPECT_EQ(reply->bytes[7], 0x00);
    // Bytes 8 to 13 carry the host's own MAC in place of the broadcast MAC it was sent with.
    EXPECT_EQ(Bytes(reply->bytes.begin() + 8, reply->bytes.begin() + 14), Bytes(kOwnMac, kOwnMac + 6));
    // This local vector hides the request() function for the rest of the test.
    const Bytes request = wireBytes(sent);
    EXPECT_EQ(Bytes(reply->bytes.begin(), reply->bytes.begin() + 6), Bytes(request.begin(), request.begin() + 6))
        << "opcode and block";
    EXPECT_EQ(Bytes(reply->bytes.begin() + 14, reply->bytes.begin() + 22),
              Bytes(request.begin() + 14, request.begin() + 22))
        << "stateMode, info and the spare bytes";
}

TEST_F(MaintenanceServer, NetworkRowsAreStoredEchoedAndApplied)
{
    UdpClient client;
    const auto reply = exchange(client, request("MXIP", kBroadcast, {{'A', "10.0.0.5"}, {'B', "Y"}}));
    ASSERT_TRUE(reply);
    // Two rows echoed: 22 header bytes plus 2 × 32.
    ASSERT_EQ(reply->bytes.size(), 86u) << "the request echoed";
    EXPECT_EQ(Bytes(reply->bytes.begin() + 8, reply->bytes.begin() + 14), Bytes(kOwnMac, kOwnMac + 6));
    // The action may be recorded after the reply arrives, so it is polled for up to 10 s.
    EXPECT_TRUE(pollUntil(
        [&] {
            for (const std::string& command : recordedCommands(host.root().path()))
                if (command.find("mx_kavri_network_config.sh dynamic") != std::string::npos) return true;
            return false;
        },
        std::chrono::seconds(10)));
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS record{};
    uint32_t generation = 0;
    ASSERT_TRUE(backup(record, generation));
    EXPECT_STREQ(record.fixIp, "10.0.0.5");
    // Matches the row "B" "Y" and the dynamic script run above.
    EXPECT_EQ(record.dhcpEnabled, 1);
    EXPECT_TRUE(host.root().logged("MXIP from 127.0.0.1:"));
}

TEST_F(MaintenanceServer, PortRowIsAnsweredWithTheTableAndAppliesNothing)
{
    UdpClient client;
    // Synced so that the network-action check below runs only after the request has been handled
    // completely.
    const auto reply = exchangeThenSync(client, request("MXIP", kBroadcast, {{'W', "5026"}}));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes.size(), 534u);
    EXPECT_EQ(reply->bytes[6], 0x02);
    EXPECT_EQ(reply->bytes[7], 0x00);
    EXPECT_FALSE(networkActionRecorded());
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS record{};
    uint32_t generation = 0;
    ASSERT_TRUE(backup(record, generation));
    // The port row is stored as text while no network action runs.
    EXPECT_STREQ(record.scpiPort, "5026");
}

TEST_F(MaintenanceServer, RefusedValuesStoreNothingAndRunNothing)
{
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS before{};
    uint32_t generationBefore = 0;
    ASSERT_TRUE(backup(before, generationBefore));
    const std::vector<std::string> actionsBefore = recordedCommands(host.root().path());
    const struct {
        const char* opcode;
        Row row;
    } cases[] = {
        {"MXIP", {'A', "1.2.3.4;reboot"}},
        {"MXIP", {'H', "$(reboot)"}},
        {"MXOT", {'S', std::string(31, 'x')}},
        {"MXOT", {'I', "ZR9999"}},
    };
    UdpClient client;
    for (const auto& c : cases) {
        const auto reply = exchangeThenSync(client, request(c.opcode, kBroadcast, {c.row}));
        // Each refused row still gets a reply; only its value is dropped.
        EXPECT_TRUE(reply) << c.row.value << ": the request is still answered";
    }
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS after{};
    uint32_t generationAfter = 0;
    ASSERT_TRUE(backup(after, generationAfter));
    EXPECT_EQ(generationAfter, generationBefore);
    // An unchanged generation and a byte-identical record together show that no write happened.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_EQ(recordedCommands(host.root().path()), actionsBefore);
    EXPECT_TRUE(host.root().logged("MXIP from 127.0.0.1:"));
    EXPECT_TRUE(host.root().logged("refused"));
}

TEST_F(MaintenanceServer, OptionRowStoresTheConvertedWord)
{
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS record{};
    uint32_t generationBefore = 0;
    ASSERT_TRUE(backup(record, generationBefore));
    UdpClient client;
    // Sent with another MAC from the local client, which is answered; the row holds two raw bytes.
    const auto reply = exchange(client, request("MXOT", kOtherMac, {{'O', "\x81\x40"}}, -1, 7));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->bytes.size(), 534u);
    EXPECT_EQ(Bytes(reply->bytes.begin() + 8, reply->bytes.begin() + 14), Bytes(kOtherMac, kOtherMac + 6))
        << "MXOT keeps the request's mac";
    uint32_t generation = 0;
    ASSERT_TRUE(backup(record, generation));
    // The stored word is compared with the exact value the server derives from the row's two
    // bytes.
    EXPECT_EQ(record.options, 0x0288);
    // Exactly one write took place.
    EXPECT_EQ(generation, generationBefore + 1);
}

TEST_F(MaintenanceServer, TableRequestsWithoutRows)
{
    UdpClient client;
    // A zero-size MXOT with no rows returns the full 534-byte table.
    const auto table = exchange(client, request("MXOT", kBroadcast, {}, 0));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->bytes.size(), 534u);
    EXPECT_EQ(table->bytes[6], 0x02);
    const auto options = exchange(client, request("MXCT", kBroadcast));
    ASSERT_TRUE(options);
    ASSERT_EQ(options->bytes.size(), 150u);
    EXPECT_EQ(options->bytes[6], 0x00);
    EXPECT_EQ(options->bytes[7], 0x80);
    // Bytes 22 to 25 sit right after the 22-byte header, where the table's first entry begins.
    EXPECT_EQ(Bytes(options->bytes.begin() + 22, options->bytes.begin() + 26), (Bytes{0, 4, 1, 8}))
        << "the first entry of the device's option table";
}

TEST_F(MaintenanceServer, BadDatagramsGetNoReplyAndChangeNothing)
{
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS before{};
    uint32_t generationBefore = 0;
    ASSERT_TRUE(backup(before, generationBefore));
    maint::Datagram shortOne = request("MXIP", kBroadcast, {{'A', "10.0.0.9"}});
    // One byte short of the 22-byte header.
    shortOne.length = 21;
    maint::Datagram unknown = request("MXZZ", kBroadcast, {{'A', "10.0.0.9"}});
    maint::Datagram foreign = request("MXIP", kOtherMac, {{'A', "10.0.0.9"}});
    const struct {
        const char* what;
        std::string source;
        maint::Datagram d;
    } cases[] = {
        {"under 22 bytes", "127.0.0.1", shortOne},
        {"unknown opcode", "127.0.0.1", unknown},
        {"another MAC", host.subnet().address(5, 1), foreign},
    };
    for (const auto& c : cases) {
        UdpClient client(c.source);
        // False means no reply arrived before the marker's.
        EXPECT_FALSE(exchangeThenSync(client, c.d)) << c.what;
    }
    // A row cut by the datagram's end is not applied (the request itself is echoed).
    maint::Datagram cut = request("MXIP", kBroadcast, {{'A', "10.0.0.9"}});
    // 20 bytes cover only part of the 32-byte row.
    cut.length = maint::FRMHEADERLEN + 20;
    UdpClient client;
    const auto echo = exchangeThenSync(client, cut);
    ASSERT_TRUE(echo);
    // The reply echoes exactly the 42 bytes sent.
    EXPECT_EQ(echo->bytes.size(), cut.length);
    OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS after{};
    uint32_t generationAfter = 0;
    ASSERT_TRUE(backup(after, generationAfter));
    EXPECT_EQ(generationAfter, generationBefore);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_FALSE(networkActionRecorded());
}

}  // namespace
