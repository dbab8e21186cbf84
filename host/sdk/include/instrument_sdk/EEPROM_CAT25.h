// Driver for a CAT25 serial EEPROM on the host's SPI bus, reached through a connection
// handler. The caller holds the handler's mtx and has selected the EEPROM's channel.
// Results are byte counts; 0 means the access was refused or failed.
#pragma once

#include "instrument_sdk/IDeviceConnectionHandler.h"

#include <cstddef>
#include <cstdint>

namespace OrvakElec::Kavri {

enum EEPROM_CAT25_Device {
    CAT25M01 = 0,
    CAT25512 = 1,
    CAT25256 = 2,
    CAT25128 = 3,
    CAT25640 = 4,
    CAT25320 = 5,
    CAT25160 = 6,
    CAV25160 = 7,
    CAT25080 = 8,
    CAV25080 = 9,
    CAT25040 = 10,
    CAT25020 = 11,
    CAT25010 = 12,
};
static_assert(sizeof(EEPROM_CAT25_Device) == 4, "the chip kind is a 4-byte value");

constexpr size_t EEPROM_CAPACITY_CAT25M01 = 0x20000;
constexpr size_t EEPROM_CAPACITY_CAT25512 = 0x10000;
constexpr size_t EEPROM_CAPACITY_CAT25256 = 32768;
constexpr size_t EEPROM_CAPACITY_CAT25128 = 16384;
constexpr size_t EEPROM_CAPACITY_CAT25640 = 8192;
constexpr size_t EEPROM_CAPACITY_CAT25320 = 4096;
constexpr size_t EEPROM_CAPACITY_CAT25160 = 2048;
constexpr size_t EEPROM_CAPACITY_CAV25160 = 2048;
constexpr size_t EEPROM_CAPACITY_CAT25080 = 1024;
constexpr size_t EEPROM_CAPACITY_CAV25080 = 1024;
constexpr size_t EEPROM_CAPACITY_CAT25040 = 512;
constexpr size_t EEPROM_CAPACITY_CAT25020 = 256;
constexpr size_t EEPROM_CAPACITY_CAT25010 = 128;

constexpr size_t EEPROM_PAGE_SIZE_CAT25M01 = 256;
constexpr size_t EEPROM_PAGE_SIZE_CAT25512 = 128;
constexpr size_t EEPROM_PAGE_SIZE_CAT25256 = 64;
constexpr size_t EEPROM_PAGE_SIZE_CAT25128 = 64;
constexpr size_t EEPROM_PAGE_SIZE_CAT25640 = 64;
constexpr size_t EEPROM_PAGE_SIZE_CAT25320 = 32;
constexpr size_t EEPROM_PAGE_SIZE_CAT25160 = 32;
constexpr size_t EEPROM_PAGE_SIZE_CAV25160 = 32;
constexpr size_t EEPROM_PAGE_SIZE_CAT25080 = 32;
constexpr size_t EEPROM_PAGE_SIZE_CAV25080 = 32;
constexpr size_t EEPROM_PAGE_SIZE_CAT25040 = 16;
constexpr size_t EEPROM_PAGE_SIZE_CAT25020 = 16;
constexpr size_t EEPROM_PAGE_SIZE_CAT25010 = 16;

// The chips' instructions; the _A8 forms carry address bit 8 of the CAT25040.
constexpr uint8_t EEPROM_CAT25_COMMAND_WRSR = 0x01;
constexpr uint8_t EEPROM_CAT25_COMMAND_WRITE = 0x02;
constexpr uint8_t EEPROM_CAT25_COMMAND_READ = 0x03;
constexpr uint8_t EEPROM_CAT25_COMMAND_WRDI = 0x04;
constexpr uint8_t EEPROM_CAT25_COMMAND_RDSR = 0x05;
constexpr uint8_t EEPROM_CAT25_COMMAND_WREN = 0x06;
constexpr uint8_t EEPROM_CAT25_COMMAND_WRITE_A8 = 0x0A;
constexpr uint8_t EEPROM_CAT25_COMMAND_READ_A8 = 0x0B;

// Status register bits.
constexpr uint8_t EEPROM_CAT25_STATUS_RDY = 0x01;  // 1 = write cycle in progress
constexpr uint8_t EEPROM_CAT25_STATUS_WEL = 0x02;
constexpr uint8_t EEPROM_CAT25_STATUS_BP0 = 0x04;
constexpr uint8_t EEPROM_CAT25_STATUS_BP1 = 0x08;
constexpr uint8_t EEPROM_CAT25_STATUS_LIP = 0x10;
constexpr uint8_t EEPROM_CAT25_STATUS_IPL = 0x40;
constexpr uint8_t EEPROM_CAT25_STATUS_WPEN = 0x80;

// Sent while reading.
constexpr uint8_t EEPROM_CAT25_DUMMY_BYTE = 0x00;

// Data-sheet write time; the ready poll counts polls instead.
constexpr unsigned EEPROM_CAT25_MAX_WRITE_TIME_MS = 5;
constexpr unsigned EEPROM_CAT25_TIMEOUT_TIME_MS = 6;

class EEPROM_CAT25 final {
public:
    // The handler is not owned. A chip value outside the table leaves capacity and page
    // size 0, so every access is refused.
    EEPROM_CAT25(IDeviceConnectionHandler* spi, EEPROM_CAT25_Device device);

    // `length` bytes from `address` in one transfer.
    size_t readBlock(uint32_t address, size_t length, uint8_t* buffer);
    // `length` bytes from `address`, split at page boundaries. The page writes are not
    // checked: callers verify by reading back.
    size_t writeBlock(uint32_t address, size_t length, const uint8_t* data);
    // WREN, then one WRITE of bytes inside one page; no wait for the write cycle.
    size_t writePage(uint32_t address, size_t length, const uint8_t* data);
    // The status register, or 0xFF when it cannot be read.
    uint8_t getStatusRegister();
    // True once RDY reads 0; false after 100 busy polls, 1 ms apart.
    bool isReady();

private:
    // Instruction and address bytes of an access at `address`; answers the frame's header length.
    size_t writeHeader(uint8_t* frame, uint8_t instruction, uint8_t instructionA8, uint32_t address) const;
    size_t writeAddressBytes(uint8_t* frame, uint32_t address) const;

    IDeviceConnectionHandler* spi;
    EEPROM_CAT25_Device device;
    size_t capacity = 0;
    size_t pageSize = 0;
};

}  // namespace OrvakElec::Kavri
