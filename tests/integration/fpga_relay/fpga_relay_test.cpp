// The host's FPGA image relay as the maintenance tool meets it: sdk_test_host's maintenance
// server at 127.k.0.1:7502 before the launcher's module_udp_service processes at
// 127.k.(6+n).1, the tool at 127.k.0.9; before scripted module sockets where a test must
// see exactly what reaches a module; and before fake FPGA responders that end their burns as
// a case says.
#include "maint/maint.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_mxpd_module.h"
#include "testsupport/fpga_image.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/simulator.h"
#include "testsupport/udp_client.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace maint = kavri::maint;
using kavri::testsupport::FakeMxpdModule;
using kavri::testsupport::maintDatagram;
using kavri::testsupport::MxpdScript;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::SdkTestHost;
using kavri::testsupport::Simulator;
using kavri::testsupport::UdpClient;
using kavri::testsupport::UdpDatagram;
using kavri::testsupport::wireBytes;
using Bytes = std::vector<uint8_t>;

// A module's burn report: 100 progress packets and the final packet.
constexpr size_t kBurnPackets = maint::kBurnSteps + 1;
// Generous for sanitizer builds: each module waits for its unit after a stop.
constexpr std::chrono::seconds kBurnBound{90};
// Path under each module's folder where moduleImage reads what the module wrote; tests compare it
// byte for byte with the streamed image.
constexpr const char* kImageFile = "tmp/zrx_udp_service/fpga_upgrade.img";

// The relay's success packet, and its error packet with LXI_ERROR_TIMEOUT.
Bytes endPacket(const uint8_t (&info)[4])
{
    // Starts from FRMHEADERLEN zero bytes, so a received packet equals this one only when every
    // byte not set below is zero too.
    Bytes p(maint::FRMHEADERLEN, 0);
    std::memcpy(p.data(), "MXPD", 4);
    p[6] = p[7] = 0xFF;
    p[14] = p[15] = 0xFF;
    // The info bytes are copied in wire order: {0x5F, 0xFF, 0xFF, 0xFF} is the little-endian form
    // of -161, as the refusal test expects.
    std::memcpy(&p[16], info, 4);
    return p;
}
const Bytes kSuccess = endPacket({0, 0, 0, 0});
const Bytes kTimeoutError = endPacket({0x0A, 0x01, 0x00, 0x80});

// The image as the tool sends it: data blocks 1..n, then the end packet n + 1.
std::vector<maint::Datagram> stream(const Bytes& image)
{
    // Data blocks are numbered from 1; a test that wants a restart puts transferInitPacket before
    // these packets itself.
    std::vector<maint::Datagram> packets;
    const uint32_t blocks = maint::transferBlockCount(image.size());
    // Block b carries the bytes from (b - 1) * FRMDATALEN, and std::min shortens the last one; the
    // 3000-byte image of the first test gives three data blocks.
    for (uint32_t b = 1; b <= blocks; ++b) {
        const size_t at = (b - 1) * maint::FRMDATALEN;
        packets.push_back(maint::transferDataPacket(maint::Opcode::FpgaImage, uint16_t(b), image.data() + at,
                                                    std::min(maint::FRMDATALEN, image.size() - at)));
    }
    // The end packet carries the number after the last data block: 4 for a three-block image.
    packets.push_back(maint::transferEndPacket(maint::Opcode::FpgaImage, uint16_t(blocks + 1)));
    return packets;
}

maint::Datagram identityRequest()
{
    maint::Datagram d;
    // Header only, with the MAC field all 0xFF; the tests use it to check whether the server still
    // answers.
    maint::setOpcode(d.packet, maint::Opcode::Identity);
    std::memset(d.packet.mac, 0xFF, sizeof d.packet.mac);
    d.length = maint::FRMHEADERLEN;
    return d;
}

bool isProgress(const UdpDatagram& d)
{
    // Counts both a module's burn-start notice and its progress packets, because neither is a burn
    // end.
    return d.bytes.size() == maint::FRMHEADERLEN && !maint::isBurnEnd(maintDatagram(d).packet);
}

bool isFinal(const UdpDatagram& d, int32_t info = 0)
{
    // Info is compared as int32_t so negative module codes such as -161 match; the default 0 is a
    // successful burn.
    const maint::Datagram p = maintDatagram(d);
    return d.bytes.size() == maint::FRMHEADERLEN && maint::getSize(p.packet) == maint::EOD &&
           maint::getStateMode(p.packet) == 0xFFFF && int32_t(maint::getInfo(p.packet)) == info;
}

// Replaces or adds one letter of a flash.inf.
bool setSlot(const std::string& path, char letter, const std::string& value)
{
    // A missing file reads as text without the key, so the line is appended.
    std::string text = readWholeFile(path);
    // For letter 'Y' and value "C", the key is "[Y]:[" and the written line is "[Y]:[C]\n".
    const std::string key = std::string("[") + letter + "]:[";
    const size_t at = text.find(key);
    const std::string line = key + value + "]\n";
    if (at == std::string::npos) {
        text += line;
    } else {
        // Replaces from the key through its newline, so the slot's old value is dropped whole.
        text.replace(at, text.find('\n', at) + 1 - at, line);
    }
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose runs even after a short write, so the file is closed before the result is reported.
    return std::fclose(file) == 0 && written;
}

// Runs the launcher's modules under a host started by the test itself, with the tool as a separate
// UDP client. A test can freeze a module process to make it go silent.
class FpgaRelay : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Stopped modules are resumed first; while SIGSTOPped, a process would not act on the stop
        // signals sent to it below.
        for (pid_t pid : m_stopped) ::kill(pid, SIGCONT);
        if (m_host) m_host->stop();
        // Skipped when start was never reached, so an unstarted simulator is not signalled.
        if (m_sim.valid() && m_started) m_sim.stopWith(SIGTERM);
    }

    // The launcher's modules 1..count, then the host over them; `prepare` runs in between.
    void startInstrument(int count, const std::function<void()>& prepare = {})
    {
        ASSERT_TRUE(m_sim.valid());
        // --no-host leaves the host out of the launcher; the test starts it below with its own
        // SdkTestHost on the same subnet.
        ASSERT_TRUE(m_sim.start({"--modules", std::to_string(count), "--no-host"}));
        // Set before the wait, so TearDown stops the launcher even when the modules never come up.
        m_started = true;
        ASSERT_TRUE(m_sim.waitUntilRunning(count)) << m_sim.launcher().stderrText();
        // Runs after the modules are up but before the host starts. Its ASSERTs return only from
        // the lambda, so callers check HasFatalFailure afterwards.
        if (prepare) prepare();
        m_host = std::make_unique<SdkTestHost>(m_sim.subnet());
        ASSERT_TRUE(m_host->valid());
        ASSERT_TRUE(m_host->modules(count).start()) << m_host->errorText();
        m_tool = std::make_unique<UdpClient>(m_sim.toolAddress());
        ASSERT_TRUE(m_tool->valid()) << m_tool->errorText();
    }

    bool send(UdpClient& from, const maint::Datagram& d)
    {
        // Every tool packet goes to the host's maintenance port; the answer comes back to the same
        // client socket.
        return from.sendTo(m_host->address(), maint::kUdpPort, wireBytes(d));
    }
    std::optional<UdpDatagram> exchange(const maint::Datagram& d)
    {
        if (!send(*m_tool, d)) return std::nullopt;
        // Empty when the send fails or nothing arrives within 30 s.
        return m_tool->receive(std::chrono::seconds(30));
    }
    // Sends each packet once its predecessor was answered; the answers (fewer when one was
    // missing).
    std::vector<UdpDatagram> exchangeAll(const std::vector<maint::Datagram>& packets)
    {
        std::vector<UdpDatagram> answers;
        for (const maint::Datagram& d : packets) {
            std::optional<UdpDatagram> answer = exchange(d);
            // Stops at the first unanswered packet and sends none after it, so the count of
            // answers shows how far the stream got.
            if (!answer) break;
            answers.push_back(std::move(*answer));
        }
        return answers;
    }

    void stopProcess(pid_t pid)
    {
        // kill with 0 or a negative pid signals a whole process group, so a failed lookup must not
        // reach it.
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        // Recorded so TearDown resumes the process even when the test fails before
        // continueProcess.
        m_stopped.push_back(pid);
    }
    void continueProcess(pid_t pid)
    {
        ASSERT_EQ(::kill(pid, SIGCONT), 0);
        // Dropped from the list so TearDown does not signal the pid again.
        m_stopped.erase(std::remove(m_stopped.begin(), m_stopped.end(), pid), m_stopped.end());
    }

    std::string moduleImage(int module) const { return readWholeFile(m_sim.moduleFolder(module) + "/" + kImageFile); }
    bool loggedByHost(const std::string& text)
    {
        // Polls the host's log until the text appears, giving up after 30 s.
        return m_host->process().waitUntil([&] { return m_host->root().logged(text); }, std::chrono::seconds(30));
    }
    // The relay ended with 101: the server loop is over and answers nothing more.
    void expectServerEndedAfterTheRelay()
    {
        EXPECT_TRUE(loggedByHost("server loop ended (last result 101)"));
        // The MXID is sent but not exchanged: a 2 s silence is the expected result.
        ASSERT_TRUE(send(*m_tool, identityRequest()));
        EXPECT_FALSE(m_tool->receive(std::chrono::seconds(2))) << "no answer to MXID after the relay";
    }
    // The relay failed: no update recorded, the next request is served.
    void expectServingAfterTheRelay()
    {
        const std::optional<UdpDatagram> identity = exchange(identityRequest());
        // An answered MXID shows the server loop is still running after the failed relay.
        ASSERT_TRUE(identity) << "MXID answered after the relay";
        EXPECT_EQ(maint::opcodeOf(maintDatagram(*identity).packet), maint::Opcode::Identity);
        EXPECT_FALSE(m_host->root().logged("server loop ended"));
    }

    // Declared first: the host goes before the subnet lease it shares.
    Simulator m_sim;
    // Tells TearDown whether the simulator was started and must be stopped.
    bool m_started = false;
    std::unique_ptr<SdkTestHost> m_host;
    std::unique_ptr<UdpClient> m_tool;
    // Pids under SIGSTOP that TearDown must resume.
    std::vector<pid_t> m_stopped;
};

TEST_F(FpgaRelay, OneModuleBurnsASignedImageAndTheServerEnds)
{
    ASSERT_NO_FATAL_FAILURE(startInstrument(1));
    const Bytes image = kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(3000));
    const std::vector<maint::Datagram> packets = stream(image);
    // transferBlockCount gives three blocks for the signed 3000-byte image, plus the end packet.
    ASSERT_EQ(packets.size(), 4u) << "three data packets and the end packet";
    const std::vector<UdpDatagram> answers = exchangeAll(packets);
    ASSERT_EQ(answers.size(), 4u);
    for (size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(answers[i].bytes.size(), maint::FRMHEADERLEN);
        EXPECT_EQ(answers[i].fromAddress, m_host->address());
        EXPECT_EQ(answers[i].fromPort, maint::kUdpPort);
        // Each data block is answered with the next block, the end packet with its own.
        EXPECT_EQ(maint::getBlock(maintDatagram(answers[i]).packet), i + 1 < answers.size() ? i + 2 : i + 1);
        EXPECT_FALSE(maint::isBurnEnd(maintDatagram(answers[i]).packet));
    }
    // 102 packets: the module's 101-packet report and then the relay's own success packet.
    const std::vector<UdpDatagram> burn = m_tool->receive(kBurnPackets + 1, kBurnBound);
    ASSERT_EQ(burn.size(), kBurnPackets + 1);
    // Indices 0..99 are progress, 100 is the module's final packet, and 101 is the relay's success
    // packet.
    for (size_t k = 0; k < maint::kBurnSteps; ++k) EXPECT_TRUE(isProgress(burn[k])) << k;
    EXPECT_TRUE(isFinal(burn[maint::kBurnSteps]));
    EXPECT_EQ(burn.back().bytes, kSuccess);
    EXPECT_TRUE(moduleImage(1) == std::string(image.begin(), image.end()));
    EXPECT_TRUE(loggedByHost("[CUdpServer] final response from kavrix ch 0: MXPD"));
    expectServerEndedAfterTheRelay();
}

TEST_F(FpgaRelay, ASilentModuleEndsTheStreamAndTheSameToolRestartsBothModules)
{
    ASSERT_NO_FATAL_FAILURE(startInstrument(2));
    const Bytes image = kavri::testsupport::rawFpgaImage(4500, 3);
    const std::vector<maint::Datagram> packets = stream(image);
    // Both modules answer blocks 1 and 2 while both are running.
    ASSERT_EQ(exchangeAll({packets[0], packets[1]}).size(), 2u);
    const pid_t second = m_sim.moduleProcess(2, "module_udp_service");
    // Freezes module 2 while it holds no block, so block 3 reaches it but gets no acknowledgement.
    stopProcess(second);
    const std::optional<UdpDatagram> error = exchange(packets[2]);
    ASSERT_TRUE(error);
    // The relay answers the tool with its time-out error packet in place of the block's
    // acknowledgement.
    EXPECT_EQ(error->bytes, kTimeoutError);
    EXPECT_TRUE(loggedByHost("[CUdpServer] Timeout/Error receiving ACK from Channel 1"));
    EXPECT_TRUE(loggedByHost("[CUdpServer] Aborting stream due to module timeout."));
    // Channels count from 0: module 2 is channel 1, and module 1 answered, so no channel-0
    // time-out appears.
    EXPECT_FALSE(m_host->root().logged("Channel 0"));
    // The server serves the next request.
    const std::optional<UdpDatagram> identity = exchange(identityRequest());
    ASSERT_TRUE(identity);
    EXPECT_EQ(maint::opcodeOf(maintDatagram(*identity).packet), maint::Opcode::Identity);

    continueProcess(second);
    // Module 2 has handled the block it held once it answers a later request.
    ASSERT_TRUE(m_sim.identity(2));
    // Block 0 restarts the transfer on every module, and then the whole image is sent again.
    std::vector<maint::Datagram> again{maint::transferInitPacket(maint::Opcode::FpgaImage, uint32_t(image.size()))};
    again.insert(again.end(), packets.begin(), packets.end());
    const std::vector<UdpDatagram> answers = exchangeAll(again);
    ASSERT_EQ(answers.size(), again.size());
    // The init packet is answered with 1 and block b with b + 1, so answer i names block i + 1.
    // The end packet's answer is skipped.
    for (size_t i = 0; i + 1 < answers.size(); ++i)
        EXPECT_EQ(maint::getBlock(maintDatagram(answers[i]).packet), i + 1) << i;
    // Two 101-packet reports, one per module, then the single success packet: 205 in all.
    const std::vector<UdpDatagram> burn = m_tool->receive(2 * kBurnPackets + 1, kBurnBound);
    ASSERT_EQ(burn.size(), 2 * kBurnPackets + 1);
    EXPECT_EQ(burn.back().bytes, kSuccess);
    for (int module = 1; module <= 2; ++module)
        EXPECT_TRUE(moduleImage(module) == std::string(image.begin(), image.end())) << module;
    expectServerEndedAfterTheRelay();
}

TEST_F(FpgaRelay, AnotherSendersPacketsNeitherReachTheModulesNorGetAnAnswer)
{
    ASSERT_NO_FATAL_FAILURE(startInstrument(1));
    const Bytes image = kavri::testsupport::rawFpgaImage(3000, 5);
    const std::vector<maint::Datagram> packets = stream(image);
    ASSERT_EQ(exchangeAll({packets[0]}).size(), 1u);
    // A second client on the subnet, at a host number other than the tool's, used to send into the
    // running stream.
    UdpClient other(m_sim.subnet().address(0, 10));
    ASSERT_TRUE(other.valid()) << other.errorText();
    const Bytes foreign(maint::FRMDATALEN, 0xEE);
    // A full-length block 2 of 0xEE bytes from the other sender; the tool's own block 2 follows
    // below.
    ASSERT_TRUE(send(other, maint::transferDataPacket(maint::Opcode::FpgaImage, 2, foreign.data(), foreign.size())));
    ASSERT_TRUE(send(other, identityRequest()));
    // Had the foreign block 2 reached the module, it would wait for block 3 and leave the
    // tool's block 2 unanswered.
    const std::vector<UdpDatagram> answers = exchangeAll({packets.begin() + 1, packets.end()});
    ASSERT_EQ(answers.size(), packets.size() - 1);
    // The tool's block 2 is answered with 3, so the module never took the foreign block 2.
    EXPECT_EQ(maint::getBlock(maintDatagram(answers[0]).packet), 3);
    // Neither the foreign block nor the other sender's MXID is answered.
    EXPECT_FALSE(other.receive(std::chrono::milliseconds(200))) << "the other sender got an answer";
    ASSERT_EQ(m_tool->receive(kBurnPackets + 1, kBurnBound).size(), kBurnPackets + 1);
    EXPECT_TRUE(moduleImage(1) == std::string(image.begin(), image.end()));
    // The host logs the ignored packets under the tool's address, as the owner of the stream.
    EXPECT_TRUE(m_host->root().logged("ignored inside the stream of " + m_sim.toolAddress()));
}

TEST_F(FpgaRelay, AnInitPacketRestartsTheModulesAndTheirProgressComesModuleAfterModule)
{
    ASSERT_NO_FATAL_FAILURE(startInstrument(2));
    const Bytes image = kavri::testsupport::rawFpgaImage(2500, 7);
    // A stream that starts with the init packet, as a restarted tool sends it.
    std::vector<maint::Datagram> packets{maint::transferInitPacket(maint::Opcode::FpgaImage, uint32_t(image.size()))};
    const std::vector<maint::Datagram> data = stream(image);
    packets.insert(packets.end(), data.begin(), data.end());
    const std::vector<UdpDatagram> answers = exchangeAll(packets);
    ASSERT_EQ(answers.size(), packets.size());
    // The init packet's answer names block 1, the first block the modules expect.
    EXPECT_EQ(maint::getBlock(maintDatagram(answers[0]).packet), 1) << "block 0 answered as a restart";
    EXPECT_EQ(answers[0].bytes.size(), maint::FRMHEADERLEN);
    const std::vector<UdpDatagram> burn = m_tool->receive(2 * kBurnPackets + 1, kBurnBound);
    ASSERT_EQ(burn.size(), 2 * kBurnPackets + 1);
    // Module m's report fills indices m * 101 .. m * 101 + 100: module 1's report is whole before
    // module 2's starts.
    for (size_t module = 0; module < 2; ++module) {
        for (size_t k = 0; k < maint::kBurnSteps; ++k)
            EXPECT_TRUE(isProgress(burn[module * kBurnPackets + k])) << module << " " << k;
        EXPECT_TRUE(isFinal(burn[module * kBurnPackets + maint::kBurnSteps])) << module;
    }
    EXPECT_EQ(burn.back().bytes, kSuccess);
    for (int module = 1; module <= 2; ++module)
        EXPECT_TRUE(moduleImage(module) == std::string(image.begin(), image.end())) << module;
    // The host announces the burning phase with the number of modules it relays.
    EXPECT_TRUE(loggedByHost("[CUdpServer]:: start burning phase: 2 devices"));
    expectServerEndedAfterTheRelay();
}

TEST_F(FpgaRelay, AModuleSilentWhileBurningGetsItsErrorPacketAndTheOthersAreRelayed)
{
    // Module 3 cannot set up its programmer: after its burn-start notice it sends nothing.
    startInstrument(4, [&] {
        // A directory where the module's dal_config.txt was, which per the comment above keeps
        // module 3 from setting up its programmer.
        const std::string dal = m_sim.configFile(3, "dal_config.txt");
        ASSERT_EQ(::unlink(dal.c_str()), 0);
        ASSERT_EQ(::mkdir(dal.c_str(), 0755), 0);
    });
    // The lambda's ASSERTs could not end the test, so a failure there is checked here.
    ASSERT_FALSE(HasFatalFailure());
    const Bytes image = kavri::testsupport::rawFpgaImage(2000, 9);
    const std::vector<UdpDatagram> answers = exchangeAll(stream(image));
    // The 2000-byte image gives two data blocks and the end packet.
    ASSERT_EQ(answers.size(), 3u);
    // Every module has answered the end packet: module 3 has sent its notice. Keep it silent.
    stopProcess(m_sim.moduleProcess(3, "module_udp_service"));
    // 101 each for modules 1, 2 and 4, one time-out packet for module 3, and the closing error
    // packet: 305.
    const std::vector<UdpDatagram> burn = m_tool->receive(3 * kBurnPackets + 2, kBurnBound);
    ASSERT_EQ(burn.size(), 3 * kBurnPackets + 2);
    for (size_t k = 0; k < maint::kBurnSteps; ++k) {
        EXPECT_TRUE(isProgress(burn[k])) << k;
        EXPECT_TRUE(isProgress(burn[kBurnPackets + k])) << k;
        // Module 4's progress starts one packet late, at 203, after module 3's error packet at
        // 202.
        EXPECT_TRUE(isProgress(burn[2 * kBurnPackets + 1 + k])) << k;
    }
    EXPECT_TRUE(isFinal(burn[maint::kBurnSteps]));
    EXPECT_TRUE(isFinal(burn[kBurnPackets + maint::kBurnSteps]));
    EXPECT_EQ(burn[2 * kBurnPackets].bytes, kTimeoutError) << "module 3's error packet follows module 2's report";
    EXPECT_TRUE(isFinal(burn[3 * kBurnPackets])) << "module 4's final packet";
    EXPECT_EQ(burn.back().bytes, kTimeoutError) << "the update failed: an error packet ends it, no success packet";
    // Module 3 is channel 2.
    EXPECT_TRUE(loggedByHost("[CUdpServer] Channel 2 burn timeout."));
    EXPECT_FALSE(m_host->root().logged("Channel 0 burn timeout"));
    expectServingAfterTheRelay();
}

TEST_F(FpgaRelay, AModuleThatRefusesTheImageFailsTheUpdate)
{
    // Module 1's board revision does not fit the image.
    startInstrument(2, [&] { ASSERT_TRUE(setSlot(m_sim.configFile(1, "flash.inf"), 'Y', "C")); });
    ASSERT_FALSE(HasFatalFailure());
    const Bytes image = kavri::testsupport::signFpgaImage(kavri::testsupport::rawFpgaImage(2000, 11));
    const std::vector<UdpDatagram> answers = exchangeAll(stream(image));
    ASSERT_EQ(answers.size(), 3u);
    // The answer to the end packet is module 2's notice, since module 1 refuses rather than
    // starting a burn.
    EXPECT_FALSE(maint::isBurnEnd(maintDatagram(answers.back()).packet)) << "module 2's burn-start notice";
    // Module 1's refusal, module 2's 100 progress packets and its final packet, then the error
    // packet: 103.
    const std::vector<UdpDatagram> burn = m_tool->receive(kBurnPackets + 2, kBurnBound);
    ASSERT_EQ(burn.size(), kBurnPackets + 2);
    EXPECT_TRUE(isFinal(burn[0], -161)) << "module 1's refusal as its final packet";
    for (size_t k = 1; k <= maint::kBurnSteps; ++k) EXPECT_TRUE(isProgress(burn[k])) << k;
    EXPECT_TRUE(isFinal(burn[kBurnPackets]));
    // Module 1's code becomes the info of the relay's closing error packet.
    EXPECT_EQ(burn.back().bytes, endPacket({0x5F, 0xFF, 0xFF, 0xFF})) << "an error packet with module 1's -161";
    // A refusal is a final packet, not a silence, so no time-out is logged.
    EXPECT_FALSE(m_host->root().logged("burn timeout"));
    expectServingAfterTheRelay();
}

// Scripted modules: sockets of the test at the module addresses, before the host alone.
class FpgaRelayToScriptedModules : public ::testing::Test {
protected:
    // The test's own sockets sit at the module addresses 127.k.7.1 and 127.k.8.1, so it sees every
    // byte the host sends and chooses each reply.
    void start(const std::vector<std::string>& environment = {})
    {
        ASSERT_TRUE(m_host.valid());
        // Environment entries are set before the host starts.
        for (const std::string& entry : environment) m_host.environment(entry);
        ASSERT_TRUE(m_host.root().writeFile("sys/class/net/eth0/address", "02:00:00:00:00:42\n"));
        for (int n = 1; n <= 2; ++n) {
            // Bound before the host starts, so they are already listening when the first relayed
            // packet goes out.
            m_modules.push_back(std::make_unique<UdpClient>(m_host.subnet().address(6 + n, 1), maint::kUdpPort));
            ASSERT_TRUE(m_modules.back()->valid()) << m_modules.back()->errorText();
        }
        ASSERT_TRUE(m_host.modules(2).start()) << m_host.errorText();
        m_tool = std::make_unique<UdpClient>(m_host.subnet().address(0, 9));
        ASSERT_TRUE(m_tool->valid());
    }
    bool send(const maint::Datagram& d) { return m_tool->sendTo(m_host.address(), maint::kUdpPort, wireBytes(d)); }
    void expectServing()
    {
        ASSERT_TRUE(send(identityRequest()));
        // Uses UdpClient's default time-out.
        const std::optional<UdpDatagram> identity = m_tool->receive();
        ASSERT_TRUE(identity) << "the next request is served";
        EXPECT_EQ(maint::opcodeOf(maintDatagram(*identity).packet), maint::Opcode::Identity);
    }

    SdkTestHost m_host;
    std::vector<std::unique_ptr<UdpClient>> m_modules;
    std::unique_ptr<UdpClient> m_tool;
};

TEST_F(FpgaRelayToScriptedModules, EveryModuleGetsTheWholePacketWithZerosBehindWhatCame)
{
    start();
    const Bytes payload(100, 0x5A);
    // A long request first leaves its bytes in the server's buffers.
    maint::Datagram identity = identityRequest();
    // Fills the whole data area, so any leftover bytes in the server's buffers would show as 0xC3
    // in a later relayed packet.
    std::memset(identity.packet.data, 0xC3, maint::FRMDATALEN);
    identity.length = maint::kPacketLength;
    ASSERT_TRUE(send(identity));
    // The answer only has to arrive; its content is not checked.
    ASSERT_TRUE(m_tool->receive());
    const maint::Datagram block =
        maint::transferDataPacket(maint::Opcode::FpgaImage, 1, payload.data(), payload.size());
    ASSERT_TRUE(send(block));
    // A module must get kPacketLength bytes: the block's own bytes, then zeros instead of the
    // earlier 0xC3.
    Bytes expected(maint::kPacketLength, 0);
    const Bytes sent = wireBytes(block);
    std::copy(sent.begin(), sent.end(), expected.begin());
    for (size_t n = 0; n < m_modules.size(); ++n) {
        const std::optional<UdpDatagram> got = m_modules[n]->receive();
        ASSERT_TRUE(got) << n;
        EXPECT_EQ(got->bytes, expected) << n;
        EXPECT_EQ(got->fromAddress, m_host.address()) << n;
        maint::Datagram ack;
        std::memcpy(&ack.packet, got->bytes.data(), maint::FRMHEADERLEN);
        // Module index 0 answers block 2 and index 1 answers block 3, so the two acknowledgements
        // can be told apart.
        maint::setBlock(ack.packet, uint16_t(2 + n));
        ack.length = maint::FRMHEADERLEN;
        ASSERT_TRUE(m_modules[n]->sendTo(got->fromAddress, got->fromPort, wireBytes(ack)));
    }
    const std::optional<UdpDatagram> answer = m_tool->receive();
    ASSERT_TRUE(answer);
    // Block 3 shows that the tool got the second module's acknowledgement.
    EXPECT_EQ(maint::getBlock(maintDatagram(*answer).packet), 3) << "the last module's answer";
}

TEST_F(FpgaRelayToScriptedModules, ARelaySocketThatCannotBeOpenedEndsOnlyTheStream)
{
    // The host then logs that it could not create the relay socket. The stream ends, but the
    // process keeps running.
    start({"KAVRI_SIM_FAIL=socket:fpga_relay:1"});
    const Bytes payload(10, 1);
    ASSERT_TRUE(send(maint::transferDataPacket(maint::Opcode::FpgaImage, 1, payload.data(), payload.size())));
    const std::optional<UdpDatagram> error = m_tool->receive();
    ASSERT_TRUE(error);
    // The first block is answered with the time-out error, not forwarded.
    EXPECT_EQ(error->bytes, kTimeoutError);
    EXPECT_TRUE(m_host.root().logged("[CUdpServer]::WaitForEvent socket creation failed"));
    EXPECT_TRUE(m_host.process().running());
    expectServing();
}

TEST_F(FpgaRelayToScriptedModules, AToolSilentPastTheIdleLimitEndsTheStream)
{
    // Shortens the idle limit to 1.5 s, so the test does not wait long.
    start({"KAVRI_TEST_MAINT_IDLE_MS=1500"});
    const Bytes payload(10, 1);
    ASSERT_TRUE(send(maint::transferDataPacket(maint::Opcode::FpgaImage, 1, payload.data(), payload.size())));
    for (auto& module : m_modules) {
        const std::optional<UdpDatagram> got = module->receive();
        ASSERT_TRUE(got);
        ASSERT_TRUE(
            module->sendTo(got->fromAddress, got->fromPort, Bytes(got->bytes.begin(), got->bytes.begin() + 22)));
    }
    ASSERT_TRUE(m_tool->receive()) << "the answer to block 1";
    // Other opcodes and short datagrams inside the stream neither answer nor keep it alive.
    ASSERT_TRUE(send(identityRequest()));
    // A four-byte datagram, shorter than any header.
    ASSERT_TRUE(m_tool->sendTo(m_host.address(), maint::kUdpPort, Bytes{'M', 'X', 'P', 'D'}));
    const std::optional<UdpDatagram> error = m_tool->receive();
    ASSERT_TRUE(error);
    // The next thing the tool gets is the time-out error, once the idle limit has passed.
    EXPECT_EQ(error->bytes, kTimeoutError);
    EXPECT_TRUE(m_host.root().logged("stream aborted"));
    // The aborted stream sends nothing on to the modules.
    for (auto& module : m_modules) EXPECT_FALSE(module->receive(std::chrono::milliseconds(200)));
    expectServing();
}

// What the tool got, one word per packet, a run of equal words as one "word xN": "burn" for a
// module's burn-start notice or progress, "final <info>" for a module's final packet, and the
// relay's own end packets "success" and "error <info>" ("error timeout" for its time-out).
std::vector<std::string> summary(const std::vector<UdpDatagram>& packets)
{
    // Each packet gets one word, and then runs of equal words are merged.
    std::vector<std::string> words;
    for (const UdpDatagram& d : packets) {
        const maint::Datagram p = maintDatagram(d);
        const int32_t info = int32_t(maint::getInfo(p.packet));
        // Used when a packet matches none of the cases below.
        std::string word = "length " + std::to_string(d.bytes.size());
        // Checked before the relay's end packets, so the time-out gets its own word.
        if (d.bytes == kTimeoutError) {
            word = "error timeout";
        } else if (d.bytes == wireBytes(maint::burnEndPacket(uint32_t(info)))) {
            word = info == 0 ? "success" : "error " + std::to_string(info);
        } else if (d.bytes.size() == maint::FRMHEADERLEN) {
            word = maint::isBurnEnd(p.packet) ? "final " + std::to_string(info) : "burn";
        }
        words.push_back(word);
    }
    std::vector<std::string> runs;
    for (size_t i = 0; i < words.size();) {
        size_t n = 1;
        while (i + n < words.size() && words[i + n] == words[i]) ++n;
        runs.push_back(n == 1 ? words[i] : words[i] + " x" + std::to_string(n));
        i += n;
    }
    return runs;
}

// How many packets a summary stands for.
size_t packetCount(const std::vector<std::string>& runs)
{
    size_t count = 0;
    for (const std::string& run : runs) {
        const size_t times = run.rfind(" x");
        // A run "burn x100" counts 100 and a single word counts 1; the silent-first case counts 51
        // + 1 + 100 + 1 + 1 = 154.
        count += times == std::string::npos ? 1 : std::stoul(run.substr(times + 2));
    }
    return count;
}

// Fake FPGA responders before the host alone, each ending its burn as its script says.
class FakeModuleInstrument {
public:
    void start(const std::vector<MxpdScript>& scripts, const std::vector<std::string>& environment)
    {
        ASSERT_TRUE(m_host.valid());
        for (const std::string& entry : environment) m_host.environment(entry);
        ASSERT_TRUE(m_host.root().writeFile("sys/class/net/eth0/address", "02:00:00:00:00:42\n"));
        for (size_t n = 0; n < scripts.size(); ++n) {
            // Module n + 1 takes script n, so the table's first script drives module 1.
            m_modules.push_back(std::make_unique<FakeMxpdModule>(m_host.subnet().prefix(), int(n) + 1, scripts[n]));
            ASSERT_TRUE(m_modules.back()->valid()) << m_modules.back()->errorText();
        }
        // ASSERTs here return only from start; the caller wraps it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(m_host.modules(int(scripts.size())).start()) << m_host.errorText();
        m_tool = std::make_unique<UdpClient>(m_host.subnet().address(0, 9));
        ASSERT_TRUE(m_tool->valid());
    }
    bool send(const maint::Datagram& d) { return m_tool->sendTo(m_host.address(), maint::kUdpPort, wireBytes(d)); }
    UdpClient& tool() { return *m_tool; }
    SdkTestHost& host() { return m_host; }

private:
    SdkTestHost m_host;
    std::vector<std::unique_ptr<FakeMxpdModule>> m_modules;
    std::unique_ptr<UdpClient> m_tool;
};

TEST(FpgaRelayToFakeModules, AnUpdateThatAModuleDidNotBurnEndsInAnErrorAndTheServerServesOn)
{
    MxpdScript refuses;
    refuses.refuseImage = -161;
    MxpdScript refusesOtherwise;
    refusesOtherwise.refuseImage = -162;
    const MxpdScript burns;
    MxpdScript fails;
    // A negative code stored as uint32_t, later shown by summary as "final -5".
    fails.failureCode = uint32_t(-5);
    MxpdScript silent;
    // Sends 49 progress packets and then nothing; with the burn-start notice, that makes "burn
    // x50" in the expected lists.
    silent.silentAfterProgress = 49;
    // Each case gives the module scripts and the summary the tool must get, in order.
    const struct {
        const char* name;
        std::vector<MxpdScript> modules;
        std::vector<std::string> toTheTool;  // from the answer to the end packet on
    } cases[] = {
        {"every module refuses", {refuses, refusesOtherwise}, {"final -162", "final -161", "error -161"}},
        {"the first refuses", {refuses, burns}, {"burn", "final -161", "burn x100", "final 0", "error -161"}},
        {"the second refuses", {burns, refuses}, {"final -161", "burn x100", "final 0", "error -161"}},
        {"the second fails its burn", {burns, fails}, {"burn x101", "final 0", "burn x100", "final -5", "error -5"}},
        {"the first goes silent while burning",
         {silent, burns},
         {"burn x51", "error timeout", "burn x100", "final 0", "error timeout"}},
        // Its time-out packet is already the last; it is not sent twice.
        {"the second goes silent while burning",
         {burns, silent},
         {"burn x101", "final 0", "burn x50", "error timeout"}},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the case's name.
        SCOPED_TRACE(c.name);
        FakeModuleInstrument instrument;
        std::vector<std::string> environment;
        for (const MxpdScript& script : c.modules)
            if (script.silentAfterProgress >= 0) environment = {"KAVRI_TEST_RELAY_BURN_MS=3000"};
        ASSERT_NO_FATAL_FAILURE(instrument.start(c.modules, environment));
        const std::vector<maint::Datagram> packets = stream(kavri::testsupport::rawFpgaImage(2000, 13));
        // All but the end packet are sent, and each answer is awaited. The end packet's answer is
        // the first entry of the summary.
        for (size_t i = 0; i + 1 < packets.size(); ++i) {
            ASSERT_TRUE(instrument.send(packets[i]));
            ASSERT_TRUE(instrument.tool().receive(std::chrono::seconds(30))) << "the answer to block " << i + 1;
        }
        ASSERT_TRUE(instrument.send(packets.back()));
        // The wait is for exactly as many packets as the expected summary stands for, then the
        // summaries are compared.
        EXPECT_EQ(summary(instrument.tool().receive(packetCount(c.toTheTool), std::chrono::seconds(60))), c.toTheTool);
        // The tool's next packet is the answer to its MXID: nothing was recorded and the server
        // goes on.
        ASSERT_TRUE(instrument.send(identityRequest()));
        const std::optional<UdpDatagram> identity = instrument.tool().receive(std::chrono::seconds(30));
        EXPECT_TRUE(identity) << "MXID answered after the relay";
        if (identity) EXPECT_EQ(maint::opcodeOf(maintDatagram(*identity).packet), maint::Opcode::Identity);
        // The server loop has not ended after a failed relay.
        EXPECT_FALSE(instrument.host().root().logged("server loop ended"));
    }
}

}  // namespace
