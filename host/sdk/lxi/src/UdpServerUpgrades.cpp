// The maintenance server's update paths: a host package ("MXSU"), an FPGA image relayed to
// the modules ("MXPD"), the clean-up after an install and the start of the upgrade service.
// None of them is built yet: each says so once in the log, and the two requests fail
// without a reply.
#include "CUdpServer.h"

#include "sim_env/sim_env.h"

#include <syslog.h>

namespace OrvakElec::Kavri {

int64_t CUdpServer::HostPackageRequest(const sockaddr_in&)
{
    kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXSU: host package updates are not available");
    return IF_FAILED;
}

int64_t CUdpServer::FpgaImageRequest(const sockaddr_in&)
{
    kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXPD: FPGA image relay is not available");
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
