#include "bsp_server.h"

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

}  // namespace bsp_server_test
