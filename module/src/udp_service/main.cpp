// module_udp_service: the RF module's maintenance service on UDP port 7502. Takes
// [-s | --simulation] and the flash.inf path, serves until SIGTERM or SIGINT.
#include "flash_img.h"
#include "service_options.h"
#include "stop_signal.h"
#include "udp_log.h"
#include "udp_service.h"

#include "sim_env/sim_env.h"

#include <chrono>
#include <csignal>
#include <cstdio>

namespace {

// Runs one step of the exit; one that takes more than a second is named on the output, which
// the launcher shows when the stop runs out of time.
template <typename Step>
void exitStep(const char* name, Step step)
{
    const auto start = std::chrono::steady_clock::now();
    step();
    const auto took = std::chrono::steady_clock::now() - start;
    if (took > std::chrono::seconds(1))
        std::printf("exit: %s took %lld ms\n", name,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

}  // namespace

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
    exitStep("FlashImg::destroyInstance", [] { udp_service::FlashImg::destroyInstance(); });
    exitStep("logger_flushAndSync", [] { logger_flushAndSync(); });
    // Past this line only destructors and the sanitizers' checks at exit run.
    std::printf("exit steps done\n");
    return 0;
}
