// The bridge's loop over real TCP on loopback, against the scripted SPI port.
#include "spi_bridge.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <regex>
#include <thread>

#include "bridge_log.h"
#include "fake_spi_io.h"
#include "posix/unique_fd.h"
#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace spi_bridge {
namespace {

using kavri::testsupport::pollUntil;
using kavri::testsupport::PortLease;
using kavri::testsupport::ScpiClient;
using kavri::testsupport::TempRoot;

std::string bytes(std::initializer_list<int> values)
{
    std::string text;
    for (int value : values) text += static_cast<char>(value);
    return text;
}

// A request: the count field, then the bytes carried.
std::string request(uint16_t count, const std::string& carried)
{
    return bytes({count >> 8, count & 0xFF}) + carried;
}

// `length` bytes counting up from `first`. A first byte of 0x02 to 0x06 would be a register
// command to the scripted port, which answers it from its registers instead of its raw answer.
std::string sequence(size_t length, int first)
{
    std::string text(length, '\0');
    for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(first + i);
    return text;
}

TEST(RequestCount, IsTheCountFieldBoundedByTheBytesCarried)
{
    const struct {
        std::string request;
        uint32_t count;
    } cases[] = {
        {request(9, sequence(9, 1)), 9},
        {request(4, sequence(4, 1)), 4},
        {request(100, sequence(10, 1)), 10},         // the field says more than arrived
        {request(2, sequence(5, 1)), 2},             // bytes beyond the count are left alone
        {request(0xFFFF, sequence(4094, 1)), 4094},  // a full read
        {request(0x0102, sequence(300, 1)), 258},    // big-endian
        {request(0, ""), 0},
        {bytes({0x00}), 0},  // not even the count field
        {"", 0},
    };
    for (const auto& c : cases) {
        const auto* data = reinterpret_cast<const uint8_t*>(c.request.data());
        EXPECT_EQ(request_count(data, c.request.size()), c.count) << c.request.size() << " bytes";
    }
}

TEST(PrintHexdata, NineBytesAsCommandAddressAndDataOthersAsIllegal)
{
    const struct {
        std::string data;
        timeval stamp;
        const char* line;
    } cases[] = {
        {bytes({0xA5, 0x01, 0x02, 0x03, 0x04, 0xDE, 0xAD, 0xBE, 0xEF}),
         {1700000000, 123456},
         "[1700000000.123456] a5 01020304 deadbeef\n"},
        {bytes({0x02, 0, 0, 0x10, 0, 0, 0, 0, 0x07}), {12, 5}, "[12.5] 02 00001000 00000007\n"},  // not padded
        {sequence(4, 1), {3, 40}, "[3.40] illegal buffer length 4\n"},
        {sequence(10, 1), {3, 40}, "[3.40] illegal buffer length 10\n"},
        {"", {0, 0}, "[0.0] illegal buffer length 0\n"},
    };
    for (const auto& c : cases) {
        char* text = nullptr;
        size_t size = 0;
        FILE* log = open_memstream(&text, &size);
        ASSERT_NE(log, nullptr);
        print_hexdata(log, reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), c.stamp);
        std::fclose(log);
        EXPECT_EQ(std::string(text, size), c.line);
        std::free(text);
    }
}

TEST(DeltaTime, MicrosecondsBetweenTwoStamps)
{
    EXPECT_EQ(delta_time({1, 999999}, {2, 1}), 2u);
    EXPECT_EQ(delta_time({100, 0}, {101, 500000}), 1500000u);
    EXPECT_EQ(delta_time({5, 10}, {5, 10}), 0u);
    EXPECT_EQ(delta_time({5, 10}, {5, 9}), 0xFFFFFFFFu);  // unsigned, as logged
}

// A bridge over the scripted port, listening on a leased loopback port and served by its own
// thread until the test ends.
class BridgeTest : public ::testing::Test {
protected:
    // As the program does, so a client that leaves before its answer cannot end the tests.
    static void SetUpTestSuite() { std::signal(SIGPIPE, SIG_IGN); }

    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid() && m_port);
        ASSERT_TRUE(kavri::makePipe(m_wakeRead, m_wakeWrite, O_CLOEXEC | O_NONBLOCK));
        m_log.reset(std::fopen(m_root.file("spi_bridge.log").c_str(), "w"));
        ASSERT_NE(m_log, nullptr);
        m_fake->rawAnswer = answer();
    }

    void TearDown() override { stop(); }

    static std::vector<uint8_t> answer()
    {
        std::vector<uint8_t> clockedIn(kBufferSize);
        for (size_t i = 0; i < clockedIn.size(); ++i) clockedIn[i] = static_cast<uint8_t>(0xC3 ^ i);
        return clockedIn;
    }
    // The first `count` bytes the port clocks in.
    std::string clockedIn(size_t count) const
    {
        return std::string(m_fake->rawAnswer.begin(), m_fake->rawAnswer.begin() + count);
    }

    void start()
    {
        m_bridge = std::make_unique<SpiBridge>(std::make_unique<FakeSpiIo>(m_fake), m_log.get());
        ASSERT_TRUE(m_bridge->spi_init());
        ASSERT_TRUE(m_bridge->listen("127.0.0.1", m_port->port()));
        m_thread = std::thread([this] { m_bridge->run(m_wakeRead.get(), [this] { return m_stop.load(); }); });
    }

    void stop()
    {
        if (m_thread.joinable()) {
            m_stop = true;
            (void)!::write(m_wakeWrite.get(), "x", 1);
            m_thread.join();
        }
    }

    bool connect(ScpiClient& client) { return client.connect("127.0.0.1", m_port->port()); }

    // Sends one request and reads the `count` bytes of its reply ("<...>" when none came).
    std::string exchange(ScpiClient& client, const std::string& requestBytes, size_t count)
    {
        std::string reply;
        if (!client.send(requestBytes) || !client.readBytes(count, reply)) return "<" + client.errorText() + ">";
        return reply;
    }

    std::string logText() const
    {
        std::fflush(m_log.get());
        return kavri::testsupport::readWholeFile(m_root.file("spi_bridge.log"));
    }
    // Waits until the log holds `count` process delta lines (one per finished request).
    bool waitForRequests(size_t count)
    {
        return pollUntil(
            [&] {
                const std::string text = logText();
                size_t found = 0;
                for (size_t at = text.find("process delta"); at != std::string::npos;
                     at = text.find("process delta", at + 1))
                    ++found;
                return found >= count;
            },
            std::chrono::seconds(10));
    }

    TempRoot m_root;
    std::unique_ptr<PortLease> m_port = PortLease::acquire();
    std::shared_ptr<FakeSpiState> m_fake = std::make_shared<FakeSpiState>();
    LogFile m_log;
    std::unique_ptr<SpiBridge> m_bridge;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    kavri::UniqueFd m_wakeRead;
    kavri::UniqueFd m_wakeWrite;
};

TEST_F(BridgeTest, OpensThePortWithTheBuiltInConfiguration)
{
    start();
    EXPECT_EQ(m_fake->openedPath, m_root.file("dev/spidev0.0"));
    EXPECT_EQ(m_fake->mode, 0);
    EXPECT_EQ(m_fake->bits, 8);
    EXPECT_EQ(m_fake->speed, 10000000u);
}

struct RequestCase {
    const char* name;
    std::string request;
    size_t transferred;
    // The request's and the reply's log lines (after their time stamps), as a pattern.
    std::string requestLog;
    std::string replyLog;
};

void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class Requests : public BridgeTest, public ::testing::WithParamInterface<RequestCase> {};

// Each request is clocked through the port as one transfer of the bytes it carries (bounded by
// what arrived); the bytes clocked in go back, and the log shows both sides with their time
// stamps, then the arrival and process deltas.
TEST_P(Requests, AreTransferredAnsweredAndLogged)
{
    const RequestCase& c = GetParam();
    start();
    ScpiClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(exchange(client, c.request, c.transferred), clockedIn(c.transferred));
    ASSERT_TRUE(waitForRequests(1)) << logText();
    stop();

    ASSERT_EQ(m_fake->transfers.size(), 1u);
    const FakeSpiState::Transfer& transfer = m_fake->transfers[0];
    EXPECT_EQ(transfer.length, c.transferred);
    EXPECT_EQ(std::string(transfer.tx.begin(), transfer.tx.end()), c.request.substr(2, c.transferred));
    EXPECT_TRUE(transfer.hadRx);
    EXPECT_EQ(transfer.speedHz, 10000000u);
    EXPECT_EQ(transfer.bitsPerWord, 8);
    EXPECT_EQ(transfer.delayUsecs, 0);

    const std::string stamp = R"(\[\d+\.\d{1,6}\] )";
    const std::regex expected(stamp + c.requestLog + "\n" + stamp + c.replyLog +
                              "\n\\[==>\\] arrival delta:  \\d+\n\\[==>\\] process delta:  \\d+\n$");
    EXPECT_TRUE(std::regex_search(logText(), expected)) << logText();
}

INSTANTIATE_TEST_SUITE_P(Cases, Requests,
                         ::testing::Values(RequestCase{"NineBytes", request(9, bytes({0xA5, 1, 2, 3, 4, 5, 6, 7, 8})),
                                                       9, "a5 01020304 05060708", "c3 c2c1c0c7 c6c5c4cb"},
                                           RequestCase{"FourBytes", request(4, sequence(4, 1)), 4,
                                                       "illegal buffer length 4", "illegal buffer length 4"},
                                           RequestCase{"CountBeyondTheBytesCarried", request(100, sequence(10, 1)), 10,
                                                       "illegal buffer length 10", "illegal buffer length 10"},
                                           RequestCase{"LongestRequest", request(0xFFFF, sequence(4094, 1)), 4094,
                                                       "illegal buffer length 4094", "illegal buffer length 4094"}),
                         [](const ::testing::TestParamInfo<RequestCase>& info) {
                             return std::string(info.param.name);
                         });

// A count of 0, or a read too short to hold the count field, transfers nothing and sends
// nothing back, and the client is served afterwards.
TEST_F(BridgeTest, NothingToTransferKeepsTheClient)
{
    start();
    ScpiClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_TRUE(client.send(request(0, "")));
    // Each read is one request: the next goes out once the bridge has finished this one.
    ASSERT_TRUE(waitForRequests(1)) << logText();
    ASSERT_TRUE(client.send(bytes({0x09})));
    ASSERT_TRUE(waitForRequests(2)) << logText();
    EXPECT_EQ(exchange(client, request(9, sequence(9, 0x10)), 9), clockedIn(9));
    ASSERT_TRUE(waitForRequests(3)) << logText();
    stop();

    ASSERT_EQ(m_fake->transfers.size(), 1u);
    EXPECT_EQ(m_fake->transfers[0].length, 9u);
    EXPECT_EQ(client.buffered(), "");
    const std::string log = logText();
    size_t empty = 0;
    for (size_t at = log.find("illegal buffer length 0\n"); at != std::string::npos;
         at = log.find("illegal buffer length 0\n", at + 1))
        ++empty;
    EXPECT_EQ(empty, 4u) << log;  // request and reply line of each empty request
}

TEST_F(BridgeTest, SixteenClientsAreServedAndASeventeenthIsClosed)
{
    start();
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (size_t i = 0; i < kClientSlots; ++i) {
        clients.push_back(std::make_unique<ScpiClient>());
        ASSERT_TRUE(connect(*clients.back()));
        // Answered, so it holds a slot.
        ASSERT_EQ(exchange(*clients.back(), request(9, sequence(9, 0x40 + int(i))), 9), clockedIn(9)) << i;
    }
    ScpiClient seventeenth;
    ASSERT_TRUE(connect(seventeenth));
    EXPECT_TRUE(seventeenth.waitForClose(std::chrono::seconds(10)));
    for (auto& client : clients) EXPECT_EQ(exchange(*client, request(4, sequence(4, 9)), 4), clockedIn(4));

    // A client that leaves frees its slot for the next one.
    clients[5]->close();
    ScpiClient next;
    ASSERT_TRUE(connect(next));
    EXPECT_EQ(exchange(next, request(9, sequence(9, 0x20)), 9), clockedIn(9));
    EXPECT_EQ(exchange(*clients[15], request(9, sequence(9, 0x30)), 9), clockedIn(9));
}

TEST_F(BridgeTest, AFailedTransferDropsOnlyItsClient)
{
    m_fake->failTransferNumber = 1;
    start();
    ScpiClient first;
    ScpiClient second;
    ASSERT_TRUE(connect(first));
    ASSERT_TRUE(connect(second));
    EXPECT_EQ(exchange(first, request(9, sequence(9, 1)), 9), clockedIn(9));
    ASSERT_TRUE(second.send(request(9, sequence(9, 1))));
    EXPECT_TRUE(second.waitForClose(std::chrono::seconds(10)));
    EXPECT_EQ(second.buffered(), "");
    EXPECT_EQ(exchange(first, request(4, sequence(4, 1)), 4), clockedIn(4));
    stop();
    EXPECT_EQ(m_fake->transfers.size(), 3u);
}

// Stopping ends the loop and closes the clients it held.
TEST_F(BridgeTest, StopClosesTheClients)
{
    start();
    ScpiClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(exchange(client, request(9, sequence(9, 1)), 9), clockedIn(9));
    stop();
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace spi_bridge
