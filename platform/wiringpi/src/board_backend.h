// The board's own GPIO and I2C, as WiringPi reaches them: compiled in every build so that they
// keep building, called only in the board build (kavri::hardwareBuild()).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* WiringPi pin (0..31) to the Broadcom GPIO line of the board's header; -1 outside. */
int boardGpioLine(int pin);

void boardPinMode(int pin, int mode);
void boardDigitalWrite(int pin, int value);
int boardDigitalRead(int pin);
int boardWiringPiISR(int pin, int mode, void (*function)(void));

int boardI2CSetup(int devId);
int boardI2CReadReg8(int fd, int reg);
int boardI2CWriteReg8(int fd, int reg, int data);
int boardI2CReadReg16(int fd, int reg);
int boardI2CWriteReg16(int fd, int reg, int data);

#ifdef __cplusplus
}
#endif
