// spi_bridge as a program: where it logs, where it listens, how it fails to start and how it
// stops. The temporary root has no SPI device, so every transfer fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include "net_bind/net_bind.h"
#include "testsupport/child_process.h"
#include "testsupport/module_root.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;

// Runs spi_bridge as a child process in a temporary module root with simulation on, bound to the
// slot U address of a leased loopback subnet, and checks what it prints, writes and how it ends.
// Each test builds a Bridge, which owns the root, the module description, the lease and the
// process, and then starts it, connects ScpiClient sockets and sends requests. The parameterised
// suites vary the log argument, what already sits at the log's path, and the stop signal. The
// StartUp tests take away an address, a slot or the root and expect exit status 1.
constexpr uint16_t kBridgePort = 9070;
// Relative to the temporary root; tests pre-fill this path or plant a link, folder or FIFO there
// before the bridge starts.
const std::string kLogFile = "tmp/spi_bridge.log";
// A 9-byte request and the log line of its bytes.
const std::string kRequest("\x00\x09\xa5\x01\x02\x03\x04\x05\x06\x07\x08", 11);
const std::string kRequestLog = "] a5 01020304 05060708\n";

// Counts non-overlapping matches, because each search resumes after the end of the previous match:
// "aaaa" holds "aa" twice, not three times.
size_t occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// spi_bridge in its own module root, simulated, on the slot U address of a leased subnet.
class Bridge {
public:
    Bridge()
    {
        // Without a lease the address stays empty, and launch later returns false before starting
        // anything.
        if (m_subnet) m_address = m_subnet->address(7, 1);
        // The description is only written to disk in launch, so a test may still change it after
        // construction, as withoutSlot('U') does.
        m_module.address(m_address).withoutDataBase();
        // The log file kLogFile lives in this folder.
        m_root.makeFolder("tmp");
    }

    bool launch(const std::vector<std::string>& args = {}, const std::vector<std::string>& environment = {})
    {
        // The module description is written on every launch, so changes made after construction
        // take effect here.
        if (!m_root.valid() || !m_subnet || !m_module.write()) return false;
        ChildOptions options;
        options.args = args;
        options.environment = {m_root.environmentEntry(), "KAVRI_SIMULATION=1"};
        // A caller's entries come after the two fixed ones; this is how a test passes an empty
        // KAVRI_ROOT.
        options.environment.insert(options.environment.end(), environment.begin(), environment.end());
        // Output files go into the root's folder instead of /tmp.
        options.outputFolder = m_root.path();
        return m_process.start(programPath("spi_bridge"), options);
    }
    // Started and listening.
    bool start(const std::vector<std::string>& args = {})
    {
        // Uses waitUntil's 10-second default, and fails as soon as the child ends before printing
        // the line.
        return launch(args) &&
               m_process.waitUntil([&] { return has(m_process.stdoutText(), "Waiting for connections"); });
    }
    // Started, and ended by itself.
    ExitStatus runToExit(const std::vector<std::string>& environment = {})
    {
        // A launch that fails yields a default ExitStatus (exited false, code -1), so checks on
        // exit codes fail instead of passing by accident.
        if (!launch({}, environment)) return {};
        return m_process.wait(std::chrono::seconds(20));
    }
    // Waits until standard error holds the text `count` times.
    bool waitForStderr(const std::string& text, size_t count = 1)
    {
        // With count, a test can wait for the n-th occurrence of a message and not just any
        // earlier one.
        return m_process.waitUntil([&] { return occurrences(m_process.stderrText(), text) >= count; });
    }

    bool connect(ScpiClient& client) { return client.connect(m_address, kBridgePort); }

    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

    TempRoot& root() { return m_root; }
    ModuleRoot& module() { return m_module; }
    ChildProcess& process() { return m_process; }
    SubnetLease& subnet() { return *m_subnet; }
    const std::string& address() const { return m_address; }

private:
    // Must stay declared before m_module, which is built from m_root.path() and so needs it
    // initialised first.
    TempRoot m_root{false};
    ModuleRoot m_module{m_root.path()};
    // Null when no subnet could be leased; launch then refuses to start.
    std::unique_ptr<SubnetLease> m_subnet = SubnetLease::acquire();
    std::string m_address;
    ChildProcess m_process;
};

enum class Destination {
    File,
    Stdout,
    Stderr
};

struct LogCase {
    const char* name;
    std::vector<std::string> args;
    Destination destination;
};

// Lets gtest show the case name in failure output instead of the raw bytes of the struct.
void PrintTo(const LogCase& c, std::ostream* os)
{
    *os << c.name;
}

class LogDestinations : public ::testing::TestWithParam<LogCase> {};

// The request's log line lands where the argument says. Without an SPI device its transfer
// fails, and the client is dropped at its first request.
TEST_P(LogDestinations, FollowTheFirstArgument)
{
    const LogCase& c = GetParam();
    Bridge bridge;
    // Old content shows whether the bridge replaced the file (File case) or left it untouched
    // (other cases).
    ASSERT_TRUE(bridge.root().writeFile(kLogFile, "left from the last run\n"));
    ASSERT_TRUE(bridge.start(c.args)) << bridge.process().stderrText();
    ScpiClient client;
    ASSERT_TRUE(bridge.connect(client));
    ASSERT_TRUE(client.send(kRequest));
    // The failed transfer makes the bridge drop the client without sending any reply.
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(10)));
    EXPECT_EQ(client.buffered(), "");
    const ExitStatus status = bridge.process().stop();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe();

    const std::string out = bridge.process().stdoutText();
    const std::string err = bridge.process().stderrText();
    const std::string file = bridge.root().readFile(kLogFile);
    EXPECT_TRUE(Bridge::has(err, "can't send spi message")) << err;
    // Only one failing request was sent, so exactly one send failure is expected.
    EXPECT_EQ(occurrences(err, "send failed"), 1u) << err;
    EXPECT_EQ(Bridge::has(out, "printing to console"), c.destination == Destination::Stderr) << out;
    // In every case the opening of the log is announced once on standard error.
    EXPECT_EQ(occurrences(err, "[INFO]: Log file opened\n"), 1u) << err;

    EXPECT_EQ(occurrences(file, kRequestLog), c.destination == Destination::File ? 1u : 0u) << file;
    EXPECT_EQ(occurrences(out, kRequestLog), c.destination == Destination::Stdout ? 1u : 0u) << out;
    EXPECT_EQ(occurrences(err, kRequestLog), c.destination == Destination::Stderr ? 1u : 0u) << err;
    if (c.destination == Destination::File) {
        // rfind with position 0 only matches at the start, so this asserts the old line was
        // truncated away.
        EXPECT_EQ(file.rfind("[INFO]: Log file opened\n", 0), 0u) << file;  // written from its start
    } else {
        EXPECT_EQ(file, "left from the last run\n");
    }
    if (c.destination == Destination::Stdout) {
        EXPECT_TRUE(Bridge::has(out, "[INFO]: Log file opened\n")) << out;
    }
}

// The name lambda turns each case's name into its test name, e.g.
// Cases/LogDestinations.FollowTheFirstArgument/Debug.
INSTANTIATE_TEST_SUITE_P(Cases, LogDestinations,
                         ::testing::Values(LogCase{"NoArgument", {}, Destination::File},
                                           LogCase{"Debug", {"--debug"}, Destination::Stdout},
                                           LogCase{"ShortDebug", {"-d"}, Destination::Stdout},
                                           LogCase{"OtherArgument", {"verbose"}, Destination::Stderr}),
                         [](const ::testing::TestParamInfo<LogCase>& info) { return std::string(info.param.name); });

struct PlantedLog {
    const char* name;
    std::function<bool(TempRoot&)> plant;
};

void PrintTo(const PlantedLog& c, std::ostream* os)
{
    *os << c.name;
}

class PlantedLogs : public ::testing::TestWithParam<PlantedLog> {};

// Anything but a regular file at the log's name is left alone, and the log goes to standard
// error: a link is not followed, a FIFO does not hold the start.
TEST_P(PlantedLogs, AreNotOpened)
{
    Bridge bridge;
    ASSERT_TRUE(bridge.root().writeFile("victim", "not to be touched\n"));
    // Planted after the victim exists and before the bridge starts, so the bridge meets it on its
    // first open.
    ASSERT_TRUE(GetParam().plant(bridge.root()));
    ASSERT_TRUE(bridge.start()) << bridge.process().stderrText();
    // The bridge still starts and listens; only the log falls back to standard error.
    EXPECT_TRUE(bridge.waitForStderr("[ERROR]: Unable to open log file")) << bridge.process().stderrText();
    ScpiClient client;
    ASSERT_TRUE(bridge.connect(client));
    ASSERT_TRUE(client.send(kRequest));
    EXPECT_TRUE(bridge.waitForStderr(kRequestLog));
    EXPECT_FALSE(Bridge::has(bridge.process().stderrText(), "[INFO]: Log file opened"));
    // Unchanged content shows that a link at the log's name was not followed.
    EXPECT_EQ(bridge.root().readFile("victim"), "not to be touched\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlantedLogs,
    ::testing::Values(PlantedLog{"Link",
                                 [](TempRoot& root) {
                                     // The link points from the log's path to the victim, which
                                     // the bridge must not write through.
                                     return ::symlink(root.file("victim").c_str(), root.file(kLogFile).c_str()) == 0;
                                 }},
                      PlantedLog{"Folder", [](TempRoot& root) { return root.makeFolder(kLogFile); }},
                      PlantedLog{"Fifo",
                                 [](TempRoot& root) { return ::mkfifo(root.file(kLogFile).c_str(), 0600) == 0; }}),
    [](const ::testing::TestParamInfo<PlantedLog>& info) { return std::string(info.param.name); });

TEST(Listener, TakesTheSlotUAddressInSimulation)
{
    Bridge bridge;
    ASSERT_TRUE(bridge.start()) << bridge.process().stderrText();
    EXPECT_TRUE(Bridge::has(bridge.process().stdoutText(), "Listener on port 9070\n"));
    // Another address of the same leased subnet must not accept on the port, so the listener is
    // bound to the slot U address only.
    EXPECT_FALSE(acceptsConnections(bridge.subnet().address(8, 1), kBridgePort));
    ScpiClient client;
    ASSERT_TRUE(bridge.connect(client)) << client.errorText();
    EXPECT_TRUE(bridge.process().waitUntil(
        [&] { return Bridge::has(bridge.process().stdoutText(), "New connection, socket fd: "); }));
}

// Without an SPI device the bridge still serves: a request of nothing is refused and the
// client kept; its first transfer then fails and drops it, and the next client is served alike.
TEST(WithoutSpiDevice, EachClientIsDroppedAtItsFirstTransfer)
{
    Bridge bridge;
    ASSERT_TRUE(bridge.start()) << bridge.process().stderrText();
    // The device error is printed at startup, yet the bridge goes on to listen.
    EXPECT_TRUE(Bridge::has(bridge.process().stderrText(), "can't open device")) << bridge.process().stderrText();
    for (int round = 1; round <= 2; ++round) {
        ScpiClient client;
        ASSERT_TRUE(bridge.connect(client));
        ASSERT_TRUE(client.send(std::string(2, '\0')));
        // Each round adds two send errors, one for the empty request and one for kRequest. So
        // round r waits for the (2r-1)-th, that is 1 in round 1 and 3 in round 2.
        ASSERT_TRUE(bridge.waitForStderr("can't send spi message", 2 * round - 1));
        ASSERT_TRUE(client.send(kRequest));
        EXPECT_TRUE(client.waitForClose(std::chrono::seconds(10)));
        EXPECT_EQ(client.buffered(), "");
        // Only kRequest ends in a send failure, so the count equals the round number.
        EXPECT_EQ(occurrences(bridge.process().stderrText(), "send failed"), size_t(round));
    }
    EXPECT_TRUE(bridge.process().running());
}

class StopSignals : public ::testing::TestWithParam<int> {};

TEST_P(StopSignals, EndTheBridgeInOrder)
{
    Bridge bridge;
    ASSERT_TRUE(bridge.start()) << bridge.process().stderrText();
    ScpiClient client;
    ASSERT_TRUE(bridge.connect(client));
    // The signal is sent only after the client is registered, so shutdown happens with a live
    // connection.
    ASSERT_TRUE(bridge.process().waitUntil(
        [&] { return Bridge::has(bridge.process().stdoutText(), "Adding to list of sockets as 0"); }));
    ASSERT_TRUE(bridge.process().signal(GetParam()));
    const ExitStatus status = bridge.process().wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << bridge.process().stderrText();
    // Shutting down must close the connected client's socket.
    EXPECT_TRUE(client.waitForClose(std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, ::testing::Values(SIGTERM, SIGINT));

TEST(StartUp, EndsWithStatusOneWhenItsAddressIsTaken)
{
    Bridge bridge;
    module_net::ListenStep step = module_net::ListenStep::None;
    // A listener already on the bridge's address and port makes the bridge's own bind fail.
    const kavri::UniqueFd holder = module_net::open_listener(bridge.address(), kBridgePort, 1, step);
    ASSERT_TRUE(holder);
    // Uses runToExit's 20-second bound for the bridge to end by itself.
    const ExitStatus status = bridge.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_TRUE(Bridge::has(bridge.process().stderrText(), "bind failed: Address already in use"))
        << bridge.process().stderrText();
}

TEST(StartUp, EndsWithStatusOneWithoutAnAddressInSimulation)
{
    Bridge bridge;
    // Takes effect because launch writes the description after this change.
    bridge.module().withoutSlot('U');
    const ExitStatus status = bridge.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_TRUE(Bridge::has(bridge.process().stderrText(), "USB link address")) << bridge.process().stderrText();
}

TEST(StartUp, EndsWithStatusOneWithoutARoot)
{
    Bridge bridge;
    // An empty KAVRI_ROOT entry must count as unset.
    const ExitStatus status = bridge.runToExit({"KAVRI_ROOT="});
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_TRUE(Bridge::has(bridge.process().stderrText(), "KAVRI_ROOT is not set")) << bridge.process().stderrText();
}

}  // namespace
