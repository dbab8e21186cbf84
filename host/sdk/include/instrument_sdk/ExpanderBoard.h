// What the bench and second-line boards do alike: the power button, whose line reaches the
// host through expander 1 (0x21, port B bit 0x40) and that expander's interrupt on pin 2, and
// the keypad server.
#pragma once

#include <cstdint>

namespace OrvakElec::Kavri::expander_board {

constexpr int I2C_INTC = 2;
constexpr int GPIO_EXPANDER1_ADDR = 0x21;
constexpr uint8_t BTN_INT_TO_CPU = 0x40;  // expander 1 port B; set while the button is held

// The handler on pin 2's falling edge; false (logged) when it cannot be installed. When a
// release wait it ran could not clear the expander's interrupt, the handler runs again every
// 50 ms while the line stays low.
bool setupPowerButtonIrq(void (*handler)());
// Clears the expander's pending interrupt, then polls port B every 50 ms until the button
// reads released; returns (logged) when the expander does not open or a poll fails. A failed
// read of the capture or of a poll is tried twice more, 50 ms apart. No time limit.
void waitPowerButtonRelease();
// Sets the keypad relay up (logged when that fails), then services once a key event that may
// already be pending on the keypad chip. The relay keeps running after the return. Then, as
// the host calls this once its start-up has finished, a power-button line already low (a
// press the handler refused during the start-up) is served as a press, once, on the caller's
// thread: the handler runs (its release wait included) before the return.
void runKbdServer();

}  // namespace OrvakElec::Kavri::expander_board
