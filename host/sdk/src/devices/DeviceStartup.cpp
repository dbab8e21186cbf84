/*
 * Brings a device manager up in a fixed order shared by the device families, driven by a
 * DeviceFamilyStartup description: SPI connection, hardware init, built-in tests, persistent
 * settings from the EEPROM, the module link, then family threads and the UDP maintenance server.
 * DeviceStartupParts owns the connection and the server, and release takes them down in reverse.
 * Settings changed during start-up are written back once near the end, and initialized is set only
 * when every step has run.
 */
#include "instrument_sdk/DeviceStartup.h"

#include "BITManager.h"
#include "CUdpServer.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/DeviceFamilies.h"
#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/Scpi_Kavrix.h"

#include "host_utils/crc32_utils.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace OrvakElec::Kavri {

namespace {

constexpr uint32_t kEepromChannel = 5;
constexpr uint32_t kSpiBus = 0;
constexpr uint32_t kSpiChipSelect = 1;
constexpr std::chrono::seconds kHardwareSettle{1};
constexpr std::chrono::seconds kModuleWait{60};

uint32_t settingsChecksum(const EEPROM_DEVICE_SETTINGS& settings)
{
    const Crc32Utils* crc = Crc32Utils::getInstance();
    // The checksum only detects whether start-up changed the settings record.
    return crc->crc32_signoff(crc->calculate_crc32(crc->crc32_init(), &settings, DEVICE_SETTINGS_SIZE));
}

// Whole seconds for the module link's wait; a shortened wait still lasts at least 1 s.
int moduleWaitSeconds()
{
    const auto wait = kavri::testSeamMs("MODULE_WAIT", kModuleWait);
    // 1500 ms gives (1500 + 999) / 1000 = 2 s; 0 ms gives 0, raised to 1.
    return static_cast<int>(std::max<long long>(1, (wait.count() + 999) / 1000));
}

}  // namespace

DeviceStartupParts::DeviceStartupParts() = default;

DeviceStartupParts::~DeviceStartupParts() = default;

// The server goes first, then the threads, then the connection, and each pointer the device holds
// is cleared before its object is destroyed, so the device is not left pointing at a freed object.
void DeviceStartupParts::release(IKavriDeviceManager& device, const std::function<void()>& stopThreads)
{
    if (maintenance) {
        device.pUdpCtrlServer = nullptr;
        maintenance.reset();
    }
    if (stopThreads) stopThreads();
    if (connection) {
        device.SetSPIhandler(nullptr);
        connection.reset();
    }
}

void runDeviceStartup(IKavriDeviceManager& device, const DeviceFamilyStartup& family, DeviceStartupParts& parts,
                      const char* logPath, int logMode)
{
    KavriDebug::SetLogMode(logMode);
    if (logPath) KavriDebug::SetLogFile(logPath);
    device.device_type_product = family.productType;
    parts.connection = family.makeConnection();
    IDeviceConnectionHandler& connection = *parts.connection;
    device.SetSPIhandler(&connection);
    // On failure start-up stops here with initialized still false; the connection stays in parts
    // and set on the device until release.
    if (connection.ConfigChannelSPI(kSpiBus, kSpiChipSelect) != 0) {
        kavri::syslogMirror(LOG_ERR, "[%s] ConfigChannelSPI failed - SPI not initialized", family.className);
        return;
    }

    // A hardware-init failure is only logged; start-up goes on.
    if (!device.InitHW()) {
        kavri::syslogMirror(LOG_ERR, "HW initialization failure");
        std::printf("HW initialization failure\n");
    }
    std::this_thread::sleep_for(kavri::testSeamMs("HARDWARE_SETTLE", kHardwareSettle));
    device.m_bitManager = BITManager::getInstance(CBIT_PERIOD);
    device.bit_register();

    device.m_modelsTable = family.modelsTable;
    CPersistentData* store = CPersistentData::Init(&connection, device.m_modelsTable);
    device.pPersistentData = store;
    store->setEEPROMch(kEepromChannel);
    device.SetSelectChannel(1);
    {
        // The EEPROM read holds the connection's mutex, as does the write-back below.
        const std::lock_guard<std::mutex> lock(connection.mtx);
        device.m_devArch = store->readData(family.defaults, family.optionTable, kOptionEntries);
    }
    std::printf("%s::read eeprom data done\n", family.className);
    std::fflush(stdout);
    EEPROM_DEVICE_SETTINGS& settings = *store->getSettings();
    // The snapshot is taken before setDeviceArch, setSwVersion and the module link, so changes
    // they make to the record are caught below.
    const uint32_t startChecksum = settingsChecksum(settings);
    store->setDeviceArch(device.m_devArch);
    store->setSwVersion(family.sdkVersion);
    // Families with no battery option leave batteryOn as it was.
    if (family.batteryOption != 0)
        device.batteryOn = (settings.options & family.batteryOption) != 0 && device.m_batteryIsAlive;
    const int channels = settings.numDevices;
    connection.SetNumDevices(channels);

    Scpi_Kavrix* link = Scpi_Kavrix::getInstance();
    link->setDevicePtr(&device);
    link->setNumberofChannels(channels);
    link->setSelectedChannel(1);
    link->wait_for_channels_ready(channels, moduleWaitSeconds());
    link->modules_bit(channels, PBIT);
    link->load_database(settings.bootDBConfig);
    // Channels above KAVRI_MAX_MODULES are counted for the link but get no module data.
    for (int channel = 1; channel <= channels && channel <= KAVRI_MAX_MODULES; ++channel) link->getModuleData(channel);
    link->sync_db_to_kavrix(device.m_devArch);
    link->startTempratureThread();
    if (family.afterModuleLink) family.afterModuleLink(*link, channels);

    store->setFlashParams(family.optionTable, kOptionEntries);
    if (settingsChecksum(settings) != startChecksum) {
        const std::lock_guard<std::mutex> lock(connection.mtx);
        store->writeData(true, true);
    }

    if (family.startThreads) family.startThreads();
    parts.maintenance =
        std::make_unique<CUdpServer>(INTERFACE_NAME, UDP_PORT_CTRL, &connection, &device, LOCAL_ADDR_DEF, true);
    device.pUdpCtrlServer = parts.maintenance.get();
    // Set last, only after every step above has run.
    device.initialized = true;
}

int registerHostBitTests(IKavriDeviceManager& device)
{
    // Needs the BIT manager that runDeviceStartup sets; before that no test can be registered.
    if (!device.m_bitManager) {
        kavri::syslogMirror(LOG_ERR, "Failed regitering bit tests");
        return -1;
    }
    const struct {
        eBitType type;
        const char* name;
    } tests[] = {{PBIT, EEPROM_TEST}, {PBIT, MODULES_TEST}, {CBIT, FAN_TEST}, {CBIT, TEMP_TEST}, {CBIT, MODULES_TEST}};
    for (const auto& test : tests) device.m_bitManager->registerTest(test.type, Test_t{test.name, {}, &device, false});
    return 0;
}

}  // namespace OrvakElec::Kavri
