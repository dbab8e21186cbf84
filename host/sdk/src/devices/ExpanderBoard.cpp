#include "instrument_sdk/ExpanderBoard.h"

#include "instrument_sdk/BoardChips.h"
#include "instrument_sdk/KeypadRelay.h"

#include "sim_env/sim_env.h"
#include "wiringPi.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace OrvakElec::Kavri::expander_board {

namespace {

// A failed read of expander 1 is tried again after a pause, this many times in all.
constexpr int kReadAttempts = 3;
constexpr std::chrono::milliseconds kReadRetryPause{50};
// While the handler cannot clear the interrupt, it runs again after a pause that doubles up to
// this, so an expander that stays dead does not flush and log many times a second.
constexpr std::chrono::milliseconds kRerunPauseLongest{1000};

std::atomic<void (*)()> g_buttonHandler{nullptr};
// Set by a release wait, on the thread that ran it, when it could not clear the expander's
// interrupt: its line then stays low and no edge calls the handler again.
thread_local bool t_interruptLeft = false;

bool readWithRetries(I2CFd& expander, int reg, uint8_t& value)
{
    for (int attempt = 1;; ++attempt) {
        if (expander.read8(reg, value) == I2C_OK) return true;
        if (attempt == kReadAttempts) return false;
        std::this_thread::sleep_for(kReadRetryPause);
    }
}

// The handler on pin 2. A press whose reads failed is still a press while the line shows it:
// the handler runs again (its flush too) after a pause, until a release wait clears the
// interrupt. A handler that did not wait (a press before start-up has finished) is not
// repeated.
void servePowerButton()
{
    void (*const handler)() = g_buttonHandler;
    if (!handler) return;
    std::chrono::milliseconds pause = kReadRetryPause;
    for (;;) {
        t_interruptLeft = false;
        handler();
        if (!t_interruptLeft) return;
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, kRerunPauseLongest);
        if (digitalRead(I2C_INTC) != LOW) return;
    }
}

}  // namespace

// Expander 1's INTB is active low as InitHW sets it up (push-pull with INTPOL clear on the
// bench board, open drain on the second line), and it rises again only once the capture or the
// port is read, which the handler does: so the press is the falling edge. A rising-edge
// interrupt would wait for a read that only its own handler makes.
bool setupPowerButtonIrq(void (*handler)())
{
    g_buttonHandler = handler;
    if (wiringPiISR(I2C_INTC, INT_EDGE_FALLING, servePowerButton) < 0) {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "%s: unable to setup ISR on pin %d", "SetupPowerButtonIrq", I2C_INTC);
        g_buttonHandler = nullptr;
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
        t_interruptLeft = true;
        return;
    }
    uint8_t val = 0;
    // Reading the capture clears the interrupt the press raised (so does a port read).
    readWithRetries(expander, MCP23017_INTCAPB, val);
    expander.read8(MCP23017_GPIOB, val);
    for (;;) {
        if (!readWithRetries(expander, MCP23017_GPIOB, val)) {
            kavri::syslogMirror(LOG_USER | LOG_ERR, "%s: failed to read GPIO expander, aborting wait",
                                "WaitPowerButtonRelease");
            t_interruptLeft = true;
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
    // The host runs this once its start-up has finished. A press made during the start-up
    // found the handler returning without reading expander 1, so the expander's interrupt
    // still holds the line low and no further edge comes: serve that line as the press. Once
    // only: on the host's main thread a repeat while the expander fails would keep the host
    // from ever stopping.
    void (*const handler)() = g_buttonHandler;
    if (handler && digitalRead(I2C_INTC) == LOW) handler();
}

}  // namespace OrvakElec::Kavri::expander_board
