// ScpiClient in its own QThread, as the front panel runs it, against the fake host on a
// leased 127.k (and a bare server where the fake host cannot misbehave enough).
#include "gui_common/scpi_client.h"

#include "testsupport/fake_host.h"
#include "testsupport/net_lease.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kavri::testsupport::FakeHost;
using kavri::testsupport::QtMessageCapture;
using kavri::testsupport::Reply;
using kavri::testsupport::SubnetLease;
using kavri::testsupport::waitFor;
using namespace std::chrono_literals;

// One recorded finished signal: isQuery tells queryFinished from writeFinished, and reply stays
// empty for a write. In the cases below, status 0 goes with success and -1 with failure, and error
// then holds the text.
struct Finished {
    int id = 0;
    bool isQuery = false;
    QString reply;
    int status = 0;
    QString error;
};

// A client in its own thread, set up as the device-state layer sets it up; the finished
// signals are recorded in the test's thread in the order they arrive.
class ClientThread {
public:
    // All connections are made before m_thread starts, so neither the start slot nor an early
    // finished signal can be missed. m_receiver lives in the constructing thread. The two lambdas
    // therefore run there as queued calls, and m_finished is only ever pushed to from that thread.
    ClientThread(const QHostAddress& host, quint16 port)
    {
        // Owned by its thread: deleted through deleteLater when the thread finishes.
        m_client = new ScpiClient(host, port);
        m_client->moveToThread(&m_thread);
        // start runs in the client's thread, as the first thing its event loop does.
        QObject::connect(&m_thread, &QThread::started, m_client, &ScpiClient::start);
        QObject::connect(&m_thread, &QThread::finished, m_client, &QObject::deleteLater);
        QObject::connect(m_client, &ScpiClient::writeFinished, &m_receiver,
                         [this](int id, int status, const QString& error) {
                             m_finished.push_back({id, false, QString(), status, error});
                         });
        QObject::connect(m_client, &ScpiClient::queryFinished, &m_receiver,
                         [this](int id, const QString& reply, int status, const QString& error) {
                             m_finished.push_back({id, true, reply, status, error});
                         });
        // Started last, so the client cannot run before every signal above is wired.
        m_thread.start();
    }
    // stop must run before m_thread is destroyed: Qt aborts when a QThread is destroyed while it
    // still runs.
    ~ClientThread() { stop(); }
    ClientThread(const ClientThread&) = delete;
    ClientThread& operator=(const ClientThread&) = delete;

    ScpiClient* client() const { return m_client; }
    QThread& thread() { return m_thread; }

    void stop()
    {
        // quit only asks the loop to return. wait blocks until it has, and the deleteLater queued
        // on finished removes the client during this step.
        m_thread.quit();
        m_thread.wait();
    }

    // The end of request `id` (nothing when it has not ended within the time-out). The default
    // only catches a request that never ends: a 16 MiB reply under the sanitizers on a loaded
    // machine takes more than 10 s.
    std::optional<Finished> waitFinished(int id, std::chrono::milliseconds timeout = 90s)
    {
        std::optional<Finished> found;
        // Every recorded end is scanned again on each poll. With duplicate ids the last one wins;
        // the two-thread case checks separately that each id ends once.
        waitFor(
            [&] {
                for (const Finished& f : m_finished) {
                    if (f.id == id) found = f;
                }
                return found.has_value();
            },
            timeout);
        return found;
    }

    const std::vector<Finished>& finished() const { return m_finished; }
    // True once at least `count` ends have arrived, in any mix of ids.
    bool waitCount(size_t count, std::chrono::milliseconds timeout = 90s)
    {
        return waitFor([&] { return m_finished.size() >= count; }, timeout);
    }

    // Runs `work` in the client's thread and waits for it.
    void inClientThread(const std::function<void()>& work)
    {
        // BlockingQueuedConnection deadlocks when the caller is already in the client's thread, so
        // this must only be called from another thread.
        QMetaObject::invokeMethod(m_client, work, Qt::BlockingQueuedConnection);
    }

private:
    QThread m_thread;
    ScpiClient* m_client = nullptr;
    // Context object for the finished lambdas; its thread decides where they run.
    QObject m_receiver;
    // In arrival order, which is the order the client emitted the signals.
    std::vector<Finished> m_finished;
};

// A bare TCP server in the test's thread on a leased subnet: keeps the bytes of each connection
// and lets the test act on connect and on data.
class RawHost {
public:
    // When no subnet can be leased, m_lease is null, nothing listens, and listening() reports
    // false for the caller to assert on. Port 0 lets the system pick a free port, which port()
    // reads back.
    RawHost() : m_lease(SubnetLease::acquire())
    {
        if (m_lease) m_server.listen(QHostAddress(QString::fromStdString(m_lease->address(0, 1))), 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // Drains every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The slot index is taken before emplace_back and captured by value. A reference
                // into m_received could dangle once the vector grows; the index stays valid.
                const int index = static_cast<int>(m_received.size());
                m_received.emplace_back();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index] {
                    // onData receives all bytes so far on this connection, not just the new chunk.
                    // Handlers can therefore check the whole request, for example whether it ends
                    // in "\r\n".
                    m_received[index] += socket->readAll();
                    if (onData) onData(socket, m_received[index]);
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // Called after readyRead is wired, so bytes sent right after accept are not lost
                // even if onConnect closes the socket.
                if (onConnect) onConnect(socket);
            }
        });
    }

    bool listening() const { return m_server.isListening(); }
    // Later connections are refused.
    void stopListening() { m_server.close(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    quint16 port() const { return m_server.serverPort(); }
    // Bytes received on each connection, in accept order.
    const std::vector<QByteArray>& received() const { return m_received; }

    std::function<void(QTcpSocket*)> onConnect;
    std::function<void(QTcpSocket*, const QByteArray&)> onData;

private:
    // Declared before m_server, so it is built first for listen() to use and destroyed after the
    // server has closed.
    std::unique_ptr<SubnetLease> m_lease;
    std::vector<QByteArray> m_received;
    QTcpServer m_server;
};

class ScpiClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An ASSERT failing in SetUp makes gtest skip the test body.
        ASSERT_TRUE(m_host.listening()) << m_host.errorText();
        // The transport is under test, not the host's vocabulary: the made-up headers below
        // are answered "+OK" unless a test says otherwise.
        m_host.onPrefix(":", Reply::ok());
        m_thread =
            std::make_unique<ClientThread>(QHostAddress(QString::fromStdString(m_host.address())), m_host.port());
        // Waiting for the connection here keeps the first request of each case from racing the
        // initial connect.
        ASSERT_TRUE(waitFor([this] { return client()->isConnected(); })) << "the client never connected";
    }

    ScpiClient* client() const { return m_thread->client(); }

    FakeHost m_host;
    std::unique_ptr<ClientThread> m_thread;
};

// sendWrite is called straight from two plain std::threads, neither of them the client's thread.
// The ids must cover 1 to 80 with no gap or repeat. Each thread's list must rise, and the host
// must see exactly 80 commands.
TEST_F(ScpiClientTest, IdsFromTwoThreadsAreDistinctAndRisingAndEachEndsOnce)
{
    constexpr int kPerThread = 40;
    std::vector<int> first;
    std::vector<int> second;
    auto sendAll = [this](std::vector<int>& ids, const char* command) {
        for (int i = 0; i < kPerThread; ++i) ids.push_back(client()->sendWrite(command));
    };
    std::thread a(sendAll, std::ref(first), ":A");
    std::thread b(sendAll, std::ref(second), ":B");
    a.join();
    b.join();

    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()));
    EXPECT_TRUE(std::is_sorted(second.begin(), second.end()));
    std::set<int> all(first.begin(), first.end());
    all.insert(second.begin(), second.end());
    EXPECT_EQ(all.size(), 2u * kPerThread) << "an id was given twice";
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2 * kPerThread);

    ASSERT_TRUE(m_thread->waitCount(2 * kPerThread));
    // Across threads an id may be taken first and posted second; each thread's own requests
    // end in the order it posted them.
    std::vector<int> endedFirst;
    std::vector<int> endedSecond;
    for (const Finished& f : m_thread->finished()) {
        EXPECT_EQ(f.status, 0) << f.error.toStdString();
        // An id belongs to the second thread exactly when the first thread never got it.
        const bool fromFirst = std::find(first.begin(), first.end(), f.id) != first.end();
        (fromFirst ? endedFirst : endedSecond).push_back(f.id);
    }
    EXPECT_EQ(endedFirst, first);
    EXPECT_EQ(endedSecond, second);
    // Each request reaches the wire exactly once: none is dropped or resent.
    EXPECT_EQ(m_host.journal().size(), 2u * kPerThread);
}

TEST_F(ScpiClientTest, WritesTheNextRequestOnlyAfterThePreviousEnded)
{
    m_host.onHeader(":FIRST", Reply::ok().after(300ms));
    std::atomic<size_t> journalAtFirstEnd{0};
    // Runs in the client's thread as the first request ends, before the next can be written.
    QObject::connect(
        client(), &ScpiClient::writeFinished, client(),
        [this, &journalAtFirstEnd](int id, int, const QString&) {
            if (id == 1) journalAtFirstEnd = m_host.journal().size();
        },
        Qt::DirectConnection);
    const int firstId = client()->sendWrite(":FIRST");
    const int secondId = client()->sendWrite(":SECOND");
    ASSERT_EQ(firstId, 1);
    ASSERT_TRUE(m_thread->waitFinished(secondId));
    EXPECT_EQ(journalAtFirstEnd.load(), 1u) << "the second request was on the wire before the first ended";
    const auto journal = m_host.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].message, ":FIRST");
    EXPECT_EQ(journal[1].message, ":SECOND");
    // Same connection as the one opened in SetUp, so ending :FIRST did not cause a reconnect.
    EXPECT_EQ(journal[1].connection, 1);
}

TEST_F(ScpiClientTest, CountsTheTimeOutFromTheWrite)
{
    m_host.onHeader(":SLOW", Reply::ok().after(1500ms));
    // Its 10 s limit comfortably covers the 1.5 s delay, so it succeeds and only holds up :FAST.
    client()->sendWrite(":SLOW", 10000);
    // Posted now, written after about 1.5 s, answered at once: a time-out counted from the
    // posting would have ended it.
    const int fast = client()->sendWrite(":FAST", 1000);
    const auto result = m_thread->waitFinished(fast);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 0) << result->error.toStdString();
}

struct ReplyCase {
    const char* command;
    bool isQuery;
    Reply reply;
    int status;
    std::string replyText;  // a query's, on success
    std::string error;      // on failure
};

TEST_F(ScpiClientTest, EndsEachRequestAsItsReplySays)
{
    // A definite block header is '#', one digit giving the count of length digits, then the
    // length. Here that is 8 digits announcing 16777216 bytes. :Q:TOOLONG shows that 16777217 is
    // refused, so this is the largest length accepted. Only 100 bytes follow.
    const std::string almostTooLong = "#816777216" + std::string(100, 'x');
    // Worked block example: "#16a\r\nb\nc\nnext" means 1 length digit, length 6, so the reply is
    // "a\r\nb\nc" and the rest is not part of it. "#0" is not a block, and its line is returned as
    // text. A query answered only by "+OK" gets no reply and ends at its time-out.
    const ReplyCase cases[] = {
        {":W:OK", false, Reply::ok(), 0, "", ""},
        {":W:ERR", false, Reply::error(-222, "Data out of range"), -1, "", "-ERR -222, \"Data out of range\""},
        {":W:NOISE", false, Reply::raw("status 1\r\nvalue;+OK\r\n+OK\r\n"), 0, "", ""},
        {":Q:VAL?", true, Reply::values({"1.5", "2"}), 0, "1.5;2;+OK", ""},
        {":Q:BARE?", true, Reply::raw("+OK\r\n42;+OK\r\n"), 0, "42;+OK", ""},
        {":Q:ONLYOK?", true, Reply::raw("+OK\r\n"), -1, "", "timeout"},
        {":Q:ERR?", true, Reply::error(-113, "Undefined header"), -1, "", "-ERR -113, \"Undefined header\""},
        {":Q:HASH0?", true, Reply::raw("#0 some text;+OK\r\n"), 0, "#0 some text;+OK", ""},
        {":Q:HASHX?", true, Reply::raw("#x1\r\n"), -1, "", "invalid-block-format(nd)"},
        {":Q:LENDIGIT?", true, Reply::raw("#312a\r\n"), -1, "", "invalid-block-format(len-digit)"},
        {":Q:TOOLONG?", true, Reply::raw("#816777217"), -1, "", "block-len-out-of-range"},
        // The header passes; the block's bytes never come.
        {":Q:ATCAP?", true, Reply::raw(almostTooLong), -1, "", "timeout"},
        {":Q:HUGE?", true, Reply::raw(std::string(ScpiClient::kMaxHeldBytes + 1, 'y')), -1, "", "reply-too-large"},
        {":Q:BLOCK?", true, Reply::raw("#16a\r\nb\nc\nnext;+OK\r\n"), 0, "a\r\nb\nc", ""},
        {":Q:ZERO?", true, Reply::raw(std::string("#15ab\0cd;+OK\r\n", 14)), 0, "ab", ""},
        {":Q:SPLITHASH?", true, Reply::pieces({{"#", 100ms}, {"15hello;+OK\r\n", 0ms}}), 0, "hello", ""},
        {":Q:SPLITDIGIT?", true, Reply::pieces({{"#30", 100ms}, {"10ab\r\ncdefgh;+OK\r\n", 0ms}}), 0, "ab\r\ncdefgh",
         ""},
        {":Q:SPLITBODY?", true, Reply::pieces({{"#210ab\r\n", 100ms}, {"cdef", 100ms}, {"gh;+OK\r\n", 0ms}}), 0,
         "ab\r\ncdefgh", ""},
    };
    // Every reply is registered before the first request, so no case can reach a header the host
    // does not know yet.
    for (const ReplyCase& c : cases) m_host.onHeader(c.command, c.reply);
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.command);
        // Short where the time-out is the expected end, ample elsewhere.
        const int timeoutMs = c.error == "timeout" ? 1000 : 30000;
        // Each case is waited for before the next is sent, so a failure is traced to the one
        // command named by SCOPED_TRACE.
        const int id =
            c.isQuery ? client()->sendQuery(c.command, timeoutMs) : client()->sendWrite(c.command, timeoutMs);
        const auto result = m_thread->waitFinished(id);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->isQuery, c.isQuery);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(result->reply.toStdString(), c.replyText);
        EXPECT_EQ(result->error.toStdString(), c.error);
    }
}

TEST_F(ScpiClientTest, DropsTheBytesAfterTheReplyThatEndedARequest)
{
    // The second "+OK" arrives after the first has already ended :TWICE and must be dropped.
    // Likewise, "\n+OK\r\n" follows the 3-byte block "abc". If either leftover were kept, it would
    // end the first :REFUSED with status 0.
    m_host.onHeader(":TWICE", Reply::raw("+OK\r\n+OK\r\n"));
    m_host.onHeader(":BLOCK?", Reply::raw("#13abc\n+OK\r\n"));
    m_host.onHeader(":REFUSED", Reply::error(-200, "Execution error"));
    client()->sendWrite(":TWICE");
    client()->sendQuery(":BLOCK?");
    const int refused = client()->sendWrite(":REFUSED");
    // A second refusal checks that the first error line left nothing behind either.
    const int refusedAgain = client()->sendWrite(":REFUSED");
    ASSERT_TRUE(m_thread->waitCount(4));
    const std::vector<Finished>& ended = m_thread->finished();
    EXPECT_EQ(ended[0].status, 0);
    EXPECT_EQ(ended[1].reply, QStringLiteral("abc"));
    EXPECT_EQ(ended[2].id, refused);
    EXPECT_EQ(ended[2].status, -1) << "a left-over \"+OK\" ended the next request";
    EXPECT_EQ(ended[3].id, refusedAgain);
    EXPECT_EQ(ended[3].status, -1);
}

TEST_F(ScpiClientTest, ALateReplyDoesNotAnswerTheNextRequest)
{
    m_host.onHeader(":LATE", Reply::ok().after(800ms));
    m_host.onHeader(":NEXT", Reply::error(-221, "Settings conflict"));
    // Timed out at 200 ms while its "+OK" is still 600 ms away.
    const int late = client()->sendWrite(":LATE", 200);
    const int next = client()->sendWrite(":NEXT", 3000);
    const auto lateResult = m_thread->waitFinished(late);
    ASSERT_TRUE(lateResult);
    EXPECT_EQ(lateResult->error, QStringLiteral("timeout"));
    const auto nextResult = m_thread->waitFinished(next);
    ASSERT_TRUE(nextResult);
    EXPECT_EQ(nextResult->error.toStdString(), "-ERR -221, \"Settings conflict\"");
    const auto journal = m_host.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].connection, 1);
    // A new connection after the time-out means the late "+OK" on connection 1 can never be read
    // as :NEXT's answer. :NEXT's own error text above confirms it.
    EXPECT_EQ(journal[1].connection, 2) << "the next request went out on the timed-out connection";
}

TEST_F(ScpiClientTest, CloseEndsEveryQueuedRequestWithShutdownInOrder)
{
    m_host.onHeader(":HOLD", Reply::silence());
    const int ids[] = {client()->sendWrite(":HOLD", 30000), client()->sendQuery(":WAIT?", 30000),
                       client()->sendWrite(":WAIT", 30000)};
    // Once :HOLD has been seen, it is on the wire with no answer coming, and the other two are
    // still queued behind it.
    ASSERT_TRUE(m_host.waitForCommand(":HOLD"));
    // Invoked by name with a queued connection, so close runs in the client's thread.
    QMetaObject::invokeMethod(client(), "close", Qt::QueuedConnection);
    ASSERT_TRUE(m_thread->waitCount(3));
    for (size_t i = 0; i < 3; ++i) {
        const Finished& f = m_thread->finished()[i];
        EXPECT_EQ(f.id, ids[i]);
        EXPECT_EQ(f.status, -1);
        EXPECT_EQ(f.error, QStringLiteral("shutdown"));
        EXPECT_TRUE(f.reply.isEmpty());
    }
    EXPECT_EQ(m_host.journal().size(), 1u) << "only the head was ever written";
}

TEST_F(ScpiClientTest, TheThreadGuardPostsACallFromAnotherThread)
{
    m_host.onHeader(":HOLD", Reply::silence());
    const int id = client()->sendWrite(":HOLD", 30000);
    ASSERT_TRUE(m_host.waitForCommand(":HOLD"));
    // Capture begins just before the cross-thread call, so the warning looked for comes from this
    // close.
    QtMessageCapture capture;
    client()->close();  // from the test's thread
    EXPECT_TRUE(capture.contains(QtWarningMsg, "[SCPI] wrong-thread; self-posting"));
    // The call was posted rather than run in place, so the end arrives later and has to be waited
    // for.
    const auto result = m_thread->waitFinished(id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->error, QStringLiteral("shutdown"));
}

// The client is owned by a unique_ptr here, not by deleteLater. It is destroyed from the test's
// thread in two cases: once while its thread runs, and once after that thread has ended.
TEST(ScpiClientLifecycle, DestructionFromAnotherThreadEndsTheRequests)
{
    FakeHost host;
    ASSERT_TRUE(host.listening()) << host.errorText();
    host.onHeader(":HOLD", Reply::silence());
    const QHostAddress address(QString::fromStdString(host.address()));
    for (const bool threadRunning : {true, false}) {
        SCOPED_TRACE(threadRunning ? "its thread runs" : "its thread has ended");
        QThread thread;
        auto client = std::make_unique<ScpiClient>(address, host.port());
        client->moveToThread(&thread);
        QObject::connect(&thread, &QThread::started, client.get(), &ScpiClient::start);
        std::vector<std::pair<int, QString>> ended;
        std::mutex lock;
        // DirectConnection runs the lambda in whichever thread emits, which may be the destroying
        // thread. The mutex guards `ended` for that reason.
        QObject::connect(
            client.get(), &ScpiClient::writeFinished, client.get(),
            [&](int id, int, const QString& error) {
                std::lock_guard<std::mutex> hold(lock);
                ended.emplace_back(id, error);
            },
            Qt::DirectConnection);
        thread.start();
        const size_t before = host.journal().size();
        const int first = client->sendWrite(":HOLD", 30000);
        const int second = client->sendWrite(":HOLD", 30000);
        // The same host serves both rounds, so only commands journaled after `before` count as
        // this round's :HOLD.
        ASSERT_TRUE(host.waitForCommand(":HOLD", 10s, before));
        if (!threadRunning) {
            thread.quit();
            ASSERT_TRUE(thread.wait(10000));
        }
        // Both ends must already be recorded when reset returns: they are checked at once, with no
        // waiting.
        client.reset();  // from the test's thread
        {
            std::lock_guard<std::mutex> hold(lock);
            ASSERT_EQ(ended.size(), 2u);
            EXPECT_EQ(ended[0], std::make_pair(first, QStringLiteral("shutdown")));
            EXPECT_EQ(ended[1], std::make_pair(second, QStringLiteral("shutdown")));
        }
        // In the round whose thread has ended, quit and wait return at once.
        thread.quit();
        thread.wait();
    }
}

TEST(ScpiClientWire, AppendsTheLineEndOnlyWhenItIsMissing)
{
    RawHost host;
    ASSERT_TRUE(host.listening());
    ClientThread thread(host.address(), host.port());
    // The host never answers: each request times out and the next goes out on a new connection,
    // so each connection holds exactly one request's bytes.
    const QByteArray commands[] = {":A", ":B\r\n", ":C\n", "", ":D\r"};
    // "\r\n" is appended unless the command already ends with exactly "\r\n". So ":C\n" and ":D\r"
    // gain the full pair, and the empty command becomes "\r\n" alone.
    const QByteArray expected[] = {":A\r\n", ":B\r\n", ":C\n\r\n", "\r\n", ":D\r\r\n"};
    int last = 0;
    // Requests end in order, so waiting for the last one covers all five.
    for (const QByteArray& command : commands) last = thread.client()->sendWrite(command, 150);
    ASSERT_TRUE(thread.waitFinished(last));
    // A request can end before the host has read all its bytes. This waits until each connection
    // holds at least the expected length, then compares the bytes exactly.
    ASSERT_TRUE(waitFor([&] {
        if (host.received().size() < 5) return false;
        for (size_t i = 0; i < 5; ++i) {
            if (host.received()[i].size() < expected[i].size()) return false;
        }
        return true;
    }));
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(host.received()[i], expected[i]) << "request " << i;
}

TEST(ScpiClientWire, APeerClosingMidBlockFailsTheRequestWithTheSocketsText)
{
    RawHost host;
    ASSERT_TRUE(host.listening());
    host.onData = [](QTcpSocket* socket, const QByteArray& received) {
        // Reacts only to a whole request line. It announces a 10-byte block, sends 3 bytes of it,
        // then closes.
        if (!received.endsWith("\r\n")) return;
        socket->write("#210abc");
        socket->flush();
        socket->disconnectFromHost();
    };
    ClientThread thread(host.address(), host.port());
    const int id = thread.client()->sendQuery(":BLOCK?", 5000);
    const auto result = thread.waitFinished(id);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, -1);
    // The text of a QTcpSocket whose peer closed, carried into error as it stands.
    EXPECT_EQ(result->error, QStringLiteral("The remote host closed the connection"));
}

// The interval each spaced reconnection attempt was scheduled with, from the client's log.
std::vector<int> reconnectIntervals(const QtMessageCapture& capture)
{
    // Static, so the pattern is compiled once. The anchors require the whole message to be a
    // reconnect line.
    static const QRegularExpression line(QStringLiteral("^\\[SCPI\\] reconnect in (\\d+) ms$"));
    std::vector<int> intervals;
    for (const auto& [type, text] : capture.messages()) {
        const QRegularExpressionMatch match = line.match(text);
        // Only debug messages count, so a warning with the same words is not taken as a scheduled
        // attempt.
        if (type == QtDebugMsg && match.hasMatch()) intervals.push_back(match.captured(1).toInt());
    }
    return intervals;
}

// Counts captured messages of any type whose text starts with `prefix`.
int countMessages(const QtMessageCapture& capture, const QString& prefix)
{
    int count = 0;
    for (const auto& message : capture.messages()) count += message.second.startsWith(prefix) ? 1 : 0;
    return count;
}

TEST(ScpiClientReconnect, SpacesAttemptsAfterFailuresWithNothingQueuedButARequestConnectsAtOnce)
{
    RawHost host;
    ASSERT_TRUE(host.listening());
    // Each accepted socket is closed at once, so every connection attempt fails soon after it
    // succeeds.
    host.onConnect = [](QTcpSocket* socket) { socket->close(); };
    QtMessageCapture capture;
    ClientThread thread(host.address(), host.port());
    ASSERT_TRUE(waitFor([&] { return reconnectIntervals(capture).size() >= 6; }, 20s));
    const std::vector<int> intervals = reconnectIntervals(capture);
    // The interval doubles from 100 ms and is capped at 1000 ms: 100, 200, 400, 800, then 1600 is
    // cut to 1000, and it stays there.
    EXPECT_EQ(std::vector<int>(intervals.begin(), intervals.begin() + 6),
              (std::vector<int>{100, 200, 400, 800, 1000, 1000}));
    // Each attempt adds one connection, so more connections than logged intervals plus the first
    // would mean unspaced tries.
    EXPECT_LE(host.received().size(), intervals.size() + 1) << "attempts were not spaced";

    // A request posted while a spaced attempt is pending connects there and then. Looked at in
    // the client's thread, where no timer can fire meanwhile.
    bool checked = false;
    // Up to 100 looks, about 20 ms apart, to catch a moment when the log's latest event is a
    // scheduled wait.
    for (int attempt = 0; attempt < 100 && !checked; ++attempt) {
        thread.inClientThread([&] {
            QString lastEvent;
            for (const auto& message : capture.messages()) {
                if (message.second.startsWith("[SCPI] reconnect in") ||
                    message.second.startsWith("[SCPI] connectToHost"))
                    lastEvent = message.second;
            }
            if (!lastEvent.startsWith("[SCPI] reconnect in")) return;  // an attempt is under way
            const int attempts = countMessages(capture, "[SCPI] connectToHost");
            thread.client()->sendWrite(":NOW", 1000);
            // Delivers the queued calls already posted to the client, right here. Whatever
            // sendWrite posted therefore runs before the attempts are counted again.
            QCoreApplication::sendPostedEvents(thread.client(), QEvent::MetaCall);
            EXPECT_EQ(countMessages(capture, "[SCPI] connectToHost"), attempts + 1)
                << "the request waited for the spaced attempt";
            checked = true;
        });
        // A 20 ms pause before looking again.
        if (!checked) waitFor([] { return false; }, 20ms);
    }
    EXPECT_TRUE(checked) << "no spaced attempt was ever pending";
}

TEST(ScpiClientReconnect, IsConnectedFollowsTheSocket)
{
    RawHost host;
    ASSERT_TRUE(host.listening());
    std::vector<QTcpSocket*> accepted;
    host.onConnect = [&](QTcpSocket* socket) { accepted.push_back(socket); };
    // Lives in the test's thread and is never started.
    ScpiClient unstarted(host.address(), host.port());
    EXPECT_FALSE(unstarted.isConnected()) << "no socket before start()";

    ClientThread thread(host.address(), host.port());
    ASSERT_TRUE(waitFor([&] { return thread.client()->isConnected(); }));
    ASSERT_TRUE(waitFor([&] { return accepted.size() == 1; }));
    // Refusing new connections first keeps the client from reconnecting and turning isConnected
    // back to true before it is checked.
    host.stopListening();
    accepted[0]->close();
    EXPECT_TRUE(waitFor([&] { return !thread.client()->isConnected(); }));
}

}  // namespace
