/*
 * Forwards mux pin setup, enable and disable to the shared spi_mux routines, enabling on the
 * connection's channelNo, and closes the SPI port on destruction when spi_cs_fd is nonzero.
 */
#include "instrument_sdk/KavriConnQtw4000.h"

#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/SpiMultiplexer.h"

namespace OrvakElec::Kavri {

KavriConnQtw4000::KavriConnQtw4000()
{
    KavriDebug::Log("KavriConnQtw4000::KavriConnQtw4000 constructor is start @@", true);
}

KavriConnQtw4000::~KavriConnQtw4000()
{
    if (spi_cs_fd) SpiClosePort();
}

void KavriConnQtw4000::configureMuxPins()
{
    spi_mux::configureMuxPins();
}

void KavriConnQtw4000::enableMUX()
{
    spi_mux::enableMUX(channelNo);
}

void KavriConnQtw4000::disableMUX()
{
    spi_mux::disableMUX();
}

}  // namespace OrvakElec::Kavri
