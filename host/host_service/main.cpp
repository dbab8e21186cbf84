// host_service: the host board's service program. It creates the device (the whole SDK
// start-up), serves SCPI over TCP and USB HID, flushes the disks on the power button,
// re-reads the network configuration on SIGUSR1, tells through "/run/kavri/scpi-ready" that
// its SCPI port listens, and runs the device's keypad server. SIGTERM or SIGINT stops it in
// order: servers, the device's users (poll, built-in tests), device, module link, then exit
// status 0.
#include <signal.h>
#include <syslog.h>

#include <memory>
#include <thread>

#include "BITManager.h"
#include "eth_scpi_server/eth_scpi_server.h"
#include "eth_scpi_server/stop_flag.h"
#include "hid_scpi_server.h"
#include "host_utils/kavri_path.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/KavriPortableDevice.h"
#include "instrument_sdk/KeypadRelay.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "power_button.h"
#include "service_state.h"
#include "signal_refresh.h"
#include "sim_env/sim_env.h"
#include "wiringPi.h"

using namespace host_service;

namespace {

// Without a syslog daemon (a development machine) LOG_CONS would copy every line to the
// console; the simulated instrument's lines are in the syslog mirror anyway.
int syslogOptions()
{
    return LOG_PID | LOG_NDELAY | (kavri::hardwareBuild() ? LOG_CONS : 0);
}

// A press being handled still uses the device: wait for its release before the device goes.
void takePowerButton()
{
    int up = 1;
    while (!poweredUp.compare_exchange_weak(up, 0)) {
        up = 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

int main(int, const char**)
{
    ::signal(SIGPIPE, SIG_IGN);
    if (!kavri::requireRoot("host_service")) return 1;
    clear_scpi_ready();
    // Before any thread exists, so every thread inherits the mask and only the signal thread
    // takes these signals.
    kavri_signal_refresh_block();
    StopFlag stop;
    if (!stop.valid()) return 1;
    CKavriPath logPath("/service/kavri_log_service_0.txt");
    openlog("kavri_service_log", syslogOptions(), LOG_LOCAL1);
    kavri::syslogMirror(LOG_INFO, "Kavri service started");
    wiringPiSetup();

    std::unique_ptr<OrvakElec::Kavri::IKavriDeviceManager> device(
        OrvakElec::Kavri::CreateDevice(logPath.get_path(), KAVRI_DEBUG_FILE));
    if (!device) {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "kavri device creation failed");
        return 1;
    }
    g_device = device.get();
    if (!g_device->SetupPowerButtonIrq(bncpuIRQhandler))
        kavri::syslogMirror(LOG_USER | LOG_ERR, "power button setup failed");
    kavri::syslogMirror(LOG_ERR, "Kavri service setup finished");

    uint16_t storedPort = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
    g_device->GetScpiPort(&storedPort);
    scpi_port = scpiPortToServe(storedPort);
    g_device->GetHIDParams(&vid, &pid);
    poweredUp = 1;
    kavri_signal_refresh_start(network_refresh_cb, nullptr, stop);

    EthScpiServerOptions server;
    server.address = serverAddress();
    server.port = scpi_port;
    // A remote client took control: the front panel learns it through the keypad relay.
    server.afterExternalSetting = [](int) { send_remote_code(); };
    std::thread tcpThread([&] { eth_scpi_server(server, stop); });
    std::thread hidThread([&] { hid_scpi_server(vid, pid, stop); });
    g_device->RunKbdServer();
    tcpThread.join();
    hidThread.join();
    kavri_signal_refresh_join();

    kb_stop_sender();
    takePowerButton();
    // Every other user of the device ends before it goes: the poll thread (a read-back sets
    // the RF paths) and the built-in tests. The device's own threads still write the records,
    // so those go after it.
    Scpi_Kavrix::getInstance()->stopPoll();
    BITManager::getInstance(CBIT_PERIOD)->stop();
    g_device = nullptr;
    device.reset();
    Scpi_Kavrix::getInstance()->shutdown();
    kavri::syslogMirror(LOG_INFO, "Kavri service stopped");
    closelog();
    return 0;
}
