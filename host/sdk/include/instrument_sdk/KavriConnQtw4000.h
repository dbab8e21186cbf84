// The second line's connection handler: the bench board's SPI multiplexer (SpiMultiplexer.h)
// around every transfer and nothing more. RF output, trigger source, termination and
// modulation source stay the base's: they touch no expander (the second line's model drives
// its output line itself).
#pragma once

#include "instrument_sdk/IDeviceConnectionHandler.h"

namespace OrvakElec::Kavri {

class KavriConnQtw4000 final : public IDeviceConnectionHandler {
public:
    KavriConnQtw4000();
    // Closes the port ConfigChannelSPI opened.
    ~KavriConnQtw4000() override;

    void enableMUX() override;
    void disableMUX() override;
    void configureMuxPins() override;

    // The text that starts at the address; part of the interface, not called.
    char* converter(int* value);
};

}  // namespace OrvakElec::Kavri
