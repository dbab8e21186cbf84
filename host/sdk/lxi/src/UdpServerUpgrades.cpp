// The maintenance server's update paths: a host package ("MXSU"), the clean-up after an
// install and the start of the upgrade service. None of them is built yet: each says so once
// in the log, and the request fails without a reply.
#include "CUdpServer.h"

#include "sim_env/sim_env.h"

#include <syslog.h>

namespace OrvakElec::Kavri {

int64_t CUdpServer::HostPackageRequest(const sockaddr_in&)
{
    kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXSU: host package updates are not available");
    return IF_FAILED;
}

void CUdpServer::CleanUpgrdaeFW_Files()
{
    kavri::syslogMirror(LOG_INFO, "[CUdpServer] upgrade clean-up is not available");
}

void CUdpServer::launch_fw_installer()
{
    kavri::syslogMirror(LOG_ERR, "[CUdpServer] the upgrade service cannot be started: not available");
}

}  // namespace OrvakElec::Kavri
