/* Stand-in for the WiringPi GPIO library (not packaged for the boards' Debian).
 *
 * The set-up call here, the I2C register calls in wiringPiI2C.h; pins and interrupts come
 * with the device models that drive them. wiringPiSetup answers 0 (success) and does
 * nothing. */
#ifndef KAVRI_WIRINGPI_H
#define KAVRI_WIRINGPI_H

#ifdef __cplusplus
extern "C" {
#endif

int wiringPiSetup(void);

#ifdef __cplusplus
}
#endif

#endif
