// The bench board's connection handler: the SPI multiplexer (SpiMultiplexer.h) around every
// transfer, and the routing of four per-channel signals through the board's three MCP23017
// expanders: the RF output line, the trigger-source coupling line, the trigger input
// termination, and the external modulation source through relays switched by timed sequences.
//
// Each routing call acts on the channel selected last and the installed module count, opens
// its expander handles, works and closes them; the state lives in the expanders' latches and
// in the base's impedance memory. A register is changed by read-modify-write and never
// written after a failed read. The handler takes no lock: the caller keeps the selected
// channel steady during a call.
#pragma once

#include "instrument_sdk/IDeviceConnectionHandler.h"

#include <cstdint>

namespace OrvakElec::Kavri {

class KavriConnBenchtop final : public IDeviceConnectionHandler {
public:
    // Expanders (7-bit addresses) and the two port registers the routing writes (bank 0).
    static constexpr int GPIO_EXPANDER0_ADDR = 0x20;
    static constexpr int GPIO_EXPANDER1_ADDR = 0x21;
    static constexpr int GPIO_EXPANDER2_ADDR = 0x24;
    static constexpr int MCP23017_GPIOA = 0x12;
    static constexpr int MCP23017_GPIOB = 0x13;
    // Settling time of the modulation relays.
    static constexpr uint32_t MODE_RELAY_DELAY_US = 50000;

    // Tests pass a shorter relay delay.
    explicit KavriConnBenchtop(uint32_t relayDelayUs = MODE_RELAY_DELAY_US);
    // Closes the port ConfigChannelSPI opened.
    ~KavriConnBenchtop() override;

    // The trigger-source line of the selected channel to the level of coupling index 0..4 for
    // the installed count, and the channel's termination re-asserted from its stored
    // impedance. -1 for an index above 4, a channel outside 1..4, or a failed transfer on any
    // expander (logged; what was written stays).
    int setTrgSrc(uint8_t coupleIdx) override;
    // The selected channel's output line on (non-zero) or off. 0, also when the channel has no
    // line or the count or channel is out of range (nothing written); -1 when expander 0 does
    // not open or a transfer failed (logged).
    int SetRFOutput(int value) override;
    // Routes the external AM (0), FM (1) or pulse (2) input to the selected channel's slot, or
    // removes it (state 0), by the slot's relay sequence; a channel outside 1..4 counts as 1,
    // a modulation above 2 as AM. The whole sequence runs even after a failure; -1 then
    // (logged), else 0.
    int setModSrc(uint32_t mod, uint32_t state) override;
    // Stores the selected channel's impedance (non-zero: the 10 kOhm setting) and sets its
    // termination bit; channels 5..16 set channel 1's bit. -1, and nothing stored or written,
    // outside channels 1..16; -1 when expander 0 does not open or a transfer failed (logged).
    int setTrgImp(uint32_t& imp) override;

    void enableMUX() override;
    void disableMUX() override;
    void configureMuxPins() override;

    // The text that starts at the address; part of the interface, not called.
    char* converter(int* value);

private:
    uint32_t m_relayDelayUs;
};

}  // namespace OrvakElec::Kavri
