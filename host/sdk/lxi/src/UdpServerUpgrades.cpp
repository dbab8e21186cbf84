// The maintenance server's FPGA image relay to the modules ("MXPD"). Not built yet: it says
// so once in the log and the request fails without a reply.
#include "CUdpServer.h"

#include "sim_env/sim_env.h"

#include <syslog.h>

namespace OrvakElec::Kavri {

int64_t CUdpServer::FpgaImageRequest(const sockaddr_in&)
{
    kavri::syslogMirror(LOG_ERR, "[CUdpServer] MXPD: FPGA image relay is not available");
    return IF_FAILED;
}

}  // namespace OrvakElec::Kavri
