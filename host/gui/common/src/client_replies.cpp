/*
 * Routes the SCPI client's completion and connect signals to whichever nested event loop is
 * waiting for them. waitFor registers a Wait on its own stack under the request id and runs a loop
 * until finish() stores the outcome and quits it. waitConnected runs a polling loop that ends on
 * the connected signal or on the time limit.
 */
#include "client_replies.h"

#include "gui_common/scpi_client.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

ClientReplies::ClientReplies(ScpiClient& client) : m_client(client)
{
    // With m_receiver as the context, these connections go when this object goes, so no lambda can
    // run on a dead this.
    QObject::connect(&client, &ScpiClient::writeFinished, &m_receiver,
                     [this](int id, int status, const QString& error) { finish(id, status, error); });
    QObject::connect(&client, &ScpiClient::queryFinished, &m_receiver,
                     [this](int id, const QString& reply, int status, const QString& error) {
                         finish(id, status, status == 0 ? reply : error);
                     });
    QObject::connect(&client, &ScpiClient::connected, &m_receiver, [this] {
        if (m_connectWait) m_connectWait->quit();
    });
}

void ClientReplies::finish(int id, int status, const QString& text)
{
    const auto found = m_waits.find(id);
    if (found == m_waits.end()) return;  // nobody waits for it (any more)
    Wait& wait = *found->second;
    wait.outcome = {status, text};
    wait.loop->quit();
}

ClientReplies::Outcome ClientReplies::waitFor(int id)
{
    // The completion is queued to this thread, so it cannot arrive before the loop is
    // registered: the registration happens before any event is processed.
    QEventLoop loop;
    Wait wait;
    wait.loop = &loop;
    m_waits[id] = &wait;
    loop.exec();
    // Erasing once exec returns keeps a late or repeated completion for this id away from the
    // Wait, which lives only in this frame.
    m_waits.erase(id);
    return wait.outcome;
}

void ClientReplies::waitConnected(int limitMs, int pollMs)
{
    if (m_client.isConnected()) return;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    poll.setInterval(pollMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // A poll ends the loop once the limit passes; a connect between polls ends it sooner
        // through m_connectWait.
        if (m_client.isConnected() || elapsed.elapsed() >= limitMs) loop.quit();
    });
    m_connectWait = &loop;
    poll.start();
    loop.exec();
    m_connectWait = nullptr;
}
