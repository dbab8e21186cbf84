#include "board_pins.h"

namespace {

// Pins 17..20 are the P5 pads of older boards.
constexpr int kGpioLine[32] = {17, 18, 27, 22, 23, 24, 25, 4,  2,  3,  8,  7,  10, 9,  11, 14,
                               15, 28, 29, 30, 31, 5,  6,  13, 19, 26, 12, 16, 20, 21, 0,  1};

}  // namespace

int boardGpioLine(int pin)
{
    return pin >= 0 && pin < 32 ? kGpioLine[pin] : -1;
}
