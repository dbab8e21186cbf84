/*
 * Simulates a module's maintenance UDP service taking an FPGA image in numbered blocks: a start
 * packet, data blocks and an end packet. Each is acknowledged with the next block expected, and
 * the end is followed by a burn reported in progress packets and a final result. A thread started
 * by the constructor receives and parses datagrams, and records them and the assembled image under
 * m_mutex for the accessors. It follows an MxpdScript to drop, misdirect, repeat or corrupt
 * answers, or to refuse or fail the burn. release() frees a held burn and, with m_stop, lets the
 * destructor end the thread.
 */
#include "testsupport/fake_mxpd_module.h"

#include "maint/block_transfer.h"
#include "maint/burn_report.h"
#include "maint/packet.h"

#include <chrono>
#include <cstring>

namespace kavri::testsupport {

namespace {

// How often the serving thread looks at its stop flag while nothing arrives.
constexpr std::chrono::milliseconds kStopPoll{50};

std::string moduleAddressOn(const std::string& subnetPrefix, int module)
{
    return subnetPrefix + "." + std::to_string(6 + module) + ".1";
}

}  // namespace

// m_otherPort shares the module's address on port 0, and m_otherSender sits on another address in
// the subnet; both are used for replies that must come from elsewhere.
FakeMxpdModule::FakeMxpdModule(const std::string& subnetPrefix, int module, MxpdScript script)
    : m_address(moduleAddressOn(subnetPrefix, module)), m_script(script), m_socket(m_address, maint::kUdpPort),
      m_otherPort(m_address, 0), m_otherSender(subnetPrefix + ".99." + std::to_string(module), maint::kUdpPort)
{
    if (valid()) m_thread = std::thread([this] { serve(); });
}

FakeMxpdModule::~FakeMxpdModule()
{
    // release() is needed as well as m_stop, because a burn held by the script waits only for
    // m_release.
    m_stop = true;
    release();
    if (m_thread.joinable()) m_thread.join();
}

std::vector<MxpdSeen> FakeMxpdModule::seen() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

std::vector<std::uint8_t> FakeMxpdModule::image() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_image;
}

std::size_t FakeMxpdModule::datagramCount() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_datagrams;
}

bool FakeMxpdModule::burnDone() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_burnDone;
}

bool FakeMxpdModule::holding() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_holding;
}

void FakeMxpdModule::release()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_release = true;
    }
    m_released.notify_all();
}

void FakeMxpdModule::serve()
{
    while (!m_stop) {
        const std::optional<UdpDatagram> got = m_socket.receive(kStopPoll);
        if (!got) continue;
        const maint::Datagram d = maintDatagram(*got);
        std::uint16_t endBlock = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ++m_datagrams;
            // Every datagram is counted, but only those at least a header long with the FpgaImage
            // opcode are recorded and answered. The last request and its sender are kept, because
            // replies copy that header and go back to that peer.
            if (d.length < maint::FRMHEADERLEN || maint::opcodeOf(d.packet) != maint::Opcode::FpgaImage) continue;
            const MxpdSeen seen{maint::getBlock(d.packet), maint::getSize(d.packet), maint::getInfo(d.packet),
                                d.length};
            m_seen.push_back(seen);
            m_request = d.packet;
            m_peerAddress = got->fromAddress;
            m_peerPort = got->fromPort;
            // A start packet (EOD, block 0) resets the image and expects block 1. An EOD with any
            // other block is the end. A data block is stored only when it is the expected one and
            // its size field matches the payload. A repeat or gap leaves m_expected unchanged, so
            // start, block 1, then block 1 again give acknowledgements 1, 2, 2.
            if (seen.size == maint::EOD && seen.block == 0) {
                m_image.clear();
                m_expected = 1;
            } else if (seen.size == maint::EOD) {
                endBlock = seen.block;
            } else if (seen.block == m_expected && seen.size == d.length - maint::FRMHEADERLEN) {
                m_image.insert(m_image.end(), d.packet.data, d.packet.data + seen.size);
                ++m_expected;
            }
        }
        const MxpdSeen& last = m_seen.back();
        // The script checks apply to data blocks only. The older and bad answers are each sent
        // once, in place of the normal answer.
        if (last.size != maint::EOD && m_script.dropBlockAlways == last.block) continue;
        if (last.size != maint::EOD && m_script.olderAnswerTo == last.block && m_olderSent == 0) {
            ++m_olderSent;
            answer(static_cast<std::uint16_t>(last.block - 1));
            continue;
        }
        if (last.size != maint::EOD && m_script.badAnswerTo == last.block && m_badSent == 0) {
            ++m_badSent;
            answerBadly(m_expected);
            continue;
        }
        if (endBlock != 0 && m_script.refuseImage != 0) {
            refuse(endBlock);
            continue;
        }
        // Start is answered with 1, the end with its own block, and a data block with the next
        // block expected.
        answer(last.size == maint::EOD ? (last.block == 0 ? 1 : last.block) : m_expected);
        if (endBlock != 0) burn(endBlock);
    }
}

// As the module does: the request's own header carrying the block expected next (the end
// acknowledgement keeps the end block and has `size` bytes 0x16 0x00), 854 bytes long.
void FakeMxpdModule::answer(std::uint16_t block)
{
    sendReply(wireBytes(acknowledgement(block)));
}

maint::Datagram FakeMxpdModule::acknowledgement(std::uint16_t block) const
{
    maint::Datagram reply;
    // Only the block and, for an end packet, the size bytes differ from the last request's header.
    std::memcpy(&reply.packet, &m_request, maint::FRMHEADERLEN);
    maint::setBlock(reply.packet, block);
    if (maint::getSize(m_request) == maint::EOD && maint::getBlock(m_request) != 0)
        std::memcpy(reply.packet.size, maint::kEndAckSizeBytes, sizeof reply.packet.size);
    reply.length = maint::kModuleReplyLength;
    return reply;
}

void FakeMxpdModule::answerBadly(std::uint16_t block)
{
    std::vector<std::uint8_t> bytes = wireBytes(acknowledgement(block));
    // Short cuts the reply to one byte under a header, and OtherOpcode overwrites its first four
    // bytes. OtherSender bypasses sendReply, so silent and dropAnswer do not apply to it.
    switch (m_script.badAnswer) {
    case BadAnswer::Short:
        bytes.resize(maint::FRMHEADERLEN - 1);
        break;
    case BadAnswer::OtherOpcode:
        std::memcpy(bytes.data(), "MXID", 4);
        break;
    case BadAnswer::OtherSender:
        m_otherSender.sendTo(m_peerAddress, m_peerPort, bytes);
        return;
    }
    sendReply(bytes);
}

bool FakeMxpdModule::sendReply(const std::vector<std::uint8_t>& bytes, bool otherPort)
{
    // silent swallows every reply. With dropAnswer set to n, only the n-th reply counted here is
    // dropped (counting from 1).
    if (m_script.silent) return false;
    if (m_script.dropAnswer > 0 && ++m_answers == m_script.dropAnswer) return false;
    UdpClient& from = m_script.fromOtherPort || otherPort ? m_otherPort : m_socket;
    return from.sendTo(m_peerAddress, m_peerPort, bytes);
}

// As a module whose check of the received image fails: its final packet answers the end packet.
void FakeMxpdModule::refuse(std::uint16_t endBlock)
{
    const maint::BurnReport report(acknowledgement(endBlock).packet, 0);
    sendReply(wireBytes(report.failed(m_script.refuseImage)));
}

// Sends a progress report for each step, then failed(failureCode) or finished(), then sets
// m_burnDone. silentAfterProgress stops right after that step's report, so no result is sent.
// holdAfterProgress shows holding() until release(), checking every kStopPoll and, with
// repeatWhileHolding, resending the same report. m_release is never cleared, so later holds pass
// at once.
void FakeMxpdModule::burn(std::uint16_t endBlock)
{
    const maint::ORVAK_PACKET endAck = acknowledgement(endBlock).packet;
    std::uint32_t length = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        length = static_cast<std::uint32_t>(m_image.size());
    }
    const maint::BurnReport report(endAck, length);
    for (unsigned step = 0; step < maint::kBurnSteps && !m_stop; ++step) {
        sendReply(wireBytes(report.progress(step)), m_script.burnFromOtherPort);
        if (static_cast<int>(step) == m_script.silentAfterProgress) return;
        if (static_cast<int>(step) == m_script.holdAfterProgress) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_holding = true;
            while (!m_released.wait_for(lock, kStopPoll, [this] { return m_release; })) {
                if (!m_script.repeatWhileHolding) continue;
                lock.unlock();
                sendReply(wireBytes(report.progress(step)), m_script.burnFromOtherPort);
                lock.lock();
            }
            m_holding = false;
        }
    }
    sendReply(wireBytes(m_script.failureCode != 0 ? report.failed(static_cast<std::int32_t>(m_script.failureCode))
                                                  : report.finished()),
              m_script.burnFromOtherPort);
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_burnDone = true;
}

}  // namespace kavri::testsupport
