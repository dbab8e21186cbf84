// portable_startup_probe <log file>: the SDK started as the host service starts it, through
// CreateDevice, in a process of its own. Prints "started initialized=<0|1> connected=<0|1>
// pin=<n>", "type=<device product type>" and the built-in tests as registered ("PBIT 0 EEPROM test", ...) once the device
// is built; on SIGTERM or SIGINT destroys the device, stops the process-wide parts and prints
// "stopped" (exit status 0).
#include "BITManager.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/KavriPortableDevice.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include <signal.h>
#include <syslog.h>

#include <cstdio>

using namespace OrvakElec::Kavri;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: portable_startup_probe <log file>\n");
        return 2;
    }
    // Blocked before any thread exists, so every thread leaves the signals to sigwait.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    openlog("portable_startup_probe", LOG_PID | LOG_NDELAY, LOG_LOCAL1);

    IKavriDeviceManager* device = CreateDevice(argv[1], KAVRI_DEBUG_FILE);
    BITManager* bit = device->m_bitManager;
    std::printf("started initialized=%d connected=%d pin=%d\n", device->Initialized() ? 1 : 0,
                device->Connected() ? 1 : 0, device->detectDevicePin());
    std::printf("type=%d\n", device->device_type_product);
    for (eBitType type : {PBIT, CBIT}) {
        for (int i = 0; bit && i < bit->getTestsNumber(type); ++i) {
            bitReport_t report;
            if (bit->getTestResult(type, i, report))
                std::printf("%s %d %s\n", BITManager::getBitTypeName(type), i, report.testName);
        }
    }
    std::fflush(stdout);

    int signalNumber = 0;
    sigwait(&stopSignals, &signalNumber);
    delete device;
    if (CPersistentData::GetInstance()) Scpi_Kavrix::getInstance()->shutdown();
    if (bit) bit->stop();
    std::printf("stopped\n");
    closelog();
    return 0;
}
