#include <gtest/gtest.h>

#include "bsp_server.h"

namespace bsp_server_test {

bool BspServer::start(const ModuleFiles& files)
{
    const std::string simulated = sourcePath("sim/module/");
    TempRoot& root = m_server.root();
    const std::string conf = m_setup.configFolder + "/";
    root.makeFolder(m_setup.configFolder);
    root.writeFile(conf + "dal_config.txt", readWholeFile(simulated + "dal_config.txt"));
    root.writeFile(conf + "memory_map.db",
                   files.memoryMap.empty() ? readWholeFile(simulated + "memory_map.db") : files.memoryMap);
    root.writeFile(conf + "rt_config.txt", "KAVRI_DEBUG: 1\nLOGGER_CONSOLE: 1\nTEMP_COMP: 0\n");
    m_port = PortLease::acquire();
    if (!m_port) return false;
    m_server.setPort(m_port->port());
    m_setup.dataBase = files.dataBase;
    m_setup.flashInfExtra = files.flashInfExtra;
    return m_server.start(m_setup) && connect();
}

bool BspServer::restart()
{
    m_client.close();
    const ExitStatus stopped = m_server.stop();
    if (!stopped.exited || stopped.code != 0) {
        ADD_FAILURE() << "server ended with " << stopped.describe();
        return false;
    }
    // The server rewrites flash.inf (FPGA version, calibration date); keep what it wrote.
    m_setup.flashInfExtra.clear();
    m_setup.withAddress = true;
    return m_server.start(m_setup) && connect();
}

bool BspServer::connect()
{
    m_client.close();
    return m_server.connect(m_client);
}

}  // namespace bsp_server_test
