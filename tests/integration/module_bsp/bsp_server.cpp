#include "bsp_server.h"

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
    m_client.close();
    if (m_server.restart()) return connect();
    ADD_FAILURE() << m_server.errorText();
    return false;
}

bool BspServer::connect()
{
    m_client.close();
    return m_server.connect(m_client);
}

uint32_t BspServer::reg(uint32_t address)
{
    const std::string reply = ask(":DEB:REG? " + std::to_string(address));
    std::smatch m;
    if (!std::regex_match(reply, m, std::regex("0x([0-9a-f]+);\\+OK"))) {
        ADD_FAILURE() << std::hex << address << ": " << reply;
        return 0;
    }
    return static_cast<uint32_t>(std::stoul(m[1], nullptr, 16));
}

}  // namespace bsp_server_test
