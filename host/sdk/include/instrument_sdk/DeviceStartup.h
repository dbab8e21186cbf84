// The SDK's start-up, one sequence for every device family: logging, the SPI connection, the
// board hardware, the built-in tests, the settings read and reconciled under the device mutex,
// the module link with the channel records, one write-back of the settings record when the
// start-up changed it, the family's threads and the maintenance server. A family gives what
// differs as a description (DeviceFamilyStartup); its constructor runs the sequence.
//
// Only an SPI port that cannot be opened stops the sequence early: the device then keeps its
// connection handler (not open) and nothing else, and Initialized() stays false. Every other
// failure is logged or left in the built-in test results and the sequence goes on.
//
// The wait for the modules keeps its product value (60 s); a build without KAVRI_HARDWARE
// shortens it through KAVRI_TEST_MODULE_WAIT_MS.
#pragma once

#include "instrument_sdk/DeviceSettings.h"
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/IKavriDeviceManager.h"

#include <cstdint>
#include <functional>
#include <memory>

class Scpi_Kavrix;

namespace OrvakElec::Kavri {

class CUdpServer;

// What one device family's start-up does differently.
struct DeviceFamilyStartup {
    const char* className;  // "KavriPortableDevice": prefix of the family's start-up texts
    DeviceProductType productType;
    const char* sdkVersion;  // stored in the settings record
    const sDevArch_t* modelsTable;
    const sDevDefaults_t* defaults;
    optEntry_t* optionTable;  // kOptionEntries entries
    // The option word's battery bit; 0: the family leaves batteryOn alone.
    uint16_t batteryOption;
    std::function<std::unique_ptr<IDeviceConnectionHandler>()> makeConnection;
    // Last step of the module link, after the temperature poll has started.
    std::function<void(Scpi_Kavrix& link, int channels)> afterModuleLink;
    // The family's own threads (fan, and charger where there is one).
    std::function<void()> startThreads;
};

// What a device owns from its start-up. Released in this order by release(): the
// maintenance server first (its thread uses the device and the connection handler), then
// `stopThreads` runs, then the connection handler goes.
struct DeviceStartupParts {
    std::unique_ptr<IDeviceConnectionHandler> connection;
    std::unique_ptr<CUdpServer> maintenance;

    DeviceStartupParts();
    ~DeviceStartupParts();
    DeviceStartupParts(const DeviceStartupParts&) = delete;
    DeviceStartupParts& operator=(const DeviceStartupParts&) = delete;

    void release(IKavriDeviceManager& device, const std::function<void()>& stopThreads);
};

// The start-up sequence on `device` (whose constructor calls it). `logPath` may be null
// (the log file stays as it was set before).
void runDeviceStartup(IKavriDeviceManager& device, const DeviceFamilyStartup& family, DeviceStartupParts& parts,
                      const char* logPath, int logMode);

// Registers the host's built-in tests on the device's manager, none with a test function:
// PBIT "EEPROM test" and "MODULES test", CBIT "FAN test", "TEMP test" and "MODULES test".
// 0; -1 (logged) without a manager.
int registerHostBitTests(IKavriDeviceManager& device);

}  // namespace OrvakElec::Kavri
