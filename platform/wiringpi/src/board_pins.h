// WiringPi's numbering of the board's 40-pin header.
#pragma once

// WiringPi pin (0..31) to the Broadcom GPIO line of the board's header; -1 outside.
int boardGpioLine(int pin);
