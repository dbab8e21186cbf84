/*
 * Tests FakeHost, a SCPI server on the leased subnet's host address. The host answers by rules set
 * per header or prefix, keeps a journal of every message with its connection number, and mirrors
 * accepted settings into ChannelRecords. Tests connect with ScpiClient, send lines and compare
 * exact reply text. They cover rule precedence and defaults, raw and paced replies, delays that
 * hold only their own connection, silence and close, blocks with newlines inside, garbage input,
 * and the conversion of settings to stored numbers and texts.
 */
#include "testsupport/fake_host.h"

#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

class FakeHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test needs both the records and a listening host; a failure here stops the test
        // before any client connects.
        ASSERT_NE(m_records, nullptr);
        ASSERT_TRUE(m_host.listening()) << m_host.errorText();
    }

    // A client connected to the fake host.
    std::unique_ptr<ScpiClient> client()
    {
        auto connected = std::make_unique<ScpiClient>();
        // EXPECT rather than ASSERT, because this helper returns a value; a client that failed to
        // connect is still returned, and the test's later checks fail.
        EXPECT_TRUE(connected->connect(m_host.address(), m_host.port())) << connected->errorText();
        return connected;
    }

    std::string ask(ScpiClient& client, const std::string& message)
    {
        std::string reply;
        EXPECT_TRUE(client.query(message, reply)) << message << ": " << client.errorText();
        return reply;
    }

    // The order of members matters: the root exists before the records are made in it, and the
    // records before the host gets a raw pointer to them; destruction runs in reverse.
    TempRoot m_root;
    std::unique_ptr<ChannelRecords> m_records = ChannelRecords::create(2);
    FakeHost m_host{m_records.get()};
};

TEST_F(FakeHostTest, ListensOnTheLeasedSubnetsHostAddress)
{
    EXPECT_EQ(m_host.address(), m_host.subnet() + ".0.1");
    EXPECT_EQ(m_host.subnet().rfind("127.", 0), 0u);
    EXPECT_EQ(m_host.port(), 5025);
    // Creating the host also writes its port into the records.
    EXPECT_EQ(m_records->text(1, LDT_IF_PORT), "5025") << "the records name the host's port";
}

struct AnswerCase {
    const char* message;
    const char* reply;
};

TEST_F(FakeHostTest, RulesByHeaderOrPrefixAndTheDefaults)
{
    // A values reply joins its values with ';' and appends ";+OK".
    m_host.onHeader("*IDN?", Reply::values({"Orvak Electronics Ltd.", "ZRX6535P", "230000", "1.0.0"}));
    m_host.onHeader(":POW", Reply::error(-222, "Data out of range"));
    m_host.onPrefix(":SYST:SET:REC 9", Reply::error(-222, "Data out of range"));
    m_host.onHeader(":OUTP", Reply::error(-200, "Execution error"));
    // Two rules for one header: the later one answers.
    m_host.onHeader(":OUTP", Reply::ok());  // the newest rule answers
    m_host.onHeader(":GUI:UPD:SOFT", Reply::ok());
    // The expected answers: header matching ignores case, a CRLF ending and a missing leading
    // colon. The prefix rule catches only ":SYST:SET:REC 9", not ":SYST:SET:REC 1". Settings
    // without a rule get "+OK", and an unknown query gets the -113 error.
    const AnswerCase cases[] = {
        {"*IDN?\n", "Orvak Electronics Ltd.;ZRX6535P;230000;1.0.0;+OK"},
        {"*idn?\r\n", "Orvak Electronics Ltd.;ZRX6535P;230000;1.0.0;+OK"},
        {":POW 30.0000\n", "-ERR -222, \"Data out of range\""},
        {"POW 1\n", "-ERR -222, \"Data out of range\""},
        {":SYST:SET:REC 9\n", "-ERR -222, \"Data out of range\""},
        {":SYST:SET:REC 1\n", "+OK"},
        {":OUTP ON\n", "+OK"},
        {":GUI:UPD:SOFT\n", "+OK"},
        {":INIT:CONT ON\n", "+OK"},
        {":SYST:ERR?\n", "-ERR -113, \"Undefined header\""},
    };
    auto connection = client();
    for (const AnswerCase& c : cases) EXPECT_EQ(ask(*connection, c.message), c.reply) << c.message;

    m_host.clearRules();
    // With the rules cleared, "*IDN?" is an undefined header too.
    EXPECT_EQ(ask(*connection, "*IDN?\n"), "-ERR -113, \"Undefined header\"");
}

TEST_F(FakeHostTest, RawBytesAndPiecesWithPauses)
{
    // Raw bytes go out unchanged, so one query gets two reply lines; readReply picks up the
    // second.
    m_host.onHeader(":RAW?", Reply::raw("first\r\nsecond\r\n"));
    // The pieces arrive with pauses in between, and the client must join them into one line.
    m_host.onHeader(":SLOW?", Reply::pieces({{"12", 100ms}, {"3", 100ms}, {"4;+OK\r\n", 0ms}}));
    m_host.onHeader(":HALF?", Reply::raw("no line end"));
    auto connection = client();
    std::string reply;
    ASSERT_TRUE(connection->query(":RAW?\n", reply));
    EXPECT_EQ(reply, "first");
    ASSERT_TRUE(connection->readReply(reply));
    EXPECT_EQ(reply, "second");
    EXPECT_EQ(ask(*connection, ":SLOW?\n"), "1234;+OK");
    ASSERT_TRUE(connection->send(":HALF?\n"));
    // Without a line end the read times out after 300 ms, and the bytes stay in the client's
    // buffer.
    EXPECT_FALSE(connection->readReply(reply, 300ms));
    EXPECT_EQ(connection->buffered(), "no line end");
}

// A delayed answer holds only its own connection: another client is served meanwhile, and
// the late reply still comes, before the answers to later messages of its connection.
TEST_F(FakeHostTest, DelaySilenceAndClose)
{
    m_host.onHeader(":LATE?", Reply::values({"late"}).after(3s));
    m_host.onHeader(":QUIET", Reply::silence());
    m_host.onHeader(":BYE", Reply::close());
    m_host.onHeader("*IDN?", Reply::values({"idn"}));

    auto waiting = client();
    ASSERT_TRUE(waiting->send(":LATE?\n*IDN?\n"));
    // Waiting until the host has logged "*IDN?" ensures both lines of the first connection have
    // arrived before the second client connects.
    ASSERT_TRUE(m_host.waitForCommand("*IDN?"));
    auto other = client();
    std::string reply;
    // 2500 ms is shorter than the 3 s delay, so a reply in time shows that the delay does not hold
    // other connections.
    ASSERT_TRUE(other->query("*IDN?\n", reply, 2500ms)) << "served while the other connection waits";
    EXPECT_EQ(reply, "idn;+OK");
    ASSERT_TRUE(waiting->readReply(reply));
    EXPECT_EQ(reply, "late;+OK");
    ASSERT_TRUE(waiting->readReply(reply));
    EXPECT_EQ(reply, "idn;+OK");

    ASSERT_TRUE(other->send(":QUIET 1\n"));
    // A silence rule sends nothing, yet the same connection still gets answers to its later
    // messages.
    EXPECT_FALSE(other->readReply(reply, 200ms));
    EXPECT_EQ(ask(*other, "*IDN?\n"), "idn;+OK");
    ASSERT_TRUE(other->send(":BYE\n"));
    // A close rule ends the connection without sending a reply byte.
    EXPECT_TRUE(other->waitForClose(5s));
    EXPECT_EQ(other->buffered(), "");
}

TEST_F(FakeHostTest, JournalNumbersConnectionsAndKeepsBlocksWhole)
{
    auto first = client();
    auto second = client();
    // 13 characters, with newline, semicolon, CR and quote among them, plus 19 NULs, make 32
    // bytes. "#232" is an IEEE 488.2 definite-length block header: 2 length digits, then 32.
    std::string block = "ab\ncd;ef\r\n\"gh";
    block += std::string(19, '\0');
    ASSERT_EQ(block.size(), 32u);
    EXPECT_EQ(ask(*first, ":FREQ 1000.000\n"), "+OK");
    EXPECT_EQ(ask(*second, ":LIST:DATA #232" + block + "\r\n"), "+OK");
    EXPECT_EQ(ask(*first, ":FREQ 2000.000\n"), "+OK");

    const std::vector<FakeHost::Received> journal = m_host.journal();
    // One journal entry per message; the newlines inside the block do not split it, and only the
    // line ending is removed.
    ASSERT_EQ(journal.size(), 3u);
    // Connections are numbered from 1, in the order they were accepted.
    EXPECT_EQ(journal[0].connection, 1);
    EXPECT_EQ(journal[0].message, ":FREQ 1000.000");
    EXPECT_EQ(journal[1].connection, 2);
    EXPECT_EQ(journal[1].message, ":LIST:DATA #232" + block);
    EXPECT_EQ(journal[2].connection, 1);
    EXPECT_EQ(m_host.connections(), 2);

    // waitForCommand returns a journal index and ignores case. The third argument is the index to
    // start from, so starting at 1 finds entry 2, and starting at 3 finds nothing within 50 ms.
    EXPECT_EQ(m_host.waitForCommand(":freq"), std::optional<size_t>(0));
    EXPECT_EQ(m_host.waitForCommand(":FREQ", 1s, 1), std::optional<size_t>(2));
    EXPECT_EQ(m_host.waitForCommand(":FREQ", 50ms, 3), std::nullopt);
    EXPECT_EQ(m_host.waitForCommand(":LIST:DATA"), std::optional<size_t>(1));
}

// Sends bytes on a plain socket and closes it at once.
void sendAndLeave(const std::string& address, uint16_t port, const std::string& bytes)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &peer.sin_addr);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer), 0);
    // MSG_NOSIGNAL makes a peer that has already closed give an error rather than SIGPIPE.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

TEST_F(FakeHostTest, SurvivesGarbageHalfMessagesAndClientsLeavingMidReply)
{
    m_host.onHeader(":BIG?", Reply::raw(std::string(4 * 1024 * 1024, 'x') + "\r\n"));
    m_host.onHeader("*IDN?", Reply::values({"idn"}));
    std::string garbage;
    // A repeatable 4096-byte pattern that includes NULs, newlines and all other byte values.
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 37) % 256);
    sendAndLeave(m_host.address(), m_host.port(), garbage);
    sendAndLeave(m_host.address(), m_host.port(), ":FREQ 1");  // half a message
    sendAndLeave(m_host.address(), m_host.port(), ":BIG?\n");  // leaves before its reply
    // The block header announces a length far larger than anything sent.
    sendAndLeave(m_host.address(), m_host.port(), ":LIST:DATA #9999999999");

    // The host must have read the reply the client left without taking, and must still serve a new
    // client.
    ASSERT_TRUE(m_host.waitForCommand(":BIG?"));
    auto connection = client();
    EXPECT_EQ(ask(*connection, "*IDN?\n"), "idn;+OK");
    // ":FREQ 1" never got its line end, so channel 1 keeps its default 1e9.
    EXPECT_EQ(m_records->number(1, LDT_FREQ), 1e9) << "a half message stores nothing";
}

struct MirrorCase {
    const char* message;
    KavriElement element;
    double number;
    const char* text;  // for text elements
    bool accepted;
};

// The host's mirror: numbers times the element's factor, ON/OFF as 1/0, texts unquoted and cut.
TEST_F(FakeHostTest, MirrorStoresSettingsAsTheHostDoes)
{
    // The expected conversions: 0.000000015 times 1e9 comes out as 14.999999999999998 in double
    // arithmetic, and the trigger delay 0.000001 becomes 1000. Units, MAX and suffixes are
    // refused, keeping 2.5e9. A count of 3.7 is stored as 3, and 1e12 is refused. A doubled quote
    // inside quotes becomes one quote. A 40-character text keeps 31 characters.
    const MirrorCase cases[] = {
        {":PULS:WIDT 0.000000015\n", LDT_PULS_WIDTH, 14.999999999999998, nullptr, true},
        {":FREQ 2500000000.000\n", LDT_FREQ, 2.5e9, nullptr, true},
        {":FREQ 1.5GHz\n", LDT_FREQ, 2.5e9, nullptr, false},
        {":FREQ MAX\n", LDT_FREQ, 2.5e9, nullptr, false},
        {":FREQ 1K\n", LDT_FREQ, 2.5e9, nullptr, false},
        {":FRSW ON\n", LDT_FRS_STAT, 1, nullptr, true},
        {":FRSW:STEP 201\n", LDT_FRS_STEPS, 201, nullptr, true},
        {":TRIG:DEL 0.0000010000\n", LDT_TRG_DELAY, 1000, nullptr, true},
        {":SYST:COMM:LAN:GAT \"10.0.0.1\"\n", LDT_IF_GATE, 0, "10.0.0.1", true},
        {":POW -10.5000\n", LDT_PWR, -10.5, nullptr, true},
        {":OUTP ON\n", LDT_RF_OUT, 1, nullptr, true},
        {":OUTP off\n", LDT_RF_OUT, 0, nullptr, true},
        {":OUTP 1\n", LDT_RF_OUT, 1, nullptr, true},
        {":OUTP maybe\n", LDT_RF_OUT, 1, nullptr, false},
        {":TRIG:COUN 3.7\n", LDT_TRG_COUNT, 3, nullptr, true},
        {":TRIG:COUN 1e12\n", LDT_TRG_COUNT, 3, nullptr, false},
        {":MODulation:ENABle:MASK 160\n", LDT_MODUL_CFG, 160, nullptr, true},
        {":TRIG:SOUR BUS\n", LDT_TRG_SRC, 0, "BUS", true},
        {":SYST:COMM:LAN:IPAD \"10.0.0.5\"\n", LDT_IF_ADDR, 0, "10.0.0.5", true},
        {":SYST:COMM:LAN:IPAD \"a\"\"b\"\n", LDT_IF_ADDR, 0, "a\"b", true},
        {":TRIG:SOUR 0123456789012345678901234567890123456789\n", LDT_TRG_SRC, 0, "0123456789012345678901234567890",
         true},
    };
    auto connection = client();
    for (const MirrorCase& c : cases) {
        const std::string reply = ask(*connection, c.message);
        // Each refused value answers with the -224 error and stores nothing.
        EXPECT_EQ(reply, c.accepted ? "+OK" : "-ERR -224, \"Illegal parameter value\"") << c.message;
        if (c.text) {
            EXPECT_EQ(m_records->text(1, c.element), c.text) << c.message;
        } else {
            EXPECT_EQ(m_records->number(1, c.element), c.number) << c.message;
        }
    }

    // Headers the host's table does not have are refused as the host refuses them.
    const double impedance = m_records->number(1, LDT_TRG_INPT_IMP);
    for (const char* message : {":TRIG:INP:IMP 50\n", ":PM:SOUR INTernal\n", ":ROSC:EXT:FREQ EXTernal\n"}) {
        EXPECT_EQ(ask(*connection, message), "-ERR -113, \"Undefined header\"") << message;
    }
    // The refused impedance header must not change the stored value.
    EXPECT_EQ(m_records->number(1, LDT_TRG_INPT_IMP), impedance);
    // Elements the host mirrors beyond the panel's setters: a list step, the host name.
    EXPECT_EQ(ask(*connection, ":SOUR:LIST:DEF 1,1e9,0,1,0,0.001\n"), "+OK");
    EXPECT_EQ(m_records->text(1, LDT_LIST_DEF), "1,1e9,0,1,0,0.001");
    EXPECT_EQ(ask(*connection, ":SYSTem:COMMunicate:LAN:HOSTname \"lab-7\"\n"), "+OK");
    EXPECT_EQ(m_records->text(1, LDT_HOST), "lab-7");

    // After selectChannel(2), settings go to channel 2's record only.
    m_host.selectChannel(2);
    EXPECT_EQ(ask(*connection, ":FREQ 3e9\n"), "+OK");
    EXPECT_EQ(m_records->number(2, LDT_FREQ), 3e9);
    EXPECT_EQ(m_records->number(1, LDT_FREQ), 2.5e9);

    // A rule takes the header from the mirror: a refused setting stores nothing.
    m_host.onHeader(":FREQ", Reply::error(-222, "Data out of range"));
    EXPECT_EQ(ask(*connection, ":FREQ 4e9\n"), "-ERR -222, \"Data out of range\"");
    EXPECT_EQ(m_records->number(2, LDT_FREQ), 3e9);
    // A delayed accept still stores the value once it answers.
    m_host.onHeader(":FREQ", Reply::accept().after(10ms));
    EXPECT_EQ(ask(*connection, ":FREQ 4e9\n"), "+OK");
    EXPECT_EQ(m_records->number(2, LDT_FREQ), 4e9);
}

// A host made without records still answers settings with "+OK".
TEST(FakeHostWithoutRecords, AcceptsSettingsWithoutStoring)
{
    FakeHost host;
    ASSERT_TRUE(host.listening()) << host.errorText();
    ScpiClient connection;
    ASSERT_TRUE(connection.connect(host.address(), host.port()));
    std::string reply;
    ASSERT_TRUE(connection.query(":FREQ 1e9\n", reply));
    EXPECT_EQ(reply, "+OK");
}

}  // namespace
