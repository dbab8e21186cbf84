// The portable board's SPI connection handler. The only device on the host's SPI port is
// the settings EEPROM (the RF module is reached over USB networking), so every transfer
// runs with the same lines, whatever channel is selected: SPI_CS and SPIEN_PIN high, the
// EEPROM's chip select low; afterwards the EEPROM is deselected.
#pragma once

#include "instrument_sdk/IDeviceConnectionHandler.h"

namespace OrvakElec::Kavri {

class KavriConnPortable final : public IDeviceConnectionHandler {
public:
    // WiringPi pin numbers.
    static constexpr int SPI_CS = 11;
    static constexpr int SPIEN_PIN = 27;
    static constexpr int EEPROM_CS = 16;

    KavriConnPortable();
    // Closes the port ConfigChannelSPI opened.
    ~KavriConnPortable() override;

    void enableMUX() override;
    void disableMUX() override;
};

}  // namespace OrvakElec::Kavri
