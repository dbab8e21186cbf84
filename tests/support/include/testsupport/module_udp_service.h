// module_udp_service of this build tree serving one simulated module: its own temporary
// KAVRI_ROOT prepared by a ModuleRoot, KAVRI_SIMULATION=1, the module's flash.inf as its
// argument, so it listens on the module's address of a private 127.k subnet (module n at
// 127.k.(6+n).1, UDP port 7502); ready once it answers "MXID"; stopped by its process id.
#pragma once

#include "maint/packet.h"
#include "testsupport/child_process.h"
#include "testsupport/module_root.h"
#include "testsupport/net_lease.h"
#include "testsupport/temp_root.h"
#include "testsupport/udp_client.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavri::testsupport {

class ModuleUdpService {
public:
    static constexpr std::uint16_t kPort = maint::kUdpPort;

    // Module `module` on a subnet of its own.
    explicit ModuleUdpService(int module = 1);
    ModuleUdpService(const ModuleUdpService&) = delete;
    ModuleUdpService& operator=(const ModuleUdpService&) = delete;

    // False when no subnet or temporary root could be had.
    bool valid() const { return m_root.valid() && m_subnet != nullptr; }
    TempRoot& root() { return m_root; }
    const TempRoot& root() const { return m_root; }
    const SubnetLease& subnet() const { return *m_subnet; }
    // The module's folder; set its options before start().
    ModuleRoot& module() { return m_module; }

    // "NAME=value" for the service, beside KAVRI_ROOT and KAVRI_SIMULATION=1.
    ModuleUdpService& environment(std::string entry);
    // Writes the module's folder and starts the service; true once it answers "MXID".
    bool start();
    // Starts the service over the folder as it is now (not written again).
    bool launch();
    // Writes the folder, starts the service and waits for it to end by itself.
    ExitStatus runToExit(std::chrono::milliseconds bound = std::chrono::seconds(20));
    ExitStatus stop() { return m_process.stop(); }

    ChildProcess& process() { return m_process; }
    const std::string& address() const { return m_module.address(); }
    std::string flashInfPath() const { return m_module.path("flash.inf"); }
    // The service's own log file and the privileged actions recorded under its root.
    std::string logText() const;
    std::vector<std::string> recordedCommands() const;

    // A client on another address of the subnet (the maintenance tool, another host, ...).
    std::unique_ptr<UdpClient> client(int c = 0, int d = 9) const;

    const std::string& errorText() const { return m_error; }

private:
    bool startProcess();
    bool waitUntilAnswering();

    TempRoot m_root{false};  // declared first: removed after the service has stopped
    std::unique_ptr<SubnetLease> m_subnet;
    ModuleRoot m_module;
    std::vector<std::string> m_environment;
    ChildProcess m_process;
    std::string m_error;
};

// One "MXID" request (opcode only) and its reply, or nothing within the time-out.
std::optional<maint::Datagram> askIdentity(UdpClient& client, const std::string& address,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace kavri::testsupport
