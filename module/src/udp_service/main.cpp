// module_udp_service: the RF module's maintenance service on UDP port 7502. Takes
// [-s | --simulation] and the flash.inf path, serves until SIGTERM or SIGINT.
#include "flash_img.h"
#include "service_options.h"
#include "stop_signal.h"
#include "udp_log.h"
#include "udp_service.h"

#include "sim_env/sim_env.h"

#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    // Diagnostics reach the launcher's log line by line.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!kavri::requireRoot("module_udp_service")) return 1;
    module_server::StopSignal stop;
    if (!stop.install()) return 1;

    const udp_service::ServiceOptions options = udp_service::parseCommandLine(argc, argv);
    udp_service::init_udp_logger();
    UDP_LOG(LogLevel_INFO, "module_udp_service starts: flash.inf %s%s", options.flashInfPath.c_str(),
            options.simulation ? ", simulation mode" : "");

    udp_service::UdpService service(options);
    if (!service.start()) {
        logger_flushAndSync();
        return 1;
    }
    service.run(stop);
    udp_service::FlashImg::destroyInstance();
    logger_flushAndSync();
    return 0;
}
