// The keypad relay of the bench and second-line models: each key press and encoder step of the
// front panel's TCA8418 becomes a one-byte key code ((column << 4) + row; 128 and 144 for the
// encoder, 255 for "a remote SCPI client took control"), queued (at most MAX_CMD_QUEUE_SIZE
// codes; further ones are dropped) and sent by a sender thread to the key listener, one new
// TCP connection per code carrying that byte alone. A code the listener does not take is lost.
//
// The listener is 127.0.0.1:8888 on the board; in simulation the host address
// (kavri::hostAddress()), port 8888, so tests on different subnets never meet.
//
// The chip driver (tca8418_configure, tca8418_irq_handler) belongs to the program that loads
// the library (host_service exports it). kb_setup looks it up there; without it the relay
// logs so and forwards remote-control codes only.
//
// WiringPi lock 0 guards the chip, lock 1 the queue; they are never held together, and the
// network send happens outside both. The sender runs from kb_setup until kb_stop_sender or
// the process exit, which stops and joins it.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MAX_CMD_QUEUE_SIZE = 100;
constexpr uint16_t KEY_LISTENER_PORT = 8888;

extern "C" {

// Starts the sender, then sets the chip up and installs the service of its interrupt pin:
// i2cIRQhandler's, repeated while the line stays low (at once after a reported event, every
// 50 ms after a pass that reported none, such as one whose transfer failed) until the chip
// lets the line go or kb_stop_sender. 0, also without a chip or a driver (remote-control
// codes only); -1 when the interrupt cannot be installed (the sender keeps running).
int kb_setup(void);
// Services one interrupt of the chip: queues a press or an encoder step.
void i2cIRQhandler(void);
// Queues 255 (a remote client took control); works whether or not the relay was set up.
__attribute__((visibility("default"))) void send_remote_code(void);
// The sender's loop: one code per pass, every 200 µs, until kb_stop_sender.
void kb_sender(int unused);
// One connection to `address`:8888 carrying the `sz` bytes; 0 sent, 1 failed (30 ms send
// and receive time-outs).
int kb_socket_sender(const char* address, uint8_t* message, uint32_t sz);
// Stops the sender and waits for it, and ends the line's service; codes queued later stay
// queued. Safe to call again.
void kb_stop_sender(void);
}

namespace OrvakElec::Kavri {

// How many codes wait in the queue.
size_t keypadQueuedCodes();

}  // namespace OrvakElec::Kavri
