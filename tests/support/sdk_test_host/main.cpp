// sdk_test_host: the SDK as the host service starts it, as far as it is built, and the host
// service's SCPI TCP server at kavri::hostAddress() on the port of the settings record.
// Start-up: the settings store on the simulated board's EEPROM under KAVRI_ROOT, the test
// device, the SCPI front end (Scpi_Kavrix) with the device and the module count; then the
// readiness file "/run/kavri/scpi-ready" once the port listens. SIGTERM or SIGINT stops it
// in order (exit status 0).
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "CPersistentData.h"
#include "IDeviceConnectionHandler.h"
#include "Scpi_Kavrix.h"
#include "SimSpiBus.h"
#include "posix/unique_fd.h"
#include "scpi_tcp_server.h"
#include "sim_env/sim_env.h"
#include "test_device.h"

namespace {

using namespace OrvakElec::Kavri;

int g_stopWrite = -1;

void onStop(int)
{
    const char byte = 1;
    const ssize_t ignored = ::write(g_stopWrite, &byte, 1);
    (void)ignored;
}

// The board's SPI link without mux pins: the simulated bus selects by channel alone.
class SimConnection final : public IDeviceConnectionHandler {
public:
    using IDeviceConnectionHandler::IDeviceConnectionHandler;
    void enableMUX() override {}
    void disableMUX() override {}
};

}  // namespace

int main()
{
    if (!kavri::requireRoot("sdk_test_host")) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    int stopPipe[2];
    if (::pipe2(stopPipe, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        return 1;
    }
    kavri::UniqueFd stopRead(stopPipe[0]), stopWrite(stopPipe[1]);
    g_stopWrite = stopWrite.get();
    struct sigaction action {};
    action.sa_handler = onStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const std::string runFolder = kavri::builtinPath("/run/kavri");
    ::unlink((runFolder + "/scpi-ready").c_str());
    // The host service's identity, without LOG_CONS: on a machine without a syslog daemon every
    // line would go to the console (the lines are in $KAVRI_ROOT/var/log/syslog anyway).
    openlog("kavri_service_log", LOG_PID | LOG_NDELAY, LOG_LOCAL1);
    kavri::syslogMirror(LOG_INFO, "Kavri service started");

    SimConnection connection(makeBoardSpiBus());
    connection.ConfigChannelSPI(0, 0);
    CPersistentData* store = CPersistentData::Init(&connection, sdk_test_host::kModels);
    store->setEEPROMch(static_cast<uint8_t>(SimSpiBus::kEepromChannel));
    const sDevArch_t* model = nullptr;
    {
        const std::lock_guard<std::mutex> lock(connection.mtx);
        model =
            store->readData(&sdk_test_host::kDefaults, sdk_test_host::optPortable_Tbl, sdk_test_host::kOptionEntries);
    }

    sdk_test_host::TestDevice device;
    device.SetSPIhandler(&connection);
    device.pPersistentData = store;
    device.m_modelsTable = sdk_test_host::kModels;
    device.m_devArch = model;
    device.device_type_product = PortableDevice;

    // The device constructor's order; later steps (module wait, setups, temperatures) follow
    // as they are built.
    Scpi_Kavrix* kavrix = Scpi_Kavrix::getInstance();
    kavrix->setDevicePtr(&device);
    kavrix->setNumberofChannels(store->getSettings()->numDevices);
    kavrix->setSelectedChannel(1);
    kavri::syslogMirror(LOG_ERR, "Kavri service setup finished");

    uint16_t port = 0;
    device.GetScpiPort(&port);
    const bool served = sdk_test_host::eth_scpi_server(kavri::hostAddress(), port, stopRead.get());
    closelog();
    return served ? 0 : 1;
}
