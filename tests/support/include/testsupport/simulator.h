// Runs run-simulator.sh of this source tree against this build tree's programs, in a
// temporary simulation root on a private 127.k subnet, and talks to its modules.
#pragma once

#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

#include "maint/packet.h"
#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/temp_root.h"

#include <optional>

namespace kavri::testsupport {

// Bound for a launcher to bring its modules up or to end (sanitizer builds start slowly).
constexpr std::chrono::seconds kLauncherBound{300};

class Simulator {
public:
    Simulator();

    bool valid() const { return m_temp.valid() && m_subnet != nullptr; }

    // The options every run gets: --bin, --root and --subnet of this test.
    std::vector<std::string> baseOptions() const;

    // Starts the launcher with baseOptions() and `options` (a previous run must have ended).
    bool start(const std::vector<std::string>& options);
    // "NAME=value" entries the launchers started from now on get in their environment.
    void addEnvironment(const std::string& entry) { m_environment.push_back(entry); }
    // Runs a launcher with baseOptions() and `options` to its end (a second launcher while
    // one runs, or a refused start).
    ExitStatus runToEnd(const std::vector<std::string>& options, std::string* errorOutput = nullptr);

    // Waits until the launcher has printed the endpoints (SCPI and maintenance) of modules
    // 1..count; false when it ends first or the bound passes.
    bool waitUntilRunning(int count);
    // The same, and the host's line after them (a launcher run with the host).
    bool waitUntilInstrumentRunning(int count);
    // Sends the signal to the launcher and waits for its end.
    ExitStatus stopWith(int signalNumber);
    // Waits for the launcher to end by itself.
    ExitStatus waitForEnd() { return m_launcher->wait(kLauncherBound); }

    ChildProcess& launcher() { return *m_launcher; }
    const SubnetLease& subnet() const { return *m_subnet; }
    std::string address(int module) const { return m_subnet->address(6 + module, 1); }
    uint16_t port(int module) const { return static_cast<uint16_t>(6000 + module); }
    // "module n: <address>:<port>", as the launcher prints it.
    std::string endpointLine(int module) const;
    // "module n maintenance: <address>:7502 (UDP)".
    std::string maintenanceLine(int module) const;

    // The host: SCPI on <subnet>.0.1 at the port of its stored settings (5025 in a new root),
    // maintenance on UDP 7502 there.
    std::string hostAddress() const { return m_subnet->address(0, 1); }
    static constexpr uint16_t kHostPort = 5025;
    // The SCPI port the host is expected on: kHostPort until a test stored another one.
    uint16_t hostPort() const { return m_hostPort; }
    void setHostPort(uint16_t port) { m_hostPort = port; }
    // "host: <address>:<host port> (maintenance UDP 7502)", as the launcher prints it.
    std::string hostLine() const;

    // The reply to one message sent to a module on a new connection, without "\r\n", or
    // "<no reply: ...>".
    std::string ask(int module, const std::string& message) const;
    // The same for the host, on hostPort().
    std::string askHost(const std::string& message) const;
    // The module's answer to "MXID", sent from another address of the subnet.
    std::optional<maint::Datagram> identity(int module) const;
    // The address of the subnet that plays the maintenance tool.
    std::string toolAddress() const { return m_subnet->address(0, 9); }

    std::string rootFolder() const { return m_temp.path() + "/sim"; }
    std::string moduleFolder(int module) const { return rootFolder() + "/module" + std::to_string(module); }
    std::string hostFolder() const { return rootFolder() + "/host"; }
    // A file of a module's configuration folder.
    std::string configFile(int module, const std::string& name) const;

    // Processes whose working folder is in the simulation root (the module programs and the
    // host).
    std::vector<pid_t> processesInRoot() const;
    // The process of a module program ("module_scpi_server", "module_udp_service") working in
    // the module's folder, or -1.
    pid_t moduleProcess(int module, const std::string& program = "module_scpi_server") const;

private:
    ChildOptions launcherOptions(const std::vector<std::string>& options) const;

    TempRoot m_temp{false};
    std::unique_ptr<SubnetLease> m_subnet;
    std::unique_ptr<ChildProcess> m_launcher;
    std::vector<std::string> m_environment;
    uint16_t m_hostPort = kHostPort;
};

}  // namespace kavri::testsupport
