// Simulated TCA8418 keypad-scan chip with a rotary encoder on its column inputs 8 and 9.
//
// Registers: the plain ones read back what was written (all 0 after reset). INT_STAT (0x02)
// is write-1-to-clear; a cleared bit whose work is still pending (events in the FIFO, an
// unread bank-1..3 interrupt status) is set again at once, and with CFG_INT_CFG the line
// goes inactive and active again (a new edge). KEY_LCK_EC (0x03) counts the FIFO's events;
// reading KEY_EVENT_A (0x04) takes the oldest event out (0 when empty), KEY_EVENT_B..J read
// the ones behind it. The FIFO holds 10 events: a full FIFO sets OVR_FLOW_INT and drops the
// oldest event with CFG_OVR_FLOW_M, the new one without. GPIO_INT_STAT1..3 clear on read;
// GPIO_DAT_STAT3 gives the encoder inputs (bit 0 column 8 = input A, bit 1 column 9 = B).
// A bank-3 input that is a general-purpose input (KP_GPIO3 and GPIO_DIR3 bit clear) with its
// interrupt enabled (GPIO_INT_EN3) interrupts when it changes to the level its GPIO_INT_LVL3
// bit selects (0 falling, 1 rising). Keys make events only where KP_GPIO1..3 put their row
// and column in the matrix. GPI events in the FIFO (CFG_GPI_E_CFG), key lock and debounce
// timing are not modelled.
//
// The interrupt line (active low) is asserted while an INT_STAT bit is set whose enable bit
// in CFG is set (K_INT/KE_IEN, GPI_INT/GPI_IEN, K_LCK_INT/K_LCK_IEN, OVR_FLOW_INT/OVR_FLOW_IEN).
//
// With a state folder (the board's is $KAVRI_ROOT/var/lib/kavri-sim/i2c/34/):
//   control    lines appended to it drive the chip; they are applied before the next register
//              access or line query (a line without its newline waits):
//                  press <key>, release <key>      key number 1..80 (10 * row + column + 1)
//                  turn cw [<steps>], turn ccw [<steps>]
//                                                  quadrature steps (one input changes per
//                                                  step; clockwise A leads), 1..1000; a
//                                                  step that interrupts holds back the next
//                                                  until its bank-3 status has been read and
//                                                  GPI_INT cleared, as a knob turned no
//                                                  faster than the host serves it
//              Lines there before the model was made are not replayed; blank lines and
//              lines starting with "#" are skipped, others are ignored with a message on
//              standard error.
//   registers  the register dump ("<register> <value>" in hex, one per line, then
//              "int low" while the line is asserted, else "int high"), renewed after every
//              register write and every applied control line
#pragma once

#include "sim_board/i2c_device.h"

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace kavri::sim_board {

class Tca8418Model final : public I2cDevice {
public:
    static constexpr uint8_t kAddress = 0x34;
    static constexpr const char* kStateFolder = "/var/lib/kavri-sim/i2c/34";
    static constexpr size_t kFifoDepth = 10;
    static constexpr int kKeys = 80;
    static constexpr size_t kRegisterCount = 0x2F;  // 0x00..0x2E

    // In memory only when stateFolder is empty; otherwise it is created with an empty
    // control file and a first dump.
    explicit Tca8418Model(std::string stateFolder = {});

    int readRegister(uint8_t reg) override;
    int writeRegister(uint8_t reg, uint8_t value) override;

    // What the control file does. False for a key outside 1..80 or a step count below 1.
    bool pressKey(int key);
    bool releaseKey(int key);
    bool turnEncoder(bool clockwise, int steps = 1);

    // The interrupt output: true while asserted (low). Falling edges are counted from creation.
    bool interruptAsserted();
    uint64_t interruptEdges();

    // A register's value as a read would give it, without a read's side effects.
    uint8_t peek(uint8_t reg);

    std::string controlPath() const;
    std::string dumpPath() const;

private:
    bool drive(const std::function<bool()>& change);
    void applyControl();
    bool applyControlLine(std::string_view line);
    bool setKey(int key, bool pressed);
    void pushEvent(uint8_t event);
    void turnBy(bool clockwise, int steps);
    void advanceEncoder();
    void stepEncoder(bool clockwise);
    void setInput(unsigned bit, bool level);
    void clearStatus(uint8_t bits);
    void updateLine();
    uint8_t peekLocked(uint8_t reg) const;
    void dump() const;

    mutable std::mutex m_mutex;
    std::string m_folder;
    uint64_t m_controlOffset = 0;
    std::array<uint8_t, kRegisterCount> m_registers{};
    std::deque<uint8_t> m_fifo;
    std::bitset<kKeys + 1> m_pressed;
    uint8_t m_intStat = 0;
    std::array<uint8_t, 3> m_gpioIntStat{};
    uint8_t m_inputs = 0x03;          // encoder at rest: both inputs high
    std::deque<bool> m_pendingSteps;  // clockwise or not, the next first
    bool m_line = false;
    uint64_t m_edges = 0;
};

}  // namespace kavri::sim_board
