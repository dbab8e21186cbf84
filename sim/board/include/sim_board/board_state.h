// The simulated host board's shared state: the files under $KAVRI_ROOT/var/lib/kavri-sim/ that
// a running program, kavri_hwsim and tests all read and change, and the event trace. The
// format of each file is described at the top of sim_board/hwsim.h.
//
// Every read-change-write of the state runs under StateLock, so a program and the tool never
// interleave. Reads keep a copy of each file in memory that is read again only once inotify
// reports a change in its folder, so a program polling a pin that nobody changes touches no
// file and takes no lock. Without KAVRI_ROOT there is no state: loads fail, stores do nothing.
#pragma once

#include "posix/unique_fd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavri::sim_board {

// $KAVRI_ROOT/var/lib/kavri-sim/<relative>; empty without KAVRI_ROOT.
std::string statePath(const std::string& relative);

// $KAVRI_ROOT/var/log/kavri-board.log; empty without KAVRI_ROOT.
std::string tracePath();

// The flock on "state.lock" of the state folder, held for the object's life. Taken again by the
// thread that holds it, it is a no-op, so helpers that lock may call each other.
class StateLock final {
public:
    StateLock();
    ~StateLock();
    StateLock(const StateLock&) = delete;
    StateLock& operator=(const StateLock&) = delete;

    // False when the lock could not be taken (no KAVRI_ROOT, or a holder that never lets go).
    bool held() const { return m_held; }

private:
    UniqueFd m_fd;
    bool m_held = false;
    bool m_outer = false;
};

// ---- board profile ----------------------------------------------------------------------

enum class BoardProfile {
    None,
    Portable,
    Bench,
    SecondLine,
    Malformed
};

// The profile in the "board" file: None when there is no file (or no KAVRI_ROOT).
BoardProfile readBoardProfile();
// "portable", "bench", "second-line" ("none", "malformed" for the other two).
const char* profileName(BoardProfile profile);
std::optional<BoardProfile> profileFromName(std::string_view name);
// Writes the "board" file (None removes it).
bool writeBoardProfile(BoardProfile profile);

enum class ChipKind {
    Keypad,
    Expander,
    Charger,
    Battery
};

struct BoardChip {
    uint8_t address;
    ChipKind kind;
};

// An expander's interrupt output wired to a host pin.
struct ExpanderLine {
    uint8_t address;
    char port;  // 'A' or 'B'
    int pin;
};

// What a profile puts on the board: the I2C chips and the lines that reach host pins.
struct BoardWiring {
    std::vector<BoardChip> chips;
    std::vector<ExpanderLine> expanderLines;
    int keypadLinePin = -1;  // the keypad chip's INT, -1 without one
    int usbLinePin = -1;     // the USB device controller's INT
};

// None: the keypad chip at 0x34 alone, as before profiles existed.
const BoardWiring& boardWiring(BoardProfile profile);

// ---- GPIO pins --------------------------------------------------------------------------

// WiringPi's pin numbers of the board's header.
constexpr int kPinCount = 32;

enum class PinMode {
    Input,
    Output
};

struct PinState {
    PinMode mode = PinMode::Input;
    bool level = true;     // an input nobody drives is pulled up
    uint64_t changes = 0;  // level changes since the file was made
};

bool validPin(int pin);

// A pin's state; a pin without a file has the default state. Nullopt for a pin outside the
// board, a malformed file or no KAVRI_ROOT. Takes the lock.
std::optional<PinState> loadPin(int pin);

// Drives a pin to a level (and sets its mode when given), counting a change when the level
// differs, and traces the write ("pin 11H") even when the level stays. False when it could
// not be stored. Takes the lock.
bool drivePin(int pin, bool level, std::optional<PinMode> mode = std::nullopt);
bool setPinMode(int pin, PinMode mode);

// The pins that have a file, with their states (a malformed file is left out and named in
// `malformed` when given).
std::vector<std::pair<int, PinState>> loadPins(std::vector<int>* malformed = nullptr);

// The folder of the pin files, for watchers.
std::string pinFolder();

// ---- trace ------------------------------------------------------------------------------

// Appends "<monotonic seconds>.<nanoseconds> <event>" as one line of the trace.
void traceEvent(const std::string& event);

// The events of the trace in order, without their time stamps; lines that do not parse are
// left out.
std::vector<std::string> readTraceEvents();
// The events of one kind ("pin", "i2c"), without the kind's word: "11H", "20 14 r 5a".
std::vector<std::string> readTraceEvents(std::string_view kind);

// ---- faults -----------------------------------------------------------------------------

enum class FaultKind {
    Absent,
    Refuse,
    RefuseRead,
    RefuseWrite
};

struct Fault {
    FaultKind kind = FaultKind::Refuse;
    uint8_t address = 0;
    int reg = -1;  // RefuseRead and RefuseWrite only
    bool operator==(const Fault& other) const
    {
        return kind == other.kind && address == other.address && reg == other.reg;
    }
};

// "absent 0b", "refuse 0b", "refuse 0b 0d read", "refuse 0b 0d write".
std::string faultText(const Fault& fault);
std::optional<Fault> parseFault(const std::vector<std::string_view>& words);

// The faults file; an empty list without one, nullopt when malformed. Takes the lock.
std::optional<std::vector<Fault>> loadFaults();
bool storeFaults(const std::vector<Fault>& faults);

// ---- small text helpers shared by the state files and the tool ---------------------------

std::vector<std::string_view> wordsOf(std::string_view line);
// The lines of a text, without their line ends (a last line without one counts).
std::vector<std::string_view> linesOf(std::string_view text);
// Hex digits only (an optional "0x"), at most `limit`.
std::optional<unsigned> parseHex(std::string_view text, unsigned limit);
// Decimal ("-500", "80") or hex with "0x"; within [low, high].
std::optional<long> parseNumber(std::string_view text, long low, long high);

// Reads a whole state file of at most maxSize bytes; nullopt when missing or unreadable
// (`missing` tells which).
std::optional<std::string> readStateFile(const std::string& path, bool* missing = nullptr);
// Replaces a state file by a new one renamed over it (under the lock: readers take it too),
// creating its folder: a writer killed half way leaves the previous state.
bool writeStateFile(const std::string& path, const std::string& content);

// At a program's start: every pin, faults and chip state file (of the profile's chips) that
// does not parse is traced ("state gpio/16 malformed: reset to its default") and removed, so
// it reads as its default again. The tool leaves them for a developer to see.
void repairStateFiles();

}  // namespace kavri::sim_board
