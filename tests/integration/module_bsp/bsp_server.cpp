/*
 * Fixture methods over one module server and one SCPI client: start and restart bring the server
 * up and then connect a fresh client, and the queries parse replies, turning an unexpected answer
 * into a test failure plus a fallback value.
 */
#include "bsp_server.h"

#include <algorithm>
#include <regex>

namespace bsp_server_test {

bool BspServer::start()
{
    if (m_server.start()) return connect();
    ADD_FAILURE() << m_server.errorText();
    return false;
}

bool BspServer::restart()
{
    // The old connection is closed before the restart; a new client connects only if the server
    // comes back.
    m_client.close();
    if (m_server.restart()) return connect();
    ADD_FAILURE() << m_server.errorText();
    return false;
}

uint32_t BspServer::reg(uint32_t address)
{
    const std::string reply = ask(":DEB:REG? " + std::to_string(address));
    std::smatch m;
    // A reply like "0x1f;+OK" gives 31; any other form fails the test and gives 0.
    if (!std::regex_match(reply, m, std::regex("0x([0-9a-f]+);\\+OK"))) {
        ADD_FAILURE() << std::hex << address << ": " << reply;
        return 0;
    }
    return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
}

std::vector<uint32_t> BspServer::levelRegisters()
{
    std::vector<uint32_t> values;
    for (uint32_t address : {kRfPath, kDsaSelect, kDsaValue, kDac5405Select, kDac5405Data})
        values.push_back(reg(address));
    return values;
}

std::string BspServer::stashed(int setup, const std::string& parameter)
{
    const std::string text = file(std::to_string(setup) + "_db_stash.txt");
    std::smatch m;
    if (!std::regex_search(text, m, std::regex("\\n0#" + parameter + "#[0-9]+#([^\\n]*)\\n"))) return "none";
    return m[1];
}

void BspServer::expectError(const std::string& message, const std::string& reply, const std::string& queue)
{
    SCOPED_TRACE(message.substr(0, 60));
    EXPECT_EQ(ask(message), reply);
    EXPECT_EQ(ask(":SYST:ERR?"), queue + ";+OK");
    EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
}

std::string BspServer::blockAnswer(const std::string& query)
{
    const std::string reply = ask(query);
    // "#15hello;+OK": one length digit, length 5, bytes "hello", then ";+OK" must remain.
    if (reply.size() < 2 || reply[0] != '#' || reply[1] < '1' || reply[1] > '9') {
        ADD_FAILURE() << query << " answered " << reply.substr(0, 60);
        return "";
    }
    const size_t digits = static_cast<size_t>(reply[1] - '0');
    const size_t length = std::stoul(reply.substr(2, digits));
    // std::min keeps the start in range when the reply is shorter than its header claims.
    EXPECT_EQ(reply.substr(std::min(reply.size(), 2 + digits + length)), ";+OK");
    return reply.substr(2 + digits, length);
}

std::string blockOf(const std::string& bytes)
{
    // "hello" becomes "#15hello".
    const std::string length = std::to_string(bytes.size());
    return "#" + std::to_string(length.size()) + length + bytes;
}

bool BspServer::connect()
{
    m_client.close();
    return m_server.connect(m_client);
}

}  // namespace bsp_server_test
