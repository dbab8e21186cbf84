// The FPGA image update client: sends a bare image straight to the maintenance UDP service of
// every module ("MXPD" on port 7502), then follows each module's burn until its final packet.
//
// runBlocking runs on a worker thread; the updater and its socket are used only there once it
// runs. A datagram counts only when it is a valid "MXPD" packet from a target's address and
// port. Each data block, like INIT and the end packet, goes at most kSendAttempts times. In the
// burn phase every module has its own inactivity timer, restarted only by its own packets, and
// a final packet carrying a failure code fails the update.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QVector>

#include <cstdint>
#include <functional>

class QUdpSocket;
namespace kavri::maint {
struct Datagram;
struct ORVAK_PACKET;
}  // namespace kavri::maint

// The last 34 bytes of a signed image check out for this product (any board revision); each
// failure is logged.
bool authenticateFpgaImage(const QByteArray& image);
// The image without its 34-byte trailer.
QByteArray removeSignature(const QByteArray& image);

class FpgaUpdater final : public QObject {
    Q_OBJECT

public:
    // The first argument is unused; phase 0 transfer, 1 burn, 3 done.
    using ProgressCallback = void (*)(int, int phase, int percent, void* user);
    static constexpr int kSendAttempts = 3;

    struct TargetState {
        QHostAddress address;
        quint16 port = 0;
        bool acked = false;
        bool finished = false;
        quint16 lastAckBlock = 0;
        int progress = 0;
        bool failed = false;      // its final packet carried a failure code
        QElapsedTimer lastHeard;  // burn phase: since this module's last packet
    };

    explicit FpgaUpdater(QObject* parent = nullptr);
    ~FpgaUpdater() override;

    void setTargets(const QHostAddress* addresses, int count, quint16 port);
    // Not copied: the bytes stay alive until finished.
    void setImage(const unsigned char* image, unsigned int size);
    void setProgressCallback(ProgressCallback callback, void* user);

    // The whole update; true when every module finished its burn without a failure code. All
    // times in milliseconds; the inactivity limit applies to each module on its own.
    bool runBlocking(int ackTimeout, int transferPoll, int burnPoll, int inactivityLimit, int totalLimit);

signals:
    void finished(bool ok);

private:
    bool doTransfer(int ackTimeout, int poll);
    bool waitForAllAcks(quint16 expectedBlock, int timeout, int poll);
    bool doBurnVerify(int poll, int inactivityLimit, int totalLimit);
    bool sendBlockToAll(quint16 block, const unsigned char* data, int length, bool endOfFile);
    void sendToAll(const kavri::maint::Datagram& packet);
    // Runs `send` (one packet to every target) and waits for every acknowledgement of `block`,
    // at most kSendAttempts times; `onTimeout` is logged after each time-out.
    bool sendUntilAcked(const std::function<void()>& send, quint16 block, int ackTimeout, int poll,
                        const QString& onTimeout);
    void clearAcks();
    // Reads one pending datagram: its sending target when it is a valid "MXPD" packet from a
    // target's address and port (its header in `header`), else null.
    TargetState* receiveFromTarget(kavri::maint::ORVAK_PACKET& header);
    // Burn reports may follow a module's end acknowledgement at once, before the others ack.
    void startBurnState();
    void takeBurnReport(TargetState& target, const kavri::maint::ORVAK_PACKET& p);
    void report(int phase, int percent) const;

    QUdpSocket* m_socket = nullptr;
    const unsigned char* m_image = nullptr;
    quint32 m_imageSize = 0;
    QVector<TargetState> m_targets;
    ProgressCallback m_progressCallback = nullptr;
    void* m_callbackUser = nullptr;
    bool m_burnReportsDue = false;
};
