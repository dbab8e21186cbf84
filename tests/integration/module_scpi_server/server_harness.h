// Starts module_scpi_server with the test board-support library in a temporary KAVRI_ROOT,
// bound (simulation mode) to the slot U address of a private 127.k subnet.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/child_process.h"
#include "testsupport/net_lease.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace module_server_test {

using namespace kavri::testsupport;

struct ServerSetup {
    // Data base text; empty: the checked-in fixture data base.
    std::string dataBase;
    bool writeDataBase = true;
    // flash.inf lines beside the slot U address (set unless `withAddress` is false).
    std::string flashInfExtra;
    bool withAddress = true;
    std::vector<std::string> environment;
    // Folder given as LD_LIBRARY_PATH (the test board-support library).
    std::string libraryFolder = TEST_BSP_FOLDER;
    // The program to run; empty: the build tree's module_scpi_server.
    std::string program;
    // Give the configuration folder as the argument; else no argument.
    bool folderArgument = true;
    // Working folder of the server; empty: the test's.
    std::string workingFolder;
    // The configuration folder, relative to the root.
    std::string configFolder = "conf";
};

class ServerHarness {
public:
    ServerHarness();

    // Writes the configuration folder and starts the server; true once it listens.
    bool start(const ServerSetup& setup = {});
    // Writes the configuration folder, starts the server and waits for it to end.
    ExitStatus runToExit(const ServerSetup& setup = {});

    ExitStatus stop() { return m_process.stop(); }
    ChildProcess& process() { return m_process; }
    TempRoot& root() { return m_root; }
    const std::string& address() const { return m_address; }
    std::string configFolder() const { return m_root.file(m_configFolder); }
    uint16_t port() const { return m_port; }
    void setPort(uint16_t port) { m_port = port; }

    bool connect(ScpiClient& client) const { return client.connect(m_address, m_port); }
    // Occurrences of a text in the server's standard output.
    size_t countInOutput(const std::string& text) const;
    // Polls the server's standard output until the text occurs `count` times.
    bool waitForOutput(const std::string& text, size_t count = 1);

private:
    bool launch(const ServerSetup& setup);

    TempRoot m_root{false};
    std::unique_ptr<SubnetLease> m_subnet;
    std::string m_address;
    uint16_t m_port = 5025;
    std::string m_configFolder = "conf";
    ChildProcess m_process;
};

// The reply to one message (without its "\r\n"), or "<no reply: ...>".
std::string ask(ScpiClient& client, const std::string& message);

// The fixture data base text.
std::string fixtureDataBase();

// The bytes the test library's block query answers for a block of `length` bytes.
std::string blockBytes(size_t length);

}  // namespace module_server_test
