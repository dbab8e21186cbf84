/*
 * Keeps the device settings record, loaded at start-up from two copies, a CAT25 EEPROM reached
 * over the connection handler's multiplexer channel and a backup file, and stored back to both.
 * readData classifies each copy, picks one by a fixed precedence, rebuilds or defaults it, and
 * rewrites whichever copy needs repair. writeData and persistSettings later store changes in a
 * blob carrying a rising generation number, and m_lastPersisted mirrors the last stored record so
 * unchanged records are skipped. Init creates the single instance under a mutex; GetInstance
 * returns null until then.
 */
#include "instrument_sdk/CPersistentData.h"

#include "BITManager.h"
#include "instrument_sdk/EEPROM_CAT25.h"
#include "instrument_sdk/NullEeprom.h"
#include "instrument_sdk/OptionTables.h"
#include "instrument_sdk/SettingsText.h"
#include "settings_checks/settings_checks.h"
#include "sim_env/sim_env.h"

#include <algorithm>
#include <cassert>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <syslog.h>

namespace OrvakElec::Kavri {

std::unique_ptr<CPersistentData> CPersistentData::m_pPersistentData;

namespace {

// Guards creation and lookup of the instance only, not the settings record.
std::mutex g_initMutex;

constexpr uint16_t kFactoryFrequencyCode = 8;

// "<model>-<serial>" cut to 30 characters, then made a valid host name: every other
// character becomes "-", and no "-" leads or trails (the name reaches a shell script).
std::string factoryHostName(const char* model, const char* serial)
{
    std::string name = std::string(model) + "-" + serial;
    // The cut happens before replacement, and replacement keeps the length, so the result never
    // exceeds SETTINGS_TEXT_MAX.
    if (name.size() > SETTINGS_TEXT_MAX) name.resize(SETTINGS_TEXT_MAX);
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !kavri::checks::isHostNameCharacter(c); }, '-');
    const size_t first = name.find_first_not_of('-');
    if (first == std::string::npos) return {};
    return name.substr(first, name.find_last_not_of('-') - first + 1);
}

bool sameRecord(const EEPROM_DEVICE_SETTINGS& a, const EEPROM_DEVICE_SETTINGS& b)
{
    // Compares raw bytes, so two records equal field by field but differing in padding count as
    // different.
    return std::memcmp(&a, &b, DEVICE_SETTINGS_SIZE) == 0;
}

void copyRecord(EEPROM_DEVICE_SETTINGS& to, const EEPROM_DEVICE_SETTINGS& from)
{
    std::memcpy(&to, &from, DEVICE_SETTINGS_SIZE);
}

}  // namespace

CPersistentData* CPersistentData::Init(IDeviceConnectionHandler* dch, const sDevArch_t* modelsTable)
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    // The first call wins; later calls return the same object whatever handler or table they pass.
    if (!m_pPersistentData) m_pPersistentData = std::make_unique<CPersistentData>(dch, modelsTable);
    return m_pPersistentData.get();
}

CPersistentData* CPersistentData::GetInstance()
{
    std::lock_guard<std::mutex> lock(g_initMutex);
    return m_pPersistentData.get();
}

CPersistentData::CPersistentData(IDeviceConnectionHandler* dch, const sDevArch_t* modelsTable)
    : devConnHandler(dch), m_modelsTable(modelsTable)
{
    // Only checked in debug builds, yet every EEPROM access dereferences devConnHandler.
    assert(dch != nullptr);
    // Padding is part of every comparison, so start from all-zero bytes.
    std::memset(&device_settings_eeprom, 0, sizeof device_settings_eeprom);
    std::memset(&m_lastPersisted, 0, sizeof m_lastPersisted);
    std::printf("CPersistentData::CPersistentData :: object created\n");
}

int CPersistentData::operator>>(uint8_t* buffer)
{
    // The caller's buffer must hold GetFieldsSize() bytes; the return is 1 in every case.
    std::memcpy(buffer, flash_params, size_t(GetFieldsSize()));
    return 1;
}

const sDevArch_t* CPersistentData::findModel(const char* name) const
{
    return findModelRow(m_modelsTable, name);
}

uint32_t CPersistentData::computeCrc32(const uint8_t (&raw)[TOTAL_BLOB_SIZE]) const
{
    return blobChecksum(raw);
}

DataState CPersistentData::classify(const uint8_t (&raw)[TOTAL_BLOB_SIZE]) const
{
    return classifyBlob(raw, m_modelsTable);
}

bool CPersistentData::hasRealSerial(const char (&serialNum)[SETTINGS_TEXT_SIZE], const char* defaultSerial) const
{
    // With no default serial to compare against, every serial counts as real.
    if (!defaultSerial) return true;
    return std::strncmp(serialNum, defaultSerial, SETTINGS_TEXT_SIZE) != 0;
}

void CPersistentData::buildBlob(uint8_t (&rawOut)[TOTAL_BLOB_SIZE], const EEPROM_DEVICE_SETTINGS& data,
                                uint16_t structVersion, uint32_t generation) const
{
    buildSettingsBlob(rawOut, data, structVersion, generation);
}

bool CPersistentData::onEepromChannel(const std::function<bool()>& access)
{
    // The current channel is read first and restored after the access, whatever it returned, so
    // other users of the handler find their channel unchanged.
    uint32_t last_ch = 0;
    devConnHandler->GetCommChannel(last_ch);
    uint32_t ch = MUX_EPROM_CHANNEL;
    devConnHandler->SetCommChannel(ch);
    const bool ok = access();
    devConnHandler->SetCommChannel(last_ch);
    return ok;
}

bool CPersistentData::readEeprom(uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    return onEepromChannel([&] {
        EEPROM_CAT25 eeprom(devConnHandler, CAT25640);
        // readBlock returning nonzero counts as success.
        const bool ok = eeprom.readBlock(EEPROM_START_ADDRESS, TOTAL_BLOB_SIZE, raw) != 0;
        kavri::syslogMirror(LOG_INFO, "[CPersistentData] readEeprom: read %d bytes, %s", int(TOTAL_BLOB_SIZE),
                            ok ? "ok" : "FAILED");
        return ok;
    });
}

bool CPersistentData::writeEeprom(const uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    return onEepromChannel([&] {
        EEPROM_CAT25 eeprom(devConnHandler, CAT25640);
        return eeprom.writeBlock(EEPROM_START_ADDRESS, TOTAL_BLOB_SIZE, raw) != 0;
    });
}

bool CPersistentData::writeEepromVerified(const uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    if (!writeEeprom(raw)) return false;
    uint8_t verify[TOTAL_BLOB_SIZE] = {};
    // The read-back goes into a fresh buffer and is compared byte for byte, so a write reported as
    // done but storing other bytes still fails.
    return readEeprom(verify) && std::memcmp(verify, raw, TOTAL_BLOB_SIZE) == 0;
}

bool CPersistentData::readFSBackup(uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    NullEeprom file;
    if (!file.init()) {
        kavri::syslogMirror(LOG_ERR, "%s NullEeprom::init() failed", "readFSBackup");
        return false;
    }
    const size_t available = file.size();
    if (available == 0) {
        kavri::syslogMirror(LOG_INFO, "[CPersistentData] readFSBackup: file empty or missing");
        return false;
    }
    // A longer file is read only up to TOTAL_BLOB_SIZE; a shorter one fills only its own length of
    // raw.
    const size_t toRead = std::min(available, TOTAL_BLOB_SIZE);
    const bool ok = file.read(0, raw, toRead);
    kavri::syslogMirror(LOG_INFO, "[CPersistentData] readFSBackup: read %zu bytes, %s", toRead, ok ? "ok" : "FAILED");
    return ok;
}

bool CPersistentData::writeFSBackup(const uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    NullEeprom file;
    if (!file.init()) {
        kavri::syslogMirror(LOG_ERR, "%s NullEeprom::init() failed", "writeFSBackup");
        return false;
    }
    // The whole blob is written from offset 0.
    return file.write(0, raw, TOTAL_BLOB_SIZE);
}

const sDevArch_t* CPersistentData::readData(const sDevDefaults_t* devDefaults, optEntry_t* optTable, int tblSize)
{
    // getInstance may return null, so the BIT result is set only when a manager exists.
    BITManager* bitMng = BITManager::getInstance(CBIT_PERIOD);
    uint8_t eeprom_raw[TOTAL_BLOB_SIZE] = {};
    uint8_t file_raw[TOTAL_BLOB_SIZE] = {};
    // Both copies are read even when the first is good, so they can be compared and the other
    // repaired.
    const bool eeprom_read_ok = readEeprom(eeprom_raw);
    const bool file_read_ok = readFSBackup(file_raw);
    // The test reports whether the EEPROM answered, not what it held.
    if (bitMng) bitMng->setTestResult(PBIT, EEPROM_TEST, eeprom_read_ok ? BIT_PASS : BIT_FAIL, 0);

    // An unreadable copy is classed INVALID, so read failures and bad contents take the same path.
    const DataState eeprom_state = eeprom_read_ok ? classify(eeprom_raw) : INVALID;
    const DataState file_state = file_read_ok ? classify(file_raw) : INVALID;

    uint8_t final_raw[TOTAL_BLOB_SIZE] = {};
    bool writeEepromNow = false;
    bool writeFileNow = false;
    EEPROM_DEVICE_SETTINGS record;
    const auto copyOf = [&](const uint8_t(&raw)[TOTAL_BLOB_SIZE]) { std::memcpy(final_raw, raw, TOTAL_BLOB_SIZE); };
    const auto rebuiltFrom = [&](const uint8_t(&raw)[TOTAL_BLOB_SIZE], uint32_t generation) {
        readSettingsRecord(raw, record);
        buildBlob(final_raw, record, CURRENT_STRUCT_VERSION, generation);
    };

    // Precedence: a verified EEPROM wins, then a verified file, then a legacy file, then factory
    // defaults; the final else branches cover an EEPROM in any other state, which the messages
    // call legacy.
    if (eeprom_state == VERIFIED) {
        const SigningHeader header = readSigningHeader(eeprom_raw);
        if (header.structVersion > CURRENT_STRUCT_VERSION) {
            kavri::syslogMirror(LOG_WARNING,
                                "[CPersistentData] EEPROM data version (%u) is newer than this firmware (%u) - "
                                "downgrading, newer fields discarded",
                                unsigned(header.structVersion), unsigned(CURRENT_STRUCT_VERSION));
            // Data newer than this firmware is re-encoded in the current layout, with the
            // generation one above the stored one.
            rebuiltFrom(eeprom_raw, header.generation + 1);
            writeEepromNow = writeFileNow = true;
        } else {
            copyOf(eeprom_raw);
            // Any byte difference, including an unreadable or legacy file, makes the file be
            // rewritten from the EEPROM.
            if (std::memcmp(file_raw, eeprom_raw, TOTAL_BLOB_SIZE) != 0) {
                if (file_state == VERIFIED)
                    kavri::syslogMirror(
                        LOG_ERR,
                        "[CPersistentData] EEPROM and file both VERIFIED but differ - keeping EEPROM, investigate");
                writeFileNow = true;
            }
        }
    } else if (eeprom_state == INVALID) {
        if (file_state == VERIFIED) {
            kavri::syslogMirror(LOG_WARNING, "[CPersistentData] EEPROM invalid, restoring from backup file");
            // A verified file is copied as is, keeping its generation; only the EEPROM is
            // repaired.
            copyOf(file_raw);
            writeEepromNow = true;
        } else if (file_state == LEGACY_VALID) {
            kavri::syslogMirror(LOG_WARNING, "[CPersistentData] EEPROM invalid, restoring from backup file");
            // A legacy file is converted to the current layout and its generation restarts at 1.
            rebuiltFrom(file_raw, 1);
            writeEepromNow = writeFileNow = true;
        } else {
            // If the defaults are missing, setFactoryDefault leaves the live record as it was, and
            // that record is what gets stored.
            setFactoryDefault(devDefaults, optTable, tblSize);
            buildBlob(final_raw, device_settings_eeprom, CURRENT_STRUCT_VERSION, 1);
            writeEepromNow = writeFileNow = true;
        }
    } else if (file_state == VERIFIED) {
        kavri::syslogMirror(LOG_ERR,
                            "[CPersistentData] Unexpected: EEPROM legacy but file VERIFIED - using file, investigate");
        copyOf(file_raw);
        writeEepromNow = true;
    } else if (file_state == INVALID) {
        rebuiltFrom(eeprom_raw, 1);
        writeEepromNow = writeFileNow = true;
    } else {
        EEPROM_DEVICE_SETTINGS eepromRecord;
        EEPROM_DEVICE_SETTINGS fileRecord;
        readSettingsRecord(eeprom_raw, eepromRecord);
        readSettingsRecord(file_raw, fileRecord);
        // Example: default serial "X", EEPROM holding "X", file holding "Y": only the file has a
        // real serial, so the file is used; if neither is real, the EEPROM copy is kept.
        const char* defaultSerial = devDefaults ? devDefaults->serial : nullptr;
        const bool eeprom_has_real = hasRealSerial(eepromRecord.serialNum, defaultSerial);
        const bool file_has_real = hasRealSerial(fileRecord.serialNum, defaultSerial);
        bool useFile = false;
        if (file_has_real && !eeprom_has_real) {
            kavri::syslogMirror(LOG_WARNING, "[CPersistentData] EEPROM had default serial, backup file had a real "
                                             "serial - using backup file");
            useFile = true;
        } else if (eeprom_has_real && file_has_real &&
                   std::memcmp(eepromRecord.serialNum, fileRecord.serialNum, SETTINGS_TEXT_SIZE) != 0) {
            kavri::syslogMirror(LOG_ERR,
                                "[CPersistentData] EEPROM and backup file both have real, DIFFERENT serials - keeping "
                                "EEPROM (%.31s), backup had (%.31s) - ",
                                eepromRecord.serialNum, fileRecord.serialNum);
        }
        rebuiltFrom(useFile ? file_raw : eeprom_raw, 1);
        writeEepromNow = writeFileNow = true;
    }

    // Loading fills both the live record and m_lastPersisted, so a writeData right after start-up
    // finds no change; version and generation come from the chosen blob so the next store counts
    // on from it.
    readSettingsRecord(final_raw, device_settings_eeprom);
    copyRecord(m_lastPersisted, device_settings_eeprom);
    const SigningHeader loaded = readSigningHeader(final_raw);
    m_structVersion = loaded.structVersion;
    m_generation = loaded.generation;

    // Repair failures are only logged; readData still returns the model of the loaded record.
    if (writeEepromNow && !writeEepromVerified(final_raw))
        kavri::syslogMirror(LOG_ERR, "[CPersistentData] readData: EEPROM repair write/verify FAILED");
    if (writeFileNow && !writeFSBackup(final_raw))
        kavri::syslogMirror(LOG_ERR, "[CPersistentData] readData: backup file repair write FAILED");

    kavri::syslogMirror(LOG_INFO, "%s", "CPersistentData::readData");
    kavri::syslogMirror(LOG_INFO, "%.31s", device_settings_eeprom.modelName);

    // Corrected in the live record only, so the next writeData stores the correction.
    if (device_settings_eeprom.numDevices == 0 || device_settings_eeprom.numDevices > MAX_KAVRI_INSTANCES)
        device_settings_eeprom.numDevices = 1;

    return findModelRow(m_modelsTable, device_settings_eeprom.modelName);
}

bool CPersistentData::writeData(bool forceEeprom, bool forceFile)
{
    // With neither target requested there is nothing to store, which counts as success.
    if (!forceEeprom && !forceFile) return true;
    // Even a forced write is skipped when the record equals the one last stored to the EEPROM.
    if (sameRecord(device_settings_eeprom, m_lastPersisted)) {
        kavri::syslogMirror(LOG_INFO, "CPersistentData::writeData() no changes detected, skipping write");
        return true;
    }
    return storeRecord(forceEeprom, forceFile);
}

bool CPersistentData::storeRecord(bool forceEeprom, bool forceFile)
{
    // The generation is advanced before building, so every stored blob carries a new number even
    // when a write then fails.
    ++m_generation;
    m_structVersion = CURRENT_STRUCT_VERSION;
    uint8_t raw[TOTAL_BLOB_SIZE];
    buildBlob(raw, device_settings_eeprom, m_structVersion, m_generation);

    bool ok = true;
    if (forceEeprom) {
        if (writeEepromVerified(raw)) {
            // Only a verified EEPROM write updates m_lastPersisted; a file-only success leaves it,
            // so the same record is written again next time. The result is true only when every
            // requested target succeeded.
            copyRecord(m_lastPersisted, device_settings_eeprom);
        } else {
            kavri::syslogMirror(LOG_ERR, "CPersistentData::writeData() EEPROM write/verify FAILED - ");
            ok = false;
        }
    }
    if (forceFile && !writeFSBackup(raw)) {
        kavri::syslogMirror(LOG_ERR, "CPersistentData::writeData() backup file write FAILED");
        ok = false;
    }
    return ok;
}

bool CPersistentData::persistSettings(const std::function<void(EEPROM_DEVICE_SETTINGS&)>& change)
{
    // The handler's mutex is held for the whole change-and-store, so concurrent persistSettings
    // calls are serialised.
    std::lock_guard<std::mutex> lock(devConnHandler->mtx);
    EEPROM_DEVICE_SETTINGS previous;
    copyRecord(previous, device_settings_eeprom);
    // A null change just stores the current record, which writeData may skip as unchanged.
    if (change) change(device_settings_eeprom);
    if (writeData(true, true)) return true;
    // A copy that did take the change carries a newer generation: it is written over, so the
    // next start-up does not read the refused value back.
    copyRecord(device_settings_eeprom, previous);
    // The previous record goes back to both copies with a fresh generation; false is returned
    // either way.
    if (!storeRecord(true, true))
        kavri::syslogMirror(LOG_ERR, "CPersistentData::persistSettings() previous settings not stored again");
    return false;
}

void CPersistentData::setFactoryDefault(const sDevDefaults_t* devDefaults, const optEntry_t* optTable, int tblSize)
{
    if (!devDefaults || !optTable || tblSize <= 0) {
        kavri::syslogMirror(LOG_ERR, "%s invalid parameters: no defaults", "setFactoryDefault");
        return;
    }
    // Entry 0 is the frequency code, which starts at 8 whatever the table says.
    uint16_t options = kFactoryFrequencyCode;
    {
        const std::lock_guard<std::mutex> tableLock(optionTableLock(optTable));
        // Entries with bitNum 0 or bitStart of 16 or more are skipped, since options holds 16
        // bits. Example: defaults 1 at bitStart 4 ORs in 0x10, giving 0x18 with the starting code.
        for (int i = 1; i < tblSize; ++i)
            if (optTable[i].bitNum != 0 && optTable[i].bitStart < 16)
                options = uint16_t(options | (optTable[i].defaults << optTable[i].bitStart));
    }

    EEPROM_DEVICE_SETTINGS& s = device_settings_eeprom;
    // Zeroing the whole record, padding included, keeps byte comparisons stable; fields not set
    // below stay zero.
    std::memset(&s, 0, sizeof s);
    s.options = options;
    storeCutSettingsText(s.modelName, devDefaults->model);
    storeCutSettingsText(s.description, devDefaults->company);
    storeCutSettingsText(s.serialNum, devDefaults->serial);
    // Only the first character of hw_ver is kept, or NUL when there is none.
    s.hardwareVersion = devDefaults->hw_ver ? devDefaults->hw_ver[0] : '\0';
    storeCutSettingsText(s.calibrationDate, "271020");
    storeCutSettingsText(s.fwVersion, "01.0.001");
    storeCutSettingsText(s.scpiRevision, "01.0.00");
    storeCutSettingsText(s.pldVersion, "A-1");
    s.numDevices = 1;
    s.dhcpEnabled = 1;
    // Built from the already cut model and serial fields, so the host name matches the stored
    // text.
    storeCutSettingsText(s.hostName, factoryHostName(s.modelName, s.serialNum).c_str());
    storeCutSettingsText(s.fixIp, "192.168.0.100");
    storeCutSettingsText(s.fixMask, "255.255.255.0");
    storeCutSettingsText(s.mac, "b8:27:eb:6e:91:2c");
    storeCutSettingsText(s.fixGw, "10.0.0.138");
    storeCutSettingsText(s.dns1, "8.8.8.8");
    storeCutSettingsText(s.dns2, "1.1.1.1");
    storeCutSettingsText(s.scpiPort, "5025");
    // 64-bit constants because the frequency limit does not fit in 32 bits.
    s.maxCwFreq = INT64_C(20000000000);
    s.minCwFreq = INT64_C(50000);
    s.defCwFreq = INT64_C(1000000000);
    s.maxCwPow = 15;
    s.minCwPow = -30;
    s.defCwPow = 5;
    s.bootDBConfig = 0;
}

}  // namespace OrvakElec::Kavri
