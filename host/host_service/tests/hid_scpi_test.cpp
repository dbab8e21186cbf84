// The USB HID SCPI thread against the simulated USB device controller: a USB host on the
// chip's socket (SimUsbHost) sends command reports and reads reply reports, and a loopback TCP
// server of the test's own stands in for the service's SCPI server. Some tests run single
// service passes on the test's thread instead, where the order of register accesses matters.
#include "hid_scpi.h"
#include "max3420e.h"

#include "posix/unique_fd.h"
#include "sim_board/board_state.h"
#include "sim_board/max3420e_model.h"
#include "testsupport/guard_margin.h"
#include "testsupport/hid_scpi_host.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sim_usb_host.h"
#include "testsupport/temp_root.h"
#include "wiringpi/sim_gpio.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace hid_scpi;
using kavri::UniqueFd;
using kavri::sim_board::BoardProfile;
using kavri::sim_board::Max3420eModel;
using kavri::sim_board::RegisterAccess;
using kavri::sim_board::usbSetupPacket;
using kavri::testsupport::PortLease;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::SimUsbHost;
using kavri::testsupport::TempRoot;
using kavri::testsupport::UsbReply;
using Bytes = std::vector<uint8_t>;
using kavri::testsupport::hidCommandReports;
using kavri::testsupport::hidReplyCount;
using kavri::testsupport::hidReplyText;

Bytes outReport(uint8_t flag, const std::string& text)
{
    return kavri::testsupport::hidOutReport(flag, text);
}

// The reply bounds of every test here: 1 s instead of the product's. The thread reads the seam
// once per process, so it is set before the first test.
const ScopedEnv g_replyBound("KAVRI_TEST_HID_REPLY_MS", "1000");

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kIdentity = "Orvak,KX-6,0042,1.19.140\r\n";
// A bound on waits for things that happen at once, so a fault fails instead of hanging.
constexpr auto kHangGuard = std::chrono::seconds(120);
// The command and reply bounds of the tests that reach them: small, so that takes a few
// reports rather than the product's sixty-odd.
constexpr size_t kTestCommandLimit = 256;
constexpr size_t kTestReplyBuffer = 256;

template <typename Done>
bool eventually(Done done)
{
    const auto started = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::steady_clock::now() >= started + kHangGuard) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kavri::testsupport::noteWaitMargin("eventually", std::chrono::steady_clock::now() - started, kHangGuard);
    return true;
}

// The SCPI server of the test: one client at a time, as the loopback client comes. It answers
// each line with the reply set, never answers, or closes each connection at once.
class StandInScpiServer {
public:
    enum class Mode {
        Answer,
        Silent,
        CloseAtOnce
    };

    explicit StandInScpiServer(Mode mode = Mode::Answer) : m_mode(mode)
    {
        m_listen.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, kLoopback, &address.sin_addr);
        socklen_t size = sizeof address;
        if (!m_listen || bind(m_listen.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen.get(), 4) != 0 ||
            getsockname(m_listen.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~StandInScpiServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }

    uint16_t port() const { return m_port; }
    void setReply(std::string reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_reply = std::move(reply);
    }
    // The reply to one command line (without its line end), in place of the reply set.
    void setReplyTo(const std::string& command, std::string reply)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_replies[command] = std::move(reply);
    }
    // Every line received, with its line end.
    std::vector<std::string> commands()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_commands;
    }
    int connections() const { return m_connections; }
    int departures() const { return m_departures; }

private:
    bool readable(int fd)
    {
        pollfd waiting{fd, POLLIN, 0};
        return poll(&waiting, 1, 5) == 1;
    }

    void serve()
    {
        while (!m_stop) {
            if (!readable(m_listen.get())) continue;
            UniqueFd client(accept4(m_listen.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            ++m_connections;
            if (m_mode != Mode::CloseAtOnce) serveClient(client.get());
            client.reset();
            ++m_departures;
        }
    }

    void serveClient(int fd)
    {
        std::string pending;
        char buffer[8192];
        while (!m_stop) {
            if (!readable(fd)) continue;
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            pending.append(buffer, static_cast<size_t>(n));
            for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::string reply;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_commands.push_back(pending.substr(0, end + 1));
                    const size_t textEnd = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
                    const auto own = m_replies.find(pending.substr(0, textEnd));
                    reply = own == m_replies.end() ? m_reply : own->second;
                }
                pending.erase(0, end + 1);
                if (m_mode == Mode::Answer) ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
    }

    Mode m_mode;
    UniqueFd m_listen;
    uint16_t m_port = 0;
    std::mutex m_mutex;
    std::string m_reply = kIdentity;
    std::map<std::string, std::string> m_replies;
    std::vector<std::string> m_commands;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_departures{0};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

std::string replyOf(size_t length)
{
    std::string reply;
    for (size_t i = 0; i + 2 < length; ++i) reply += static_cast<char>('A' + i % 26);
    return reply + "\r\n";
}

class HidScpiServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Portable));
    }

    void TearDown() override
    {
        stopServer();
        if (max3420e::SpiPortReady()) max3420e::SpiClosePort(0);
        // The next test's root gets the line's interrupt again.
        kavri::wiringpi_sim::resetInterrupts();
    }

    StopWait stopWait()
    {
        return [this](std::chrono::milliseconds period) {
            if (!m_stop) std::this_thread::sleep_for(period);
            return m_stop.load();
        };
    }

    HidScpiSettings settings(uint16_t port)
    {
        HidScpiSettings settings;
        settings.vid = 0x1209;
        settings.pid = 0xA7C1;
        settings.target = {kLoopback, port};
        settings.afterReply = [this] { ++m_remoteCodes; };
        return settings;
    }

    // The settings with the small command and reply bounds.
    HidScpiSettings smallBounds(uint16_t port)
    {
        HidScpiSettings small = settings(port);
        small.commandLimit = kTestCommandLimit;
        small.replyBuffer = kTestReplyBuffer;
        return small;
    }

    // The thread, and a USB host on the chip's socket once the chip is up.
    void startServer(const HidScpiSettings& settings)
    {
        m_stop = false;
        m_thread = std::thread([this, settings] { serveHidScpi(settings, stopWait()); });
        // Up once the chip's interrupt output is on, the last step of its set-up.
        ASSERT_TRUE(eventually([this] {
            m_chip = kavri::sim_board::usbController();
            return m_chip && (m_chip->peek(Max3420eModel::CPUCTL) & max3420e::bmIE);
        }));
        m_host = std::make_unique<SimUsbHost>(kavri::sim_board::usbHostSocketPath());
        ASSERT_TRUE(m_host->connected());
    }

    void stopServer()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        m_host.reset();
        m_chip.reset();
    }

    void enumerate()
    {
        ASSERT_TRUE(m_host->busReset());
        ASSERT_EQ(m_host->enumerate().failure, "");
    }

    void send(const std::vector<Bytes>& reports)
    {
        std::string failure;
        EXPECT_TRUE(kavri::testsupport::sendHidReports(*m_host, reports, kHangGuard, &failure)) << failure;
    }

    // Input reports up to the one holding the reply's NUL.
    std::vector<Bytes> receive()
    {
        const std::vector<Bytes> reports = kavri::testsupport::readHidReply(*m_host, kHangGuard);
        EXPECT_TRUE(!reports.empty() && kavri::testsupport::hidReplyEnds(reports.back()))
            << reports.size() << " reports without the NUL";
        return reports;
    }

    std::vector<Bytes> exchange(const std::vector<Bytes>& reports)
    {
        send(reports);
        return receive();
    }

    uint8_t gpio() { return m_chip->peek(Max3420eModel::GPIO); }

    size_t timesLogged(const std::string& text) const
    {
        const std::string log = m_root.syslogText();
        size_t count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    // The step after a reply comes once its last report is loaded: wait for it, then for
    // nothing more.
    bool remoteCodesReach(int count)
    {
        return eventually([&] { return m_remoteCodes >= count; }) && m_remoteCodes == count;
    }

    TempRoot m_root;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_remoteCodes{0};
    std::thread m_thread;
    std::shared_ptr<Max3420eModel> m_chip;
    std::unique_ptr<SimUsbHost> m_host;
};

TEST_F(HidScpiServerTest, EnumeratesWithTheIdsOfTheSettings)
{
    struct Case {
        uint16_t vid;
        uint16_t pid;
        Bytes ids;
    };
    const Case cases[] = {{0x1209, 0xA7C1, {0x09, 0x12, 0xC1, 0xA7}}, {0, 0, {0, 0, 0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vid);
        HidScpiSettings chosen = settings(0);
        chosen.vid = c.vid;
        chosen.pid = c.pid;
        startServer(chosen);
        ASSERT_TRUE(m_host->busReset());
        const SimUsbHost::Enumeration found = m_host->enumerate(3);
        ASSERT_EQ(found.failure, "");
        ASSERT_EQ(found.device.size(), 18u);
        EXPECT_EQ(Bytes(found.device.begin() + 8, found.device.begin() + 12), c.ids);
        EXPECT_EQ(found.configuration.size(), 41u);
        stopServer();
        max3420e::SpiClosePort(0);
    }
}

TEST_F(HidScpiServerTest, IdnInOneReportIsAnsweredByALoopbackClientThatLeaves)
{
    StandInScpiServer scpi;
    ASSERT_NE(scpi.port(), 0);
    startServer(smallBounds(scpi.port()));
    enumerate();

    const std::vector<Bytes> reply = exchange({outReport(0, "*IDN?")});
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(hidReplyCount(reply[0]), 0u);
    EXPECT_EQ(hidReplyText(reply), kIdentity);
    EXPECT_EQ(scpi.commands(), std::vector<std::string>{"*IDN?\r\n"});
    EXPECT_TRUE(eventually([&] { return scpi.departures() == 1; }));
    EXPECT_EQ(scpi.connections(), 1);
    EXPECT_TRUE(remoteCodesReach(1));

    // Longer replies come in several reports; each is loaded once the host took the one before.
    // The longest fills the reply buffer but for its NUL; a longer one is cut to that.
    struct Case {
        size_t length;
        std::vector<unsigned> counts;
    };
    const size_t longest = kTestReplyBuffer - 1;
    const Case cases[] = {
        {60, {1}}, {100, {1, 0}}, {200, {3, 2, 1, 0}}, {longest, {4, 3, 2, 1, 0}}, {longest + 45, {4, 3, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        scpi.setReply(replyOf(c.length));
        const std::vector<Bytes> reports = exchange({outReport(0, ":LONG?")});
        const size_t sent = std::min(c.length, longest);
        EXPECT_EQ(hidReplyText(reports), replyOf(c.length).substr(0, sent));
        EXPECT_EQ(reports.size(), sent / DATA_BYTES + 1);
        for (size_t i = 0; i < c.counts.size() && i < reports.size(); ++i)
            EXPECT_EQ(hidReplyCount(reports[i]), c.counts[i]);
        EXPECT_EQ(hidReplyCount(reports.front()), (sent + 1) / DATA_BYTES);
    }
    EXPECT_TRUE(remoteCodesReach(6));
    EXPECT_EQ(scpi.connections(), 6);
}

TEST_F(HidScpiServerTest, ReportsOfOneCommandAreJoinedInOrder)
{
    StandInScpiServer scpi;
    startServer(settings(scpi.port()));
    enumerate();
    Bytes nulAtTen = outReport(0, ":SOUR:FREQ 1e9 and what follows the NUL");
    nulAtTen[10] = 0;
    struct Case {
        const char* what;
        std::vector<Bytes> reports;
        std::string command;
    };
    const Case cases[] = {
        {"flags 1, 1, 0", {outReport(1, ":SOUR:"), outReport(1, "FREQ "), outReport(0, "1e9")}, ":SOUR:FREQ 1e9\r\n"},
        {"a NUL at byte 10 drops the rest of its report", {nulAtTen}, ":SOUR:FR\r\n"},
        {"a NUL inside a report that is not the last",
         {[] {
              Bytes first = outReport(1, ":OUTP ON garbage");
              first[10] = 0;
              return first;
          }(),
          outReport(0, ";*OPC?")},
         ":OUTP ON;*OPC?\r\n"},
        {"an empty packet ends the command", {outReport(1, ":OUTP"), outReport(1, " OFF"), Bytes{}}, ":OUTP OFF\r\n"},
        {"a 2-byte packet with flag 0 ends it", {outReport(1, "*RST"), Bytes{0, 0}}, "*RST\r\n"},
        {"a full 62-byte text", hidCommandReports(std::string(62, 'x')), std::string(62, 'x') + "\r\n"},
        {"a long command", hidCommandReports(std::string(1000, 'y')), std::string(1000, 'y') + "\r\n"},
    };
    size_t served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scpi.setReply("+OK\r\n");
        const std::vector<Bytes> reply = exchange(c.reports);
        EXPECT_EQ(hidReplyText(reply), "+OK\r\n");
        const std::vector<std::string> commands = scpi.commands();
        ASSERT_EQ(commands.size(), ++served);
        EXPECT_EQ(commands.back(), c.command);
    }
}

TEST_F(HidScpiServerTest, CommandPastTheBoundIsAnsweredWithOverrunAndTheNextIsServed)
{
    StandInScpiServer scpi;
    startServer(smallBounds(scpi.port()));
    enumerate();
    const std::vector<Bytes> overrun =
        exchange(hidCommandReports(":TEXT \"" + std::string(kTestCommandLimit + 100, 'q') + "\""));
    EXPECT_EQ(hidReplyText(overrun), "-ERR -363, \"Input buffer overrun\"\r\n");
    EXPECT_TRUE(scpi.commands().empty());
    EXPECT_TRUE(m_root.logged("USB HID: a command longer than 256 bytes was dropped"));

    // The longest command kept still goes out whole.
    const std::string longest(kTestCommandLimit, 'k');
    EXPECT_EQ(hidReplyText(exchange(hidCommandReports(longest))), kIdentity);
    EXPECT_EQ(hidReplyText(exchange({outReport(0, "*IDN?")})), kIdentity);
    EXPECT_EQ(scpi.commands(), (std::vector<std::string>{longest + "\r\n", "*IDN?\r\n"}));
    EXPECT_TRUE(remoteCodesReach(3));
}

TEST_F(HidScpiServerTest, FailedExchangeGivesTheEmptyReply)
{
    const std::unique_ptr<PortLease> unused = PortLease::acquire();
    ASSERT_TRUE(unused);
    StandInScpiServer silent(StandInScpiServer::Mode::Silent);
    StandInScpiServer closing(StandInScpiServer::Mode::CloseAtOnce);
    struct Case {
        const char* what;
        uint16_t port;
        const char* logged;  // nullptr: nothing failed, the server only said nothing
    };
    const Case cases[] = {
        {"no server", unused->port(), "scpi_query: Connection failure."},
        {"a listener that never answers", silent.port(), "scpi_query: receive failure."},
        {"a listener that closes at once", closing.port(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startServer(settings(c.port));
        enumerate();
        const std::vector<Bytes> reply = exchange({outReport(0, "*IDN?")});
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply[0], Bytes(MAX_BUFFER_LENGTH, 0));
        if (c.logged) {
            EXPECT_TRUE(m_root.logged(c.logged));
        }
        // The thread goes on serving.
        EXPECT_EQ(exchange({outReport(0, "*IDN?")}).size(), 1u);
        stopServer();
        max3420e::SpiClosePort(0);
    }
    EXPECT_EQ(m_remoteCodes, 6);
    EXPECT_GE(silent.commands().size(), 2u);
}

TEST_F(HidScpiServerTest, HostThatStopsReadingGetsTheCutReplyClosedAndTheNextReplyWhole)
{
    StandInScpiServer scpi;
    startServer(settings(scpi.port()));
    enumerate();
    const Bytes emptyLastReport(MAX_BUFFER_LENGTH, 0);
    // The host reads again either before or after it sends its next command: either way the
    // piece that waited in the chip ends with an empty last report, and the next reply is whole.
    // Counted here, not read back: the step after the last reply may still be on its way when
    // the host has read that reply.
    int replies = 0;
    for (const bool commandFirst : {false, true}) {
        SCOPED_TRACE(commandFirst ? "next command sent before reading" : "read before the next command");
        scpi.setReply(replyOf(200));
        send({outReport(0, ":LONG?")});
        ASSERT_TRUE(
            eventually([&] { return timesLogged("reports of the reply dropped") == (commandFirst ? 2u : 1u); }));
        EXPECT_TRUE(remoteCodesReach(++replies));
        scpi.setReply(kIdentity);
        if (commandFirst) send({outReport(0, "*IDN?")});

        const std::vector<Bytes> cut = receive();
        ASSERT_EQ(cut.size(), 2u);
        EXPECT_EQ(hidReplyCount(cut[0]), 3u);
        EXPECT_EQ(cut[1], emptyLastReport);
        EXPECT_EQ(hidReplyText(cut), replyOf(200).substr(0, DATA_BYTES));

        const std::vector<Bytes> next = commandFirst ? receive() : exchange({outReport(0, "*IDN?")});
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(hidReplyText(next), kIdentity);
        EXPECT_TRUE(remoteCodesReach(++replies));
    }
    EXPECT_TRUE(m_root.logged("USB HID: the host read no input report within 1000 ms; 3 of 4 reports of the reply "
                              "dropped"));
    EXPECT_EQ(scpi.commands(), (std::vector<std::string>{":LONG?\r\n", "*IDN?\r\n", ":LONG?\r\n", "*IDN?\r\n"}));
}

TEST_F(HidScpiServerTest, BusResetEndsTheSessionAndTheNextOneStartsClean)
{
    StandInScpiServer scpi;
    scpi.setReplyTo(":FREQ?", "2000000000\r\n");
    scpi.setReplyTo(":SYST:ERR?", "0, no errors\r\n");
    scpi.setReplyTo(":LONG?", replyOf(200));
    startServer(settings(scpi.port()));
    enumerate();
    struct Case {
        const char* what;
        std::function<void()> leave;      // what the session leaves at the reset, nothing read
        std::vector<std::string> served;  // by the SCPI server before the reset
        const char* logged;               // nullptr: how the rest of the reply ends is not fixed
    };
    const Case cases[] = {
        {"the first report of a command",
         [&] { send({outReport(1, ":OUTP ON;")}); },
         {},
         "a command not yet complete dropped"},
        {"a command waiting for its reply (the reply before it unread)",
         [&] {
             send({outReport(0, ":FREQ?")});
             send({outReport(0, ":SYST:ERR?")});
         },
         {":FREQ?\r\n"},
         "a command waiting for its reply dropped"},
        {"a reply of four reports with one read",
         [&] {
             send({outReport(0, ":LONG?")});
             ASSERT_TRUE(eventually([&] { return m_host->inPoll().kind == UsbReply::Data; }));
             // The reset comes once the second report is armed, while the server waits to load
             // the third: a reset while a report is being loaded is seen only after it is armed.
             ASSERT_TRUE(eventually([&] { return (m_chip->peek(Max3420eModel::EPIRQ) & max3420e::bmIN3BAVIRQ) == 0; }));
         },
         {":LONG?\r\n"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t servedBefore = scpi.commands().size();
        c.leave();
        // The server has taken the last report.
        ASSERT_TRUE(eventually([&] { return (m_chip->peek(Max3420eModel::EPIRQ) & max3420e::bmOUT1DAVIRQ) == 0; }));
        enumerate();

        // Each query of the new session runs alone and gets its own reply, in order.
        EXPECT_EQ(hidReplyText(exchange({outReport(0, "*IDN?")})), kIdentity);
        EXPECT_EQ(hidReplyText(exchange({outReport(0, ":FREQ?")})), "2000000000\r\n");
        EXPECT_EQ(hidReplyText(exchange({outReport(0, "*IDN?")})), kIdentity);
        std::vector<std::string> expected = c.served;
        for (const char* command : {"*IDN?\r\n", ":FREQ?\r\n", "*IDN?\r\n"}) expected.push_back(command);
        const std::vector<std::string> commands = scpi.commands();
        EXPECT_EQ(
            std::vector<std::string>(commands.begin() + static_cast<std::ptrdiff_t>(servedBefore), commands.end()),
            expected);
        if (c.logged) {
            EXPECT_EQ(timesLogged(std::string("USB HID: a bus reset ended the session; ") + c.logged), 1u);
        }
    }
}

TEST_F(HidScpiServerTest, CommandsSentWithoutReadingRunWholeAndAreAnsweredInOrder)
{
    StandInScpiServer scpi;
    scpi.setReplyTo(":FREQ 2E9", "+OK\r\n");
    scpi.setReplyTo(":POW -5", "+OK\r\n");
    scpi.setReplyTo(":FREQ?", "2000000000;+OK\r\n");
    startServer(settings(scpi.port()));
    enumerate();
    send({outReport(0, ":FREQ 2E9")});
    send({outReport(0, ":POW -5")});
    send({outReport(0, ":FREQ?")});

    // The first reply is unread, so the second command waits for its reply and the third
    // stays in the chip with its interrupt masked: the line is high and a fourth is refused.
    ASSERT_EQ(m_chip->peek(Max3420eModel::EPIEN) & max3420e::bmOUT1DAVIE, 0);
    EXPECT_NE(m_chip->peek(Max3420eModel::EPIRQ) & max3420e::bmOUT1DAVIRQ, 0);
    EXPECT_FALSE(m_chip->interruptAsserted());
    const Bytes refused = outReport(0, "*IDN?");
    EXPECT_EQ(m_host->outReport(refused).kind, UsbReply::Nak);
    EXPECT_EQ(scpi.commands(), std::vector<std::string>{":FREQ 2E9\r\n"});

    for (const char* reply : {"+OK\r\n", "+OK\r\n", "2000000000;+OK\r\n"}) EXPECT_EQ(hidReplyText(receive()), reply);
    // Sent again once the replies are read, the refused report is served too.
    EXPECT_EQ(hidReplyText(exchange({refused})), kIdentity);
    EXPECT_EQ(scpi.commands(), (std::vector<std::string>{":FREQ 2E9\r\n", ":POW -5\r\n", ":FREQ?\r\n", "*IDN?\r\n"}));
    EXPECT_TRUE(remoteCodesReach(4));
}

TEST_F(HidScpiServerTest, SuspendStopsServiceUntilBusActivity)
{
    StandInScpiServer scpi;
    startServer(settings(scpi.port()));
    enumerate();
    ASSERT_TRUE(m_host->suspend());
    ASSERT_TRUE(eventually([&] { return (gpio() & max3420e::bmGPOUT2) != 0; }));
    EXPECT_EQ(gpio() & max3420e::bmGPOUT3, 0);

    // Suspended, the thread only looks for bus activity: USBIRQ reads, no service pass.
    m_chip->clearAccesses();
    auto usbIrqReads = [&] {
        size_t reads = 0;
        for (const RegisterAccess& access : m_chip->accesses())
            if (!access.write && access.reg == Max3420eModel::USBIRQ) ++reads;
        return reads;
    };
    ASSERT_TRUE(eventually([&] { return usbIrqReads() >= 3; }));
    for (const RegisterAccess& access : m_chip->accesses()) EXPECT_NE(access.reg, Max3420eModel::EPIRQ);

    ASSERT_TRUE(m_host->resume());
    ASSERT_TRUE(eventually([&] { return (gpio() & max3420e::bmGPOUT2) == 0; }));
    EXPECT_EQ(hidReplyText(exchange({outReport(0, "*IDN?")})), kIdentity);
}

TEST_F(HidScpiServerTest, SuspendBeforeConfigurationIsClearedAndIgnored)
{
    StandInScpiServer scpi;
    startServer(settings(scpi.port()));
    ASSERT_TRUE(m_host->busReset());
    ASSERT_TRUE(m_host->suspend());
    ASSERT_TRUE(eventually([&] { return (m_chip->peek(Max3420eModel::USBIRQ) & max3420e::bmSUSPIRQ) == 0; }));
    EXPECT_EQ(gpio() & max3420e::bmGPOUT2, 0);
    EXPECT_EQ(hidReplyText(exchange({outReport(0, "*IDN?")})), kIdentity);
}

TEST_F(HidScpiServerTest, StopEndsTheThreadWhateverItWaitsFor)
{
    StandInScpiServer scpi;
    scpi.setReply(replyOf(300));
    struct Case {
        const char* what;
        std::function<void()> bringAbout;
    };
    const Case cases[] = {
        {"idle", [] {}},
        {"suspended",
         [&] {
             ASSERT_TRUE(m_host->suspend());
             ASSERT_TRUE(eventually([&] { return (gpio() & max3420e::bmGPOUT2) != 0; }));
         }},
        {"a reply the host does not read",
         [&] {
             send({outReport(0, ":LONG?")});
             ASSERT_TRUE(eventually([&] { return m_chip->peek(Max3420eModel::EP3INBC) == MAX_BUFFER_LENGTH; }));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        startServer(settings(scpi.port()));
        enumerate();
        c.bringAbout();
        stopServer();
        max3420e::SpiClosePort(0);
    }
}

TEST_F(HidScpiServerTest, ControllerThatDoesNotStartLeavesTheThreadWaitingForStop)
{
    ScopedEnv fail("KAVRI_SIM_FAIL", "usb:oscok");
    m_thread = std::thread([this] { serveHidScpi(settings(0), stopWait()); });
    ASSERT_TRUE(eventually([&] { return m_root.logged("USB HID: the USB controller did not start"); }));
    stopServer();
}

// ---- single service passes on the test's thread ----

class HidServicePassTest : public HidScpiServerTest {
protected:
    void SetUp() override
    {
        HidScpiServerTest::SetUp();
        ASSERT_NE(m_scpi.port(), 0);
        m_state.settings = settings(m_scpi.port());
        m_state.waitForStop = stopWait();
        ASSERT_TRUE(max3420e::initialize_MAX(0, m_state.settings.vid, m_state.settings.pid));
        m_chip = kavri::sim_board::usbController();
        ASSERT_TRUE(m_chip);
        m_chip->busReset();
        service_irqs(m_state);
        m_chip->clearAccesses();
    }

    void configure()
    {
        m_chip->setup(usbSetupPacket(0x00, 9, 1, 0, 0));
        service_irqs(m_state);
        ASSERT_EQ(max3420e::configval, 1);
    }

    // Values written to a register, in order.
    Bytes writesTo(uint8_t reg)
    {
        Bytes values;
        for (const RegisterAccess& access : m_chip->accesses())
            if (access.write && access.reg == reg)
                values.insert(values.end(), access.bytes.begin(), access.bytes.end());
        return values;
    }

    StandInScpiServer m_scpi;
    HidScpiState m_state;
};

TEST_F(HidServicePassTest, ByteCountOfTheEndpointIsClamped)
{
    struct Case {
        const char* what;
        Bytes packet;
        int byteCount;  // written over the chip's count, -1: the packet's own
        std::string command;
    };
    const Bytes idn = outReport(0, "*IDN?");
    const Bytes full = outReport(0, std::string(62, 'f'));
    const Case cases[] = {
        {"count 0", idn, 0, "\r\n"},
        {"count 1", idn, 1, "\r\n"},
        {"count 7", idn, 7, "*IDN?\r\n"},
        {"count 200", full, 200, std::string(62, 'f') + "\r\n"},
        {"count 255", full, 255, std::string(62, 'f') + "\r\n"},
        {"an empty packet", Bytes{}, -1, "\r\n"},
    };
    size_t served = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(m_chip->outReport(c.packet), kavri::sim_board::HandshakeKind::Ack);
        if (c.byteCount >= 0) max3420e::wreg(max3420e::rEP1OUTBC, static_cast<uint8_t>(c.byteCount));
        m_chip->clearAccesses();
        service_irqs(m_state);
        // At most a report's bytes are read, and the endpoint is handed back.
        size_t fifoReads = 0;
        for (const RegisterAccess& access : m_chip->accesses())
            if (!access.write && access.reg == max3420e::rEP1OUTFIFO >> 3) ++fifoReads;
        EXPECT_LE(fifoReads, MAX_BUFFER_LENGTH);
        EXPECT_EQ(m_chip->peek(Max3420eModel::EPIRQ) & max3420e::bmOUT1DAVIRQ, 0);
        const kavri::sim_board::InAnswer in = m_chip->inPoll();
        EXPECT_EQ(in.kind, kavri::sim_board::HandshakeKind::Ack);
        EXPECT_EQ(hidReplyText({in.data}), kIdentity);
        const std::vector<std::string> commands = m_scpi.commands();
        ASSERT_EQ(commands.size(), ++served);
        EXPECT_EQ(commands.back(), c.command);
    }
}

TEST_F(HidServicePassTest, LineIsHighWhileNoReplyWaits)
{
    configure();
    auto pending = [] { return max3420e::max3420_int_pending(0) != 0; };
    // Idle: the free IN buffer is flagged but does not pull the line.
    EXPECT_NE(m_chip->peek(Max3420eModel::EPIRQ) & max3420e::bmIN3BAVIRQ, 0);
    EXPECT_FALSE(pending());

    // A command pulls it; its pass loads the reply and leaves buffer-available off again.
    ASSERT_EQ(m_chip->outReport(outReport(0, "*IDN?")), kavri::sim_board::HandshakeKind::Ack);
    ASSERT_TRUE(pending());
    service_irqs(m_state);
    EXPECT_EQ(m_chip->peek(Max3420eModel::EPIEN), max3420e::kIdleEndpointIrqs);
    EXPECT_FALSE(pending());
    const kavri::sim_board::InAnswer reply = m_chip->inPoll();
    ASSERT_EQ(reply.kind, kavri::sim_board::HandshakeKind::Ack);
    EXPECT_EQ(hidReplyText({reply.data}), kIdentity);

    // The host took the reply and the buffer is free: the line stays high, and a poll of it is
    // all an idle service does.
    EXPECT_NE(m_chip->peek(Max3420eModel::EPIRQ) & max3420e::bmIN3BAVIRQ, 0);
    m_chip->clearAccesses();
    EXPECT_FALSE(pending());
    EXPECT_TRUE(m_chip->accesses().empty());
}

TEST_F(HidServicePassTest, SuspendTakesEffectOnlyOnceConfigured)
{
    struct Case {
        bool configured;
        uint8_t suspended;
        uint8_t lamps;  // GPIO outputs after the pass, from 0x08
    };
    const Case cases[] = {{false, 0, 0x08}, {true, 1, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configured);
        if (c.configured) configure();
        max3420e::wreg(max3420e::rGPIO, 0x08);
        m_chip->suspend();
        m_chip->clearAccesses();
        service_irqs(m_state);
        EXPECT_EQ(max3420e::Suspended, c.suspended);
        EXPECT_EQ(m_chip->peek(Max3420eModel::USBIRQ) & max3420e::bmSUSPIRQ, 0);
        EXPECT_EQ(gpio() & 0x0F, c.lamps);
        if (c.configured) {
            EXPECT_EQ(writesTo(Max3420eModel::USBIRQ), Bytes{0x14});
        }
    }
    max3420e::Suspended = 0;
}

TEST_F(HidServicePassTest, BusResetEndsSuspendAndEnablesTheInterruptsAgain)
{
    configure();
    max3420e::Suspended = 1;
    max3420e::wreg(max3420e::rGPIO, max3420e::bmGPOUT2);
    m_chip->busReset();
    m_chip->clearAccesses();
    service_irqs(m_state);
    EXPECT_EQ(max3420e::Suspended, 0);
    // URES lights bit 1 and puts out bit 2, URESDN puts out bit 1 again.
    Bytes lamps;
    for (const uint8_t value : writesTo(Max3420eModel::GPIO)) lamps.push_back(value & 0x0F);
    EXPECT_EQ(lamps, (Bytes{max3420e::bmGPOUT1, 0}));
    EXPECT_EQ(writesTo(Max3420eModel::USBIRQ),
              (Bytes{max3420e::bmURESIRQ, max3420e::bmURESDNIRQ, max3420e::bmBUSACTIRQ}));
    EXPECT_EQ(m_chip->peek(Max3420eModel::EPIEN), max3420e::kIdleEndpointIrqs);
    EXPECT_EQ(m_chip->peek(Max3420eModel::USBIEN), 0x88);
    EXPECT_EQ(m_chip->peek(Max3420eModel::USBIRQ) & 0x9C, 0);
}

// ---- the loopback exchange alone ----

TEST_F(HidScpiServerTest, ScpiQueryReadsUpToTheLineEndWithinItsBuffer)
{
    StandInScpiServer scpi;
    char reply[MAX_SCPI_RESPONSE];
    EXPECT_EQ(scpi_query({kLoopback, scpi.port()}, "*IDN?\r\n", reply, sizeof reply),
              static_cast<int>(std::strlen(kIdentity)));
    EXPECT_STREQ(reply, kIdentity);

    scpi.setReply(replyOf(5000));
    EXPECT_EQ(scpi_query({kLoopback, scpi.port()}, ":LONG?\r\n", reply, sizeof reply), 4095);
    EXPECT_EQ(std::string(reply), replyOf(5000).substr(0, 4095));
    char small[8];
    EXPECT_EQ(scpi_query({kLoopback, scpi.port()}, ":LONG?\r\n", small, sizeof small), 7);
    EXPECT_STREQ(small, "ABCDEFG");

    struct Case {
        HidScpiTarget target;
        const char* logged;
    };
    const Case cases[] = {
        {{"not an address", scpi.port()}, "scpi_query: inet_pton failed: not an IPv4 address."},
        {{"10.1.2.3", scpi.port()}, "scpi_query: Connection failure."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target.address);
        std::memcpy(reply, "stale", 6);
        EXPECT_EQ(scpi_query(c.target, "*IDN?\r\n", reply, sizeof reply), -1);
        EXPECT_STREQ(reply, "");
        EXPECT_TRUE(m_root.logged(c.logged));
    }
    EXPECT_EQ(scpi.connections(), 3);
}

}  // namespace
