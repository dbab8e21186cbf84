// The front panel's SCPI client: one TCP connection to the host service, one queue of
// requests, at most one request on the wire. It lives in a QThread of its own; sendWrite,
// sendQuery and isConnected may be called from any thread, everything else runs in the
// client's thread.
//
// Every request ends exactly once, in posting order, with one writeFinished or queryFinished
// carrying its id: status 0 (a query with its reply text) or -1 with an error text ("timeout",
// "reply-too-large", "invalid-block-format(nd)", "invalid-block-format(len-digit)",
// "invalid-block-len", "block-len-out-of-range", "shutdown", the host's error result or the
// socket's own error text).
//
// Replies, as the host writes them, are cut from the stream with the reply grammar's splitter
// (each ends with "\r\n" outside a definite-length block) and read with its result reader: a
// reply with an error result ends the request with that error's text; a write ends on a reply
// closed by "+OK" (other replies are skipped); a query ends on its first reply that holds a
// result, with that reply's text, or with the bytes of a definite-length block
// "#<n><length><bytes>" when that is its first result. Letters of a result ("A-ERRB"), a ";"
// or "+OK" inside a quoted value or a block mean nothing. Bytes after the reply that ended a
// request go with it; bytes that come while nothing is queued are dropped. A query's reply
// text ends at its first zero byte, so a binary block cannot be read through sendQuery.
//
// A request that times out drops the connection, so a late reply cannot answer the next
// request; the next one is written on a fresh connection. After a failure with nothing
// queued, reconnection attempts are spaced (100 ms, doubling to 1 s, back to 100 ms after a
// reply); a new request connects at once.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

#include "scpi_reply/scpi_reply.h"

class QTcpSocket;

class ScpiClient final : public QObject {
    Q_OBJECT

public:
    // The longest block a header may announce.
    static constexpr int kMaxReplyBytes = 16777216;
    // The most bytes held for one request: a block of the longest length with its header and
    // the reply's closing text.
    static constexpr int kMaxHeldBytes = kMaxReplyBytes + 32;

    // One request, held by value in the queue.
    struct Req {
        int id = 0;
        QByteArray cmd;  // always ends in "\r\n"
        bool isQuery = false;
        int timeoutMs = 0;  // counted from the write
        QByteArray buffer;  // received and not yet consumed; a query's reply once it ended
        QTimer* timer = nullptr;
        int blockDigits = -1;     // digit count of the block header the reply begins with, once checked
        qint64 blockLength = -1;  // length that header announced
        int scanned = 0;          // leading bytes of `buffer` the splitter has read
        kavri::scpi_reply::ReplySplitter splitter;  // where the reply in `buffer` ends
    };

    // What one read made of the head request's reply.
    enum class ReadOutcome {
        Incomplete,  // more bytes are needed
        Finished,    // success; a query's `buffer` holds its reply
        Failed       // `error` says why
    };
    struct ReadResult {
        ReadOutcome outcome = ReadOutcome::Incomplete;
        QString error;
    };

    ScpiClient(const QHostAddress& host, quint16 port, QObject* parent = nullptr);
    // Ends the requests still queued with "shutdown".
    ~ScpiClient() override;

    // The reply reader: appends `bytes` to the request's buffer and reads on. No sockets, no
    // state outside `req`.
    static ReadResult readReply(Req& req, const QByteArray& bytes);

signals:
    void writeFinished(int reqId, int status, const QString& error = QString());
    void queryFinished(int reqId, const QString& reply, int status, const QString& error = QString());
    void connected();

public slots:
    // In the client's thread, once: makes the socket and connects.
    void start();
    int sendWrite(const QByteArray& cmd, int timeoutMs = 1000);
    int sendQuery(const QByteArray& cmd, int timeoutMs = 1000);
    // Ends every request with "shutdown" and closes the connection.
    void close();
    bool isConnected() const;

private slots:
    void onConnected();
    void onReadyRead();
    void onError(QAbstractSocket::SocketError error);

private:
    // Bytes the socket holds for us at most between two reads.
    static constexpr qint64 kReadChunk = 256 * 1024;
    static constexpr int kReconnectFirstMs = 100;
    static constexpr int kReconnectMaxMs = 1000;

    int post(const QByteArray& cmd, bool isQuery, int timeoutMs);
    // False (after self-posting `operation`) when called outside the client's thread.
    bool onOwnThread(void (ScpiClient::*operation)());
    void ensureConnected();
    void scheduleReconnect();
    void pump();
    void onTimeout(QTimer* timer);
    void finishOk();
    void finishFail(const QString& error);
    void emitFinished(Req& req, int status, const QString& error);
    void endAllRequests(const QString& error);
    // close(), then the socket goes, in the client's thread.
    void shutDown();
    bool socketConnected() const;
    // Checks the block header a query's reply begins with: 1 a good header (kept in the
    // request), 0 more bytes needed, 2 not a block (or a bad one: `error` says which; empty for
    // a "#0" reply, which is read as text).
    static int checkBlockHeader(Req& req, QString& error);

    QHostAddress m_host;
    quint16 m_port;
    QTcpSocket* m_socket = nullptr;  // child of the client, made by start()
    QList<Req> m_queue;
    bool m_busy = false;
    std::atomic<int> m_nextId{1};
    std::atomic<bool> m_connected{false};  // kept by the client's thread for isConnected
    QTimer m_reconnectTimer{this};
    QTimer m_closeTimer{this};  // aborts a socket that does not close gracefully
    int m_reconnectDelayMs = kReconnectFirstMs;
};
