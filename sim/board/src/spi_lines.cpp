/*
 * Chooses which simulated device an SPI transfer reaches, from the board profile and from the
 * chip-select and multiplexer pin levels kept in the board state. Transfers to the fan-speed
 * device are appended as hex lines to a state file. fanFrames returns those lines and lastFanCode
 * scans them, newest first.
 */
#include "sim_board/spi_lines.h"

#include "sim_board/board_state.h"

#include "posix/files.h"

#include <cstdio>
#include <cstring>

namespace kavri::sim_board {

namespace {

// Portable: the EEPROM's chip select. Bench and second line: the multiplexer's enable (active
// low) and its address pins, bit 2 first.
constexpr int kEepromSelectPin = 16;
constexpr int kMuxEnablePin = 11;
constexpr int kMuxAddressPins[3] = {6, 21, 7};
constexpr unsigned kMuxEeprom = 5;
constexpr unsigned kMuxFanSpeed = 4;
// Longer transfers are recorded by their first bytes.
constexpr size_t kRecordedBytes = 64;

std::string framesPath()
{
    return statePath("spi/fan_frames");
}

}  // namespace

SpiTarget selectedSpiTarget(int bus, int cs)
{
    const BoardProfile profile = readBoardProfile();
    // No profile leaves routing to the channel, and a malformed profile fails.
    if (profile == BoardProfile::None) return SpiTarget::ByChannel;
    if (profile == BoardProfile::Malformed) return SpiTarget::Failed;
    // Bus 1 ignores the pins: only cs 0 reaches the USB controller.
    if (bus == 1) return cs == 0 ? SpiTarget::UsbController : SpiTarget::Nothing;
    StateLock lock;
    if (profile == BoardProfile::Portable) {
        const std::optional<PinState> select = loadPin(kEepromSelectPin);
        if (!select) return SpiTarget::Failed;
        // The select is active low, so a high level reaches nothing.
        return select->level ? SpiTarget::Nothing : SpiTarget::Eeprom;
    }
    const std::optional<PinState> enable = loadPin(kMuxEnablePin);
    if (!enable) return SpiTarget::Failed;
    // A high enable means the multiplexer is off.
    if (enable->level) return SpiTarget::Nothing;
    unsigned address = 0;
    for (int pin : kMuxAddressPins) {
        const std::optional<PinState> bit = loadPin(pin);
        if (!bit) return SpiTarget::Failed;
        // The first pin is the most significant bit. Levels 1,0,1 on pins 6,21,7 give 5, which is
        // the EEPROM, and 1,0,0 give 4, which is fan speed.
        address = address << 1 | (bit->level ? 1 : 0);
    }
    if (address == kMuxEeprom) return SpiTarget::Eeprom;
    return address == kMuxFanSpeed ? SpiTarget::FanSpeed : SpiTarget::Nothing;
}

bool fanSpeedTransfer(const uint8_t* tx, uint8_t* rx, size_t length)
{
    std::string line;
    char byte[4];
    // Only the first 64 bytes are recorded, and a null tx is written as zeros.
    for (size_t i = 0; i < length && i < kRecordedBytes; ++i) {
        std::snprintf(byte, sizeof byte, i ? " %02x" : "%02x", tx ? tx[i] : 0);
        line += byte;
    }
    // The fan device answers with zeros, and rx is filled even when recording later fails.
    if (rx) std::memset(rx, 0, length);
    const std::string path = framesPath();
    StateLock lock;
    // Returns false if the lock is not held, the folder cannot be made, or the append fails.
    return lock.held() && makeDirectories(folderOf(path)) && appendWhole(path, line + "\n").ok();
}

std::vector<std::string> fanFrames()
{
    std::vector<std::string> frames;
    StateLock lock;
    const std::optional<std::string> text = readStateFile(framesPath());
    if (!text) return frames;
    for (const std::string_view line : linesOf(*text)) frames.emplace_back(line);
    return frames;
}

std::optional<uint8_t> lastFanCode()
{
    const std::vector<std::string> frames = fanFrames();
    // Frames are scanned newest first, skipping frames without exactly three bytes. The third byte
    // is the code, and 0 is returned if it does not parse.
    for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame) {
        const std::vector<std::string_view> bytes = wordsOf(*frame);
        if (bytes.size() == 3) return static_cast<uint8_t>(parseHex(bytes[2], 0xFF).value_or(0));
    }
    return std::nullopt;
}

}  // namespace kavri::sim_board
