// module_scpi_server: the RF module's SCPI server. Takes its configuration folder, loads the
// device configuration, binds the board-support library and the command data base, and
// serves SCPI over TCP until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>

#include "bsp_binding.h"
#include "reply_writer.h"
#include "scpi_server.h"
#include "server_settings.h"
#include "stop_signal.h"

using namespace module_server;

int main(int argc, char** argv)
{
    std::signal(SIGPIPE, SIG_IGN);
    StopSignal stop;
    if (!stop.install()) return 1;

    const std::string configPath = configuration_folder(argc, argv);
    std::fprintf(stderr, "[INFO]:  Base configuration path = %s\n", configPath.c_str());
    DeviceConfig::getInstance()->loadConfig(configPath.c_str(), nullptr);

    static scpi_t context;
    static ReplyWriter writer;
    BspBinding binding(context, writer);
    if (binding.scpi_bsp_if_load(configPath.empty() ? "./conf" : configPath, kDataBaseFileName) != 0) return 1;

    uint16_t port = 0;
    std::string address;
    if (!listening_port(port) || !listening_address(address)) return 1;

    ScpiServer server(context, writer);
    if (!server.listen(address, port)) return 1;
    server.run(stop);
    return 0;
}
