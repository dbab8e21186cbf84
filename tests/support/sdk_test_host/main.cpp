// sdk_test_host: the SDK as the host service starts it, as far as it is built, and the host
// service's SCPI TCP server at kavri::hostAddress() on the port of the settings record.
// Start-up: the settings store on the simulated board's EEPROM under KAVRI_ROOT, the test
// device with its built-in tests, the SCPI front end (Scpi_Kavrix) with the device and the
// module count, the wait for the modules, their self-test (PBIT), the channel data base with
// the settings' boot setup, the modules' data, the device's mirrors into the records, the
// temperature thread and the battery state, the maintenance UDP server (port 7502 at the
// host address, answering for the MAC of "eth0" under KAVRI_ROOT); then the readiness file
// "/run/kavri/scpi-ready" once the port listens.
// It logs each module's live flag, the self-test's result and the boot setup (configured and
// in force). SIGUSR1 refreshes the network configuration, as the host service does, on a
// thread of its own. SIGTERM or SIGINT stops it in order (exit status 0).
//
// Options: --module-wait <seconds> (the wait for the modules, default 60),
//          --modules <1..4> (stored in the settings record's count first),
//          --boot-setup <0..255> (stored in the settings record first, as a user would have),
//          --channel <1..4> (the selected channel, default 1).
#include <fcntl.h>
#include <signal.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "BITManager.h"
#include "CUdpServer.h"
#include "eth_scpi_server/eth_scpi_server.h"
#include "eth_scpi_server/stop_flag.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SimSpiBus.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"
#include "test_device.h"

namespace {

using namespace OrvakElec::Kavri;

int g_signalWrite = -1;
constexpr char kRefresh = 'r';
constexpr char kStop = 's';

// Signals reach the refresher thread through a pipe; it refreshes or requests the stop.
void onStop(int)
{
    const ssize_t ignored = ::write(g_signalWrite, &kStop, 1);
    (void)ignored;
}

void onRefresh(int)
{
    const ssize_t ignored = ::write(g_signalWrite, &kRefresh, 1);
    (void)ignored;
}

// The board's SPI link without mux pins: the simulated bus selects by channel alone.
class SimConnection final : public IDeviceConnectionHandler {
public:
    using IDeviceConnectionHandler::IDeviceConnectionHandler;
    void enableMUX() override {}
    void disableMUX() override {}
};

// A whole number within [low, high] from an option's value.
bool optionValue(const char* text, int low, int high, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int>(parsed);
    return true;
}

void logBitResult(eBitType type, const char* name)
{
    BITManager* manager = BITManager::getInstance(CBIT_PERIOD);
    for (int i = 0; i < manager->getTestsNumber(type); ++i) {
        bitReport_t report;
        if (manager->getTestResult(type, i, report) && std::strcmp(report.testName, name) == 0)
            kavri::syslogMirror(LOG_INFO, "%s %s: status %d code 0x%X", BITManager::getBitTypeName(type), name,
                                report.result, static_cast<unsigned>(report.errorCode));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int moduleWait = 60;
    int modules = 0;     // the settings record's
    int bootSetup = -1;  // the settings record's
    int channel = 1;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--module-wait") == 0 && hasValue && optionValue(argv[i + 1], 0, 3600, moduleWait)) {
            ++i;
        } else if (std::strcmp(argv[i], "--modules") == 0 && hasValue && optionValue(argv[i + 1], 1, 4, modules)) {
            ++i;
        } else if (std::strcmp(argv[i], "--boot-setup") == 0 && hasValue &&
                   optionValue(argv[i + 1], 0, 255, bootSetup)) {
            ++i;
        } else if (std::strcmp(argv[i], "--channel") == 0 && hasValue && optionValue(argv[i + 1], 1, 4, channel)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: sdk_test_host [--module-wait <seconds>] [--modules <1..4>] "
                                 "[--boot-setup <0..255>] [--channel <1..4>]\n");
            return 2;
        }
    }
    if (!kavri::requireRoot("sdk_test_host")) return 1;
    ::signal(SIGPIPE, SIG_IGN);
    host_service::StopFlag stop;
    kavri::UniqueFd signalRead, signalWrite;
    if (!stop.valid() || !kavri::makePipe(signalRead, signalWrite)) {
        std::perror("pipe2");
        return 1;
    }
    g_signalWrite = signalWrite.get();
    struct sigaction action {};
    action.sa_handler = onStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    action.sa_handler = onRefresh;
    sigaction(SIGUSR1, &action, nullptr);

    host_service::clear_scpi_ready();
    // The host service's identity, without LOG_CONS: on a machine without a syslog daemon every
    // line would go to the console (the lines are in $KAVRI_ROOT/var/log/syslog anyway).
    openlog("kavri_service_log", LOG_PID | LOG_NDELAY, LOG_LOCAL1);
    kavri::syslogMirror(LOG_INFO, "Kavri service started");

    sdk_test_host::TestDevice device;
    BITManager::getInstance(CBIT_PERIOD);
    device.bit_register();

    SimConnection connection(simSpiPortsOn(makeBoardSpiBus()));
    connection.ConfigChannelSPI(0, 0);
    CPersistentData* store = CPersistentData::Init(&connection, sdk_test_host::kModels);
    store->setEEPROMch(static_cast<uint8_t>(SimSpiBus::kEepromChannel));
    const sDevArch_t* model = nullptr;
    {
        const std::lock_guard<std::mutex> lock(connection.mtx);
        model =
            store->readData(&sdk_test_host::kDefaults, sdk_test_host::optPortable_Tbl, sdk_test_host::kOptionEntries);
    }

    device.SetSPIhandler(&connection);
    device.pPersistentData = store;
    device.m_modelsTable = sdk_test_host::kModels;
    device.m_devArch = model;
    device.device_type_product = PortableDevice;
    if (bootSetup >= 0 && !store->persistSettings([&](EEPROM_DEVICE_SETTINGS& settings) {
            settings.bootDBConfig = static_cast<uint8_t>(bootSetup);
        }))
        kavri::syslogMirror(LOG_ERR, "boot setup %d not stored", bootSetup);
    if (modules != 0 && modules != store->getSettings()->numDevices &&
        !store->persistSettings(
            [&](EEPROM_DEVICE_SETTINGS& settings) { settings.numDevices = static_cast<uint8_t>(modules); }))
        kavri::syslogMirror(LOG_ERR, "module count %d not stored", modules);

    // The device constructor's order.
    if (modules == 0) modules = store->getSettings()->numDevices;
    Scpi_Kavrix* kavrix = Scpi_Kavrix::getInstance();
    kavrix->setDevicePtr(static_cast<IKavriDeviceManager*>(&device));
    kavrix->setNumberofChannels(modules);
    kavrix->setSelectedChannel(channel);
    kavrix->wait_for_channels_ready(modules, moduleWait);
    kavrix->modules_bit(modules, PBIT);
    for (int ch = 1; ch <= modules && ch <= KAVRI_MAX_MODULES; ++ch)
        kavri::syslogMirror(LOG_INFO, "module %d live: %d", ch, kavrix->isLive(ch) ? 1 : 0);
    logBitResult(PBIT, MODULES_TEST);
    kavrix->load_database(store->getSettings()->bootDBConfig);
    kavri::syslogMirror(LOG_INFO, "boot setup configured %d, in force %d", kavrix->get_bootDBConfig(),
                        kavrix->getDefaultBootCfg());
    for (int ch = 1; ch <= modules; ++ch) kavrix->getModuleData(ch);
    kavrix->sync_db_to_kavrix(device.m_devArch);
    uint16_t port = 0;
    device.GetScpiPort(&port);
    kavrix->setScpiPort(port);
    kavrix->startTempratureThread();
    kavrix->update_battery_status(-1, 0);
    auto maintenance =
        std::make_unique<CUdpServer>(INTERFACE_NAME, UDP_PORT_CTRL, &connection, &device, LOCAL_ADDR_DEF, true);
    device.pUdpCtrlServer = maintenance.get();
    kavri::syslogMirror(LOG_ERR, "Kavri service setup finished");
    // Signals that came during the start-up wait in the pipe.
    std::thread refresher([&] {
        char byte = 0;
        while (kavri::readFully(signalRead.get(), &byte, 1) == 1 && byte == kRefresh) kavrix->network_if_detect();
        stop.request();
    });

    host_service::EthScpiServerOptions server;
    server.address = kavri::hostAddress();
    server.port = port;
    server.afterExternalSetting = [](int socket) {
        // The host service queues the remote-control key code here.
        kavri::syslogMirror(LOG_INFO, "external setting from socket %d", socket);
    };
    const bool served = host_service::eth_scpi_server(server, stop);
    kavri::writeFully(signalWrite.get(), &kStop, 1);
    refresher.join();
    // The device stops its maintenance server first.
    device.pUdpCtrlServer = nullptr;
    maintenance.reset();
    kavrix->shutdown();
    BITManager::getInstance(CBIT_PERIOD)->stop();
    closelog();
    return served ? 0 : 1;
}
