#include "SimCat25640.h"

#include "sim_fail.h"

#include "sim_env/atomic_file.h"
#include "sim_env/sim_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
    if (detail::simFailure("eeprom", "transfer")) return false;
    std::vector<uint8_t> frame(length, 0);
    if (tx) std::copy(tx, tx + length, frame.begin());
    std::vector<uint8_t> answer(length, kIdleLine);

    if (length > 0 && frame[0] == kRdsr) {
        uint8_t status = uint8_t((m_busyPolls > 0 ? kStatusBusy : 0) | (m_writeEnabled ? kStatusWriteEnabled : 0));
        if (detail::simFailure("eeprom", "status")) status = 0xFF;
        std::fill(answer.begin() + 1, answer.end(), status);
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
    if (!detail::simFailure("eeprom", "write")) {
        for (size_t i = kHeader; i < length; ++i) m_memory[page + (address + i - kHeader) % kPageSize] = frame[i];
    }
    m_writeEnabled = false;
    m_busyPolls = kBusyPolls;
    save();
}

void SimCat25640::load()
{
    const int fd = ::open(m_backingFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info {};
    size_t filled = 0;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        while (filled < kCapacity) {
            const ssize_t got = ::read(fd, m_memory.data() + filled, kCapacity - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
    }
    ::close(fd);
}

void SimCat25640::save() const
{
    if (m_backingFile.empty()) return;
    const std::string folder = m_backingFile.substr(0, m_backingFile.rfind('/'));
    if (!kavri::makeDirectories(folder) ||
        !kavri::writeFileAtomically(m_backingFile, m_memory.data(), m_memory.size()).replaced())
        std::fprintf(stderr, "simulated CAT25640: cannot save %s\n", m_backingFile.c_str());
}

}  // namespace OrvakElec::Kavri
