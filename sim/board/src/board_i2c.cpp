/*
 * Gives the board's I2C chips to the host bus: word transfers built from two byte transfers, the
 * models picked from the board profile's chip list, and the keypad chip's INT mirrored into the
 * host pin the profile wires to it. Models are made anew at each boardI2cDevices call;
 * followKeypadLine is called after a transfer to carry the line's state into the shared pin files.
 */
#include "sim_board/i2c_device.h"

#include "sim_board/board_state.h"
#include "sim_board/stored_chips.h"
#include "sim_board/tca8418_model.h"

#include "sim_env/sim_env.h"

#include <cstdio>
#include <mutex>

namespace kavri::sim_board {

// Reads reg, then reg + 1 (255 wraps to 0), and returns the first failure unchanged; bytes 0x34
// then 0x12 give 0x1234.
int I2cDevice::readWord(uint8_t reg)
{
    const int low = readRegister(reg);
    if (low < 0) return low;
    const int high = readRegister(static_cast<uint8_t>(reg + 1));
    if (high < 0) return high;
    return low | high << 8;
}

// The low byte goes first; when it fails the high byte is not written, but a failing high write
// leaves the low byte already changed.
int I2cDevice::writeWord(uint8_t reg, uint16_t value)
{
    const int low = writeRegister(reg, static_cast<uint8_t>(value));
    if (low < 0) return low;
    return writeRegister(static_cast<uint8_t>(reg + 1), static_cast<uint8_t>(value >> 8));
}

void followKeypadLine(I2cDevice& device)
{
    auto* keypad = dynamic_cast<Tca8418Model*>(&device);
    // Nothing happens for a chip that is not the keypad model or when the profile wires no pin to
    // its line.
    const int pin = boardWiring(readBoardProfile()).keypadLinePin;
    if (!keypad || pin < 0) return;
    // The edges of each chip seen so far, per process.
    static std::mutex mutex;
    // Keyed by the model's address; a chip seen for the first time starts at 0, so edges it had
    // before count as new.
    static std::map<const void*, uint64_t> seenEdges;
    const std::lock_guard<std::mutex> guard(mutex);
    const bool asserted = keypad->interruptAsserted();
    const uint64_t edges = keypad->interruptEdges();
    uint64_t& seen = seenEdges[keypad];
    // Holds the state lock across load and drive so that no other process changes the pin between
    // them.
    StateLock lock;
    const std::optional<PinState> state = loadPin(pin);
    if (!state) return;
    const bool level = !asserted;
    // Edges since the last look with the pin at its level already: the line pulsed.
    if (edges != seen && state->level == level) drivePin(pin, !level, PinMode::Input);
    // Example: pin high, chip asserted, no new edge: one drive to low; pin already low with a new
    // edge: high, then low.
    if (edges != seen || state->level != level) drivePin(pin, level, PinMode::Input);
    seen = edges;
}

std::map<uint8_t, std::shared_ptr<I2cDevice>> boardI2cDevices()
{
    std::map<uint8_t, std::shared_ptr<I2cDevice>> devices;
    const BoardProfile profile = readBoardProfile();
    if (profile == BoardProfile::Malformed)
        std::fprintf(stderr, "simulated board: malformed board profile %s: no chip answers\n",
                     statePath("board").c_str());
    // A malformed profile gives an empty wiring, so the map comes back empty.
    for (const BoardChip& chip : boardWiring(profile).chips) {
        switch (chip.kind) {
        case ChipKind::Keypad:
            devices[chip.address] = std::make_shared<Tca8418Model>(builtinPath(Tca8418Model::kStateFolder));
            break;
        case ChipKind::Expander:
            devices[chip.address] = std::make_shared<StoredExpander>(chip.address);
            break;
        case ChipKind::Charger:
        case ChipKind::Battery:
            devices[chip.address] = std::make_shared<StoredRegisterChip>(chip.address, chip.kind);
            break;
        }
    }
    return devices;
}

}  // namespace kavri::sim_board
