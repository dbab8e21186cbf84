// WiringPi's pin calls: arguments checked here, the pins themselves on the back end the build
// links (wiringpi/backend.h).
#include "wiringPi.h"

#include "wiringpi/backend.h"

#include <cerrno>
#include <mutex>

namespace {

// Pins 0..31, the range every back end may rely on.
constexpr int kPins = 32;

bool validPin(int pin)
{
    return pin >= 0 && pin < kPins;
}

// One std::mutex per key 0..3; as with any std::mutex, piUnlock must come from the thread holding
// that key's lock.
std::mutex g_keys[4];

}  // namespace

int wiringPiSetup(void)
{
    wiringPiBackendSetup();
    return 0;
}

void pinMode(int pin, int mode)
{
    // An invalid pin or mode is dropped silently, with no errno.
    if (!validPin(pin) || (mode != INPUT && mode != OUTPUT)) return;
    wiringPiBackendPinMode(pin, mode);
}

void digitalWrite(int pin, int value)
{
    if (!validPin(pin)) return;
    // Any nonzero value becomes HIGH, so digitalWrite(p, 5) drives the pin high.
    wiringPiBackendDigitalWrite(pin, value != LOW ? HIGH : LOW);
}

int digitalRead(int pin)
{
    if (!validPin(pin)) return -1;
    return wiringPiBackendDigitalRead(pin);
}

int wiringPiISR(int pin, int mode, void (*function)(void))
{
    // INT_EDGE_SETUP (0) is refused here too.
    if (!validPin(pin) || mode < INT_EDGE_FALLING || mode > INT_EDGE_BOTH || !function) {
        errno = EINVAL;
        return -1;
    }
    return wiringPiBackendISR(pin, mode, function);
}

void piLock(int key)
{
    if (key >= 0 && key < 4) g_keys[key].lock();
}

void piUnlock(int key)
{
    if (key >= 0 && key < 4) g_keys[key].unlock();
}
