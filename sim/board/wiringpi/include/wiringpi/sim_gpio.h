// The simulated pins behind wiringPi.h in builds without KAVRI_HARDWARE: what tests need
// besides WiringPi's own calls.
#pragma once

namespace kavri::wiringpi_sim {

// Stops every interrupt thread and the watcher and forgets the handlers, so the next
// wiringPiISR watches the state under the KAVRI_ROOT set then. Not from a handler.
void resetInterrupts();

}  // namespace kavri::wiringpi_sim
