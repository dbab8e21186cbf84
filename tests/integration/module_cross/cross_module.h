// What the checks across the module's programs share: counts scaled by the environment,
// definite-length blocks, the maintenance tool's requests and the launcher's fixture.
#pragma once

#include "maint/maint.h"
#include "testsupport/module_root.h"
#include "testsupport/simulator.h"
#include "testsupport/udp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace module_cross_test {

// The temperature sensor's register (degrees Celsius in 1/32).
constexpr uint32_t kTemperature = 0x0C004;
// Lets a module's temperature watch run every second on a sensor tests write with :DEB:REG.
void watchTemperature(kavri::testsupport::ModuleRoot& module);

// `standard` scaled by KAVRI_CROSS_SCALE (a factor, e.g. "0.1" on a slow machine), at least 1.
int scaled(int standard);

// A definite-length block of the bytes.
std::string blockOf(const std::string& bytes);
// The bytes of the block a reply starts with, and the rest of the reply after it; nothing when
// the reply does not start with a whole block.
std::optional<std::pair<std::string, std::string>> splitBlock(const std::string& reply);

// "MXIP" or "MXOT" carrying only these letters (each at its own row).
kavri::maint::Datagram slotRequest(kavri::maint::Opcode op, const std::vector<std::pair<char, std::string>>& letters);
// The letters of an identity answer ("MXID"), letter to value.
std::map<char, std::string> identityLetters(const kavri::maint::Datagram& reply);

// A maintenance tool on its own address: one request, the answer from the module's port.
class MaintenanceTool {
public:
    MaintenanceTool(const std::string& ownAddress, std::string moduleAddress);
    bool valid() const { return m_client.valid(); }
    std::optional<kavri::maint::Datagram> exchange(const kavri::maint::Datagram& request,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The letters the module answers "MXID" with; empty when it does not answer.
    std::map<char, std::string> identity();
    // Stores letters with "MXIP" or "MXOT"; true when the module echoed the request.
    bool store(kavri::maint::Opcode op, const std::vector<std::pair<char, std::string>>& letters);
    // Sends a file with "MXSU" or "MXPD" block by block, each block answered before the next;
    // stops after `blocks` data blocks when given (the end packet is not sent then). The end
    // acknowledgement, or nothing when a block was not answered.
    std::optional<kavri::maint::Datagram> transfer(kavri::maint::Opcode op, const std::vector<std::uint8_t>& content,
                                                   std::optional<std::uint32_t> blocks = std::nullopt);
    kavri::testsupport::UdpClient& client() { return m_client; }

private:
    kavri::testsupport::UdpClient m_client;
    std::string m_module;
};

// The launcher with `modules` modules, started for each test and stopped cleanly after it.
class LauncherTest : public ::testing::Test {
protected:
    explicit LauncherTest(int modules) : m_modules(modules) {}
    void SetUp() override;
    void TearDown() override { stop(); }

    // Starts the launcher and waits until every module answers.
    void bringUp();
    // Stops it with SIGTERM; it must end with status 0.
    void stop();
    void restart()
    {
        stop();
        bringUp();
    }

    kavri::testsupport::Simulator sim;

private:
    int m_modules;
};

}  // namespace module_cross_test
