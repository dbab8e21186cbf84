// Host packages through sdk_test_host on a leased 127.k: real datagrams of the maintenance
// tool to 127.k.0.1:7502, packages made by the system's tar, scripted modules that record
// what the host pushed to them, the staging folder, the markers of the firmware installer and
// the recorded privileged actions under the host's root.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fake_modules_host.h"
#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "shellcmd/run_command.h"
#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"
#include "testsupport/module_server.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

namespace {

using namespace kavri::testsupport;
namespace maint = kavri::maint;
using Bytes = std::vector<uint8_t>;

// Paths are relative to the host's root. The package file, the module folder and both markers lie
// inside this staging folder, so a listing of it with folderNames shows them too.
constexpr const char* kStaging = "home/kavri/orvak/upgrade";
constexpr const char* kPackageFile = "home/kavri/orvak/upgrade/host_sw/software_update.tar.gz";
constexpr const char* kModuleFolder = "home/kavri/orvak/upgrade/kavrix";
constexpr const char* kInitMarker = "home/kavri/orvak/upgrade/upgrade_init_done.txt";
constexpr const char* kDeleteMark = "home/kavri/orvak/upgrade/upgrade_delete_ver_ready.txt";
// Block number that marks the identity request sent by repliesUntilServing, so its answer can be
// told apart from replies to earlier datagrams.
constexpr uint16_t kSyncBlock = 0x5A5A;
// The only privileged action a successful package push should record. The test that pushes a full
// package compares actions() against exactly this one entry.
constexpr const char* kUpgradeStart = "sudo systemctl start kavri-upgrade.service";

// Deterministic bytes that differ by seed, so a block written twice or from the wrong package
// shows in the stored file. The i / 251 term shifts the sequence every 251 bytes. For seed 1, byte
// 251 is (1757 + 1 + 1) & 0xFF = 223 rather than the 222 the plain formula gives.
std::string pattern(size_t size, unsigned seed)
{
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + seed + i / 251) & 0xFF);
    return data;
}

// Header-only datagram. The fixed filler values let the first transfer test check that the host
// echoes the whole header byte for byte, not just the block number. Only the four opcode bytes are
// copied, with no terminator.
maint::Datagram header(const char* opcode, uint16_t block, uint16_t size)
{
    maint::Datagram d;
    std::memcpy(d.packet.opcode, opcode, 4);
    maint::setBlock(d.packet, block);
    maint::setSize(d.packet, size);
    std::memset(d.packet.mac, 0xFF, sizeof d.packet.mac);
    maint::setStateMode(d.packet, 0xFFFF);
    maint::setInfo(d.packet, 0x01020304);
    d.packet.unused[0] = 0xAB;
    d.length = maint::FRMHEADERLEN;
    return d;
}

// Blocks are 1-based: block n carries bytes from (n - 1) * FRMDATALEN, and the last one may be
// shorter. Callers pass only 1..blockCount, so the offset stays inside the package. In these tests
// a 2500-byte package takes three blocks.
maint::Datagram dataBlock(uint16_t block, const std::string& package)
{
    const size_t offset = size_t(block - 1) * maint::FRMDATALEN;
    const size_t size = std::min(maint::FRMDATALEN, package.size() - offset);
    return maint::transferDataPacket(maint::Opcode::SoftwareArchive, block,
                                     reinterpret_cast<const uint8_t*>(package.data()) + offset, size);
}

// Narrowed to 16 bits to match the block field. The end packet is then numbered count + 1.
uint16_t blockCount(const std::string& package)
{
    return uint16_t(maint::transferBlockCount(package.size()));
}

// A folder of files made by `fill`, packed as a gzip archive by the system's tar.
std::string tarball(const std::function<void(const TempRoot&)>& fill, const char* options = "-czf")
{
    // fill writes under content/, and tar -C content . packs only that folder. The archive goes to
    // package beside it, so it never packs itself. A failing tar is reported through EXPECT_EQ,
    // but whatever bytes exist are still returned.
    TempRoot work(false);
    fill(work);
    std::string ignored;
    const std::string archive = work.file("package");
    EXPECT_EQ(kavri::runCommand({"tar", options, archive, "-C", work.file("content"), "."}, &ignored), 0);
    return work.readFile("package");
}

// A gzip archive whose one member is named `member` as given (tar keeps it with -P).
std::string packageWithMember(const std::string& member)
{
    // --transform renames the single member x to member. -P keeps a leading / or .. in the stored
    // name, so the host receives names that point outside its extraction folder.
    TempRoot work(false);
    work.writeFile("x", "x");
    std::string ignored;
    EXPECT_EQ(kavri::runCommand(
                  {"tar", "-czf", work.file("p"), "-P", "-C", work.path(), "--transform=s,^x$," + member + ",", "x"},
                  &ignored),
              0);
    return work.readFile("p");
}

// The release archive of a family: patch/install_release.sh.
std::string firmwareArchive()
{
    // Plain tar (-cf) holding an executable install_release.sh. portablePackage embeds it as the
    // release archive, whose patch folder the host stages under host_sw.
    return tarball([](const TempRoot& w) { w.writeFile("content/patch/install_release.sh", "#!/bin/sh\n", 0755); },
                   "-cf");
}

class HostPackage : public FakeModulesHost {
protected:
    // Sends `d` from the tool and returns the next datagram it receives.
    std::optional<maint::Datagram> exchange(const maint::Datagram& d, UdpClient& from)
    {
        // Waits for whatever datagram arrives next and does not check that it answers d; callers
        // check the block number. Returns nullopt if sending fails or nothing arrives.
        if (!from.sendTo(host.address(), maint::kUdpPort, wireBytes(d))) return std::nullopt;
        const auto reply = from.receive();
        if (!reply) return std::nullopt;
        return maintDatagram(*reply);
    }
    std::optional<maint::Datagram> exchange(const maint::Datagram& d) { return exchange(d, tool); }
    // For datagrams that get no reply, such as a repeated block, block 0 or a foreign peer's
    // datagram.
    bool send(const maint::Datagram& d, UdpClient& from)
    {
        return from.sendTo(host.address(), maint::kUdpPort, wireBytes(d));
    }
    // An identity request marked with kSyncBlock: answered only once the server serves again,
    // so every reply received before it belongs to what was sent earlier.
    std::vector<maint::Datagram> repliesUntilServing(UdpClient& from)
    {
        // Replies collected here are stray answers to earlier datagrams; tests expect none where
        // the host should have stayed silent.
        std::vector<maint::Datagram> before;
        EXPECT_TRUE(send(header("MXID", kSyncBlock, 0), from));
        for (auto reply = from.receive(); reply; reply = from.receive()) {
            const maint::Datagram d = maintDatagram(*reply);
            // ACKs are header-only, so only the identity answer carries a payload. Matching on
            // both the block and the extra bytes keeps an ACK that happens to have this block
            // number from ending the wait.
            if (maint::getBlock(d.packet) == kSyncBlock && reply->bytes.size() > maint::FRMHEADERLEN) return before;
            before.push_back(d);
        }
        // The receive timed out before the identity answer came, so the caller gets whatever
        // arrived until then.
        ADD_FAILURE() << "the server does not serve again";
        return before;
    }
    // The request, its ACK of block 1, every block and the end; false at the first missing ACK.
    bool sendPackage(const std::string& package)
    {
        // The request (block 7) is acknowledged with block 1, and each data block n with n + 1.
        // The end packet is count + 1 and is acknowledged with count + 2. For 2500 bytes: ACKs 2,
        // 3 and 4, then end 4 is acknowledged with 5.
        const auto ack = exchange(header("MXSU", 7, 0));
        if (!ack || maint::getBlock(ack->packet) != 1) return false;
        for (uint16_t block = 1; block <= blockCount(package); ++block) {
            const auto reply = exchange(dataBlock(block, package));
            if (!reply || maint::getBlock(reply->packet) != block + 1) return false;
        }
        const uint16_t end = uint16_t(blockCount(package) + 1);
        const auto last = exchange(maint::transferEndPacket(maint::Opcode::SoftwareArchive, end));
        return last && maint::getBlock(last->packet) == end + 1;
    }
    // Absolute path, because the host's log lines and its init marker carry absolute paths.
    std::string staged(const std::string& relative) { return host.root().file(std::string(kStaging) + "/" + relative); }
    std::vector<std::string> received(int n) { return module(n).received(); }
    bool seen(const std::string& text) { return host.root().logged(text); }

    UdpClient tool{"127.0.0.1"};
};

TEST_F(HostPackage, ExamplePackageIsAcknowledgedBlockByBlock)
{
    start(1);
    const std::string package = pattern(2500, 1);
    const maint::Datagram request = header("MXSU", 7, 0);
    // The ACK must be the request's own header, byte for byte, with only the block changed to 1,
    // and no payload.
    const auto ack = exchange(request);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->length, maint::FRMHEADERLEN);
    maint::Datagram expected = request;
    maint::setBlock(expected.packet, 1);
    EXPECT_EQ(wireBytes(*ack), wireBytes(expected)) << "the request's header with block 1";

    // Blocks 1 to 3 carry data and block 4 is the end. Each reply is the sent header cut to header
    // length, with the block raised by one and size 0.
    for (uint16_t block = 1; block <= 4; ++block) {
        const maint::Datagram sent =
            block < 4 ? dataBlock(block, package) : maint::transferEndPacket(maint::Opcode::SoftwareArchive, 4);
        const auto reply = exchange(sent);
        ASSERT_TRUE(reply) << block;
        maint::Datagram echoed{sent.packet, maint::FRMHEADERLEN};
        maint::setBlock(echoed.packet, uint16_t(block + 1));
        maint::setSize(echoed.packet, 0);
        EXPECT_EQ(wireBytes(*reply), wireBytes(echoed)) << block;
    }
    // Extraction runs after the end packet. Waiting for the server to serve again ensures the file
    // and log are final before they are checked.
    repliesUntilServing(tool);
    EXPECT_TRUE(host.root().readFile(kPackageFile) == package);
    // The logged count equals the end packet's block number: 4 here, for three data blocks.
    EXPECT_TRUE(seen("firmware download complete (4 blocks)"));
    // Not an archive: refused after the transfer, nothing staged.
    EXPECT_TRUE(seen("Extraction software_update.tar.gz failure"));
    EXPECT_FALSE(host.root().exists(kInitMarker));
}

TEST_F(HostPackage, RepeatedBlockIsNeitherWrittenNorAcknowledged)
{
    start(1);
    const std::string package = pattern(2500, 2);
    ASSERT_TRUE(exchange(header("MXSU", 7, 0)));
    ASSERT_TRUE(exchange(dataBlock(1, package)));
    ASSERT_TRUE(exchange(dataBlock(2, package)));
    // Same block number but other content. If the host wrote it, the stored file would no longer
    // equal package.
    maint::Datagram again = dataBlock(2, pattern(2500, 9));
    ASSERT_TRUE(send(again, tool));
    const auto next = exchange(dataBlock(3, package));
    ASSERT_TRUE(next);
    // Had the repeat been acknowledged, its ACK of 3 would have arrived first and been taken as
    // this exchange's reply.
    EXPECT_EQ(maint::getBlock(next->packet), 4) << "the repeat got no ACK of its own";
    const auto end = exchange(maint::transferEndPacket(maint::Opcode::SoftwareArchive, 4));
    ASSERT_TRUE(end);
    EXPECT_EQ(maint::getBlock(end->packet), 5);
    repliesUntilServing(tool);
    EXPECT_TRUE(host.root().readFile(kPackageFile) == package);
}

TEST_F(HostPackage, BlockZeroStartsTheFileAgain)
{
    start(1);
    const std::string first = pattern(5000, 3);
    const std::string second = pattern(1500, 4);
    ASSERT_TRUE(exchange(header("MXSU", 7, 0)));
    for (uint16_t block = 1; block <= 3; ++block) ASSERT_TRUE(exchange(dataBlock(block, first))) << block;
    // Block 0 restarts the file after three blocks of the 5000-byte package. It gets no ACK, so it
    // is sent without waiting.
    ASSERT_TRUE(send(header("MXSU", 0, 0), tool));
    for (uint16_t block = 1; block <= blockCount(second); ++block) {
        const auto reply = exchange(dataBlock(block, second));
        ASSERT_TRUE(reply) << block;
        EXPECT_EQ(maint::getBlock(reply->packet), block + 1) << "block 0 itself is not acknowledged";
    }
    // The 1500-byte package takes two blocks, so its end packet is block 3. The log below reports
    // that same number.
    ASSERT_TRUE(exchange(maint::transferEndPacket(maint::Opcode::SoftwareArchive, 3)));
    repliesUntilServing(tool);
    EXPECT_TRUE(host.root().readFile(kPackageFile) == second);
    EXPECT_TRUE(seen("firmware download complete (3 blocks)"));
}

TEST_F(HostPackage, OnlyTheRequestsSenderAndOpcodeCount)
{
    start(1);
    const std::string package = pattern(2500, 5);
    // A second peer at another address in the host's subnet, so the host can tell it from the
    // tool.
    UdpClient other(host.subnet().address(5, 1));
    ASSERT_TRUE(other.valid()) << other.errorText();
    ASSERT_TRUE(exchange(header("MXSU", 7, 0)));
    ASSERT_TRUE(exchange(dataBlock(1, package)));
    // Another peer's blocks and restart, the tool's own identity request with block 0, a
    // datagram shorter than a header and a block claiming more bytes than it carries.
    ASSERT_TRUE(send(dataBlock(2, pattern(2500, 6)), other));
    ASSERT_TRUE(send(header("MXSU", 0, 0), other));
    ASSERT_TRUE(send(header("MXID", 0, 0), tool));
    const Bytes shortDatagram(10, 0);
    ASSERT_TRUE(tool.sendTo(host.address(), maint::kUdpPort, shortDatagram));
    maint::Datagram overstated = dataBlock(2, pattern(2500, 6));
    // The size field still claims a full block, but only 100 payload bytes follow the header.
    overstated.length = maint::FRMHEADERLEN + 100;
    ASSERT_TRUE(send(overstated, tool));
    for (uint16_t block = 2; block <= 3; ++block) {
        // The server's small receive buffer may have dropped it behind the others: the tool
        // sends a block again when its ACK does not come.
        std::optional<maint::Datagram> reply;
        // Up to ten sends with one second each. A repeated block is neither written nor
        // acknowledged twice, so resending cannot spoil the file.
        for (int attempt = 0; attempt < 10 && !reply; ++attempt) {
            ASSERT_TRUE(send(dataBlock(block, package), tool));
            if (auto received = tool.receive(std::chrono::seconds(1))) reply = maintDatagram(*received);
        }
        ASSERT_TRUE(reply) << block;
        // An MXSU ACK, not an identity answer: the tool's MXID sent during the transfer got no
        // reply.
        EXPECT_EQ(std::string(reply->packet.opcode, 4), "MXSU") << block;
        EXPECT_EQ(maint::getBlock(reply->packet), block + 1) << block;
    }
    ASSERT_TRUE(exchange(maint::transferEndPacket(maint::Opcode::SoftwareArchive, 4)));
    EXPECT_TRUE(repliesUntilServing(other).empty()) << "the other peer heard nothing";
    EXPECT_TRUE(host.root().readFile(kPackageFile) == package);
}

TEST_F(HostPackage, IdleTransferEndsAndTheServerServesAgain)
{
    // Set before start so the host reads the shortened idle time when it launches.
    host.environment("KAVRI_TEST_MAINT_IDLE_MS=300");
    start(1);
    const std::string package = pattern(2500, 7);
    ASSERT_TRUE(exchange(header("MXSU", 7, 0)));
    ASSERT_TRUE(exchange(dataBlock(1, package)));
    // Until the transfer ends, the tool's identity request would be dropped as well.
    ASSERT_TRUE(pollUntil([&] { return seen("idle for 300 ms"); }, std::chrono::seconds(30)));
    // No ACK or identity answer reaches the tool for the abandoned transfer before the server
    // serves again.
    EXPECT_TRUE(repliesUntilServing(tool).empty());
    EXPECT_TRUE(seen("Firmware file receive failed"));
    EXPECT_FALSE(host.root().exists(kInitMarker));
}

// A package as the maintenance tool sends it: Kavri_Portable_FW_3.1.0/ with the module
// package and the release archive.
std::string portablePackage(const std::string& moduleName, const std::string& modulePackage)
{
    // The package holds the module package and the release archive side by side in its versioned
    // portable folder, as the tests expect the host to find them.
    const std::string release = firmwareArchive();
    return tarball([&](const TempRoot& w) {
        w.writeFile("content/Kavri_Portable_FW_3.1.0/" + moduleName, modulePackage);
        w.writeFile("content/Kavri_Portable_FW_3.1.0/portable_fw_3.1.0.tar", release);
    });
}

TEST_F(HostPackage, PortablePackageReachesEveryModuleAndNamesTheRelease)
{
    start(2);
    // Through a shell the name would end at the ";".
    const std::string moduleName = "zrx_module_3.1.0;exit 1;.tar.gz";
    const std::string modulePackage = pattern(3000, 8);
    ASSERT_TRUE(sendPackage(portablePackage(moduleName, modulePackage)));
    ASSERT_TRUE(pollUntil([&] { return seen("Upgrade service launched successfully"); }, std::chrono::seconds(30)));

    // IEEE 488.2 definite-length block: #4 says four length digits follow, 3000 is the byte count,
    // then the module package and CRLF.
    const std::string push = ":SYST:UPD:SOFT #43000" + modulePackage + "\r\n";
    // Each module's last two messages must be the push and then the restart, in that order.
    for (int n = 1; n <= 2; ++n) {
        const std::vector<std::string> all = received(n);
        ASSERT_GE(all.size(), 2u) << n;
        EXPECT_TRUE(all[all.size() - 2] == push) << n;
        EXPECT_EQ(all.back(), ":SYST:REST\r\n") << n;
    }
    const std::string release = staged("host_sw/Kavri_Portable_FW_3.1.0/patch");
    // The init marker holds the absolute path of the staged patch folder, which the firmware
    // installer then uses.
    EXPECT_EQ(host.root().readFile(kInitMarker), release);
    EXPECT_TRUE(
        host.root().exists(std::string(kStaging) + "/host_sw/Kavri_Portable_FW_3.1.0/patch/install_release.sh"));
    // The module folder exists but is empty, because the module package is deleted after the push.
    EXPECT_EQ(folderNames(host.root().file(kModuleFolder)), std::set<std::string>{}) << "pushed, then deleted";
    EXPECT_EQ(actions(), std::vector<std::string>{kUpgradeStart});
    EXPECT_TRUE(seen("MXSU from 127.0.0.1:" + std::to_string(tool.localPort()) + ": release " + release));
}

// The firmware installer takes the release the server staged: the script of the folder the
// mark names.
TEST_F(HostPackage, StagedReleaseIsTakenByTheFirmwareInstaller)
{
    start(1);
    ASSERT_TRUE(sendPackage(portablePackage("zrx_module_3.1.0.tar.gz", pattern(3000, 12))));
    ASSERT_TRUE(pollUntil([&] { return seen("Upgrade service launched successfully"); }, std::chrono::seconds(30)));
    // Actions recorded by the upgrade launch are skipped, so only the installer's own actions are
    // compared.
    const size_t before = actions().size();

    ChildProcess installer;
    ChildOptions options;
    // The installer runs under the same root as the host, with its waits shortened to 1 ms.
    options.environment = {host.root().environmentEntry(), "KAVRI_TEST_FW_INSTALLER_WAIT_MS=1",
                           "KAVRI_TEST_FW_INSTALLER_REBOOT_MS=1", "KAVRI_SIM_FAIL="};
    ASSERT_TRUE(installer.start(programPath("fw_installer"), options)) << installer.errorText();
    const ExitStatus status = installer.wait(std::chrono::seconds(60));
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
    const std::string release = staged("host_sw/Kavri_Portable_FW_3.1.0/patch");
    const std::vector<std::string> all = actions();
    // The installer stops the service and runs the staged script with its own folder as argument.
    // Then it syncs and reboots.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"sudo systemctl stop kavri.service", release + "/install_release.sh " + release,
                                        "sync", "sudo reboot"}));
    // The installer consumes the init marker and leaves the delete mark, which the next start acts
    // on, as the clean-up test below shows.
    EXPECT_FALSE(host.root().exists(kInitMarker));
    EXPECT_EQ(host.root().readFile(kDeleteMark), "Ready for delete version files after upgrade FW");
}

TEST_F(HostPackage, BadPackagesTouchNoModuleAndStageNothing)
{
    start(2);
    const std::string release = firmwareArchive();
    const std::string modulePackage = pattern(100, 9);
    const std::string fwFolder = "host_sw/Kavri_Portable_FW_3.1.0";
    const std::string fwPath = std::string(kStaging) + "/" + fwFolder;
    // Each case has a name, a builder for the package, and the log line that must name its
    // refusal.
    const struct {
        const char* name;
        std::function<std::string()> make;
        std::string line;
    } cases[] = {
        {"benchtop only",
         [&] {
             return tarball([&](const TempRoot& w) {
                 w.writeFile("content/Kavri_Benchtop_FW_2.0/zrx_module_2.0.tar.gz", modulePackage);
                 w.writeFile("content/Kavri_Benchtop_FW_2.0/benchtop_fw_2.0.tar", release);
             });
         },
         "Could not find extracted FW directory containing Kavri_Portable_FW in " + staged("host_sw")},
        {"broken gzip", [&] { return portablePackage("zrx_module_1.tar.gz", modulePackage).substr(0, 200); },
         "Extraction software_update.tar.gz failure"},
        {"absolute member", [] { return packageWithMember("/etc/x"); }, "Extraction software_update.tar.gz failure"},
        {"parent member", [] { return packageWithMember("../x"); }, "Extraction software_update.tar.gz failure"},
        {"patch linked to /etc",
         [&] {
             return tarball([&](const TempRoot& w) {
                 w.writeFile("content/Kavri_Portable_FW_3.1.0/zrx_module_3.1.0.tar.gz", modulePackage);
                 w.writeFile("content/Kavri_Portable_FW_3.1.0/portable_fw_3.1.0.tar", release);
                 // A member called patch that links to /etc, where the release's patch folder
                 // would otherwise be staged.
                 EXPECT_EQ(::symlink("/etc", w.file("content/Kavri_Portable_FW_3.1.0/patch").c_str()), 0);
             });
         },
         "Extraction software_update.tar.gz failure"},
        {"release linked to /etc",
         [&] {
             // The link is inside the release archive, so this failure is logged by the second
             // extraction step.
             const std::string linked = tarball(
                 [](const TempRoot& w) {
                     w.makeFolder("content");
                     EXPECT_EQ(::symlink("/etc", w.file("content/patch").c_str()), 0);
                 },
                 "-cf");
             return tarball([&](const TempRoot& w) {
                 w.writeFile("content/Kavri_Portable_FW_3.1.0/zrx_module_3.1.0.tar.gz", modulePackage);
                 w.writeFile("content/Kavri_Portable_FW_3.1.0/portable_fw_3.1.0.tar", linked);
             });
         },
         "host_sw Extraction failure"},
        {"no module package",
         [&] {
             return tarball([&](const TempRoot& w) {
                 w.writeFile("content/Kavri_Portable_FW_3.1.0/portable_fw_3.1.0.tar", release);
             });
         },
         "Could not find zrx_module file in " + staged(fwFolder)},
        {"no firmware archive",
         [&] {
             return tarball([&](const TempRoot& w) {
                 w.writeFile("content/Kavri_Portable_FW_3.1.0/zrx_module_3.1.0.tar.gz", modulePackage);
             });
         },
         "Could not find portable_fw file in " + staged(fwFolder)},
    };
    // A module the host connected to would show a higher count, so unchanged counts mean no module
    // was touched.
    const std::vector<size_t> connections{module(1).connections(), module(2).connections()};
    for (const auto& c : cases) {
        // Every case transfers in full. The refusal comes only when the host unpacks it, after the
        // end packet.
        ASSERT_TRUE(sendPackage(c.make())) << c.name;
        // Waits until extraction has finished, so the log line and the staging folder are final.
        repliesUntilServing(tool);
        EXPECT_TRUE(seen(c.line)) << c.name;
        EXPECT_EQ(module(1).connections(), connections[0]) << c.name;
        EXPECT_EQ(module(2).connections(), connections[1]) << c.name;
        EXPECT_FALSE(host.root().exists(kInitMarker)) << c.name;
        EXPECT_EQ(folderNames(host.root().file(kModuleFolder)), std::set<std::string>{}) << c.name;
        EXPECT_FALSE(host.root().exists(fwPath + "/patch")) << c.name;
        // A link to /etc followed during extraction would leave an etc folder inside host_sw.
        EXPECT_FALSE(host.root().exists("home/kavri/orvak/upgrade/host_sw/etc")) << c.name;
        EXPECT_TRUE(actions().empty()) << c.name;
    }
    EXPECT_FALSE(host.root().exists("etc/x"));
    // A ../x member extracted in host_sw would land one level up, in the staging folder itself.
    EXPECT_FALSE(host.root().exists("home/kavri/orvak/upgrade/x"));
}

TEST_F(HostPackage, FailedPushStagesNothing)
{
    start(2);
    // Module 2 refuses the push with an SCPI error reply, while module 1 keeps its default answer.
    module(2).answer(":SYST:UPD:SOFT", "-ERR -200, \"Execution error\"\r\n");
    ASSERT_TRUE(sendPackage(portablePackage("zrx_module_3.1.0.tar.gz", pattern(2000, 10))));
    repliesUntilServing(tool);
    EXPECT_TRUE(seen("KavriX software update failed. Skip restart."));
    // No module, not even the one that accepted, receives the restart.
    for (int n = 1; n <= 2; ++n) EXPECT_NE(received(n).back(), ":SYST:REST\r\n") << n;
    EXPECT_FALSE(host.root().exists(kInitMarker));
    EXPECT_FALSE(host.root().exists(std::string(kStaging) + "/host_sw/Kavri_Portable_FW_3.1.0/patch"));
    EXPECT_TRUE(actions().empty());
}

TEST_F(HostPackage, DeleteMarkEmptiesTheStagingAtStart)
{
    // Leftovers of an earlier release, planted before start so the host finds them when it starts.
    ASSERT_TRUE(
        host.root().writeFile(std::string(kStaging) + "/host_sw/Kavri_Portable_FW_1/patch/install_release.sh", "x"));
    ASSERT_TRUE(host.root().writeFile(std::string(kStaging) + "/kavrix/zrx_module_1.tar.gz", "x"));
    ASSERT_TRUE(host.root().writeFile(kDeleteMark, "Ready for delete version files after upgrade FW"));
    start(1);
    ASSERT_TRUE(pollUntil([&] { return seen("[upgrade service]: software cleanup OK"); }, std::chrono::seconds(30)));
    // Everything is removed, including the delete mark itself.
    EXPECT_EQ(folderNames(host.root().file(kStaging)), std::set<std::string>{});
    EXPECT_FALSE(seen("delete mark found"));
}

TEST_F(HostPackage, EmptyDeleteMarkStartsNoCleanUp)
{
    ASSERT_TRUE(host.root().writeFile(std::string(kStaging) + "/kavrix/zrx_module_1.tar.gz", "x"));
    // The mark exists but is empty. It must not count as a request to clean up.
    ASSERT_TRUE(host.root().writeFile(kDeleteMark, ""));
    start(1);
    // Ensures the host is serving, so a clean-up would already have started if the empty mark had
    // triggered one.
    repliesUntilServing(tool);
    EXPECT_FALSE(seen("upgrade_clean_files_objects thread start"));
    EXPECT_EQ(folderNames(host.root().file(kStaging)),
              (std::set<std::string>{"kavrix", "upgrade_delete_ver_ready.txt"}));
}

// Real module servers store the module package where their installer looks for it, and restart.
TEST(HostPackageRealModules, EachModuleStoresTheModuleArchiveAndRestarts)
{
    SdkTestHost host;
    ASSERT_TRUE(host.valid());
    std::vector<std::unique_ptr<ModuleServer>> servers;
    for (int n = 1; n <= 2; ++n) {
        // Real module servers numbered 1 and 2 in the host's subnet, each with its own root.
        servers.push_back(std::make_unique<ModuleServer>(host.subnet(), n));
        ASSERT_TRUE(servers.back()->start()) << servers.back()->errorText();
    }
    ASSERT_TRUE(host.modules(2).moduleWait(60).start()) << host.errorText();
    UdpClient tool("127.0.0.1");
    // 70000 bytes gives many blocks, so the push to the modules carries a large definite-length
    // block.
    const std::string modulePackage = pattern(70000, 11);
    const std::string package = portablePackage("zrx_module_3.1.0.tar.gz", modulePackage);

    ASSERT_TRUE(tool.sendTo(host.address(), maint::kUdpPort, wireBytes(header("MXSU", 7, 0))));
    ASSERT_TRUE(tool.receive());
    // The last pass sends the end packet as block count + 1, acknowledged like a data block with
    // the next number.
    for (uint16_t block = 1; block <= blockCount(package) + 1; ++block) {
        const maint::Datagram d = block <= blockCount(package)
                                      ? dataBlock(block, package)
                                      : maint::transferEndPacket(maint::Opcode::SoftwareArchive, block);
        ASSERT_TRUE(tool.sendTo(host.address(), maint::kUdpPort, wireBytes(d)));
        const auto ack = tool.receive();
        ASSERT_TRUE(ack) << block;
        EXPECT_EQ(maint::getBlock(maintDatagram(*ack).packet), block + 1) << block;
    }
    ASSERT_TRUE(pollUntil([&] { return host.root().logged("Upgrade service launched successfully"); },
                          std::chrono::seconds(60)));
    for (auto& server : servers) {
        // The server stores the archive under its own fixed name, not the 3.1.0 name the package
        // carried.
        EXPECT_TRUE(server->root().readFile("usr/local/kavri/upgrades/zrx_module_1.2.3.tar.gz") == modulePackage);
        const std::vector<std::string> actions = recordedCommands(server->root().path());
        EXPECT_NE(std::find(actions.begin(), actions.end(), "sudo reboot"), actions.end());
    }
    // The host stages the release and names it in the init marker, just as with the scripted
    // modules.
    EXPECT_EQ(host.root().readFile(kInitMarker),
              host.root().file("home/kavri/orvak/upgrade/host_sw/Kavri_Portable_FW_3.1.0/patch"));
}

}  // namespace
