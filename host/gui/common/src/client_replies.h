// The GUI thread's one receiver of the SCPI client's signals. The client lives on its own
// thread; connecting its signals to a short-lived event loop for every wait leaves a
// connection behind now and then when the loop goes while the client is emitting. Here the
// connections are made once and live as long as the client; each wait only registers its
// loop.
#pragma once

#include <QObject>
#include <QString>

#include <map>

class QEventLoop;
class ScpiClient;

class ClientReplies {
public:
    struct Outcome {
        int status = -1;
        QString text;  // the reply of a query that succeeded, else the error
    };

    explicit ClientReplies(ScpiClient& client);
    ClientReplies(const ClientReplies&) = delete;
    ClientReplies& operator=(const ClientReplies&) = delete;

    // Runs a nested event loop until request `id` (as returned by the client) ends. Waits may
    // nest: each returns only for its own id.
    Outcome waitFor(int id);
    // Runs a nested event loop until the client is connected or `limitMs` passed.
    void waitConnected(int limitMs, int pollMs);

private:
    struct Wait {
        QEventLoop* loop = nullptr;
        Outcome outcome;
    };
    void finish(int id, int status, const QString& text);

    ScpiClient& m_client;
    QObject m_receiver;  // on the GUI thread; the client's signals are queued to it
    std::map<int, Wait*> m_waits;
    QEventLoop* m_connectWait = nullptr;
};
