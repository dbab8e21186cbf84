// What the bench and second-line boards do alike: the power button, whose line reaches the
// host through expander 1 (0x21, port B bit 0x40) and that expander's interrupt on pin 2, and
// the keypad server.
#pragma once

#include <cstdint>

namespace OrvakElec::Kavri::expander_board {

constexpr int I2C_INTC = 2;
constexpr int GPIO_EXPANDER1_ADDR = 0x21;
constexpr uint8_t BTN_INT_TO_CPU = 0x40;  // expander 1 port B; set while the button is held

// The handler on pin 2's rising edge; false (logged) when it cannot be installed.
bool setupPowerButtonIrq(void (*handler)());
// Clears the expander's pending interrupt, then polls port B every 50 ms until the button
// reads released; returns at once (logged) when the expander does not open or a poll fails.
// No time limit.
void waitPowerButtonRelease();
// Sets the keypad relay up (logged when that fails), then services once a key event that may
// already be pending on the keypad chip. The relay keeps running after the return.
void runKbdServer();

}  // namespace OrvakElec::Kavri::expander_board
