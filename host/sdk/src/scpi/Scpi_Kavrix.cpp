#include "Scpi_Kavrix.h"

#include <syslog.h>

#include "sim_env/sim_env.h"

Scpi_Kavrix* Scpi_Kavrix::getInstance()
{
    // The first call comes from the device's constructor, before any other user exists.
    static Scpi_Kavrix* instance = [] {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "Scpi_Kavrix :: getInstance");
        return new Scpi_Kavrix();  // lives as long as the process
    }();
    return instance;
}

Scpi_Kavrix::Scpi_Kavrix()
{
    // The product's module addresses; a simulation moves them with KAVRI_MODULE_SUBNET.
    for (int n = 1; n <= KAVRI_MAX_MODULES; ++n) m_kavriXIp[n - 1] = kavri::moduleAddress(n);
    m_parser = std::make_unique<ScpiParser>();
    if (m_parser->init_new_scpi(this))
        p_scpi_parser = m_parser.get();
    else
        m_parser.reset();
    setTrigSourceCouple(0);
    kavri::syslogMirror(LOG_DEBUG, "Singleton instance created");
}

Scpi_Kavrix::~Scpi_Kavrix() = default;

void Scpi_Kavrix::setDevicePtr(void* device)
{
    p_devicePtr = device;
    if (p_scpi_parser != nullptr) p_scpi_parser->setDevicePtr(device);
}

int Scpi_Kavrix::setCallerSocket(int socket, int deviceArch)
{
    if (p_scpi_parser == nullptr) {
        kavri::syslogMirror(LOG_ERR, "setCallerSocket: cannot get SCPI");
        return -1;
    }
    p_scpi_parser->setCallerSocket(socket, deviceArch);
    return 1;
}

int Scpi_Kavrix::sendScpiToNewParser(char* buffer, int valread)
{
    if (p_scpi_parser == nullptr) return 0;
    return p_scpi_parser->sendCommandToNewScpiParser(buffer, valread) ? 1 : 0;
}

bool Scpi_Kavrix::isExternalCommand()
{
    return p_scpi_parser != nullptr && p_scpi_parser->isExternalCommand();
}

void Scpi_Kavrix::connection_abort(int sd)
{
    if (p_scpi_parser != nullptr) p_scpi_parser->connection_abort(sd);
}
