// host_service as it runs on the instrument: its own temporary root with the portable board,
// on a leased 127.k with module 1 served by module_scpi_server in the folder the launcher
// writes. The tests read its syslog mirror, its standard error and the recorded actions, and
// drive the power button through the simulated board.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "instrument_sdk/DeviceSettings.h"
#include "instrument_sdk/ModuleReadBack.h"
#include "instrument_sdk/SettingsBlob.h"
#include "posix/unique_fd.h"
#include "sim_board/hwsim.h"
#include "testsupport/actions_log.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_module.h"
#include "testsupport/hid_scpi_host.h"
#include "testsupport/module_server.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/scpi_client.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

constexpr uint16_t kPort = 5025;
constexpr const char* kReadyFile = "run/kavri/scpi-ready";
constexpr int kMaxClients = 16;
// What the simulated network script reports, and the line the service logs for it.
constexpr const char* kNetworkState = "var/lib/kavri-sim/net/get_net_config";
constexpr const char* kNetworkLine = "[Kavri Service]: Network configuration: Dynamic wlan0 10.1.2.3";
// The two stored copies of the settings record.
constexpr const char* kEepromFile = "var/lib/kavri-sim/spi/cat25640.bin";
constexpr const char* kBackupFile = "home/kavri/orvak/config/flash.ini";

size_t occurrences(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

class HostService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(subnet != nullptr);
        ASSERT_TRUE(root.valid());
        ASSERT_TRUE(installHostSetups(root));
        ASSERT_EQ(hwsim({"board", "portable"}), 0);
    }

    // Starts the service; it waits for module 1 until startModule().
    void startService()
    {
        ChildOptions options;
        options.environment = {root.environmentEntry(), "KAVRI_SIMULATION=1",
                               "KAVRI_MODULE_SUBNET=" + subnet->prefix()};
        options.environment.insert(options.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
        options.workingFolder = root.path();
        options.outputFolder = root.path();
        ASSERT_TRUE(service.start(programPath("host_service"), options)) << service.errorText();
    }
    void startModule()
    {
        module = std::make_unique<ModuleServer>(*subnet, 1);
        ASSERT_TRUE(module->valid());
        ASSERT_TRUE(module->start()) << module->errorText();
    }
    // The readiness file's text once it is there (whole, with its line end).
    std::string waitForReadiness()
    {
        std::string text;
        service.waitUntil(
            [&] {
                text = root.readFile(kReadyFile);
                return !text.empty();
            },
            120s);
        return text;
    }
    void startAll()
    {
        startModule();
        startService();
        ASSERT_EQ(waitForReadiness(), "5025\n") << service.stderrText();
    }

    std::string address() const { return subnet->address(0, 1); }
    // A listener of the test's own on the service's address and port; it never accepts.
    void holdServicePort(kavri::UniqueFd& holder)
    {
        holder.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        // As the servers bind: a connection of an earlier test waiting out its close on this
        // address must not stop the listener.
        const int on = 1;
        ASSERT_EQ(::setsockopt(holder.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on), 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kPort);
        ASSERT_EQ(inet_pton(AF_INET, address().c_str(), &local.sin_addr), 1);
        ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0) << std::strerror(errno);
        ASSERT_EQ(::listen(holder.get(), 4), 0);
    }
    bool connect(ScpiClient& client) { return client.connect(address(), kPort); }
    size_t logged(const std::string& text) const { return occurrences(root.syslogText(), text); }
    bool waitLogged(const std::string& text, size_t count = 1)
    {
        return service.waitUntil([&] { return logged(text) >= count; }, 60s);
    }
    size_t recorded(const std::string& command) const
    {
        const std::vector<std::string> commands = recordedCommands(root.path());
        return std::count_if(commands.begin(), commands.end(),
                             [&](const std::string& line) { return line.find(command) != std::string::npos; });
    }
    // The n-th refresh has run the network script: its configuration line follows the n-th
    // "refreshing" line (the start-up's own runs come before the first).
    bool refreshed(size_t n) const
    {
        const std::string log = root.syslogText();
        size_t at = 0;
        for (size_t i = 0; i < n; ++i) {
            at = log.find("[Kavri Service]: refreshing network config", i == 0 ? 0 : at + 1);
            if (at == std::string::npos) return false;
        }
        return log.find(kNetworkLine, at) != std::string::npos;
    }
    size_t syncs() const
    {
        const std::vector<std::string> commands = recordedCommands(root.path());
        return std::count_if(commands.begin(), commands.end(),
                             [](const std::string& line) { return line == "sync" || line == "sudo sync"; });
    }
    int hwsim(const std::vector<std::string>& args)
    {
        const ScopedEnv env("KAVRI_ROOT", root.path());
        std::string out, err;
        return kavri::sim_board::runHwsim(args, out, err);
    }
    bool press() { return hwsim({"pin", "22", "low"}) == 0; }
    bool release() { return hwsim({"pin", "22", "high"}) == 0; }

    // Exit status 0 and nothing from the sanitizers.
    void expectCleanExit(const ExitStatus& status)
    {
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe();
        const std::string errors = service.stderrText();
        for (const char* report : {"Sanitizer", "runtime error"})
            EXPECT_EQ(errors.find(report), std::string::npos) << errors;
    }
    void expectOrderlyStop() { expectCleanExit(service.stop(60s)); }

    std::vector<std::string> extraEnvironment;
    std::unique_ptr<SubnetLease> subnet = SubnetLease::acquire();
    TempRoot root{false};
    std::unique_ptr<ModuleServer> module;
    ChildProcess service;
};

TEST_F(HostService, ReadinessFollowsTheListeningServerAndStaleFilesGoFirst)
{
    ASSERT_TRUE(root.writeFile(kReadyFile, "4711\n"));
    ASSERT_TRUE(root.writeFile(kNetworkState, "Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff\n"));
    startService();
    // Still starting (module 1 is not there yet): the stale file is already gone.
    ASSERT_TRUE(waitLogged("creating Portable device"));
    EXPECT_FALSE(root.exists(kReadyFile));
    EXPECT_EQ(logged("SCPI server listening"), 0u);
    // A refresh asked for meanwhile waits for the signal thread.
    ASSERT_TRUE(service.signal(SIGUSR1));

    startModule();
    ASSERT_EQ(waitForReadiness(), "5025\n") << service.stderrText();
    // Written once the server listened, so a client is served at once.
    EXPECT_EQ(logged("SCPI server listening on port 5025"), 1u);
    ScpiClient client;
    ASSERT_TRUE(connect(client)) << client.errorText();
    const std::string idn = ask(client, "*IDN?\n");
    EXPECT_EQ(idn.rfind("Orvak Electronics", 0), 0u) << idn;
    EXPECT_TRUE(root.logged("SCPI readiness signaled on port 5025"));

    // The refresh asked for during the start-up ran once the device was there.
    ASSERT_TRUE(service.waitUntil([&] { return refreshed(1); }, 30s));
    EXPECT_EQ(logged("[Kavri Service]: SIGUSR1 received"), 1u);
    const std::string log = root.syslogText();
    EXPECT_LT(log.find("Kavri service setup finished"), log.find("[Kavri Service]: SIGUSR1 received"));
    // And once more while running.
    ASSERT_TRUE(service.signal(SIGUSR1));
    ASSERT_TRUE(service.waitUntil([&] { return refreshed(2); }, 30s));
    EXPECT_EQ(logged("[Kavri Service]: SIGUSR1 received"), 2u);
    // Each configuration line came from a run of the network script.
    EXPECT_EQ(recorded("mx_get_net_config.sh"), logged(kNetworkLine));
    expectOrderlyStop();
}

TEST_F(HostService, SixteenClientsAreServedTheNextIsRefusedAndFreedSlotsAreReused)
{
    startAll();
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (int i = 0; i < kMaxClients; ++i) {
        clients.push_back(std::make_unique<ScpiClient>());
        ASSERT_TRUE(connect(*clients.back())) << i;
        ASSERT_EQ(ask(*clients.back(), ":SYST:VERS?\n"), "1999.0;+OK") << i;
    }
    ScpiClient refused;
    ASSERT_TRUE(connect(refused));
    EXPECT_TRUE(refused.waitForClose(30s));
    ASSERT_TRUE(waitLogged("max connections (16) reached"));
    for (const auto& client : clients) EXPECT_EQ(ask(*client, ":SYST:VERS?\n"), "1999.0;+OK");

    // The fifth leaves; its slot goes to the next client.
    const size_t gone = logged(" disconnected (slot ");
    clients[4]->close();
    ASSERT_TRUE(waitLogged(" disconnected (slot ", gone + 1));
    const std::string log = root.syslogText();
    const size_t at = log.rfind(" disconnected (slot ");
    const std::string slot = log.substr(at + 20, log.find(')', at) - at - 20);
    ScpiClient next;
    ASSERT_TRUE(connect(next));
    EXPECT_EQ(ask(next, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_NE(root.syslogText().find(" → slot " + slot + "\n", at), std::string::npos) << slot;
    EXPECT_EQ(logged("max connections (16) reached"), 1u);
    expectOrderlyStop();
}

TEST_F(HostService, ClientsLeavingMidMessageOrBeforeTheirRepliesStopNothing)
{
    startAll();
    ScpiClient leaving, staying;
    ASSERT_TRUE(connect(leaving));
    ASSERT_TRUE(connect(staying));
    const size_t reads = logged("soc:");
    ASSERT_TRUE(leaving.send(":SYST:VE"));
    ASSERT_TRUE(waitLogged("soc:", reads + 1));
    const size_t gone = logged(" disconnected (slot ");
    leaving.close();
    ASSERT_TRUE(waitLogged(" disconnected (slot ", gone + 1));
    // The half message joined nobody's text and held nobody up: no watchdog had to free it.
    EXPECT_EQ(ask(staying, "RS?\n").substr(0, 5), "-ERR ");
    EXPECT_EQ(ask(staying, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_EQ(logged("SCPI watchdog"), 0u);

    // Clients that leave before their replies: writing to them fails, nothing else does.
    std::string queries;
    for (int i = 0; i < 200; ++i) queries += "*IDN?\n";
    for (int round = 0; round < 3; ++round) {
        ScpiClient impatient;
        ASSERT_TRUE(connect(impatient));
        ASSERT_TRUE(impatient.send(queries));
        impatient.close();
    }
    ASSERT_TRUE(waitLogged(" disconnected (slot ", gone + 4));
    EXPECT_EQ(ask(staying, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_TRUE(service.running());
    expectOrderlyStop();
}

// A module killed while clients use it: the forwarded command gets an -ERR reply, never a hang,
// and the host goes on serving what it answers itself.
TEST_F(HostService, KilledModuleGivesAnErrorReplyAndTheHostServesTheNextMessage)
{
    startAll();
    ScpiClient client;
    ASSERT_TRUE(connect(client));
    ASSERT_EQ(ask(client, ":FREQ 1e9;:FREQ?\n"), "1000000000;+OK");

    ASSERT_TRUE(module->process().signal(SIGKILL));
    module->process().wait(5s);
    ASSERT_FALSE(module->process().running());
    EXPECT_EQ(ask(client, ":FREQ?\n").substr(0, 5), "-ERR ");
    EXPECT_EQ(ask(client, ":SYST:VERS?\n"), "1999.0;+OK");
    // The same connection and a new one are both served.
    ScpiClient next;
    ASSERT_TRUE(connect(next));
    EXPECT_EQ(ask(next, ":SYST:VERS?\n"), "1999.0;+OK");
    EXPECT_TRUE(service.running());
    expectOrderlyStop();
}

// Letters of a text result are no error: a host name holding "-ERR" keeps the reply's "+OK".
TEST_F(HostService, ATextResultHoldingErrorLettersKeepsItsOk)
{
    startAll();
    ScpiClient client;
    ASSERT_TRUE(connect(client));
    EXPECT_EQ(ask(client, ":SYST:COMM:LAN:HOST A-ERRB\n"), "+OK");
    EXPECT_EQ(ask(client, ":SYST:COMM:LAN:HOST?\n"), "A-ERRB;+OK");
    // With a forwarded query after it, in one reply.
    const std::string both = ask(client, ":SYST:COMM:LAN:HOST?;:FREQ?\n");
    EXPECT_EQ(both.substr(0, 7), "A-ERRB;") << both;
    EXPECT_EQ(both.substr(both.size() - 4), ";+OK") << both;
    expectOrderlyStop();
}

TEST_F(HostService, TakenPortStopsOnlyTheTcpServer)
{
    // Another listener holds the service's address and port.
    kavri::UniqueFd holder;
    ASSERT_NO_FATAL_FAILURE(holdServicePort(holder));
    ASSERT_TRUE(root.writeFile(kReadyFile, "5025\n"));

    startModule();
    startService();
    ASSERT_TRUE(service.waitUntil([&] { return service.stderrText().find("bind: ") != std::string::npos; }, 120s))
        << service.stderrText();
    EXPECT_FALSE(root.exists(kReadyFile));
    EXPECT_EQ(logged("SCPI server listening"), 0u);
    // The rest of the service goes on: the signal thread still takes its signals.
    ASSERT_TRUE(service.signal(SIGUSR1));
    EXPECT_TRUE(waitLogged("[Kavri Service]: refreshing network config"));
    EXPECT_TRUE(service.running());
    EXPECT_FALSE(root.exists(kReadyFile));
    expectOrderlyStop();
}

TEST_F(HostService, PowerButtonFlushesOncePerPressAfterStartUp)
{
    startService();
    ASSERT_TRUE(waitLogged("creating Portable device"));
    // Pressed while the device is still starting: nothing is flushed, then or later.
    ASSERT_TRUE(press());
    startModule();
    ASSERT_EQ(waitForReadiness(), "5025\n") << service.stderrText();
    ASSERT_TRUE(release());
    EXPECT_EQ(syncs(), 0u);

    ASSERT_TRUE(press());
    ASSERT_TRUE(service.waitUntil([&] { return syncs() == 1; }, 30s));
    ASSERT_TRUE(release());
    // The next press: its edge is handled once the first press has seen the release, whether
    // the release was seen before this press or only at the second release.
    ASSERT_TRUE(press());
    ASSERT_TRUE(release());
    ASSERT_TRUE(service.waitUntil([&] { return syncs() == 2; }, 30s));
    EXPECT_EQ(syncs(), 2u);
    expectOrderlyStop();
}

// Rewrites a stored copy of the settings record with another SCPI port text, as a newer
// generation so the start-up takes it.
bool storePortText(const TempRoot& root, const std::string& file, const char* port)
{
    using namespace OrvakElec::Kavri;
    std::string text = root.readFile(file);
    if (text.size() < TOTAL_BLOB_SIZE) return false;
    uint8_t raw[TOTAL_BLOB_SIZE];
    std::memcpy(raw, text.data(), sizeof raw);
    EEPROM_DEVICE_SETTINGS record{};
    readSettingsRecord(raw, record);
    std::memset(record.scpiPort, 0, sizeof record.scpiPort);
    std::strcpy(record.scpiPort, port);
    const SigningHeader header = readSigningHeader(raw);
    buildSettingsBlob(raw, record, header.structVersion, header.generation + 1);
    text.replace(0, sizeof raw, reinterpret_cast<const char*>(raw), sizeof raw);
    return root.writeFile(file, text);
}

// A stored text that is no port from 1 to 65535 serves the factory port, named once in the
// log; the port query answers the port served.
TEST_F(HostService, StoredPortThatIsNoPortServesTheDefaultPort)
{
    const struct {
        const char* stored;
        uint16_t served;
    } cases[] = {{"0", 5025}, {"99999", 5025}, {"-1", 5025}, {"50x", 5025}, {"", 5025}, {"5026", 5026}};
    startAll();
    expectOrderlyStop();
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
        ASSERT_TRUE(storePortText(root, kBackupFile, c.stored));
        if (root.exists(kEepromFile)) {
            ASSERT_TRUE(storePortText(root, kEepromFile, c.stored));
        }
        const std::string port = std::to_string(c.served);
        const std::string fallback =
            std::string("Stored SCPI port \"") + c.stored + "\" is no port from 1 to 65535: serving on port 5025";
        const std::string ready = "SCPI readiness signaled on port " + port;
        const size_t fallbacks = logged(fallback);
        const size_t readies = logged(ready);
        startService();
        // An earlier run's file is still there until this run removes it: wait for this run's.
        ASSERT_TRUE(waitLogged(ready, readies + 1)) << service.stderrText();
        EXPECT_EQ(root.readFile(kReadyFile), port + "\n");
        ScpiClient client;
        ASSERT_TRUE(client.connect(address(), c.served));
        EXPECT_EQ(ask(client, ":SYST:COMM:LAN:PORT?\n"), port + ";+OK");
        EXPECT_EQ(ask(client, ":SYST:COMM:LAN:PORT?\n"), port + ";+OK");
        EXPECT_EQ(logged(fallback), fallbacks + (c.served == 5025 ? 1 : 0));
        EXPECT_EQ(logged("No SCPI port in the settings"), 0u);
        expectOrderlyStop();
    }
}

// Processes working in the service's root: its children (scripts), had it left any.
std::vector<pid_t> processesIn(const std::string& folder)
{
    std::vector<pid_t> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc) return found;
    while (const dirent* entry = ::readdir(proc.get())) {
        const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        char target[4096];
        const std::string link = "/proc/" + std::string(entry->d_name) + "/cwd";
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target - 1);
        if (size <= 0) continue;
        if (std::string(target, static_cast<size_t>(size)).rfind(folder, 0) == 0) found.push_back(pid);
    }
    return found;
}

TEST_F(HostService, SigtermAndSigintStopEverythingInOrder)
{
    startModule();
    size_t runs = 0;
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber == SIGTERM ? "SIGTERM" : "SIGINT");
        startService();
        ASSERT_TRUE(waitLogged("SCPI readiness signaled on port 5025", ++runs)) << service.stderrText();
        ScpiClient client;
        ASSERT_TRUE(connect(client));
        EXPECT_EQ(ask(client, ":SYST:VERS?\n"), "1999.0;+OK");
        ASSERT_TRUE(service.signal(signalNumber));
        expectCleanExit(service.wait(60s));
        EXPECT_EQ(logged("Kavri service stopped"), runs);
        EXPECT_TRUE(client.waitForClose(10s));
        EXPECT_EQ(processesIn(root.path()), std::vector<pid_t>{});
    }
}

// A stop that meets a read-back: the read-back ends by setting the host's RF path on the
// device, so the device goes only after it. A scripted module holds the read-back's first
// answer until the servers have stopped, then answers each query slowly, so the read-back
// ends long after the device would have gone in the service's stop.
TEST_F(HostService, AStopDuringAReadBackKeepsTheDeviceUntilTheReadBackEnds)
{
    extraEnvironment = {"KAVRI_TEST_DOWN_POLL_MS=1000", "KAVRI_TEST_TEMP_PERIOD_MS=3600000",
                        "KAVRI_TEST_MODULE_RECEIVE_MS=300000"};
    FakeModule fake(*subnet, 1);
    ASSERT_TRUE(fake.start());
    startService();
    ASSERT_EQ(waitForReadiness(), "5025\n") << service.stderrText();
    ScpiClient client;
    ASSERT_TRUE(connect(client));
    // Closed without an answer: the setting may have run, so the module is read back after
    // its next short poll.
    fake.closeWithoutAnswerTo(":FREQ 2e9");
    EXPECT_EQ(ask(client, ":FREQ 2e9\n").rfind("-ERR", 0), 0u);
    fake.holdReplies();
    const size_t before = fake.connections();
    // The poll's question (a connection is counted when accepted, before its bytes come).
    ASSERT_TRUE(pollUntil(
        [&] {
            const std::vector<std::string> received = fake.received();
            return received.size() > before && received[before].find(":SYST:TEMP?") != std::string::npos;
        },
        60s));
    fake.release();
    ASSERT_TRUE(pollUntil([&] { return fake.connections() > before + 1; }, 60s));  // the first query

    ASSERT_TRUE(service.signal(SIGTERM));
    ASSERT_TRUE(client.waitForClose(60s));
    fake.delay(100ms);
    for (size_t i = 0; i < OrvakElec::Kavri::moduleReadBackQueries().size(); ++i) fake.release();
    expectCleanExit(service.wait(300s));
    EXPECT_EQ(logged("Mod 1 answers again:"), 1u);
    EXPECT_EQ(logged("Kavri service stopped"), 1u);
}

// ---- SCPI over USB HID: the service as the simulated USB host meets it ----

class HostServiceUsb : public HostService {
protected:
    // The USB host on the board's controller, once the HID thread has it enumerated.
    void enumerate()
    {
        ASSERT_TRUE(service.waitUntil([&] { return root.exists(kUsbHostSocket); }, 120s)) << service.stderrText();
        usb = std::make_unique<SimUsbHost>(root.file(kUsbHostSocket));
        ASSERT_TRUE(usb->connected());
        // The chip connects to the bus at the end of its set-up; until then nothing answers.
        ASSERT_TRUE(service.waitUntil(
            [&] {
                found = {};
                if (!usb->busReset()) return false;
                found = usb->enumerate(5);
                return found.failure.empty();
            },
            30s))
            << found.failure;
    }

    std::vector<HidReportBytes> exchange(const std::vector<HidReportBytes>& reports)
    {
        std::string failure;
        EXPECT_TRUE(sendHidReports(*usb, reports, 60s, &failure)) << failure;
        std::vector<HidReportBytes> reply = readHidReply(*usb, 60s);
        EXPECT_TRUE(!reply.empty() && hidReplyEnds(reply.back())) << reply.size() << " reports without the NUL";
        return reply;
    }
    std::string ask(const std::vector<HidReportBytes>& reports) { return hidReplyText(exchange(reports)); }

    static constexpr const char* kUsbHostSocket = "run/kavri-sim/usb-host.sock";
    std::unique_ptr<SimUsbHost> usb;
    SimUsbHost::Enumeration found;
};

TEST_F(HostServiceUsb, CommandsInReportsAreServedThroughTheServiceOwnTcpServer)
{
    startAll();
    enumerate();
    // The ids are the settings record's, low byte first.
    using namespace OrvakElec::Kavri;
    const std::string stored = root.readFile(kBackupFile);
    ASSERT_GE(stored.size(), TOTAL_BLOB_SIZE);
    uint8_t raw[TOTAL_BLOB_SIZE];
    std::memcpy(raw, stored.data(), sizeof raw);
    EEPROM_DEVICE_SETTINGS record{};
    readSettingsRecord(raw, record);
    ASSERT_NE(record.vendor_id, 0);
    const std::vector<uint8_t> ids = {uint8_t(record.vendor_id), uint8_t(record.vendor_id >> 8),
                                      uint8_t(record.product_id), uint8_t(record.product_id >> 8)};
    ASSERT_EQ(found.device.size(), 18u);
    EXPECT_EQ(std::vector<uint8_t>(found.device.begin() + 8, found.device.begin() + 12), ids);

    // "*IDN?" in one report: a loopback client of the TCP server comes and goes.
    const size_t arrivals = logged("New client ");
    const size_t departures = logged(" disconnected (slot ");
    const std::vector<HidReportBytes> idn = exchange({hidOutReport(0, "*IDN?")});
    const std::string text = hidReplyText(idn);
    EXPECT_EQ(text.rfind("Orvak Electronics", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(idn.size(), (text.size() + 1 + 60) / 61);
    EXPECT_EQ(hidReplyCount(idn.front()), (text.size() + 1) / 61);
    EXPECT_EQ(hidReplyCount(idn.back()), 0u);
    EXPECT_EQ(logged("New client "), arrivals + 1);
    EXPECT_TRUE(waitLogged(" disconnected (slot ", departures + 1));

    HidReportBytes nulAtTen = hidOutReport(1, ":SYST:VE and what the NUL drops");
    nulAtTen[10] = 0;
    struct Case {
        const char* what;
        std::vector<HidReportBytes> reports;
    };
    const Case cases[] = {
        {"flags 1, 1, 0", {hidOutReport(1, ":SYST:"), hidOutReport(1, "VERS"), hidOutReport(0, "?")}},
        {"a NUL at byte 10", {nulAtTen, hidOutReport(0, "RS?")}},
        {"an empty packet after flag-1 reports", {hidOutReport(1, ":SYST"), hidOutReport(1, ":VERS?"), {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ask(c.reports), "1999.0;+OK\r\n") << c.what;

    // Past the bound: the overrun error, and the next command is served.
    EXPECT_EQ(ask(hidCommandReports(":SYST:VERS?" + std::string(5000, ' '))),
              "-ERR -363, \"Input buffer overrun\"\r\n");
    EXPECT_EQ(ask({hidOutReport(0, ":SYST:VERS?")}), "1999.0;+OK\r\n");
    expectOrderlyStop();
}

TEST_F(HostServiceUsb, SuspendEndsWithBusActivityAndABusBeforeConfigurationIgnoresIt)
{
    startAll();
    enumerate();
    ASSERT_TRUE(usb->suspend());
    ASSERT_TRUE(usb->resume());
    EXPECT_EQ(ask({hidOutReport(0, ":SYST:VERS?")}), "1999.0;+OK\r\n");
    // A new bus, not configured yet: its suspend is cleared and the reports go on.
    ASSERT_TRUE(usb->busReset());
    ASSERT_TRUE(usb->suspend());
    EXPECT_EQ(ask({hidOutReport(0, ":SYST:VERS?")}), "1999.0;+OK\r\n");
    expectOrderlyStop();
}

TEST_F(HostServiceUsb, TakenTcpPortGivesTheEmptyReply)
{
    // Another listener holds the service's address and port and never answers.
    kavri::UniqueFd holder;
    ASSERT_NO_FATAL_FAILURE(holdServicePort(holder));
    extraEnvironment = {"KAVRI_TEST_HID_REPLY_MS=500"};
    startModule();
    startService();
    enumerate();
    for (int i = 0; i < 2; ++i) {
        const std::vector<HidReportBytes> reply = exchange({hidOutReport(0, "*IDN?")});
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply[0], HidReportBytes(kHidReportSize, 0));
    }
    EXPECT_EQ(logged("scpi_query: receive failure."), 2u);
    expectOrderlyStop();
}

}  // namespace
