/*
 * Drives a CAT25-family SPI EEPROM through an IDeviceConnectionHandler. The constructor takes the
 * capacity and page size for the chip kind. readBlock sends one read frame, and writeBlock splits
 * its data into writePage calls that never cross a page. Each frame is an instruction followed by
 * one to three address bytes, chosen by capacity; for the CAT25040, address bit 8 moves into the
 * instruction. Before each read and each page write, the status register is polled until the chip
 * is ready, and that poll is also what waits out the previous write cycle.
 */
#include "instrument_sdk/EEPROM_CAT25.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace OrvakElec::Kavri {

namespace {

struct ChipGeometry {
    size_t capacity;
    size_t pageSize;
};

// Indexed by EEPROM_CAT25_Device.
constexpr ChipGeometry kChips[] = {
    {EEPROM_CAPACITY_CAT25M01, EEPROM_PAGE_SIZE_CAT25M01}, {EEPROM_CAPACITY_CAT25512, EEPROM_PAGE_SIZE_CAT25512},
    {EEPROM_CAPACITY_CAT25256, EEPROM_PAGE_SIZE_CAT25256}, {EEPROM_CAPACITY_CAT25128, EEPROM_PAGE_SIZE_CAT25128},
    {EEPROM_CAPACITY_CAT25640, EEPROM_PAGE_SIZE_CAT25640}, {EEPROM_CAPACITY_CAT25320, EEPROM_PAGE_SIZE_CAT25320},
    {EEPROM_CAPACITY_CAT25160, EEPROM_PAGE_SIZE_CAT25160}, {EEPROM_CAPACITY_CAV25160, EEPROM_PAGE_SIZE_CAV25160},
    {EEPROM_CAPACITY_CAT25080, EEPROM_PAGE_SIZE_CAT25080}, {EEPROM_CAPACITY_CAV25080, EEPROM_PAGE_SIZE_CAV25080},
    {EEPROM_CAPACITY_CAT25040, EEPROM_PAGE_SIZE_CAT25040}, {EEPROM_CAPACITY_CAT25020, EEPROM_PAGE_SIZE_CAT25020},
    {EEPROM_CAPACITY_CAT25010, EEPROM_PAGE_SIZE_CAT25010},
};
constexpr size_t kChipCount = sizeof kChips / sizeof kChips[0];
static_assert(kChipCount == CAT25010 + 1, "one row per chip kind");

constexpr int kReadyPolls = 100;
constexpr auto kReadyPollPause = std::chrono::microseconds(1000);

}  // namespace

EEPROM_CAT25::EEPROM_CAT25(IDeviceConnectionHandler* spi, EEPROM_CAT25_Device device) : spi(spi), device(device)
{
    const auto index = static_cast<size_t>(device);
    // A kind outside the table leaves capacity and pageSize as the class initialises them.
    if (index < kChipCount) {
        capacity = kChips[index].capacity;
        pageSize = kChips[index].pageSize;
    }
}

size_t EEPROM_CAT25::writeAddressBytes(uint8_t* frame, uint32_t address) const
{
    size_t count = 0;
    // A chip above 64 KiB takes three address bytes, a chip above 256 bytes takes two, and a
    // smaller chip takes one; the CAT25040 takes one byte plus the bit in the instruction.
    if (capacity > 65536) frame[count++] = static_cast<uint8_t>(address >> 16);
    // The CAT25040 carries address bit 8 in the instruction instead.
    if (capacity > 256 && device != CAT25040) frame[count++] = static_cast<uint8_t>(address >> 8);
    frame[count++] = static_cast<uint8_t>(address);
    return count;
}

size_t EEPROM_CAT25::writeHeader(uint8_t* frame, uint8_t instruction, uint8_t instructionA8, uint32_t address) const
{
    // Example: address 0x1A5 on a CAT25040 uses instructionA8 and a single address byte of 0xA5.
    frame[0] = device == CAT25040 && (address & 0x100) != 0 ? instructionA8 : instruction;
    return 1 + writeAddressBytes(frame + 1, address);
}

size_t EEPROM_CAT25::readBlock(uint32_t address, size_t length, uint8_t* buffer)
{
    // Comparing against capacity - length avoids overflow in address + length. Example: with a
    // capacity of 1024 and a length of 16, the last address allowed is 1008.
    if (!spi || !buffer || length == 0 || length > capacity || address > capacity - length) return 0;
    if (!isReady()) return 0;
    std::array<uint8_t, MAX_SPI_BUF_LEN> tx{};
    std::array<uint8_t, MAX_SPI_BUF_LEN> rx{};
    const size_t header = writeHeader(tx.data(), EEPROM_CAT25_COMMAND_READ, EEPROM_CAT25_COMMAND_READ_A8, address);
    // A read is one SPI frame, so a header plus data larger than MAX_SPI_BUF_LEN fails with 0
    // instead of being split.
    if (length > tx.size() - header) return 0;
    // The dummy bytes clock the data out, and the chip's bytes arrive in rx at the same offsets.
    std::fill(tx.begin() + header, tx.begin() + header + length, EEPROM_CAT25_DUMMY_BYTE);
    if (spi->DataTransfer(tx.data(), rx.data(), header + length) != 0) return 0;
    // The bytes that came back while the header was being sent are skipped.
    std::memcpy(buffer, rx.data() + header, length);
    return length;
}

size_t EEPROM_CAT25::writeBlock(uint32_t address, size_t length, const uint8_t* data)
{
    if (!spi || !data) return 0;
    if (length == 0 || length > capacity || address > capacity - length) {
        std::printf("Trying to write to invalid address 0x%X\n", address);
        return 0;
    }
    size_t remaining = length;
    // Example: with a page size of 64, address 100 and length 150, the first chunk is min(28, 150)
    // = 28 bytes. The loop then writes 64 bytes at address 128, and the last call writes the
    // remaining 58 bytes at address 192.
    const size_t first = std::min(pageSize - address % pageSize, remaining);
    if (first > 0) {
        writePage(address, first, data);
        address += static_cast<uint32_t>(first);
        data += first;
        remaining -= first;
    }
    // The loop uses >, not >=, so the last full or partial page always goes to the final call.
    // When nothing remains, that call gets length 0 and returns at once.
    while (remaining > pageSize) {
        writePage(address, pageSize, data);
        address += static_cast<uint32_t>(pageSize);
        data += pageSize;
        remaining -= pageSize;
    }
    writePage(address, remaining, data);
    return length;
}

size_t EEPROM_CAT25::writePage(uint32_t address, size_t length, const uint8_t* data)
{
    std::printf("write Page (EEPROM_CAT25): Writing page at address 0x%X\n", address);
    // The data must stay within the page that holds the address; a write past the page end is
    // refused, not wrapped.
    if (!spi || !data || address >= capacity || length == 0 || length > pageSize - address % pageSize) return 0;
    std::array<uint8_t, MAX_SPI_BUF_LEN> tx{};
    std::array<uint8_t, MAX_SPI_BUF_LEN> rx{};
    const size_t header = writeHeader(tx.data(), EEPROM_CAT25_COMMAND_WRITE, EEPROM_CAT25_COMMAND_WRITE_A8, address);
    // Checked before WREN so a refused page never leaves the write latch set.
    if (length > tx.size() - header) return 0;
    if (!isReady()) return 0;
    uint8_t enable[2] = {EEPROM_CAT25_COMMAND_WREN, 0x00};
    uint8_t ignored[2] = {};
    // The write-enable is a separate two-byte transfer; its second byte only pads the frame.
    if (spi->DataTransfer(enable, ignored, sizeof enable) != 0) return 0;
    std::memcpy(tx.data() + header, data, length);
    if (spi->DataTransfer(tx.data(), rx.data(), header + length) != 0) return 0;
    // The write cycle is waited for by the next access's ready poll.
    return length;
}

uint8_t EEPROM_CAT25::getStatusRegister()
{
    // 0xFF is returned on failure so that the RDY bit reads as set.
    if (!spi) return 0xFF;
    const uint8_t tx[2] = {EEPROM_CAT25_COMMAND_RDSR, 0x00};
    uint8_t rx[2] = {};
    if (spi->DataTransfer(tx, rx, sizeof tx) != 0) return 0xFF;
    return rx[1];
}

bool EEPROM_CAT25::isReady()
{
    // At most 100 polls with 1 ms pauses gives roughly 100 ms before a busy timeout.
    for (int poll = 0; poll < kReadyPolls; ++poll) {
        // A failed status read (0xFF) counts as busy.
        if ((getStatusRegister() & EEPROM_CAT25_STATUS_RDY) == 0) return true;
        std::this_thread::sleep_for(kReadyPollPause);
    }
    std::fprintf(stderr, "[EEPROM] Busy timeout waiting for RDY\n");
    return false;
}

}  // namespace OrvakElec::Kavri
