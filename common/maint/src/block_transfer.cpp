/*
 * Each BlockTransfer receives one opcode's block transfer and turns every datagram into a
 * TransferStep (action, issue, optional reply, whether to open the target, size and total) without
 * writing anything itself; the caller applies the step. Its state is the next expected block, the
 * running byte total, whether a target is open, and the owning peer with the time it last sent a
 * block. Block 0 restarts the transfer, data blocks must arrive in order from 1, and a size of EOD
 * finishes it. The profile decides how replies look and whether a stray block or bad size is
 * ignored or aborts the transfer.
 */
#include "maint/block_transfer.h"

#include <cstring>

namespace kavri::maint {

BlockTransfer::BlockTransfer(const TransferConfig& config) : m_config(config) {}

bool BlockTransfer::ownerIdle(Clock::time_point now) const
{
    // If the clock reads earlier than the last activity the owner is not idle. With a 60 s limit
    // and last activity at 0 s, 59 s is not idle and 60 s is.
    return now >= m_lastActive && now - m_lastActive >= m_config.idleLimit;
}

void BlockTransfer::reset()
{
    // Clearing m_targetOpen makes the next Store or Finish ask the caller to open a fresh target.
    m_expected = 1;
    m_total = 0;
    m_targetOpen = false;
    m_owner.reset();
}

void BlockTransfer::markActive(const Peer& from, Clock::time_point now)
{
    m_owner = from;
    m_lastActive = now;
}

void BlockTransfer::restart(const Peer& owner, Clock::time_point now)
{
    reset();
    markActive(owner, now);
}

Datagram BlockTransfer::acknowledgement(const Datagram& request, std::uint16_t block, bool endMark) const
{
    const bool module = m_config.profile == TransferProfile::ModuleService;
    // Copying the request echoes its opcode, mac, stateMode, info and unused bytes; only block and
    // size are rewritten. Module replies are kModuleReplyLength bytes long and host replies are
    // header-only.
    Datagram ack{request.packet, module ? kModuleReplyLength : FRMHEADERLEN};
    setBlock(ack.packet, block);
    if (endMark) {
        std::memcpy(ack.packet.size, kEndAckSizeBytes, sizeof kEndAckSizeBytes);
    } else {
        setSize(ack.packet, 0);
    }
    return ack;
}

// The module gives up on a stray or bad block and the sender starts again; the host's
// package receiver waits for the right block instead. A transfer that cannot complete
// ends on both.
TransferStep BlockTransfer::refuse(TransferStep step, TransferIssue issue)
{
    step.issue = issue;
    const bool recoverable = issue == TransferIssue::OutOfSync || issue == TransferIssue::BadSize;
    if (recoverable && m_config.profile == TransferProfile::HostPackage) {
        step.action = TransferAction::Ignore;
        return step;
    }
    step.action = TransferAction::Abort;
    // After an abort the sender has to begin again with block 0 or 1.
    reset();
    return step;
}

TransferStep BlockTransfer::receive(const Datagram& d, const Peer& from, Clock::time_point now)
{
    TransferStep step;
    // The step keeps its default action and the state is untouched. Read as a packet, the missing
    // header would look like block 0 and restart the transfer.
    if (!hasHeader(d)) {
        step.issue = TransferIssue::ShortDatagram;
        return step;
    }
    const ORVAK_PACKET& p = d.packet;
    step.block = getBlock(p);
    step.expected = m_expected;
    if (opcodeOf(p) != m_config.opcode) {
        step.issue = TransferIssue::WrongOpcode;
        return step;
    }
    // Another peer is turned away only while the owner is still active. After the idle limit it
    // gets a fresh transfer.
    if (m_owner && *m_owner != from) {
        if (!ownerIdle(now)) {
            step.issue = TransferIssue::ForeignSender;
            return step;
        }
        // The owner abandoned it: whoever comes next finds a fresh transfer, and the target
        // still open from the old one is reopened or discarded by the step below.
        reset();
        // The reported expectation becomes the post-reset value of 1.
        step.expected = m_expected;
    }

    const bool module = m_config.profile == TransferProfile::ModuleService;
    // Any sender that passes the owner check may restart. The module acknowledges with block 1,
    // and the host sends no reply.
    if (step.block == 0) {
        restart(from, now);
        step.action = TransferAction::Restart;
        if (module) step.reply = acknowledgement(d, 1, false);
        return step;
    }
    if (step.block != m_expected) return refuse(step, TransferIssue::OutOfSync);

    const std::uint16_t size = getSize(p);
    // EOD is tested before the 0xFFFF block check, so an end packet numbered 0xFFFF still
    // finishes. openTarget is set when no data block arrived, so an empty file is still created.
    // After 3 data blocks the end block is 4: the module echoes 4 with the end mark, and the host
    // replies with 5.
    if (size == EOD) {
        step.action = TransferAction::Finish;
        step.openTarget = !m_targetOpen;
        step.total = m_total;
        step.reply = module ? acknowledgement(d, step.block, true)
                            : acknowledgement(d, static_cast<std::uint16_t>(step.block + 1), false);
        reset();
        return step;
    }
    // A data block numbered 0xFFFF would leave no block number below 65536 for the end packet.
    if (step.block == 0xFFFF) return refuse(step, TransferIssue::BlockWrap);
    // The size must fit in one block and in the bytes that actually arrived. A size of 500 with
    // 400 payload bytes is BadSize.
    if (size > FRMDATALEN || size > receivedDataLength(d)) return refuse(step, TransferIssue::BadSize);
    // The check subtracts rather than adds so m_total + size cannot overflow. With maxBytes 2048
    // and 2048 already stored, a 1-byte block gives 1 > 0, which is OverCap.
    if (size > m_config.maxBytes - m_total) return refuse(step, TransferIssue::OverCap);

    step.action = TransferAction::Store;
    step.openTarget = !m_targetOpen;
    step.size = size;
    m_targetOpen = true;
    m_total += size;
    ++m_expected;
    markActive(from, now);
    // The acknowledgement names the next expected block: after block 1 is stored it carries 2.
    step.reply = acknowledgement(d, m_expected, false);
    return step;
}

}  // namespace kavri::maint
