/* The side that reaches the chips behind WiringPi's calls. A build links exactly one: the
 * board's kernel devices (GPIO character device, i2c-dev) in the board build, the simulated
 * board in every other build. wiringPi.h and wiringPiI2C.h check the arguments before a
 * back end sees them: pins 0..31, modes INPUT or OUTPUT, edge kinds INT_EDGE_FALLING..
 * INT_EDGE_BOTH, a handler, addresses 0..0x7f. Results and errno are the calls' own. */
#ifndef KAVRI_WIRINGPI_BACKEND_H
#define KAVRI_WIRINGPI_BACKEND_H

#ifdef __cplusplus
extern "C" {
#endif

/* At wiringPiSetup: the simulated board puts back to their defaults the state files that
 * do not parse (sim_board/board_state.h); the board's back end has nothing to prepare. */
void wiringPiBackendSetup(void);
void wiringPiBackendPinMode(int pin, int mode);
void wiringPiBackendDigitalWrite(int pin, int value);
int wiringPiBackendDigitalRead(int pin);
int wiringPiBackendISR(int pin, int mode, void (*function)(void));

int wiringPiBackendI2CSetup(int address);
int wiringPiBackendI2CReadReg8(int fd, int reg);
int wiringPiBackendI2CWriteReg8(int fd, int reg, int data);
int wiringPiBackendI2CReadReg16(int fd, int reg);
int wiringPiBackendI2CWriteReg16(int fd, int reg, int data);

#ifdef __cplusplus
}
#endif

#endif
