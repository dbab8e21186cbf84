// module_scpi_server with the product's libmodule_bsp and the command data base of this build
// tree, on the simulated module whose folder is prepared as the launcher prepares it.
#pragma once

#include "testsupport/module_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace bsp_server_test {

using namespace kavri::testsupport;

// Level registers by address as :DEB:REG? takes it: the RF path, the step attenuator's select
// and value, the AD5405's channel select and data.
constexpr uint32_t kRfPath = 0x2004;
constexpr uint32_t kDsaSelect = 0xF000;
constexpr uint32_t kDsaValue = 0xF004;
constexpr uint32_t kDac5405Select = 0x9000;
constexpr uint32_t kDac5405Data = 0x9004;

class BspServer : public ::testing::Test {
protected:
    // The module is calibrated (the build's sample set): the power-up recall sets its level.
    BspServer() { module().sampleCalibration(); }

    // Writes the module's folder (with the options set on module()) and starts the server;
    // false when it does not listen.
    bool start();
    // Stops the server and starts it again over the same folder.
    bool restart();
    // Connects a new client (replacing the previous one).
    bool connect();
    std::string ask(const std::string& message) { return kavri::testsupport::ask(m_client, message + "\n"); }
    ModuleRoot& module() { return m_server.module(); }
    std::string file(const std::string& name) { return module().readFile(name); }
    bool exists(const std::string& name) { return module().exists(name); }
    // A register as :DEB:REG? reads it (a failed test and 0 when the reply is no value).
    uint32_t reg(uint32_t address);

    ModuleServer m_server;
    ScpiClient m_client;
};

}  // namespace bsp_server_test
