/*
 * Simulates an SPI EEPROM chip as a fixed-size array that starts erased (0xFF), optionally loaded
 * from and saved to a backing file. transfer decodes one frame at a time under a mutex: a status
 * read reports the busy and write-enable bits, and other commands are ignored while busy polls
 * remain. A write needs a prior write-enable, stays inside one page, then clears write-enable,
 * starts the busy count and saves.
 */
#include "instrument_sdk/SimCat25640.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_fail.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <vector>

namespace OrvakElec::Kavri {

namespace {

constexpr uint8_t kWrsr = 0x01;
constexpr uint8_t kWrite = 0x02;
constexpr uint8_t kRead = 0x03;
constexpr uint8_t kWrdi = 0x04;
constexpr uint8_t kRdsr = 0x05;
constexpr uint8_t kWren = 0x06;
constexpr uint8_t kStatusBusy = 0x01;
constexpr uint8_t kStatusWriteEnabled = 0x02;
constexpr size_t kHeader = 3;  // instruction and two address bytes
// What an undriven data line reads.
constexpr uint8_t kIdleLine = 0xFF;

uint32_t addressOf(const uint8_t* frame)
{
    // Big-endian address from bytes 1 and 2, reduced modulo kCapacity so it always indexes the
    // array.
    return (uint32_t(frame[1]) << 8 | frame[2]) % SimCat25640::kCapacity;
}

}  // namespace

SimCat25640::SimCat25640()
{
    m_memory.fill(0xFF);
}

SimCat25640::SimCat25640(std::string backingFile) : m_backingFile(std::move(backingFile))
{
    m_memory.fill(0xFF);
    load();
}

std::array<uint8_t, SimCat25640::kCapacity> SimCat25640::contents() const
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_memory;
}

bool SimCat25640::transfer(const uint8_t* tx, uint8_t* rx, size_t length)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (kavri::simFailure("eeprom", "transfer")) return false;
    std::vector<uint8_t> frame(length, 0);
    if (tx) std::copy(tx, tx + length, frame.begin());
    std::vector<uint8_t> answer(length, kIdleLine);

    if (length > 0 && frame[0] == kRdsr) {
        uint8_t status = uint8_t((m_busyPolls > 0 ? kStatusBusy : 0) | (m_writeEnabled ? kStatusWriteEnabled : 0));
        if (kavri::simFailure("eeprom", "status")) status = 0xFF;
        // The status fills every byte after the instruction; byte 0 stays at the idle value.
        std::fill(answer.begin() + 1, answer.end(), status);
        // Each status poll uses up one busy poll, so the host must poll kBusyPolls times after a
        // write before another command is obeyed.
        if (m_busyPolls > 0) --m_busyPolls;
    } else if (length > 0 && m_busyPolls == 0) {
        switch (frame[0]) {
        case kWren:
            m_writeEnabled = true;
            break;
        case kWrdi:
        case kWrsr:  // the protection bits are not modelled
            m_writeEnabled = false;
            break;
        case kRead:
            if (length > kHeader) {
                const uint32_t address = addressOf(frame.data());
                // Reads stream from the address and wrap at kCapacity; a frame of kHeader + 4
                // bytes returns four data bytes in answer[3] to answer[6].
                for (size_t i = kHeader; i < length; ++i) answer[i] = m_memory[(address + i - kHeader) % kCapacity];
            }
            break;
        case kWrite:
            write(frame.data(), length);
            break;
        default:
            break;
        }
    }
    if (rx) std::copy(answer.begin(), answer.end(), rx);
    return true;
}

void SimCat25640::write(const uint8_t* frame, size_t length)
{
    if (!m_writeEnabled || length <= kHeader) return;
    const uint32_t address = addressOf(frame);
    const uint32_t page = address - address % kPageSize;
    if (!kavri::simFailure("eeprom", "write")) {
        // Writes wrap inside the page: starting at the page's last byte, a second data byte lands
        // on the page's first byte.
        for (size_t i = kHeader; i < length; ++i) m_memory[page + (address + i - kHeader) % kPageSize] = frame[i];
    }
    // Write-enable is cleared and busy set even when a simulated failure dropped the data.
    m_writeEnabled = false;
    m_busyPolls = kBusyPolls;
    save();
}

void SimCat25640::load()
{
    const kavri::UniqueFd fd = kavri::openRegular(m_backingFile, O_RDONLY);
    // A missing image is a new chip; a short one reads erased past its end.
    if (fd) kavri::readFully(fd.get(), m_memory.data(), m_memory.size());
}

void SimCat25640::save() const
{
    // Without a backing file the chip keeps its contents only in memory.
    if (m_backingFile.empty()) return;
    if (!kavri::makeDirectories(kavri::folderOf(m_backingFile)) ||
        !kavri::replaceFile(m_backingFile, m_memory.data(), m_memory.size()).replaced())
        std::fprintf(stderr, "simulated CAT25640: cannot save %s\n", m_backingFile.c_str());
}

}  // namespace OrvakElec::Kavri
