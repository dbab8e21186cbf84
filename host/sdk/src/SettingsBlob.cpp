/*
 * Packs a device-settings record and a signing header (marker, struct version, generation, CRC-32)
 * into one fixed-size little-endian blob, and reads and classifies such blobs. buildSettingsBlob
 * writes the record, the header fields and finally the checksum; classifyBlob checks the stored
 * model name against the models table and, for marked blobs, the checksum.
 */
#include "instrument_sdk/SettingsBlob.h"

#include "host_utils/crc32_utils.h"
#include "sim_env/sim_env.h"

#include <cstring>
#include <syslog.h>

namespace OrvakElec::Kavri {

namespace {

uint32_t getLe32(const uint8_t (&raw)[TOTAL_BLOB_SIZE], size_t offset)
{
    return uint32_t(raw[offset]) | uint32_t(raw[offset + 1]) << 8 | uint32_t(raw[offset + 2]) << 16 |
           uint32_t(raw[offset + 3]) << 24;
}

uint16_t getLe16(const uint8_t (&raw)[TOTAL_BLOB_SIZE], size_t offset)
{
    // The bytes promote to int before the shift, so the high byte survives until the cast.
    return uint16_t(raw[offset] | raw[offset + 1] << 8);
}

void putLe(uint8_t (&raw)[TOTAL_BLOB_SIZE], size_t offset, uint32_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) raw[offset + i] = uint8_t(value >> (8 * i));
}

}  // namespace

SigningHeader readSigningHeader(const uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    SigningHeader header;
    header.marker = getLe32(raw, SIGNING_HEADER_OFFSET);
    header.structVersion = getLe16(raw, BLOB_STRUCT_VERSION_OFFSET);
    header.generation = getLe32(raw, BLOB_GENERATION_OFFSET);
    header.crc32 = getLe32(raw, BLOB_CRC_OFFSET);
    return header;
}

uint32_t blobChecksum(const uint8_t (&raw)[TOTAL_BLOB_SIZE])
{
    const Crc32Utils* crc = Crc32Utils::getInstance();
    if (!crc) {
        kavri::syslogMirror(LOG_ERR, "%s Crc32Utils unavailable", "computeCrc32");
        return 0;
    }
    // The CRC covers bytes 0 up to BLOB_CRC_OFFSET, leaving out the stored CRC itself; without the
    // CRC utility the result is 0.
    return crc->crc32_signoff(crc->calculate_crc32(crc->crc32_init(), raw, int32_t(BLOB_CRC_OFFSET)));
}

void buildSettingsBlob(uint8_t (&rawOut)[TOTAL_BLOB_SIZE], const EEPROM_DEVICE_SETTINGS& record, uint16_t structVersion,
                       uint32_t generation)
{
    // Zeroing first fixes every byte the record and header do not set, so equal inputs give equal
    // checksums.
    std::memset(rawOut, 0, sizeof rawOut);
    std::memcpy(rawOut, &record, DEVICE_SETTINGS_SIZE);
    putLe(rawOut, SIGNING_HEADER_OFFSET, SIGNING_MARKER, 4);
    putLe(rawOut, BLOB_STRUCT_VERSION_OFFSET, structVersion, 2);
    putLe(rawOut, BLOB_GENERATION_OFFSET, generation, 4);
    putLe(rawOut, BLOB_CRC_OFFSET, blobChecksum(rawOut), 4);
}

void readSettingsRecord(const uint8_t (&raw)[TOTAL_BLOB_SIZE], EEPROM_DEVICE_SETTINGS& record)
{
    std::memcpy(&record, raw, DEVICE_SETTINGS_SIZE);
}

DataState classifyBlob(const uint8_t (&raw)[TOTAL_BLOB_SIZE], const sDevArch_t* modelsTable)
{
    char modelName[SETTINGS_TEXT_SIZE];
    std::memcpy(modelName, raw + offsetof(EEPROM_DEVICE_SETTINGS, modelName), sizeof modelName);
    const bool modelOk = findModelRow(modelsTable, modelName) != nullptr;
    const SigningHeader header = readSigningHeader(raw);
    // A blob that carries the marker is judged by its CRC, never taken as legacy.
    if (header.marker == SIGNING_MARKER) return modelOk && blobChecksum(raw) == header.crc32 ? VERIFIED : INVALID;
    return modelOk ? LEGACY_VALID : INVALID;
}

}  // namespace OrvakElec::Kavri
