// kavri_hwsim: shows and drives the host's simulated board from outside the programs that use
// it (tests, the launcher, a developer at a shell), while they run.
//
// State: $KAVRI_ROOT/var/lib/kavri-sim/, text files, hex without "0x" unless said otherwise.
// Programs (through WiringPi's stand-in) and this tool change them only under an flock on
// "state.lock" there; a program notices what another process wrote by watching the folder.
// A file is replaced by a new one renamed over it, never rewritten in place. At a program's
// start (wiringPiSetup) a pin, faults or chip file that does not parse is removed, so it reads
// as its default again, and traced; this tool reports such a file instead.
//   board            the profile: "portable", "bench" or "second-line". Without the file the
//                    board is as before profiles: the keypad chip alone on I2C, and SPI
//                    transfers go to the device of the selected channel.
//   gpio/<pin>       one file per WiringPi pin (0..31) that was ever set: "<in|out> <0|1>
//                    <changes>", the mode, the level and the count of level changes (edges are
//                    counted, so two quick changes are still two edges). A pin without a file
//                    is an input at 1 (pulled up).
//   i2c/<aa>/        one folder per chip by 7-bit address:
//     registers      expanders and register-file chips: "<rr> <value>" per register (two hex
//                    digits, four for a 16-bit register); expanders also "inputs a <vv>",
//                    "inputs b <vv>" (the levels outside the chip drives on its pins, 00 at
//                    first) and "int a <low|high>", "int b <low|high>" (its INT outputs). The
//                    keypad chip (34) keeps its dump here and takes its "control" lines, as
//                    sim_board/tca8418_model.h says.
//   faults           one fault a line: "absent <aa>" (the chip does not answer its set-up:
//                    wiringPiI2CSetup fails), "refuse <aa>" (every transfer fails),
//                    "refuse <aa> <rr> read", "refuse <aa> <rr> write" (that register's reads
//                    or writes fail). Read at every access, so a fault set while a program
//                    runs applies to its next transfer. KAVRI_SIM_FAIL's "i2c:" faults apply
//                    as well.
//   spi/fan_frames   every transfer the fan-speed device received, one line of hex bytes
//   spi/cat25640.bin the settings EEPROM's contents
//
// Profiles (host pins in WiringPi numbers):
//   portable     charger 09, battery 0b, expander 20; the EEPROM answers SPI bus 0 while pin
//                16 is low; the USB controller's INT is pin 15
//   bench        expanders 20, 21, 24, keypad chip 34 (INT on pin 15); expander 21's INTB on
//                pin 2; SPI bus 0 answers while pin 11 is low, by the address on pins 6, 21, 7
//                (bits 2, 1, 0): 5 the EEPROM, 4 the fan-speed device, any other nothing (MISO
//                reads ff); the USB controller's INT is pin 27
//   second-line  as bench, plus charger 09 and battery 0b
// SPI bus 1 chip select 0 is the USB controller, a MAX3420E whose USB side a simulated host
// drives through $KAVRI_ROOT/run/kavri-sim/usb-host.sock (sim_board/max3420e_model.h).
//
// Chips: the charger (registers 12, 14, 31, 3e, 3f) and the smart battery (03, 04, 09, 0a
// signed, 0d) are 16-bit register files: a register keeps what was written or set. The
// expanders are MCP23017 in bank 0 (sim_board/mcp23017_model.h).
//
// Trace: $KAVRI_ROOT/var/log/kavri-board.log, one event a line after a monotonic time stamp
// ("<seconds>.<nanoseconds> <event>"):
//   pin <n><H|L>                      a pin driven (also to the level it had)
//   i2c <aa> <rr> <r|w> <value>       a transfer (value two hex digits, four for a word)
//   i2c <aa> <rr> <r|w> refused       a transfer that failed
//   state <file> malformed: reset to its default
//                                     a state file a program's start put back to its default
//
// Commands (exit 0; a bad command, pin, address, register or value, or a malformed state
// file: a message on standard error and exit 1):
//   board [portable|bench|second-line|none]    show or set the profile
//   pins                                       every pin with a file: "<pin> <in|out> <0|1>"
//   pin <pin> [high|low|1|0]                   show a pin, or set an input's level
//   trace                                      the trace
//   reg <aa> <rr> [<value>]                    show a register (as stored, without a read's
//                                              side effects) or set it (decimal, "-500" for a
//                                              signed one, or 0x hex)
//   input <aa> <a|b> <vv>                      an expander's outside levels on a port, with
//                                              its interrupts and INT line as the chip does it
//   fault list | fault set <fault> | fault clear [<fault>]
//                                              faults as written in the faults file
//   fan                                        the fan-speed frames and "last code <vv>"
#pragma once

#include <string>
#include <vector>

namespace kavri::sim_board {

// Runs one command (args without the program name), writing what it shows to out and
// messages to err; answers the exit status.
int runHwsim(const std::vector<std::string>& args, std::string& out, std::string& err);

}  // namespace kavri::sim_board
