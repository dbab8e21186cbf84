/*
 * Routes the SPI0 chip select to one multiplexer channel by setting three address pins through
 * wiringPi. configureMuxPins must run first so the pins are outputs. enableMUX sets the address,
 * pulls chip select low and waits 10 µs, and disableMUX raises it again.
 */
#include "instrument_sdk/SpiMultiplexer.h"

#include "wiringPi.h"

#include <chrono>
#include <thread>

namespace OrvakElec::Kavri::spi_mux {

namespace {

constexpr std::chrono::microseconds kSettle{10};
constexpr int kAddressPins[3] = {MUXA0TPIN, MUXA1TPIN, MUXA2TPIN};

struct Address {
    int a0;
    int a1;
    int a2;
};

Address addressOf(uint32_t channel)
{
    if (channel == kEepromChannel) return {HIGH, LOW, HIGH};
    if (channel == kFanSpeedChannel) return {LOW, LOW, HIGH};
    // Any channel other than the two named ones gets all three lines high.
    return {HIGH, HIGH, HIGH};
}

}  // namespace

void configureMuxPins()
{
    for (int pin : kAddressPins) pinMode(pin, OUTPUT);
    for (int pin : kAddressPins) digitalWrite(pin, LOW);
}

void enableMUX(uint32_t channel)
{
    const Address address = addressOf(channel);
    digitalWrite(MUXA0TPIN, address.a0);
    digitalWrite(MUXA1TPIN, address.a1);
    digitalWrite(MUXA2TPIN, address.a2);
    digitalWrite(SPI_CS_SPI0, LOW);
    std::this_thread::sleep_for(kSettle);
}

void disableMUX()
{
    digitalWrite(SPI_CS_SPI0, HIGH);
}

}  // namespace OrvakElec::Kavri::spi_mux
