// module_scpi_server with the product's libmodule_bsp and command data base on the simulated
// module: the register map and dal_config.txt of sim/module, rt_config.txt as the simulated
// module uses it.
#pragma once

#include "server_harness.h"

namespace bsp_server_test {

using namespace module_server_test;

struct ModuleFiles {
    std::string flashInfExtra;  // flash.inf lines beside the address and port
    std::string dataBase;       // empty: the build tree's data base
    std::string memoryMap;      // empty: the simulated module's register map
};

class BspServer : public ::testing::Test {
protected:
    // Writes the module's configuration and starts the server; false when it does not listen.
    bool start(const ModuleFiles& files = {});
    // Stops the server and starts it again over the same configuration folder.
    bool restart();
    // Connects a new client (replacing the previous one).
    bool connect();
    std::string ask(const std::string& message) { return module_server_test::ask(m_client, message + "\n"); }
    std::string file(const std::string& name) { return readWholeFile(m_server.configFolder() + "/" + name); }
    bool exists(const std::string& name) { return m_server.root().exists(m_setup.configFolder + "/" + name); }

    std::unique_ptr<PortLease> m_port;
    ServerHarness m_server;
    ServerSetup m_setup;
    ScpiClient m_client;
};

}  // namespace bsp_server_test
