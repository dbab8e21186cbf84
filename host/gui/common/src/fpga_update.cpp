/*
 * Checks the signed trailer of an FPGA image, then sends the image over UDP to several modules at
 * once and follows their burn and verify reports. runBlocking vets the targets and the image, runs
 * doTransfer and then doBurnVerify, and emits finished with the result. doTransfer moves in
 * lockstep: the init packet, each data block and the end packet go to all targets and are resent
 * until every target acknowledges or the attempts run out. From the end packet on, a module's
 * replies are taken as burn reports, and progress goes to an optional callback as a phase and a
 * percent.
 */
#include "gui_common/fpga_update.h"

#include "maint/burn_report.h"
#include "maint/fpga_image.h"
#include "maint/packet.h"
#include "maint/transfer_requests.h"
#include "sim_env/sim_env.h"

#include <QDebug>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>

using kavri::maint::Datagram;

bool authenticateFpgaImage(const QByteArray& image)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.constData());
    const kavri::maint::ImageCheck check =
        kavri::maint::checkFpgaTrailer(bytes, static_cast<std::size_t>(image.size()));
    // A failed check logs its text and refuses the image; on success the log gives the project,
    // version and signing date from the header.
    if (!check.ok()) {
        qWarning().noquote() << QString::fromStdString(check.text);
        return false;
    }
    const kavri::maint::SignHeader_t& h = check.header;
    qInfo().noquote() << "Loading" << QString::fromStdString(kavri::maint::signProject(h)) << "FPGA"
                      << QStringLiteral("%1.%2").arg(h.major_version).arg(h.minor_version)
                      << "Date:" << QStringLiteral("%1-%2-%3").arg(h.day).arg(h.month).arg(kavri::maint::signYear(h));
    return true;
}

QByteArray removeSignature(const QByteArray& image)
{
    // Drops the last kSignHeaderLength bytes; an image no longer than that gives an empty array.
    const int keep = image.size() - static_cast<int>(kavri::maint::kSignHeaderLength);
    return keep > 0 ? image.left(keep) : QByteArray();
}

FpgaUpdater::FpgaUpdater(QObject* parent) : QObject(parent), m_socket(new QUdpSocket(this))
{
    // Any IPv4 address on a port the system picks; the modules' replies come back to this port.
    m_socket->bind(QHostAddress(QHostAddress::AnyIPv4), 0);
}

FpgaUpdater::~FpgaUpdater()
{
    m_socket->close();
}

void FpgaUpdater::setTargets(const QHostAddress* addresses, int count, quint16 port)
{
    m_targets.clear();
    // A null address list yields no targets, which runBlocking then refuses.
    for (int i = 0; addresses && i < count; ++i) {
        TargetState target;
        target.address = addresses[i];
        target.port = port;
        m_targets.append(target);
    }
}

void FpgaUpdater::setImage(const unsigned char* image, unsigned int size)
{
    // Only the pointer is kept, so the caller's buffer must outlive runBlocking.
    m_image = image;
    m_imageSize = size;
}

void FpgaUpdater::setProgressCallback(ProgressCallback callback, void* user)
{
    m_progressCallback = callback;
    m_callbackUser = user;
}

bool FpgaUpdater::runBlocking(int ackTimeout, int transferPoll, int burnPoll, int inactivityLimit, int totalLimit)
{
    // Every target is checked, so each refused address gets its own log line, not just the first.
    bool sendable =
        !m_targets.isEmpty() && m_image && m_imageSize > 0 && m_imageSize <= kavri::maint::kTransferMaxBytes;
    for (const TargetState& target : m_targets) {
        std::string why;
        if (!kavri::destinationAllowed(target.address.toString().toStdString(), &why)) {
            qWarning().noquote() << "[FPGA]" << QString::fromStdString(why);
            sendable = false;
        }
    }
    // Each way out of runBlocking emits finished once, with the value it returns.
    if (!sendable) {
        emit finished(false);
        return false;
    }
    if (!doTransfer(ackTimeout, transferPoll)) {
        qWarning().noquote() << "[FPGA] Transfer Phase Failed.";
        emit finished(false);
        return false;
    }
    const bool ok = doBurnVerify(burnPoll, inactivityLimit, totalLimit);
    emit finished(ok);
    return ok;
}

bool FpgaUpdater::doTransfer(int ackTimeout, int poll)
{
    using namespace kavri::maint;
    // Cleared so that, until the end packet, replies are taken as acknowledgements rather than as
    // burn reports left over from an earlier run.
    m_burnReportsDue = false;
    const quint32 blocks = transferBlockCount(m_imageSize);
    qInfo().noquote() << "[FPGA] Starting Parallel Transfer. Total Blocks:" << blocks << "Targets:" << m_targets.size();

    const Datagram init = transferInitPacket(Opcode::FpgaImage, m_imageSize);
    if (!sendUntilAcked([&] { sendToAll(init); }, 0, ackTimeout, poll,
                        QStringLiteral("[FPGA] Timeout waiting for INIT ACK. Retrying..."))) {
        qWarning().noquote() << "[FPGA] Failed to initialize transfer with all devices.";
        return false;
    }
    qInfo().noquote() << "[FPGA] INIT ACK received from all devices.";

    for (quint32 b = 1; b <= blocks; ++b) {
        // Block b starts (b - 1) blocks of FRMDATALEN into the image; the last block carries only
        // the remainder, so an image two and a half blocks long ends with a half block.
        const quint32 offset = (b - 1) * FRMDATALEN;
        const quint32 length = std::min<quint32>(m_imageSize - offset, FRMDATALEN);
        // Data blocks are numbered from 1 and travel as 16 bits; the init is acknowledged as block
        // 0 and the end packet takes blocks + 1.
        const auto block = static_cast<quint16>(b);
        if (!sendUntilAcked([&] { sendBlockToAll(block, m_image + offset, static_cast<int>(length), false); }, block,
                            ackTimeout, poll,
                            QStringLiteral("[FPGA] Timeout on Block %1 - Retrying same block for all.").arg(b)))
            return false;
        // Phase 0 progress: with 8 blocks, block 2 reports 2 * 100 / 8 = 25; the 64-bit product
        // keeps b * 100 from overflowing.
        report(0, static_cast<int>(std::min<quint64>(quint64{b} * 100 / blocks, 100)));
    }

    qInfo().noquote() << "[FPGA] All data sent. Sending EOF marker.";
    // Burn state starts before the end packet goes out, because a module that acknowledges the end
    // may report at once; waitForAllAcks passes such replies to takeBurnReport.
    startBurnState();
    const auto end = static_cast<quint16>(blocks + 1);
    if (!sendUntilAcked([&] { sendBlockToAll(end, nullptr, 0, true); }, end, ackTimeout, poll,
                        QStringLiteral("[FPGA] Timeout waiting for EOF ACK. Retrying..."))) {
        qWarning().noquote() << "[FPGA] Failed to verify EOF with all devices.";
        return false;
    }
    return true;
}

bool FpgaUpdater::sendUntilAcked(const std::function<void()>& send, quint16 block, int ackTimeout, int poll,
                                 const QString& onTimeout)
{
    // Each attempt clears every acknowledgement and resends to all targets, including those that
    // had already acknowledged.
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        clearAcks();
        send();
        if (waitForAllAcks(block, ackTimeout, poll)) return true;
        qWarning().noquote() << onTimeout;
    }
    return false;
}

void FpgaUpdater::clearAcks()
{
    for (TargetState& target : m_targets) target.acked = false;
}

bool FpgaUpdater::waitForAllAcks(quint16 expectedBlock, int timeout, int poll)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeout) {
        // Each wait is the poll interval or the time left, whichever is shorter, so a wait does
        // not reach past the timeout.
        const int wait = static_cast<int>(std::min<qint64>(poll, timeout - timer.elapsed()));
        if (m_socket->waitForReadyRead(std::max(wait, 0))) {
            while (m_socket->hasPendingDatagrams()) {
                kavri::maint::ORVAK_PACKET p{};
                TargetState* target = receiveFromTarget(p);
                // Short datagrams, other opcodes and unknown senders are read and dropped.
                if (!target) continue;
                // Once a module acknowledged the end packet it reports its burn straight away.
                if (m_burnReportsDue && target->acked) {
                    takeBurnReport(*target, p);
                    continue;
                }
                const quint16 acked = kavri::maint::getBlock(p);
                // An acknowledgement of this block or a later one counts; one for an earlier block
                // is ignored.
                if (acked >= expectedBlock) {
                    target->lastAckBlock = acked;
                    target->acked = true;
                }
            }
        }
        if (std::all_of(m_targets.cbegin(), m_targets.cend(), [](const TargetState& t) { return t.acked; }))
            return true;
    }
    return false;
}

FpgaUpdater::TargetState* FpgaUpdater::receiveFromTarget(kavri::maint::ORVAK_PACKET& header)
{
    // The buffer holds one packet; readDatagram drops whatever part of a larger datagram does not
    // fit.
    char bytes[kavri::maint::kPacketLength];
    QHostAddress from;
    quint16 fromPort = 0;
    const qint64 got = m_socket->readDatagram(bytes, sizeof bytes, &from, &fromPort);
    if (got < static_cast<qint64>(kavri::maint::FRMHEADERLEN)) return nullptr;
    std::memcpy(&header, bytes, kavri::maint::FRMHEADERLEN);
    if (kavri::maint::opcodeOf(header) != kavri::maint::Opcode::FpgaImage) return nullptr;
    // Compared as IPv4: a dual-stack socket may report the sender as mapped.
    bool fromIsV4 = false;
    const quint32 fromV4 = from.toIPv4Address(&fromIsV4);
    for (TargetState& target : m_targets) {
        // A target matches only on both address and port.
        if (fromIsV4 && target.address.toIPv4Address() == fromV4 && target.port == fromPort) return &target;
    }
    return nullptr;
}

bool FpgaUpdater::sendBlockToAll(quint16 block, const unsigned char* data, int length, bool endOfFile)
{
    using namespace kavri::maint;
    sendToAll(endOfFile
                  ? transferEndPacket(Opcode::FpgaImage, block)
                  : transferDataPacket(Opcode::FpgaImage, block, data, static_cast<std::size_t>(std::max(length, 0))));
    return true;
}

void FpgaUpdater::sendToAll(const Datagram& packet)
{
    for (const TargetState& target : m_targets)
        m_socket->writeDatagram(reinterpret_cast<const char*>(&packet.packet), static_cast<qint64>(packet.length),
                                target.address, target.port);
}

bool FpgaUpdater::doBurnVerify(int poll, int inactivityLimit, int totalLimit)
{
    qInfo().noquote() << "[FPGA] Starting Burn/Verify Phase for" << m_targets.size() << "devices.";
    QElapsedTimer total;
    total.start();
    for (;;) {
        // The total limit is checked once per pass, so the phase can run past it by up to one poll
        // wait.
        if (total.elapsed() >= totalLimit) {
            qWarning().noquote() << "[FPGA] Burn/Verify Phase exceeded its total limit.";
            return false;
        }
        if (m_socket->waitForReadyRead(poll)) {
            while (m_socket->hasPendingDatagrams()) {
                kavri::maint::ORVAK_PACKET p{};
                TargetState* target = receiveFromTarget(p);
                if (target) takeBurnReport(*target, p);
            }
        }
        // lastHeard restarts with each report, so one module silent for longer than
        // inactivityLimit fails the whole phase while the others still report.
        for (const TargetState& target : m_targets) {
            if (!target.finished && target.lastHeard.elapsed() > inactivityLimit) {
                qWarning().noquote() << "[FPGA] Inactivity Timeout during Burn Phase." << target.address.toString();
                return false;
            }
        }
        bool allFinished = true;
        int overall = 100;
        for (const TargetState& target : m_targets) {
            allFinished = allFinished && target.finished;
            // Overall progress is the slowest module's: reports of 40, 90 and 100 give 40.
            overall = std::min(overall, target.progress);
        }
        report(1, overall);
        if (allFinished) break;
    }
    // Only when every module has finished is the run judged, and a single failed module fails the
    // whole run.
    if (std::any_of(m_targets.cbegin(), m_targets.cend(), [](const TargetState& t) { return t.failed; })) {
        qWarning().noquote() << "[FPGA] Burn/Verify failed on at least one device.";
        return false;
    }
    qInfo().noquote() << "[FPGA] All devices finished Burn/Verify.";
    // Phase 3 at 100 comes only on full success; a failed run reports no final phase.
    report(3, 100);
    return true;
}

void FpgaUpdater::startBurnState()
{
    for (TargetState& target : m_targets) {
        target.finished = false;
        target.failed = false;
        target.progress = 0;
        target.lastHeard.start();
    }
    m_burnReportsDue = true;
}

void FpgaUpdater::takeBurnReport(TargetState& target, const kavri::maint::ORVAK_PACKET& p)
{
    // Reports after a module's end are ignored, so its result cannot change.
    if (target.finished) return;
    target.lastHeard.restart();
    if (!kavri::maint::isBurnEnd(p)) {
        // An intermediate report only updates progress, which burnPercent derives from the info
        // field and the image size.
        target.progress = kavri::maint::burnPercent(kavri::maint::getInfo(p), m_imageSize);
        return;
    }
    target.finished = true;
    target.progress = 100;
    // Success is block 0 with info 0; anything else in `info` is the failed step's code.
    const quint32 code = kavri::maint::getInfo(p);
    target.failed = code != 0;
    if (target.failed)
        qWarning().noquote() << "[FPGA] Device" << target.address.toString() << "failed burning, code" << code;
    else
        qInfo().noquote() << "[FPGA] Device" << target.address.toString() << "finished burning.";
}

void FpgaUpdater::report(int phase, int percent) const
{
    // Without a callback, progress is not reported anywhere.
    if (m_progressCallback) m_progressCallback(0, phase, percent, m_callbackUser);
}
