// The host's device settings record and the tables a device family describes itself with.
// The record is stored (EEPROM and backup file), so its layout is a format: 552 bytes,
// natural alignment, little-endian; the offsets below are checked on every build.
#pragma once

#include "maint/option_word.h"

#include <cstddef>
#include <cstdint>

namespace OrvakElec::Kavri {

constexpr int MAX_KAVRI_INSTANCES = 4;

// A text field: at most 30 characters, a terminator and zero fill.
constexpr size_t SETTINGS_TEXT_SIZE = 31;
constexpr size_t SETTINGS_TEXT_MAX = SETTINGS_TEXT_SIZE - 1;

// How a model's RF modules are attached.
constexpr uint8_t DEV_SPI = 0;
constexpr uint8_t DEV_USB = 1;

struct EEPROM_DEVICE_SETTINGS {
    uint16_t options;  // bits 0-3 frequency code, higher bits the family's options
    char modelName[SETTINGS_TEXT_SIZE];
    char serialNum[SETTINGS_TEXT_SIZE];
    char calibrationDate[SETTINGS_TEXT_SIZE];
    char hardwareVersion;
    char description[SETTINGS_TEXT_SIZE];  // manufacturer
    uint8_t numDevices;
    uint8_t dhcpEnabled;
    char hostName[SETTINGS_TEXT_SIZE];
    char fixIp[SETTINGS_TEXT_SIZE];
    char fixMask[SETTINGS_TEXT_SIZE];
    char mac[SETTINGS_TEXT_SIZE];
    char fixGw[SETTINGS_TEXT_SIZE];
    char dns1[SETTINGS_TEXT_SIZE];
    char dns2[SETTINGS_TEXT_SIZE];
    int64_t maxCwFreq;  // Hz
    int64_t minCwFreq;
    int64_t defCwFreq;
    int32_t maxCwPow;  // dBm
    int32_t minCwPow;
    int32_t defCwPow;
    char scpiPort[SETTINGS_TEXT_SIZE];
    char pldVersion[SETTINGS_TEXT_SIZE];
    char fwVersion[SETTINGS_TEXT_SIZE];
    char scpiRevision[SETTINGS_TEXT_SIZE];
    uint8_t device_type;  // DEV_SPI or DEV_USB
    uint16_t vendor_id;
    uint16_t product_id;
    char fpgaVersion[SETTINGS_TEXT_SIZE];
    uint8_t bootDBConfig;  // setup recalled at power-up, 0 = factory setup
};

constexpr size_t DEVICE_SETTINGS_SIZE = 552;
static_assert(sizeof(EEPROM_DEVICE_SETTINGS) == DEVICE_SETTINGS_SIZE, "stored record size");
static_assert(alignof(int64_t) == 8, "the record's layout assumes 8-byte aligned 64-bit fields");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, options) == 0, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, modelName) == 2, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, serialNum) == 33, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, calibrationDate) == 64, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, hardwareVersion) == 95, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, description) == 96, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, numDevices) == 127, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, dhcpEnabled) == 128, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, hostName) == 129, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, fixIp) == 160, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, fixMask) == 191, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, mac) == 222, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, fixGw) == 253, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, dns1) == 284, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, dns2) == 315, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, maxCwFreq) == 352, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, minCwFreq) == 360, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, defCwFreq) == 368, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, maxCwPow) == 376, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, minCwPow) == 380, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, defCwPow) == 384, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, scpiPort) == 388, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, pldVersion) == 419, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, fwVersion) == 450, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, scpiRevision) == 481, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, device_type) == 512, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, vendor_id) == 514, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, product_id) == 516, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, fpgaVersion) == 518, "record layout");
static_assert(offsetof(EEPROM_DEVICE_SETTINGS, bootDBConfig) == 549, "record layout");

// The host's live network configuration, filled by the front end's network detection.
struct sNetCfg_t {
    char addr[32];
    char gw[32];
    char mask[32];
    char mac[32];
    char nic[32];
    bool dhcp;
};

enum DeviceProductType : int {
    PortableDevice = 0,
    BenchtopDevice = 1,
    Qtw4000Device = 2,
    InvalidDevice = 3,
};
static_assert(sizeof(DeviceProductType) == 4, "a 4-byte value");

// Maximum frequencies of the models tables, in Hz.
constexpr uint64_t _3GHz = 3000000000ULL;
constexpr uint64_t _6GHz = 6000000000ULL;
constexpr uint64_t _8GHz = 8000000000ULL;
constexpr uint64_t _12GHz = 12000000000ULL;
constexpr uint64_t _14GHz = 14000000000ULL;
constexpr uint64_t _20GHz = 20000000000ULL;
constexpr uint64_t _40GHz = 40000000000ULL;

// One row of a family's models table; a row with a null model ends the table.
struct sDevArch_t {
    const char* model;
    uint64_t maxFrequency;  // Hz
    uint8_t channelsNo;
    uint8_t protocol;  // DEV_SPI or DEV_USB
    uint32_t product;  // USB ids
    uint32_t vendor;
    int devProdType;  // a DeviceProductType
};
static_assert(sizeof(sDevArch_t) == 32, "models table row");
static_assert(offsetof(sDevArch_t, model) == 0, "models table row");
static_assert(offsetof(sDevArch_t, maxFrequency) == 8, "models table row");
static_assert(offsetof(sDevArch_t, channelsNo) == 16, "models table row");
static_assert(offsetof(sDevArch_t, protocol) == 17, "models table row");
static_assert(offsetof(sDevArch_t, product) == 20, "models table row");
static_assert(offsetof(sDevArch_t, vendor) == 24, "models table row");
static_assert(offsetof(sDevArch_t, devProdType) == 28, "models table row");

// A family's factory identity; hw_ver gives its first character.
struct sDevDefaults_t {
    const char* model;
    const char* company;
    const char* serial;
    const char* hw_ver;
};

// One field of the option word: the maintenance codec's entry, so the host's tables and the
// module's share one layout. The maintenance server and the option-table query send tables
// in this in-memory layout.
using optEntry_t = kavri::maint::optEntry_t;
static_assert(sizeof(optEntry_t) == 8, "option table entry");
static_assert(offsetof(optEntry_t, bitStart) == 0, "option table entry");
static_assert(offsetof(optEntry_t, bitNum) == 1, "option table entry");
static_assert(offsetof(optEntry_t, modify) == 2, "option table entry");
static_assert(offsetof(optEntry_t, defaults) == 3, "option table entry");
static_assert(offsetof(optEntry_t, symbol) == 4, "option table entry");

// The models-table row whose model equals `name` byte for byte, or null (also for a null
// table or name).
const sDevArch_t* findModelRow(const sDevArch_t* table, const char* name);

// The same for a stored text field, which need not hold a terminator: a field without one
// names no model.
const sDevArch_t* findModelRow(const sDevArch_t* table, const char (&field)[SETTINGS_TEXT_SIZE]);

}  // namespace OrvakElec::Kavri
