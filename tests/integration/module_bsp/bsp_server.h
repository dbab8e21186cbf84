// module_scpi_server with the product's libmodule_bsp and the command data base of this build
// tree, on the simulated module whose folder is prepared as the launcher prepares it.
#pragma once

#include "testsupport/module_server.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bsp_server_test {

using namespace kavri::testsupport;

// Level registers by address as :DEB:REG? takes it: the RF path, the step attenuator's select
// and value, the AD5405's channel select and data.
constexpr uint32_t kRfPath = 0x2004;
constexpr uint32_t kDsaSelect = 0xF000;
constexpr uint32_t kDsaValue = 0xF004;
constexpr uint32_t kDac5405Select = 0x9000;
constexpr uint32_t kDac5405Data = 0x9004;
// A message the module refuses: its reply and the error query's answer after it.
struct Refusal {
    const char* message;
    const char* reply;
    const char* queue;
};

// A definite-length block header and its bytes.
std::string blockOf(const std::string& bytes);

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
    // A register as the debug query reads it (the module runs in debug mode).
    uint32_t reg(uint32_t address);
    // The level registers above, in that order.
    std::vector<uint32_t> levelRegisters();
    void expectNoError() { EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK"); }
    // Each refused, with nothing left in the error queue after its own entry.
    template <size_t N>
    void expectRefusals(const Refusal (&cases)[N])
    {
        for (const Refusal& c : cases) {
            SCOPED_TRACE(c.message);
            EXPECT_EQ(ask(c.message), c.reply);
            EXPECT_EQ(ask(":SYST:ERR?"), c.queue);
            expectNoError();
        }
    }
    ModuleRoot& module() { return m_server.module(); }
    std::string file(const std::string& name) { return module().readFile(name); }
    // The value line of a setting in stored setup `setup`; "none" without one.
    std::string stashed(int setup, const std::string& parameter);
    bool exists(const std::string& name) { return module().exists(name); }
    // Sends `message`: it must answer `reply` and leave `queue` as the only queue entry.
    void expectError(const std::string& message, const std::string& reply, const std::string& queue);
    // The bytes of the definite-length block `query` answers; fails the test on another answer.
    std::string blockAnswer(const std::string& query);

    ModuleServer m_server;
    ScpiClient m_client;
};

}  // namespace bsp_server_test
