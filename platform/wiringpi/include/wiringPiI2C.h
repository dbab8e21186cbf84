/* WiringPi's I2C calls, with the real header's names and signatures.
 *
 * wiringPiI2CSetup gives a descriptor for the chip at a 7-bit address (-1 and errno on
 * failure); the register calls answer the byte or word read or 0, or -1 (errno set) when the
 * transfer failed. Register and byte values are sent as their low 8 bits, words as their low
 * 16 bits, low byte first (SMBus word transfers).
 *
 * The board build talks to the chips through the kernel's /dev/i2c-1. Every other build has
 * a simulated bus (wiringpi/sim_i2c_bus.h) with the board's chip models on it: every transfer
 * is traced, and fails when the board's faults file says so (sim_board/hwsim.h), and on
 * request through KAVRI_SIM_FAIL (grammar in sim_env/sim_fail.h):
 *   i2c:<address>            every transfer to the chip at that address
 *   i2c:<address>/<register> every transfer to that register of it
 * address and register in two lower-case hex digits ("i2c:34/04:2": the second access to
 * register 0x04 of the chip at 0x34); the code, when given, is the call's result. */
#ifndef KAVRI_WIRINGPI_I2C_H
#define KAVRI_WIRINGPI_I2C_H

#ifdef __cplusplus
extern "C" {
#endif

int wiringPiI2CSetup(const int devId);
int wiringPiI2CReadReg8(int fd, int reg);
int wiringPiI2CWriteReg8(int fd, int reg, int data);
int wiringPiI2CReadReg16(int fd, int reg);
int wiringPiI2CWriteReg16(int fd, int reg, int data);

#ifdef __cplusplus
}
#endif

#endif
