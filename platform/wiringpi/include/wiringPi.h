/* Stand-in for the WiringPi GPIO library (not packaged for the boards' Debian): the calls the
 * host's device models use, with WiringPi's names, numbers and signatures. Pins are WiringPi's
 * pin numbers 0..31; the I2C register calls are in wiringPiI2C.h.
 *
 * In every build without KAVRI_HARDWARE the pins are the simulated board's (sim_board/hwsim.h
 * describes its state files, its event trace and the tool kavri_hwsim that drives it):
 *   - pinMode and digitalWrite change the pin's file under $KAVRI_ROOT/var/lib/kavri-sim/gpio/;
 *     every write is traced ("pin 16L") in $KAVRI_ROOT/var/log/kavri-board.log, also a write of
 *     the level the pin already has;
 *   - digitalRead answers the pin's level (an input nobody drives reads HIGH), or -1 for a pin
 *     outside 0..31, a malformed pin file or no KAVRI_ROOT;
 *   - wiringPiISR watches the pin's file: every change of the configured kind, whoever wrote it
 *     (this program, kavri_hwsim, a test, a simulated chip's interrupt line), calls the handler
 *     once, on a thread of its own for that pin; writing the level a pin already has is no
 *     edge. It answers 0, or -1 (errno EINVAL) for a bad pin or edge kind, or when there is no
 *     state to watch. A second call for the same pin replaces its edge kind and handler.
 *   - piLock/piUnlock are four process-wide mutexes (keys 0..3; other keys are ignored).
 * wiringPiSetup answers 0; in simulation it first resets the board's state files that do not
 * parse (a pin file a killed program of an older build left empty) to their defaults, and
 * traces each reset. */
#ifndef KAVRI_WIRINGPI_H
#define KAVRI_WIRINGPI_H

#ifdef __cplusplus
extern "C" {
#endif

#define INPUT  0
#define OUTPUT 1

#define LOW  0
#define HIGH 1

#define INT_EDGE_SETUP   0
#define INT_EDGE_FALLING 1
#define INT_EDGE_RISING  2
#define INT_EDGE_BOTH    3

int wiringPiSetup(void);

void pinMode(int pin, int mode);
void digitalWrite(int pin, int value);
int digitalRead(int pin);
int wiringPiISR(int pin, int mode, void (*function)(void));

void piLock(int key);
void piUnlock(int key);

#ifdef __cplusplus
}
#endif

#endif
