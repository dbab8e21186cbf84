#include "sim_board/tca8418_model.h"

#include "sim_board/board_state.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"
#include "posix/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace kavri::sim_board {

namespace {

// Register map of the chip (data sheet addresses).
enum Register : uint8_t {
    kCfg = 0x01,
    kIntStat = 0x02,
    kKeyLckEc = 0x03,
    kKeyEventA = 0x04,
    kKeyEventJ = 0x0D,
    kGpioIntStat1 = 0x11,
    kGpioIntStat3 = 0x13,
    kGpioDatStat3 = 0x16,
    kGpioIntEn3 = 0x1C,
    kKpGpio1 = 0x1D,
    kKpGpio2 = 0x1E,
    kKpGpio3 = 0x1F,
    kGpioDir3 = 0x25,
    kGpioIntLvl3 = 0x28,
};

constexpr uint8_t kCfgOverflowMode = 0x20;
constexpr uint8_t kCfgIntCfg = 0x10;
// INT_STAT bits 0..3 have their enable bits at the same places in CFG.
constexpr uint8_t kEnableBits = 0x0F;
constexpr uint8_t kKeyInt = 0x01;
constexpr uint8_t kGpiInt = 0x02;
constexpr uint8_t kOverflowInt = 0x08;
constexpr uint8_t kEventPressed = 0x80;

constexpr int kMaxSteps = 1000;
// A poll reads at most this much of the control file; the rest waits for the next one.
constexpr size_t kControlChunk = 64 * 1024;

// Encoder inputs (bit 0 A, bit 1 B) in clockwise order: A leads.
constexpr uint8_t kClockwise[4] = {0x03, 0x02, 0x00, 0x01};
constexpr uint8_t kEncoderInputs = 0x03;

bool isBlank(std::string_view text)
{
    return text.find_first_not_of(" \t\r") == std::string_view::npos;
}

// A whole decimal number in 1..limit, or 0.
int numberIn(std::string_view text, int limit)
{
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    const int value = std::atoi(std::string(text).c_str());
    return value <= limit ? value : 0;
}

}  // namespace

Tca8418Model::Tca8418Model(std::string stateFolder) : m_folder(std::move(stateFolder))
{
    if (m_folder.empty()) return;
    makeDirectories(m_folder);
    const UniqueFd control = openRegular(controlPath(), O_WRONLY | O_CREAT | O_NOFOLLOW);
    struct stat info {};
    // What an earlier run left there has been applied already.
    if (control && ::fstat(control.get(), &info) == 0) m_controlOffset = static_cast<uint64_t>(info.st_size);
    dump();
}

std::string Tca8418Model::controlPath() const
{
    return m_folder.empty() ? std::string() : m_folder + "/control";
}

std::string Tca8418Model::dumpPath() const
{
    return m_folder.empty() ? std::string() : m_folder + "/registers";
}

int Tca8418Model::readRegister(uint8_t reg)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    applyControl();
    const uint8_t value = peekLocked(reg);
    if (reg == kKeyEventA && !m_fifo.empty()) m_fifo.pop_front();
    if (reg >= kGpioIntStat1 && reg <= kGpioIntStat3) m_gpioIntStat[reg - kGpioIntStat1] = 0;
    return value;
}

int Tca8418Model::writeRegister(uint8_t reg, uint8_t value)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    applyControl();
    if (reg == kIntStat) {
        clearStatus(value);
        advanceEncoder();
    } else if (reg == kKeyLckEc || (reg >= kKeyEventA && reg <= kKeyEventJ) ||
               (reg >= kGpioIntStat1 && reg <= kGpioDatStat3) || reg >= kRegisterCount) {
        // Read-only (the key-lock bits of KEY_LCK_EC are not modelled).
    } else {
        m_registers[reg] = value;
        updateLine();
    }
    dump();
    return 0;
}

bool Tca8418Model::pressKey(int key)
{
    return drive([&] { return setKey(key, true); });
}

bool Tca8418Model::releaseKey(int key)
{
    return drive([&] { return setKey(key, false); });
}

bool Tca8418Model::turnEncoder(bool clockwise, int steps)
{
    return drive([&] {
        turnBy(clockwise, steps);
        return steps >= 1;
    });
}

// A change from outside: on top of what the control file asked for first, and shown in the dump.
bool Tca8418Model::drive(const std::function<bool()>& change)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    applyControl();
    const bool done = change();
    dump();
    return done;
}

bool Tca8418Model::interruptAsserted()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    applyControl();
    return m_line;
}

uint64_t Tca8418Model::interruptEdges()
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    applyControl();
    return m_edges;
}

uint8_t Tca8418Model::peek(uint8_t reg)
{
    const std::lock_guard<std::mutex> guard(m_mutex);
    return peekLocked(reg);
}

uint8_t Tca8418Model::peekLocked(uint8_t reg) const
{
    if (reg == kIntStat) return m_intStat;
    if (reg == kKeyLckEc) return static_cast<uint8_t>(m_fifo.size());
    if (reg >= kKeyEventA && reg <= kKeyEventJ) {
        const size_t index = reg - kKeyEventA;
        return index < m_fifo.size() ? m_fifo[index] : 0;
    }
    if (reg >= kGpioIntStat1 && reg <= kGpioIntStat3) return m_gpioIntStat[reg - kGpioIntStat1];
    if (reg == kGpioDatStat3) return m_inputs;
    return reg < kRegisterCount ? m_registers[reg] : 0;
}

// Keys of rows and columns outside the configured matrix make no event, nor does a press
// of a held key or the release of a key that is up.
bool Tca8418Model::setKey(int key, bool pressed)
{
    if (key < 1 || key > kKeys) return false;
    const unsigned row = static_cast<unsigned>(key - 1) / 10;
    const unsigned column = static_cast<unsigned>(key - 1) % 10;
    const bool rowInMatrix = (m_registers[kKpGpio1] >> row) & 1;
    const bool columnInMatrix =
        column < 8 ? (m_registers[kKpGpio2] >> column) & 1 : (m_registers[kKpGpio3] >> (column - 8)) & 1;
    if (!rowInMatrix || !columnInMatrix || m_pressed[key] == pressed) return true;
    m_pressed[key] = pressed;
    pushEvent(static_cast<uint8_t>(key | (pressed ? kEventPressed : 0)));
    return true;
}

void Tca8418Model::pushEvent(uint8_t event)
{
    if (m_fifo.size() == kFifoDepth) {
        m_intStat |= kOverflowInt;
        if (!(m_registers[kCfg] & kCfgOverflowMode)) {
            updateLine();
            return;
        }
        m_fifo.pop_front();
    }
    m_fifo.push_back(event);
    m_intStat |= kKeyInt;
    updateLine();
}

void Tca8418Model::turnBy(bool clockwise, int steps)
{
    for (int step = 0; step < steps; ++step) m_pendingSteps.push_back(clockwise);
    advanceEncoder();
}

// The knob turns no faster than the host takes its steps: a step whose interrupt status is
// unread, or whose service has not yet cleared INT_STAT, holds back the next one. A step that
// raised no interrupt holds back nothing.
void Tca8418Model::advanceEncoder()
{
    while (!m_pendingSteps.empty() && !(m_gpioIntStat[2] & kEncoderInputs) && !(m_intStat & kGpiInt)) {
        stepEncoder(m_pendingSteps.front());
        m_pendingSteps.pop_front();
    }
}

// One quadrature step: exactly one input changes.
void Tca8418Model::stepEncoder(bool clockwise)
{
    size_t at = 0;
    while (kClockwise[at] != m_inputs) ++at;
    const uint8_t next = kClockwise[(at + (clockwise ? 1 : 3)) % 4];
    const uint8_t changed = next ^ m_inputs;
    setInput(changed == 0x01 ? 0 : 1, (next & changed) != 0);
}

void Tca8418Model::setInput(unsigned bit, bool level)
{
    const uint8_t mask = static_cast<uint8_t>(1u << bit);
    m_inputs = static_cast<uint8_t>(level ? m_inputs | mask : m_inputs & ~mask);
    const bool generalInput = !(m_registers[kKpGpio3] & mask) && !(m_registers[kGpioDir3] & mask);
    const bool wantedLevel = (m_registers[kGpioIntLvl3] & mask) != 0;
    if (!generalInput || !(m_registers[kGpioIntEn3] & mask) || level != wantedLevel) return;
    m_gpioIntStat[2] |= mask;
    m_intStat |= kGpiInt;
    updateLine();
}

void Tca8418Model::clearStatus(uint8_t bits)
{
    const uint8_t before = m_intStat;
    m_intStat &= static_cast<uint8_t>(~bits);
    if (!m_fifo.empty()) m_intStat |= kKeyInt;
    if (m_gpioIntStat[0] | m_gpioIntStat[1] | m_gpioIntStat[2]) m_intStat |= kGpiInt;
    const bool setAgain = (bits & before & m_intStat & m_registers[kCfg] & kEnableBits) != 0;
    // With INT_CFG the line lets go for a moment and is asserted again for the pending work.
    if (setAgain && (m_registers[kCfg] & kCfgIntCfg)) m_line = false;
    updateLine();
}

void Tca8418Model::updateLine()
{
    const bool asserted = (m_intStat & m_registers[kCfg] & kEnableBits) != 0;
    if (asserted && !m_line) ++m_edges;
    m_line = asserted;
}

void Tca8418Model::applyControl()
{
    if (m_folder.empty()) return;
    const UniqueFd control = openRegular(controlPath(), O_RDONLY | O_NOFOLLOW);
    struct stat info {};
    if (!control || ::fstat(control.get(), &info) != 0) return;
    // A control file that was replaced by a shorter one is read from its start.
    if (static_cast<uint64_t>(info.st_size) < m_controlOffset) m_controlOffset = 0;
    std::string chunk(kControlChunk, '\0');
    const ssize_t got = readFullyAt(control.get(), chunk.data(), chunk.size(), m_controlOffset);
    if (got <= 0) return;
    chunk.resize(static_cast<size_t>(got));
    bool applied = false;
    size_t start = 0;
    for (size_t end = chunk.find('\n'); end != std::string::npos; end = chunk.find('\n', start)) {
        applied |= applyControlLine(std::string_view(chunk).substr(start, end - start));
        start = end + 1;
    }
    // A chunk full of one endless line is dropped rather than read again forever.
    if (start == 0 && chunk.size() == kControlChunk) {
        std::fprintf(stderr, "tca8418 model: control line longer than %zu bytes ignored\n", kControlChunk);
        start = chunk.size();
    }
    m_controlOffset += start;
    if (applied) dump();
}

bool Tca8418Model::applyControlLine(std::string_view line)
{
    if (isBlank(line) || line[line.find_first_not_of(" \t")] == '#') return false;
    const std::vector<std::string_view> words = wordsOf(line);
    bool done = false;
    if (words.size() == 2 && (words[0] == "press" || words[0] == "release")) {
        const int key = numberIn(words[1], kKeys);
        done = key != 0 && setKey(key, words[0] == "press");
    } else if ((words.size() == 2 || words.size() == 3) && words[0] == "turn" &&
               (words[1] == "cw" || words[1] == "ccw")) {
        const int steps = words.size() == 3 ? numberIn(words[2], kMaxSteps) : 1;
        turnBy(words[1] == "cw", steps);
        done = steps != 0;
    }
    if (!done)
        std::fprintf(stderr, "tca8418 model: control line ignored: %.*s\n",
                     static_cast<int>(std::min<size_t>(line.size(), 80)), line.data());
    return done;
}

void Tca8418Model::dump() const
{
    if (m_folder.empty()) return;
    std::string text;
    char line[16];
    for (size_t reg = 0; reg < kRegisterCount; ++reg) {
        std::snprintf(line, sizeof line, "%02zx %02x\n", reg, peekLocked(static_cast<uint8_t>(reg)));
        text += line;
    }
    text += m_line ? "int low\n" : "int high\n";
    replaceFile(dumpPath(), text.data(), text.size());
}

}  // namespace kavri::sim_board
