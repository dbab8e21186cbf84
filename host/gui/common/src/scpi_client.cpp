#include "gui_common/scpi_client.h"

#include <QDebug>
#include <QMetaObject>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <utility>

namespace {

// After close(), how long a graceful disconnect may take before the socket is aborted.
constexpr int kCloseGraceMs = 500;

}  // namespace

ScpiClient::ScpiClient(const QHostAddress& host, quint16 port, QObject* parent)
    : QObject(parent), m_host(host), m_port(port)
{
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &ScpiClient::ensureConnected);
    m_closeTimer.setSingleShot(true);
    m_closeTimer.setInterval(kCloseGraceMs);
    connect(&m_closeTimer, &QTimer::timeout, this, [this] {
        if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    });
}

ScpiClient::~ScpiClient()
{
    QThread* own = thread();
    if (own == QThread::currentThread()) {
        shutDown();
    } else if (own && own->isRunning()) {
        QMetaObject::invokeMethod(
            this, [this] { shutDown(); }, Qt::BlockingQueuedConnection);
    } else {
        // The client's thread has ended: nothing else can touch the client now. The socket
        // goes with the client.
        endAllRequests(QStringLiteral("shutdown"));
        m_busy = false;
    }
}

void ScpiClient::start()
{
    if (m_socket) return;
    m_socket = new QTcpSocket(this);
    m_socket->setReadBufferSize(kReadChunk);
    connect(m_socket, &QTcpSocket::connected, this, &ScpiClient::onConnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ScpiClient::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ScpiClient::onError);
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        m_connected.store(state == QAbstractSocket::ConnectedState);
        // A connection the host dropped is still "connected" while its error is reported; a
        // request waiting behind the failed one goes out once the socket has let go of it.
        if (state == QAbstractSocket::UnconnectedState && !m_busy && !m_queue.isEmpty())
            QMetaObject::invokeMethod(
                this, [this] { pump(); }, Qt::QueuedConnection);
    });
    ensureConnected();
}

int ScpiClient::sendWrite(const QByteArray& cmd, int timeoutMs)
{
    return post(cmd, false, timeoutMs);
}

int ScpiClient::sendQuery(const QByteArray& cmd, int timeoutMs)
{
    return post(cmd, true, timeoutMs);
}

int ScpiClient::post(const QByteArray& cmd, bool isQuery, int timeoutMs)
{
    Req req;
    req.id = m_nextId.fetch_add(1);
    req.cmd = cmd;
    if (!req.cmd.endsWith("\r\n")) req.cmd.append("\r\n");
    req.isQuery = isQuery;
    req.timeoutMs = timeoutMs;
    const int id = req.id;
    QMetaObject::invokeMethod(
        this,
        [this, req = std::move(req)]() mutable {
            m_queue.append(std::move(req));
            pump();
        },
        Qt::QueuedConnection);
    return id;
}

bool ScpiClient::isConnected() const
{
    return m_connected.load();
}

bool ScpiClient::socketConnected() const
{
    // isValid() turns false as soon as the host has dropped the connection, before the state does.
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_socket->isValid();
}

bool ScpiClient::onOwnThread(void (ScpiClient::*operation)())
{
    if (QThread::currentThread() == thread()) return true;
    qWarning("[SCPI] wrong-thread; self-posting");
    QMetaObject::invokeMethod(
        this, [this, operation] { (this->*operation)(); }, Qt::QueuedConnection);
    return false;
}

void ScpiClient::ensureConnected()
{
    if (!onOwnThread(&ScpiClient::ensureConnected)) return;
    if (!m_socket || m_socket->state() != QAbstractSocket::UnconnectedState) return;
    m_reconnectTimer.stop();
    qDebug().noquote() << "[SCPI] connectToHost" << m_host.toString() << m_port;
    m_socket->connectToHost(m_host, m_port, QIODevice::ReadWrite);
}

void ScpiClient::scheduleReconnect()
{
    // Without this spacing a host that refuses or drops every connection would be asked
    // again at once, thousands of times a second.
    if (!m_socket || m_reconnectTimer.isActive()) return;
    m_reconnectTimer.start(m_reconnectDelayMs);
    qDebug().noquote() << "[SCPI] reconnect in" << m_reconnectTimer.interval() << "ms";
    m_reconnectDelayMs = std::min(m_reconnectDelayMs * 2, kReconnectMaxMs);
}

void ScpiClient::pump()
{
    if (!onOwnThread(&ScpiClient::pump)) return;
    if (m_busy || m_queue.isEmpty()) return;
    if (socketConnected()) {
        m_busy = true;
        Req& head = m_queue.first();
        m_socket->write(head.cmd);
        if (!head.timer) {
            QTimer* timer = new QTimer(this);
            timer->setSingleShot(true);
            connect(timer, &QTimer::timeout, this, [this, timer] { onTimeout(timer); });
            head.timer = timer;
        }
        head.timer->start(head.timeoutMs);
        return;
    }
    if (m_socket && m_socket->state() != QAbstractSocket::UnconnectedState) return;  // onConnected pumps
    ensureConnected();
}

void ScpiClient::onConnected()
{
    qDebug("[SCPI] connected");
    emit connected();
    pump();
}

void ScpiClient::onReadyRead()
{
    if (!m_socket) return;
    const QByteArray bytes = m_socket->readAll();
    if (m_queue.isEmpty()) return;  // nobody asked
    const ReadResult result = readReply(m_queue.first(), bytes);
    if (result.outcome == ReadOutcome::Finished) {
        finishOk();
    } else if (result.outcome == ReadOutcome::Failed) {
        finishFail(result.error);
    }
}

void ScpiClient::onError(QAbstractSocket::SocketError)
{
    finishFail(m_socket ? m_socket->errorString() : QString());
}

void ScpiClient::onTimeout(QTimer* timer)
{
    if (m_queue.isEmpty() || m_queue.first().timer != timer) return;
    // A late reply would be read as the next request's: drop the connection with its unread
    // bytes; the next request goes out on a fresh one.
    if (m_socket) m_socket->abort();
    finishFail(QStringLiteral("timeout"));
}

void ScpiClient::emitFinished(Req& req, int status, const QString& error)
{
    if (req.timer) {
        req.timer->stop();
        req.timer->deleteLater();
        req.timer = nullptr;
    }
    if (!req.isQuery) {
        emit writeFinished(req.id, status, error);
        return;
    }
    QString reply;
    if (status == 0) {
        const int zero = req.buffer.indexOf('\0');
        reply = QString::fromUtf8(zero < 0 ? req.buffer : req.buffer.left(zero));
    }
    emit queryFinished(req.id, reply, status, error);
}

void ScpiClient::finishOk()
{
    if (m_queue.isEmpty()) {
        m_busy = false;
        return;
    }
    Req head = m_queue.takeFirst();
    m_reconnectDelayMs = kReconnectFirstMs;  // the host answers again
    emitFinished(head, 0, QString());
    m_busy = false;
    pump();
}

void ScpiClient::finishFail(const QString& error)
{
    if (m_queue.isEmpty()) {
        m_busy = false;
        scheduleReconnect();
        return;
    }
    Req head = m_queue.takeFirst();
    emitFinished(head, -1, error);
    m_busy = false;
    ensureConnected();
    pump();
}

void ScpiClient::endAllRequests(const QString& error)
{
    while (!m_queue.isEmpty()) {
        Req head = m_queue.takeFirst();
        emitFinished(head, -1, error);
    }
}

void ScpiClient::close()
{
    if (!onOwnThread(&ScpiClient::close)) return;
    endAllRequests(QStringLiteral("shutdown"));
    m_busy = false;
    m_reconnectTimer.stop();
    if (!m_socket) return;
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->disconnectFromHost();
    m_closeTimer.start();
}

void ScpiClient::shutDown()
{
    close();
    m_closeTimer.stop();
    // A socket has to die in its own thread; the client may be destroyed in another.
    delete std::exchange(m_socket, nullptr);
}
