// module_udp_service as the maintenance tool, the host relay and the GUI meet it: the real
// program in simulation on a private 127.k subnet, real datagrams, real files in its root.
#include "DeviceConfig.h"

#include "maint/maint.h"
#include "testsupport/fpga_image.h"
#include "testsupport/module_udp_service.h"
#include "testsupport/udp_client.h"

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace udp_service_test {
namespace {

namespace maint = kavri::maint;
using kavri::testsupport::flashInfSlots;
using kavri::testsupport::maintDatagram;
using kavri::testsupport::ModuleUdpService;
using kavri::testsupport::UdpClient;
using kavri::testsupport::UdpDatagram;
using kavri::testsupport::wireBytes;

using Bytes = std::vector<std::uint8_t>;
using Slots = std::map<char, std::string>;

// The exact command lines the service records; comparisons with recordedCommands check both their
// order and their arguments.
const std::string kNetScript = "sudo /usr/local/bin/mx_kavri_network_config.sh";
const std::string kStop = "sudo systemctl stop kavrix.service";
const std::string kStart = "sudo systemctl start kavrix.service";
const std::string kIsActive = "sudo systemctl is-active kavrix.service";
// A burn waits for the unit after each command; allow for it and a slow build.
constexpr std::chrono::seconds kBurnBound{60};

struct Row {
    // The slot letter, written to byte 0 of its row.
    char key;
    // Values longer than 31 bytes are cut by slotRequest.
    std::string value;  // bytes as they go into the 31 value bytes
};

// "MXIP" or "MXOT" with the rows in the order given, the whole slot table sent.
maint::Datagram slotRequest(maint::Opcode op, const std::vector<Row>& rows)
{
    maint::Datagram d;
    maint::setOpcode(d.packet, op);
    // The MAC field is filled with 0xFF bytes.
    std::memset(d.packet.mac, 0xFF, sizeof d.packet.mac);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Row i starts at i * kSlotLength, with the letter first and the value after it.
        std::uint8_t* row = d.packet.data + i * maint::kSlotLength;
        row[0] = static_cast<std::uint8_t>(rows[i].key);
        std::memcpy(row + 1, rows[i].value.data(), std::min<std::size_t>(rows[i].value.size(), 31));
    }
    // The full reply length is sent whatever the count of rows, so the service always receives a
    // whole table.
    d.length = maint::kModuleReplyLength;
    return d;
}

// The letter slots of a reply's table, in the order they stand.
std::vector<std::pair<char, std::string>> tableRows(const maint::Datagram& d)
{
    std::vector<std::pair<char, std::string>> rows;
    // Rows with key 0 are skipped, so the result keeps the order the reply holds, and a test can
    // check the letter sorting.
    const maint::SlotTable table = maint::decodeSlotTable(d.packet.data, maint::kSlotTableLength);
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].key != 0) rows.emplace_back(table[i].key, std::string(maint::slotValue(table[i])));
    }
    return rows;
}

std::string fileValue(const ModuleUdpService& service, char letter)
{
    // The file is read again on each call, so the result shows the latest write.
    const Slots slots = flashInfSlots(kavri::testsupport::readWholeFile(service.flashInfPath()));
    const auto it = slots.find(letter);
    return it == slots.end() ? "<none>" : it->second;
}

// The values flash.inf holds for the letters given ("<none>" for a letter it lacks).
Slots fileValues(const ModuleUdpService& service, const std::string& letters)
{
    Slots values;
    // A letter given twice collapses into one map entry.
    for (char letter : letters) values[letter] = fileValue(service, letter);
    return values;
}

class ModuleUdpServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A harness that could not set up its root or address fails every test here.
        ASSERT_TRUE(m_service.valid());
        m_tool = m_service.client(0, 9);
        ASSERT_TRUE(m_tool->valid()) << m_tool->errorText();
    }

    void startService() { ASSERT_TRUE(m_service.start()) << m_service.errorText(); }

    bool send(const Bytes& bytes) { return m_tool->sendTo(m_service.address(), ModuleUdpService::kPort, bytes); }
    // Sends the wire bytes of a built datagram to the service's fixed port.
    bool send(const maint::Datagram& d) { return send(wireBytes(d)); }

    // The next datagram from the service, or an empty datagram after the time-out. Every caller
    // expects one; a unit that cannot start answers after its retries, 6 s on a loaded machine.
    maint::Datagram next(std::chrono::milliseconds timeout = std::chrono::seconds(30))
    {
        const std::optional<UdpDatagram> got = m_tool->receive(timeout);
        // On a time-out the result is an empty datagram, whose length 0 then fails the caller's
        // checks instead of hanging the test.
        if (!got) return maint::Datagram{};
        // Each reply must come from the service's own address and port.
        EXPECT_EQ(got->fromAddress, m_service.address());
        EXPECT_EQ(got->fromPort, ModuleUdpService::kPort);
        return maintDatagram(*got);
    }

    maint::Datagram exchange(const maint::Datagram& request)
    {
        // EXPECT rather than ASSERT, so a failed send still waits and shows the empty datagram in
        // the later checks.
        EXPECT_TRUE(send(request));
        return next();
    }

    // Requests are served in order, one at a time: when the answer to an "MXCT" sent after a
    // datagram is the next thing that arrives, that datagram got no reply.
    void expectNoReplyTo(const Bytes& bytes, const std::string& what)
    {
        SCOPED_TRACE(what);
        ASSERT_TRUE(send(bytes));
        // The probe is "MXCT", whose reply is the option table of 150 bytes. If the first datagram
        // had been answered, that answer would arrive first and fail the opcode and length checks.
        ASSERT_TRUE(send(Bytes{'M', 'X', 'C', 'T'}));
        const maint::Datagram d = next();
        EXPECT_EQ(maint::opcodeOf(d.packet), maint::Opcode::OptionTable) << "a reply came first";
        EXPECT_EQ(d.length, 150u);
    }

    maint::Datagram identity()
    {
        // An identity request is the opcode alone, 4 bytes.
        return exchange(maint::Datagram{[] {
                                            maint::ORVAK_PACKET p{};
                                            maint::setOpcode(p, maint::Opcode::Identity);
                                            return p;
                                        }(),
                                        4});
    }

    // Blocks 0, 1..n and the end packet, each answered before the next goes; the end
    // acknowledgement is returned (empty datagram when a block was not answered).
    maint::Datagram transfer(maint::Opcode op, const Bytes& content, std::uint16_t endBlock = 0)
    {
        // The init packet carries the total size and must be answered with block 1 before any data
        // goes.
        const maint::Datagram restart =
            exchange(maint::transferInitPacket(op, static_cast<std::uint32_t>(content.size())));
        EXPECT_EQ(maint::getBlock(restart.packet), 1);
        EXPECT_EQ(restart.length, 854u);
        // Blocks are FRMDATALEN (1024) bytes and only the last is short. A 5000-byte archive sends
        // blocks 1 to 5, the last with 904 bytes, then an end packet with block 6.
        const std::uint32_t blocks = maint::transferBlockCount(content.size());
        for (std::uint32_t b = 1; b <= blocks; ++b) {
            const std::size_t at = (b - 1) * maint::FRMDATALEN;
            const std::size_t n = std::min(maint::FRMDATALEN, content.size() - at);
            const maint::Datagram ack =
                exchange(maint::transferDataPacket(op, static_cast<std::uint16_t>(b), content.data() + at, n));
            // An ack without a header ends the transfer early and is returned, so a refusal or a
            // time-out reaches the test in place of the end acknowledgement.
            if (!maint::hasHeader(ack)) return ack;
            // Each data ack names the next block expected and carries size 0.
            EXPECT_EQ(maint::getBlock(ack.packet), b + 1);
            EXPECT_EQ(maint::getSize(ack.packet), 0);
        }
        // endBlock 0 means the block after the last one; a test can pass another number to send a
        // wrong end.
        return exchange(maint::transferEndPacket(op, endBlock ? endBlock : static_cast<std::uint16_t>(blocks + 1)));
    }

    std::string imagePath() const { return m_service.root().file("tmp/zrx_udp_service/fpga_upgrade.img"); }
    std::string archivePath() const
    {
        return m_service.root().file("usr/local/kavri/upgrades/zrx_module_10.10.10.tar.gz");
    }

    bool logged(const std::string& text)
    {
        // Polls the service log until the text appears or the wait gives up.
        return m_service.process().waitUntil([&] { return m_service.logText().find(text) != std::string::npos; });
    }

    ModuleUdpService m_service;
    std::unique_ptr<UdpClient> m_tool;
};

TEST_F(ModuleUdpServiceTest, IdentityIsTheTableOfFlashInfWithTheUsbMacAddress)
{
    // Z holds 30 characters, which fit within the 31 value bytes of a row.
    m_service.module().slot('A', "10.0.0.5").slot('Z', "012345678901234567890123456789");
    startService();
    const maint::Datagram reply = identity();
    ASSERT_EQ(reply.length, 854u);
    const std::uint8_t header[] = {'M', 'X', 'I', 'D', 0x01, 0x00, 0x03, 0x20, 0x02, 0, 0, 0, 0x07, 0x01};
    EXPECT_EQ(std::memcmp(&reply.packet, header, sizeof header), 0);
    // State, mode and info are 0 in an identity reply.
    EXPECT_EQ(maint::getStateMode(reply.packet), 0);
    EXPECT_EQ(maint::getInfo(reply.packet), 0u);
    // The letters in letter order: the module's own slots plus the two set above, with U the
    // leased address.
    const std::vector<std::pair<char, std::string>> expected = {
        {'A', "10.0.0.5"},
        {'D', "Orvak Electronics Ltd."},
        {'F', "11-2023"},
        {'I', "ZR6391D"},
        {'O', "40G,LP"},
        {'R', "RF-B1"},
        {'S', "SIM-0001"},
        {'T', "1999.0"},
        {'U', m_service.address()},
        {'W', "6001"},
        {'X', "255.255.255.0"},
        {'Y', "B"},
        {'Z', "012345678901234567890123456789"},
    };
    EXPECT_EQ(tableRows(reply), expected);

    // Another writer (module_scpi_server's DeviceConfig) changes a letter: the next MXID shows it.
    DeviceConfig* config = DeviceConfig::getInstance();
    // DeviceConfig loads the same folder and writes the changed Y letter back to flash.inf from
    // outside the service.
    ASSERT_TRUE(config->loadConfig(m_service.module().folder().c_str(), nullptr));
    ASSERT_TRUE(config->modifyValue(KEY_HWVER, "C", true));
    const auto rows = tableRows(identity());
    // Only the Y row is checked; the rest of the table is covered above.
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<char, std::string>('Y', "C")), rows.end());
}

TEST_F(ModuleUdpServiceTest, WithoutFlashInfIdentityIsTheDefaultLineAndTheTableHeldServesTheNextMerge)
{
    // With no USB MAC address in the simulated system, the reply's MAC field is all zero.
    m_service.module().usbMacAddress("");
    startService();
    // flash.inf is removed after the start, so the service has read a table before the file goes.
    ASSERT_EQ(::unlink(m_service.flashInfPath().c_str()), 0);
    const maint::Datagram reply = identity();
    ASSERT_EQ(reply.length, 854u);
    for (std::uint8_t byte : reply.packet.mac) EXPECT_EQ(byte, 0);  // no usb0 in the simulated sysfs
    const std::string line = "Orvak Electronics,ZRX6935D,INST581642,0.00.01\n";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(reply.packet.data), line.size()), line);
    // After the default line, the data up to byte 832 is zero.
    EXPECT_TRUE(
        std::all_of(reply.packet.data + line.size(), reply.packet.data + 832, [](std::uint8_t b) { return b == 0; }));

    // The last table read stays: an option change writes flash.inf again from it.
    const std::string bytes{static_cast<char>(0xE8), 0x40};
    // The option change writes a new flash.inf from the table the service still holds, so both the
    // new O text and the old U address appear.
    ASSERT_EQ(exchange(slotRequest(maint::Opcode::Options, {{'O', bytes}})).length, 854u);
    EXPECT_EQ(fileValue(m_service, 'O'), "20G,MOD,PAT");
    EXPECT_EQ(fileValue(m_service, 'U'), m_service.address());
}

TEST_F(ModuleUdpServiceTest, NetworkSettingsAreMergedAppliedAndEchoedInLetterOrder)
{
    // Starting values: A, N, G, the B switch off, and DNS slots J and K.
    m_service.module()
        .slot('A', "10.0.0.5")
        .slot('N', "255.255.255.0")
        .slot('G', "10.0.0.1")
        .slot('B', "OFF")
        .slot('J', "10.0.0.53")
        .slot('K', "0.0.0.0");
    startService();
    // The rows are out of letter order and include Q, a letter the file does not hold.
    const maint::Datagram request = slotRequest(
        maint::Opcode::Network, {{'B', "YES"}, {'Q', "not stored"}, {'A', "10.0.0.7"}, {'N', "255.255.0.0"}});
    const maint::Datagram echo = exchange(request);
    ASSERT_EQ(echo.length, 854u);
    // The reply header repeats the request header byte for byte.
    EXPECT_EQ(std::memcmp(&echo.packet, &request.packet, maint::FRMHEADERLEN), 0);
    const std::vector<std::pair<char, std::string>> sorted = {
        {'A', "10.0.0.7"}, {'B', "YES"}, {'N', "255.255.0.0"}, {'Q', "not stored"}};
    // The echo is sorted by letter and still carries Q, although Q is not stored.
    EXPECT_EQ(tableRows(echo), sorted);

    // B "YES" runs the script once with "dynamic" and is stored as "ON". A and N are stored but
    // give no static call, and S keeps its old value.
    EXPECT_EQ(m_service.recordedCommands(), std::vector<std::string>{kNetScript + " dynamic"});
    EXPECT_EQ(fileValues(m_service, "ABGNQS"), (Slots{{'A', "10.0.0.7"},
                                                      {'B', "ON"},
                                                      {'G', "10.0.0.1"},
                                                      {'N', "255.255.0.0"},
                                                      {'Q', "<none>"},
                                                      {'S', "SIM-0001"}}));
    EXPECT_TRUE(logged("--- Got MXIP message --- (from " + m_tool->localAddress() + ":" +
                       std::to_string(m_tool->localPort()) + ")"));
    // The rows arrived out of letter order, which the service logs.
    EXPECT_TRUE(logged("Sorting not aligned"));

    // Values that could reach a script or break the file are ignored; the rest applies.
    const maint::Datagram refused = slotRequest(maint::Opcode::Network, {{'A', "1.2.3.4;reboot"},
                                                                         {'N', "255.0.255.0"},
                                                                         {'G', "10.0.0.254"},
                                                                         {'S', "SIM]\n[O]:[UFS"},
                                                                         {'J', "$(reboot)"},
                                                                         {'B', "NO"}});
    ASSERT_EQ(exchange(refused).length, 854u);
    // The refused slots keep their old values; O shows that the S value added no line to the file.
    EXPECT_EQ(fileValues(m_service, "ABGJNOS"), (Slots{{'A', "10.0.0.7"},
                                                       {'B', "OFF"},
                                                       {'G', "10.0.0.254"},
                                                       {'J', "10.0.0.53"},
                                                       {'N', "255.255.0.0"},
                                                       {'O', "40G,LP"},
                                                       {'S', "SIM-0001"}}));
    // With B "NO" the script runs static with the stored A and N and the new G, then dns with the
    // stored J.
    EXPECT_EQ(m_service.recordedCommands(),
              (std::vector<std::string>{kNetScript + " dynamic",
                                        kNetScript + " static -a 10.0.0.7 -n 255.255.0.0 -g 10.0.0.254",
                                        kNetScript + " dns -d 10.0.0.53"}));
    EXPECT_TRUE(logged("slot A ignored"));
    EXPECT_TRUE(logged("slot S ignored"));
}

TEST_F(ModuleUdpServiceTest, TheOptionWordBecomesTheOptionTextAndTheOptionTableIsServed)
{
    startService();
    // Each call sends an "MXOT" table with the rows given and returns the echo.
    const auto options = [&](const std::vector<Row>& rows) {
        return exchange(slotRequest(maint::Opcode::Options, rows));
    };
    // Slot O carries a two-byte option word, which the service stores in flash.inf as option text.
    const maint::Datagram echo = options({{'O', std::string{static_cast<char>(0xE8), 0x40}}, {'I', "ZR6391D-X"}});
    ASSERT_EQ(echo.length, 854u);
    // As in the network case, the echo is sorted by letter and keeps the raw O bytes.
    const std::vector<std::pair<char, std::string>> sorted = {{'I', "ZR6391D-X"},
                                                              {'O', std::string{static_cast<char>(0xE8), 0x40}}};
    EXPECT_EQ(tableRows(echo), sorted);
    EXPECT_EQ(fileValue(m_service, 'O'), "20G,MOD,PAT");
    EXPECT_EQ(fileValue(m_service, 'I'), "ZR6391D-X");

    ASSERT_EQ(options({{'S', "SIM-0009"}}).length, 854u);  // no slot O: the text stays
    EXPECT_EQ(fileValue(m_service, 'O'), "20G,MOD,PAT");
    EXPECT_EQ(fileValue(m_service, 'S'), "SIM-0009");

    // An option word of zero gives an empty O text.
    ASSERT_EQ(options({{'O', std::string(2, '\0')}}).length, 854u);
    EXPECT_EQ(fileValue(m_service, 'O'), "");
    // The empty value reads back, and the letters after it too.
    const auto rows = tableRows(identity());
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<char, std::string>('O', "")), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<char, std::string>('U', m_service.address())), rows.end());

    const maint::Datagram table = exchange(maint::Datagram{[] {
                                                               maint::ORVAK_PACKET p{};
                                                               maint::setOpcode(p, maint::Opcode::OptionTable);
                                                               return p;
                                                           }(),
                                                           4});
    // The option table reply is 150 bytes with the size bytes shown.
    ASSERT_EQ(table.length, 150u);
    EXPECT_EQ(table.packet.size[0], 0x00);
    EXPECT_EQ(table.packet.size[1], 0x80);
    std::uint8_t expected[maint::kOptionTableLength];
    // The expected bytes come from the same maint encoder and table, so the service and the
    // library must agree on the option table.
    maint::encodeOptionTable(maint::moduleOptionTable(), expected);
    EXPECT_EQ(std::memcmp(table.packet.data, expected, sizeof expected), 0);
}

TEST_F(ModuleUdpServiceTest, ASoftwareArchiveLandsWholeUnderItsNameWithNoPartLeft)
{
    startService();
    // A 5000-byte archive takes five data blocks, so the end ack names block 6.
    const Bytes archive = kavri::testsupport::rawFpgaImage(5000, 3);
    const maint::Datagram endAck = transfer(maint::Opcode::SoftwareArchive, archive);
    ASSERT_EQ(endAck.length, 854u);
    EXPECT_EQ(maint::getBlock(endAck.packet), 6);
    EXPECT_EQ(endAck.packet.size[0], 0x16);
    EXPECT_EQ(endAck.packet.size[1], 0x00);
    // The archive lands whole, and only under its final name.
    EXPECT_EQ(kavri::testsupport::readWholeFile(archivePath()), std::string(archive.begin(), archive.end()));
    EXPECT_FALSE(kavri::testsupport::pathExists(archivePath() + ".part"));
    EXPECT_TRUE(logged("new FW image loaded. Reboot to apply"));
    // An archive runs no commands; it is only stored.
    EXPECT_TRUE(m_service.recordedCommands().empty());
}

TEST_F(ModuleUdpServiceTest, ABareImageIsBurnedWithTheUnitStoppedAndEveryProgressPacket)
{
    startService();
    // A 1000-byte image fits in one block, so the notice after the end packet names block 2.
    const Bytes image = kavri::testsupport::rawFpgaImage(1000);
    const maint::Datagram notice = transfer(maint::Opcode::FpgaImage, image);
    ASSERT_EQ(notice.length, 22u);
    EXPECT_EQ(maint::getBlock(notice.packet), 2);
    EXPECT_EQ(notice.packet.size[0], 0x16);
    // The burn sends 102 datagrams: 100 progress packets followed by two end packets.
    const std::vector<UdpDatagram> burn = m_tool->receive(102, kBurnBound);
    ASSERT_EQ(burn.size(), 102u);
    for (unsigned k = 0; k < 100; ++k) {
        const maint::Datagram p = maintDatagram(burn[k]);
        ASSERT_EQ(p.length, 22u) << k;
        // Progress packet k carries k / 100 of the bytes programmed; for 1000 bytes, packet 7
        // carries 70.
        EXPECT_EQ(maint::getInfo(p.packet), k * 10) << k;
        EXPECT_EQ(maint::getBlock(p.packet), 2) << k;
    }
    for (std::size_t i : {100u, 101u}) {
        const maint::Datagram end = maintDatagram(burn[i]);
        // The two end packets differ only in length; each carries block 0, size and state/mode
        // 0xFFFF, and info 0.
        EXPECT_EQ(end.length, i == 100 ? 22u : 854u);
        EXPECT_EQ(maint::getBlock(end.packet), 0);
        EXPECT_EQ(maint::getSize(end.packet), 0xFFFF);
        EXPECT_EQ(maint::getStateMode(end.packet), 0xFFFF);
        EXPECT_EQ(maint::getInfo(end.packet), 0u);
    }
    // The unit is stopped and checked before the burn, then started and checked after it.
    EXPECT_EQ(m_service.recordedCommands(), (std::vector<std::string>{kStop, kIsActive, kStart, kIsActive}));
    // In simulation the image stays, and the FPGA flash is not touched.
    EXPECT_EQ(kavri::testsupport::readWholeFile(imagePath()), std::string(image.begin(), image.end()));
    EXPECT_FALSE(m_service.root().exists("var/lib/kavri/fpga/flash.bin"));

    // A second transfer in the same run is burned like the first.
    ASSERT_EQ(transfer(maint::Opcode::FpgaImage, kavri::testsupport::rawFpgaImage(2048, 2)).length, 22u);
    // Any state left by the first burn must not stop a second one.
    EXPECT_EQ(m_tool->receive(102, kBurnBound).size(), 102u);
}

TEST_F(ModuleUdpServiceTest, ASignedImageIsCheckedAndBurnedWithoutItsTrailer)
{
    startService();
    // signFpgaImage adds the trailer to a 2000-byte image.
    const Bytes image = kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(2000));
    ASSERT_EQ(transfer(maint::Opcode::FpgaImage, image).length, 22u);
    const std::vector<UdpDatagram> burn = m_tool->receive(102, kBurnBound);
    ASSERT_EQ(burn.size(), 102u);
    // Progress counts the 2000 bytes programmed, not the 34 of the trailer.
    EXPECT_EQ(maint::getInfo(maintDatagram(burn[99]).packet), 1980u);
    EXPECT_EQ(maint::getInfo(maintDatagram(burn[101]).packet), 0u);
    EXPECT_TRUE(logged("Total bytes to load: 2000"));
    // The log carries the image size and the fields read from the signature.
    EXPECT_TRUE(logged("loading kavri_top fpga 2.1 Date: 15-06-2025"));
    EXPECT_EQ(m_service.recordedCommands(), (std::vector<std::string>{kStop, kIsActive, kStart, kIsActive}));
}

TEST_F(ModuleUdpServiceTest, ARefusedSignedImageGetsTheErrorPacketWithoutAStopOrABurn)
{
    // Board revision B, so only the broken images below are refused, not the default signature.
    m_service.module().slot('Y', "B");
    startService();
    Bytes badCrc = kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(3000));
    // A single bit flipped at byte 100 must fail the CRC check.
    badCrc[100] ^= 0x20;
    kavri::testsupport::ImageSignature otherProject;
    otherProject.project = "other_top";
    kavri::testsupport::ImageSignature otherBoard;
    // A signature whose major number does not match board B; the log reports board letter and
    // image number as "B/3".
    otherBoard.major = 3;
    const struct {
        const char* name;
        Bytes image;
        const char* text;
    } cases[] = {
        {"bad CRC", badCrc, "image crc failure"},
        {"wrong project", kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(3000), otherProject),
         "Wrong project other_top"},
        {"wrong revision", kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(3000), otherBoard),
         "HW version mismatch B/3"},
        {"trailer alone", kavri::testsupport::signFpgaImage({}), "FPGA image too short"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const maint::Datagram error = transfer(maint::Opcode::FpgaImage, c.image);
        ASSERT_EQ(error.length, 22u);
        EXPECT_EQ(maint::getBlock(error.packet), 0);
        EXPECT_EQ(maint::getSize(error.packet), 0xFFFF);
        EXPECT_EQ(maint::getStateMode(error.packet), 0xFFFF);
        // Every refusal carries the same info code, read as signed.
        EXPECT_EQ(static_cast<std::int32_t>(maint::getInfo(error.packet)), -161);
        EXPECT_TRUE(logged(c.text));
        // A refused image is not left on disk.
        EXPECT_FALSE(kavri::testsupport::pathExists(imagePath()));
        // The error packet is the only reply; no burn packets follow it.
        expectNoReplyTo(Bytes{'M', 'X', 'Z', 'Z'}, "nothing after the error packet");
    }
    // No refusal stops the unit or runs any other command.
    EXPECT_TRUE(m_service.recordedCommands().empty());

    // The board's revision letter decides too: the image for 'B' does not fit a board 'C'.
    DeviceConfig* config = DeviceConfig::getInstance();
    ASSERT_TRUE(config->loadConfig(m_service.module().folder().c_str(), nullptr));
    ASSERT_TRUE(config->modifyValue(KEY_HWVER, "C", true));
    // The default signature that passed on board B is refused once the board reads C.
    const maint::Datagram error =
        transfer(maint::Opcode::FpgaImage, kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(500)));
    EXPECT_EQ(static_cast<std::int32_t>(maint::getInfo(error.packet)), -161);
    EXPECT_TRUE(logged("HW version mismatch C/2"));
    EXPECT_TRUE(m_service.recordedCommands().empty());
}

TEST_F(ModuleUdpServiceTest, AnImageBeyondThreeMebibytesIsDroppedWhileItArrives)
{
    startService();
    // Full 1024-byte blocks of 0xA5.
    const Bytes block(maint::FRMDATALEN, 0xA5);
    // The init packet declares size 0; the limit is applied to the running total of bytes
    // received, not to the declared size.
    ASSERT_EQ(maint::getBlock(exchange(maint::transferInitPacket(maint::Opcode::FpgaImage, 0)).packet), 1);
    const std::uint16_t full = maint::kFpgaImageMaxBytes / maint::FRMDATALEN;  // 3072 blocks: 3,145,728 bytes
    for (std::uint16_t b = 1; b <= full; ++b)
        ASSERT_EQ(
            maint::getBlock(
                exchange(maint::transferDataPacket(maint::Opcode::FpgaImage, b, block.data(), block.size())).packet),
            b + 1);
    // One byte more: the block gets no answer, the transfer ends and no burn starts.
    expectNoReplyTo(wireBytes(maint::transferDataPacket(maint::Opcode::FpgaImage, full + 1, block.data(), 1)),
                    "the block past the limit");
    // With the transfer ended, the end packet is unanswered too, and no burn starts.
    expectNoReplyTo(wireBytes(maint::transferEndPacket(maint::Opcode::FpgaImage, full + 2)), "the end packet");
    EXPECT_FALSE(kavri::testsupport::pathExists(imagePath()));
    EXPECT_TRUE(m_service.recordedCommands().empty());
    EXPECT_TRUE(logged("passes the limit of 3145728 bytes"));
}

TEST_F(ModuleUdpServiceTest, BadDatagramsGetNoReplyAndChangeNothing)
{
    startService();
    // Taken before the bad datagrams; flash.inf must still match it at the end.
    const std::string flashInf = kavri::testsupport::readWholeFile(m_service.flashInfPath());
    Bytes unknown = {'M', 'X', 'Z', 'Z'};
    Bytes lowerCase = {'m', 'x', 'i', 'd'};
    Bytes shortRequest = {'M', 'X'};
    Bytes shortNetwork = wireBytes(slotRequest(maint::Opcode::Network, {{'A', "10.0.0.9"}}));
    // Cut to 21 bytes, short of the header this opcode needs.
    shortNetwork.resize(21);
    // A block that claims more than it carries, and one beyond 1024 bytes.
    maint::Datagram oversize = maint::transferDataPacket(maint::Opcode::SoftwareArchive, 1, Bytes(100, 1).data(), 100);
    // The size field claims 200 bytes, but the packet carries 100.
    maint::setSize(oversize.packet, 200);
    maint::Datagram beyond = maint::transferDataPacket(maint::Opcode::SoftwareArchive, 1, Bytes(1024, 1).data(), 1024);
    // The size field claims 1025 bytes, but a block carries at most 1024.
    maint::setSize(beyond.packet, 1025);
    // Each case is followed by the "MXCT" probe, which must be the first reply to arrive.
    for (const auto& [bytes, what] : std::vector<std::pair<Bytes, std::string>>{
             {unknown, "unknown opcode"},
             {lowerCase, "opcode in lower case"},
             {shortRequest, "two bytes"},
             {Bytes{}, "empty"},
             {shortNetwork, "MXIP without its whole header"},
             {wireBytes(oversize), "size beyond the bytes received"},
             {wireBytes(beyond), "size beyond 1024"},
             {wireBytes(maint::transferDataPacket(maint::Opcode::SoftwareArchive, 2, Bytes(10, 1).data(), 10)),
              "out of order"},
         })
        expectNoReplyTo(bytes, what);
    EXPECT_TRUE(logged("MXZZ - Opcode not recognized"));

    // A transfer belongs to the sender that opened it.
    ASSERT_EQ(
        maint::getBlock(
            exchange(maint::transferDataPacket(maint::Opcode::SoftwareArchive, 1, Bytes(10, 7).data(), 10)).packet),
        2);
    // A second client, so its datagrams come from another sender.
    std::unique_ptr<UdpClient> other = m_service.client(5, 1);
    // Its block 2 and its init packet must neither join nor restart the open transfer.
    ASSERT_TRUE(other->sendTo(
        m_service.address(), ModuleUdpService::kPort,
        wireBytes(maint::transferDataPacket(maint::Opcode::SoftwareArchive, 2, Bytes(10, 9).data(), 10))));
    ASSERT_TRUE(other->sendTo(m_service.address(), ModuleUdpService::kPort,
                              wireBytes(maint::transferInitPacket(maint::Opcode::SoftwareArchive, 0))));
    // The owner's end packet closes the transfer with the one block it sent.
    ASSERT_TRUE(send(maint::transferEndPacket(maint::Opcode::SoftwareArchive, 2)));
    const maint::Datagram endAck = next();
    EXPECT_EQ(maint::getBlock(endAck.packet), 2);
    // Requests are served in order, so any reply to the other client would have arrived before the
    // owner's end ack; a zero wait is enough.
    EXPECT_FALSE(other->receive(std::chrono::milliseconds(0)).has_value());
    // The archive holds only the owner's 10 bytes of 7.
    EXPECT_EQ(kavri::testsupport::readWholeFile(archivePath()), std::string(10, 7));
    EXPECT_TRUE(logged("transfer belongs to another sender"));

    EXPECT_EQ(kavri::testsupport::readWholeFile(m_service.flashInfPath()), flashInf);
    EXPECT_TRUE(m_service.recordedCommands().empty());
}

TEST_F(ModuleUdpServiceTest, TheStartUpCheckTakesTheActiveUsbSettingsIntoFlashInf)
{
    // The simulated active USB settings give a /30 mask that differs from the X slot on file.
    ASSERT_TRUE(m_service.root().writeFile("var/lib/kavri-sim/net/active_ipv4",
                                           "usb0 " + m_service.address() + " 255.255.255.252 0.0.0.0\n"));
    startService();
    // The start-up check has copied the active mask and address into flash.inf.
    EXPECT_EQ(fileValue(m_service, 'X'), "255.255.255.252");
    EXPECT_EQ(fileValue(m_service, 'U'), m_service.address());
}

TEST_F(ModuleUdpServiceTest, AStopSignalEndsItInOrder)
{
    startService();
    // SIGTERM ends the process with status 0 and logs the stop.
    ASSERT_TRUE(m_service.process().signal(SIGTERM));
    const kavri::testsupport::ExitStatus status = m_service.process().wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
    EXPECT_TRUE(logged("stop requested"));
}

TEST_F(ModuleUdpServiceTest, ItRefusesToStartWithoutARootOrAnAddressToBind)
{
    // An empty root variable makes the service exit with status 1 and name the variable on
    // standard error.
    m_service.environment("KAVRI_ROOT=");
    kavri::testsupport::ExitStatus status = m_service.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_NE(m_service.process().stderrText().find("KAVRI_ROOT"), std::string::npos)
        << m_service.process().stderrText();

    // A second service whose flash.inf lacks the U slot has no address to bind and exits with
    // status 1.
    ModuleUdpService noAddress;
    noAddress.module().withoutSlot('U');
    status = noAddress.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_NE(noAddress.process().stdoutText().find("Error: Simulation mode requires a valid IP in the config."),
              std::string::npos)
        << noAddress.process().stdoutText();
}

TEST_F(ModuleUdpServiceTest, AUnitThatCannotStopOrStartEndsTheBurnWithoutItsLastPackets)
{
    // The simulated start command fails every time.
    m_service.environment("KAVRI_SIM_FAIL=systemctl:start");
    startService();
    ASSERT_EQ(transfer(maint::Opcode::FpgaImage, kavri::testsupport::rawFpgaImage(600)).length, 22u);
    // The burn's packets arrive; the repeated final packet does not, as the unit stays down.
    ASSERT_EQ(m_tool->receive(101, kBurnBound).size(), 101u);
    expectNoReplyTo(Bytes{'M', 'X', 'Z', 'Z'}, "no repeated final packet");
    // After the stop, the start and its check are tried three times before the burn ends.
    EXPECT_EQ(m_service.recordedCommands(),
              (std::vector<std::string>{kStop, kIsActive, kStart, kIsActive, kStart, kIsActive, kStart, kIsActive}));
}

}  // namespace
}  // namespace udp_service_test
