#include "instrument_sdk/ExpanderBoard.h"

#include "instrument_sdk/BoardChips.h"
#include "instrument_sdk/KeypadRelay.h"

#include "sim_env/sim_env.h"
#include "wiringPi.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <chrono>
#include <thread>

namespace OrvakElec::Kavri::expander_board {

// Expander 1's INTB is active low as InitHW sets it up (push-pull with INTPOL clear on the
// bench board, open drain on the second line), and it rises again only once the capture or the
// port is read, which the handler does: so the press is the falling edge. A rising-edge
// interrupt would wait for a read that only its own handler makes.
bool setupPowerButtonIrq(void (*handler)())
{
    if (wiringPiISR(I2C_INTC, INT_EDGE_FALLING, handler) < 0) {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "%s: unable to setup ISR on pin %d", "SetupPowerButtonIrq", I2C_INTC);
        return false;
    }
    return true;
}

void waitPowerButtonRelease()
{
    I2CFd expander(GPIO_EXPANDER1_ADDR);
    if (!expander.isOpen()) {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "%s: expander %xh not reachable", "WaitPowerButtonRelease",
                            GPIO_EXPANDER1_ADDR);
        return;
    }
    uint8_t val = 0;
    // Reading the capture clears the interrupt the press raised.
    expander.read8(MCP23017_INTCAPB, val);
    expander.read8(MCP23017_GPIOB, val);
    for (;;) {
        if (expander.read8(MCP23017_GPIOB, val) != I2C_OK) {
            kavri::syslogMirror(LOG_USER | LOG_ERR, "%s: failed to read GPIO expander, aborting wait",
                                "WaitPowerButtonRelease");
            return;
        }
        if ((val & BTN_INT_TO_CPU) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void runKbdServer()
{
    if (kb_setup() != 0) kavri::syslogMirror(LOG_ERR, "%s: unable to setup I2C ISR", "RunKbdServer");
    i2cIRQhandler();
}

}  // namespace OrvakElec::Kavri::expander_board
