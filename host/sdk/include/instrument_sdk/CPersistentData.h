// The host's store of the device settings record. readData loads the two stored copies
// (the SPI EEPROM and the backup file "flash.ini"), reconciles them, repairs the loser and
// leaves the live record; writeData persists the live record when it changed.
//
// The store takes no lock of its own: the EEPROM access switches the connection handler's
// channel, so callers of readData and writeData hold the handler's mtx for the whole call.
// Code that changes the live record and persists it goes through persistSettings, which
// holds mtx from the change to the end of the write.
#pragma once

#include "instrument_sdk/DeviceSettings.h"
#include "instrument_sdk/IDeviceConnectionHandler.h"
#include "instrument_sdk/SettingsBlob.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace OrvakElec::Kavri {

constexpr uint32_t EEPROM_START_ADDRESS = 0;
constexpr uint32_t EEPROM_CALIB_DATA_START_ADDRESS = 0x0400;  // not used by the store
constexpr int FP_MAX_LINE = 17;
constexpr int FP_MAX_ENTRY_LEN = 32;
constexpr int FP_MAX_DATA_LEN = FP_MAX_ENTRY_LEN - 1;

// Rows of the flash-parameter table the maintenance tool reads, and their keys in row order;
// the last row is all zero.
inline constexpr char flash_ids[] = "ANEGBHDISFOCWYVP";
constexpr int FLASH_IPADDR = 0;
constexpr int FLASH_MASK = 1;
constexpr int FLASH_MAC = 2;
constexpr int FLASH_GATEWAY = 3;
constexpr int FLASH_DHCPSTAT = 4;
constexpr int FLASH_HOSTNAME = 5;
constexpr int FLASH_MANUFNAME = 6;
constexpr int FLASH_MODELNAME = 7;
constexpr int FLASH_SERIALNUMBER = 8;
constexpr int FLASH_CSCIVER = 9;
constexpr int FLASH_OPTION = 10;
constexpr int FLASH_CALIBDATE = 11;
constexpr int FLASH_SCPI_PORT = 12;
constexpr int FLASH_HWVERSION = 13;
constexpr int FLASH_FPGAVER = 14;
constexpr int FLASH_PLDVER = 15;

class CPersistentData final {
public:
    // The first call creates the store; later calls return it and ignore their arguments.
    static CPersistentData* Init(IDeviceConnectionHandler* dch, const sDevArch_t* modelsTable);
    // Null before the first Init.
    static CPersistentData* GetInstance();

    // `dch` must not be null; neither argument is owned.
    CPersistentData(IDeviceConnectionHandler* dch, const sDevArch_t* modelsTable);
    CPersistentData(const CPersistentData&) = delete;
    CPersistentData& operator=(const CPersistentData&) = delete;

    void setEEPROMch(uint8_t channel) { MUX_EPROM_CHANNEL = channel; }
    EEPROM_DEVICE_SETTINGS* getSettings() { return &device_settings_eeprom; }
    sNetCfg_t* getNetIfConfig() { return &m_netIfConf; }

    // Loads, reconciles and repairs both copies; the models-table row of the loaded model,
    // or null. `devDefaults` may be null (no factory defaults then).
    const sDevArch_t* readData(const sDevDefaults_t* devDefaults, optEntry_t* optTable, int tblSize);
    // Persists a changed live record. True when every copy asked for was written (the
    // EEPROM one verified by read-back) or nothing had changed.
    bool writeData(bool forceEeprom, bool forceFile);
    // The one read-modify-persist: under the handler's mtx, applies `change` to the live
    // record and persists it to both copies; the writeData result. When that fails, the live
    // record gets its previous value back and both copies are written with it again, so a
    // change that was refused is neither used nor stored by a later persist.
    bool persistSettings(const std::function<void(EEPROM_DEVICE_SETTINGS&)>& change);

    int GetFieldsSize() const { return FP_MAX_LINE * FP_MAX_ENTRY_LEN; }
    // Copies GetFieldsSize bytes of the flash-parameter table into `buffer`; 1.
    int operator>>(uint8_t* buffer);

    // Fills the live record with the family's factory values; missing defaults or option
    // table leave it as it is.
    void setFactoryDefault(const sDevDefaults_t* devDefaults, const optEntry_t* optTable, int tblSize);
    const sDevArch_t* findModel(const char* name) const;

    // Copies a model row's channel count, frequency limit, attachment, USB ids and frequency
    // code into the live record; null changes nothing.
    void setDeviceArch(const sDevArch_t* devArch);
    // The frequency code of a GHz value; 0 when no code has it.
    uint8_t Freq2Mask(int freq) const;
    // Writes each field's value in `options` into its entry's defaults, under the table's
    // lock (OptionTables.h).
    void updateOptTable(optEntry_t* optTable, int tblSize, uint16_t options) const;
    // "<GHz>G," and the symbols of the set options, joined by commas; not cut. Stores the
    // field values as updateOptTable does, under the same lock.
    std::string optToString(optEntry_t* optTable, int tblSize, uint16_t options) const;
    // Rebuilds and prints the flash-parameter table from the live record and network
    // configuration, then applies the stored host name.
    void setFlashParams(optEntry_t* optTable, int tblSize);
    // Runs the host-name script with the name as its one argument. A name that is not a
    // valid host name (null, over 30 characters, other characters) runs nothing and is logged.
    void setHostname(const char* hostname);
    // The software version, cut to 30 characters; null changes nothing.
    void setSwVersion(const char* fwVer);
    // Stores a model name of the models table; -1 and the record unchanged for any other.
    int setModelName(const char* name);

    // Test access: the record as last loaded or verified in the EEPROM, and the header
    // fields of the blob last loaded or built.
    const EEPROM_DEVICE_SETTINGS& lastPersisted() const { return m_lastPersisted; }
    uint16_t structVersion() const { return m_structVersion; }
    uint32_t generation() const { return m_generation; }

    const int maskToFrequency[16] = {-1, -1, -1, 3, -1, -1, 6, -1, 8, -1, -1, -1, 12, 14, 20, 40};
    const uint16_t bitsToMask[17] = {0x0,   0x1,   0x3,   0x7,   0xF,    0x1F,   0x3F,   0x7F,  0xFF,
                                     0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
    char flash_params[FP_MAX_LINE][FP_MAX_ENTRY_LEN] = {};

private:
    // updateOptTable without the lock.
    void storeFieldValues(optEntry_t* optTable, int tblSize, uint16_t options) const;
    uint32_t computeCrc32(const uint8_t (&raw)[TOTAL_BLOB_SIZE]) const;
    DataState classify(const uint8_t (&raw)[TOTAL_BLOB_SIZE]) const;
    bool hasRealSerial(const char (&serialNum)[SETTINGS_TEXT_SIZE], const char* defaultSerial) const;
    void buildBlob(uint8_t (&rawOut)[TOTAL_BLOB_SIZE], const EEPROM_DEVICE_SETTINGS& data, uint16_t structVersion,
                   uint32_t generation) const;
    bool readEeprom(uint8_t (&raw)[TOTAL_BLOB_SIZE]);
    bool writeEeprom(const uint8_t (&raw)[TOTAL_BLOB_SIZE]);
    // Writes the blob and reads it back; true when all bytes came back.
    bool writeEepromVerified(const uint8_t (&raw)[TOTAL_BLOB_SIZE]);
    bool readFSBackup(uint8_t (&raw)[TOTAL_BLOB_SIZE]);
    bool writeFSBackup(const uint8_t (&raw)[TOTAL_BLOB_SIZE]);
    // writeData's writes, whether or not the live record changed.
    bool storeRecord(bool toEeprom, bool toFile);
    // Runs `access` with the EEPROM channel selected and selects the previous one again.
    bool onEepromChannel(const std::function<bool()>& access);

    static std::unique_ptr<CPersistentData> m_pPersistentData;

    EEPROM_DEVICE_SETTINGS device_settings_eeprom{};
    EEPROM_DEVICE_SETTINGS m_lastPersisted{};
    IDeviceConnectionHandler* devConnHandler;
    uint8_t MUX_EPROM_CHANNEL = 0;
    sNetCfg_t m_netIfConf{};
    uint16_t m_structVersion = 0;
    uint32_t m_generation = 0;
    const sDevArch_t* m_modelsTable;
};

}  // namespace OrvakElec::Kavri
