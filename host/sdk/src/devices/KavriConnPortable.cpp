/*
 * Connection handler for the portable family. The constructor clears the connection and SPI
 * settings, and the destructor closes the SPI port when one is open. enableMUX and disableMUX both
 * hold SPI_CS and SPIEN_PIN high and differ only in EEPROM_CS, which is low while enabled.
 */
#include "instrument_sdk/KavriConnPortable.h"

#include "instrument_sdk/KavriDebug.h"

#include "wiringPi.h"

namespace OrvakElec::Kavri {

KavriConnPortable::KavriConnPortable()
{
    connected = false;
    initialized = false;
    spi_mode = 0;
    spi_bitsPerWord = 0;
    spi_speed = 0;
    spi_cs_fd = nullptr;
    spi_cs0_fd = 0;
    spi_cs1_fd = 0;
    KavriDebug::Log("KavriConnPortable::KavriConnPortable constructor is start @@", true);
}

KavriConnPortable::~KavriConnPortable()
{
    if (spi_cs_fd) SpiClosePort();
}

void KavriConnPortable::enableMUX()
{
    digitalWrite(SPI_CS, HIGH);
    digitalWrite(SPIEN_PIN, HIGH);
    digitalWrite(EEPROM_CS, LOW);
}

void KavriConnPortable::disableMUX()
{
    digitalWrite(SPI_CS, HIGH);
    digitalWrite(SPIEN_PIN, HIGH);
    digitalWrite(EEPROM_CS, HIGH);
}

}  // namespace OrvakElec::Kavri
