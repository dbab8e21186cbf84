// spi_bridge: raw SPI transfers on the module's SPI port for TCP clients on port 9070, until
// SIGTERM or SIGINT. Usage: spi_bridge [--debug | -d]
#include <csignal>
#include <cstdio>
#include <string>

#include "bridge_log.h"
#include "net_bind/net_bind.h"
#include "sim_env/sim_env.h"
#include "spi_bridge.h"
#include "stop_signal.h"

int main(int argc, char** argv)
{
    // Each line reaches a redirected output at once.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (!kavri::requireRoot("spi_bridge")) return 1;
    module_server::StopSignal stop;
    if (!stop.install()) return 1;

    spi_bridge::LogDestination log = spi_bridge::open_log(argc, argv);
    spi_bridge::SpiBridge bridge(makeLinuxSpiIo(), log.stream);
    bridge.spi_init();  // without the port the bridge still serves; each transfer then fails
    std::signal(SIGPIPE, SIG_IGN);

    std::string address;
    if (!module_net::listening_address(address) || !bridge.listen(address, spi_bridge::kPort)) return 1;
    bridge.run(stop.wakeFd(), &module_server::StopSignal::requested);
    return 0;
}
