// sdk_test_host of this build tree: the SDK's start-up and the host's SCPI TCP server over a
// test device, in its own temporary KAVRI_ROOT, serving at 127.k.0.1 of a private subnet on
// the port of its settings record; stopped by its process id. Its root holds, as the
// installation leaves them, the factory setups (home/kavri/orvak/json/ch1..4.json), the empty
// preset folders (home/kavri/orvak/preset/1..4) and the network script
// (usr/local/bin/mx_get_net_config.sh); a test may change them before start().
#pragma once

#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kavri::testsupport {

// Puts the simulated host's setups and network script of this build tree into a root, where
// the installation puts them on the instrument; false when a file could not be copied.
bool installHostSetups(const TempRoot& root);

class SdkTestHost {
public:
    SdkTestHost();
    // On a subnet another helper holds (a Simulator's modules); the lease must outlive the host.
    explicit SdkTestHost(const SubnetLease& shared);
    SdkTestHost(const SdkTestHost&) = delete;
    SdkTestHost& operator=(const SdkTestHost&) = delete;

    // False when no subnet or temporary root could be had, or the setups were not installed.
    bool valid() const { return m_root.valid() && m_lease != nullptr && m_installed; }
    TempRoot& root() { return m_root; }
    const SubnetLease& subnet() const { return *m_lease; }

    // "NAME=value" for the host, beside KAVRI_ROOT, KAVRI_SIMULATION=1 and the subnet.
    SdkTestHost& environment(std::string entry);
    // How long the start-up waits for its modules (default 0: tests without modules do not
    // wait), and how many it has (default: the settings record's, 1).
    SdkTestHost& moduleWait(int seconds);
    SdkTestHost& modules(int count);
    // A boot setup the host stores in its settings record before its start-up reads it, as a
    // user would have set it (-1, the default: none).
    SdkTestHost& bootSetup(int index);
    // The selected channel (default 1).
    SdkTestHost& channel(int selected);

    // Starts the host; true once its readiness file names the port it listens on.
    bool start();
    ExitStatus stop() { return m_process.stop(); }
    // process().signal(SIGUSR1) asks it for a network configuration refresh.
    ChildProcess& process() { return m_process; }

    // "127.k.0.1" and the port of the readiness file.
    std::string address() const { return m_lease->address(0, 1); }
    uint16_t port() const { return m_port; }
    // Connects a client, from `source` when given (e.g. subnet().address(0, 9), a LAN peer).
    bool connect(ScpiClient& client, const std::string& source = "") const;

    const std::string& errorText() const { return m_error; }

private:
    TempRoot m_root{false};  // declared first: removed after the host has stopped
    std::unique_ptr<SubnetLease> m_subnet;
    const SubnetLease* m_lease = nullptr;  // m_subnet or a shared lease
    std::vector<std::string> m_environment;
    int m_moduleWait = 0;
    int m_modules = 0;
    int m_bootSetup = -1;
    int m_channel = 0;
    ChildProcess m_process;
    uint16_t m_port = 0;
    std::string m_error;
    bool m_installed = false;
};

}  // namespace kavri::testsupport
