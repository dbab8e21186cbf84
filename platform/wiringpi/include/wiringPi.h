/* Stand-in for the WiringPi GPIO library (not packaged for the boards' Debian).
 *
 * Only the set-up call exists so far; pins, I2C and interrupts come with the device models
 * that drive them. wiringPiSetup answers 0 (success) and does nothing. */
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
