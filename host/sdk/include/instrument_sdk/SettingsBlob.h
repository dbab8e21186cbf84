// The 1024-byte blob that holds the device settings record in the EEPROM and in the backup
// file: the record at 0, zero fill, and a 14-byte signing header at the end. Legacy blobs,
// written by older software, hold the record alone. Everything here is built and read with
// byte shifts; no I/O.
#pragma once

#include "instrument_sdk/DeviceSettings.h"

#include <cstddef>
#include <cstdint>

namespace OrvakElec::Kavri {

constexpr size_t TOTAL_BLOB_SIZE = 1024;
constexpr size_t SIGNING_HEADER_SIZE = 14;  // marker u32, structVersion u16, generation u32, crc32 u32
constexpr size_t SIGNING_HEADER_OFFSET = TOTAL_BLOB_SIZE - SIGNING_HEADER_SIZE;
constexpr size_t DATA_REGION_SIZE = SIGNING_HEADER_OFFSET;
constexpr size_t BLOB_STRUCT_VERSION_OFFSET = SIGNING_HEADER_OFFSET + 4;
constexpr size_t BLOB_GENERATION_OFFSET = SIGNING_HEADER_OFFSET + 6;
constexpr size_t BLOB_CRC_OFFSET = SIGNING_HEADER_OFFSET + 10;  // the CRC covers everything before it
constexpr uint32_t SIGNING_MARKER = 0x4853584D;                 // "MXSH" read as a little-endian u32
constexpr uint16_t CURRENT_STRUCT_VERSION = 1;
static_assert(DEVICE_SETTINGS_SIZE <= DATA_REGION_SIZE, "the record fits before the header");
static_assert(BLOB_CRC_OFFSET + 4 == TOTAL_BLOB_SIZE, "the CRC ends the blob");

enum DataState : int {
    INVALID = 0,
    LEGACY_VALID = 1,
    VERIFIED = 2,
};
static_assert(sizeof(DataState) == 4, "a 4-byte value");

// The header as read from a blob (a plain struct: never laid over the bytes).
struct SigningHeader {
    uint32_t marker = 0;
    uint16_t structVersion = 0;
    uint32_t generation = 0;
    uint32_t crc32 = 0;
};

SigningHeader readSigningHeader(const uint8_t (&raw)[TOTAL_BLOB_SIZE]);
// The CRC-32 of the blob's first 1020 bytes; 0 when the CRC utility is unavailable.
uint32_t blobChecksum(const uint8_t (&raw)[TOTAL_BLOB_SIZE]);
// A signed blob of the record: zero fill, marker, version, generation and CRC.
void buildSettingsBlob(uint8_t (&rawOut)[TOTAL_BLOB_SIZE], const EEPROM_DEVICE_SETTINGS& record, uint16_t structVersion,
                       uint32_t generation);
// The record held at the start of a blob, all 552 bytes (padding included).
void readSettingsRecord(const uint8_t (&raw)[TOTAL_BLOB_SIZE], EEPROM_DEVICE_SETTINGS& record);
// VERIFIED: marker, matching CRC and a model of the table; LEGACY_VALID: no marker and a
// model of the table; INVALID otherwise.
DataState classifyBlob(const uint8_t (&raw)[TOTAL_BLOB_SIZE], const sDevArch_t* modelsTable);

}  // namespace OrvakElec::Kavri
