// module_scpi_server of this build tree serving one simulated module: its own temporary
// KAVRI_ROOT prepared by a ModuleRoot, in simulation mode on the module's address of a private
// 127.k subnet (module n at 127.k.(6+n).1, port 6000+n), stopped by its process id.
#pragma once

#include "testsupport/child_process.h"
#include "testsupport/module_root.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kavri::testsupport {

class ModuleServer {
public:
    // How the server learns its configuration folder.
    enum class FolderGiven {
        Argument,     // as its first argument
        Environment,  // in KAVRIX_PATH, as the launcher gives it
        None          // not at all (it takes ./conf)
    };

    // Module `module` on a subnet of its own.
    explicit ModuleServer(int module = 1);
    // Module `module` on a subnet the caller leased (several modules side by side, or a host
    // beside them); the lease must outlive the server.
    ModuleServer(const SubnetLease& subnet, int module);
    ModuleServer(const ModuleServer&) = delete;
    ModuleServer& operator=(const ModuleServer&) = delete;

    // False when no subnet or temporary root could be had.
    bool valid() const { return m_root.valid() && m_subnet != nullptr; }
    TempRoot& root() { return m_root; }
    // The module's folder; set its options before start().
    ModuleRoot& module() { return m_module; }

    // How the server is started; set before start().
    ModuleServer& folderGiven(FolderGiven how);
    // "NAME=value" for the server, beside KAVRI_ROOT and KAVRI_SIMULATION=1.
    ModuleServer& environment(std::string entry);
    // LD_LIBRARY_PATH of the server (e.g. a test board-support library); default this build's lib.
    ModuleServer& libraryFolder(std::string folder);
    // Another program than this build's module_scpi_server.
    ModuleServer& program(std::string path);
    // The server's working folder; default the root.
    ModuleServer& workingFolder(std::string folder);

    // Writes the module's folder and starts the server; true once it waits for connections.
    bool start();
    // Writes the module's folder, starts the server and waits for it to end by itself.
    ExitStatus runToExit(std::chrono::milliseconds bound = std::chrono::seconds(20));
    // Stops the server, which must end with status 0, and starts it again over the same folder
    // (not written again: what the module stored stays).
    bool restart();
    ExitStatus stop() { return m_process.stop(); }

    ChildProcess& process() { return m_process; }
    const std::string& address() const { return m_module.address(); }
    uint16_t port() const { return m_module.port(); }
    bool connect(ScpiClient& client) const { return client.connect(address(), port()); }

    // Occurrences of a text in the server's standard output.
    size_t countInOutput(const std::string& text) const;
    // Polls the server's standard output until the text occurs `count` times, for at most
    // `bound` (which only catches a server that never prints it).
    bool waitForOutput(const std::string& text, size_t count = 1,
                       std::chrono::milliseconds bound = std::chrono::seconds(10));

    // Why start(), runToExit() or restart() failed.
    const std::string& errorText() const { return m_error; }

private:
    bool launch();
    bool waitUntilListening();

    TempRoot m_root{false};  // declared first: removed after the server has stopped
    std::unique_ptr<SubnetLease> m_ownSubnet;
    const SubnetLease* m_subnet = nullptr;
    ModuleRoot m_module;
    FolderGiven m_folderGiven = FolderGiven::Argument;
    std::vector<std::string> m_environment;
    std::string m_libraryFolder;
    std::string m_program;
    std::string m_workingFolder;
    ChildProcess m_process;
    std::string m_error;
};

// The reply to one message (without its "\r\n"), or "<no reply: ...>" after the bound.
std::string ask(ScpiClient& client, const std::string& message,
                std::chrono::milliseconds bound = std::chrono::seconds(10));

}  // namespace kavri::testsupport
