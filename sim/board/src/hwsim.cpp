/*
 * Runs the kavri_hwsim command-line tool, which reads and changes the simulated board's state from
 * outside the running program. runHwsim matches the first argument against a fixed table of
 * subcommands and passes the whole argument list to the handler, along with an Output that appends
 * to the caller's out and err strings. Each handler first checks its argument count, then reads or
 * writes state files under statePath. It returns 0 on success, or 1 through Output::fail. The pin,
 * fault and reg commands take a StateLock before loading state, so their load, check and store
 * happen under one lock.
 */
#include "sim_board/hwsim.h"

#include "sim_board/board_state.h"
#include "sim_board/spi_lines.h"
#include "sim_board/stored_chips.h"

#include "sim_env/sim_env.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

namespace kavri::sim_board {

namespace {

using Args = std::vector<std::string>;

// Adds the tool's prefix to every error line; returning 1 lets each handler write a single `return
// o.fail(...)`.
struct Output {
    std::string& out;
    std::string& err;
    int fail(const std::string& message)
    {
        err += "kavri_hwsim: " + message + "\n";
        return 1;
    }
};

// Text starting with "0x" is refused whatever parseNumber makes of it, and the range is
// 0..kPinCount-1.
std::optional<int> pinOf(const std::string& text)
{
    const std::optional<long> pin = parseNumber(text, 0, kPinCount - 1);
    if (!pin || text.find("0x") == 0) return std::nullopt;
    return static_cast<int>(*pin);
}

// With no argument it prints the current profile name, and a malformed board file is an error.
// With one argument, "none" maps straight to BoardProfile::None, and any other name goes through
// profileFromName.
int board(const Args& args, Output& o)
{
    if (args.size() > 2) return o.fail("usage: board [portable|bench|second-line|none]");
    if (args.size() == 1) {
        const BoardProfile profile = readBoardProfile();
        if (profile == BoardProfile::Malformed) return o.fail("malformed board file " + statePath("board"));
        o.out += std::string(profileName(profile)) + "\n";
        return 0;
    }
    const std::optional<BoardProfile> profile =
        args[1] == "none" ? std::optional<BoardProfile>(BoardProfile::None) : profileFromName(args[1]);
    if (!profile) return o.fail("unknown board profile \"" + args[1] + "\"");
    if (!writeBoardProfile(*profile)) return o.fail("cannot write " + statePath("board"));
    return 0;
}

// Formats one pin as number, direction and level; for example, pin 5 as a high output gives "5 out
// 1\n".
std::string pinLine(int pin, const PinState& state)
{
    return std::to_string(pin) + (state.mode == PinMode::Output ? " out " : " in ") + (state.level ? "1" : "0") + "\n";
}

int pins(const Args& args, Output& o)
{
    if (args.size() != 1) return o.fail("usage: pins");
    std::vector<int> malformed;
    // loadPins reports the numbers of malformed pin files. If there are any, the first is named
    // and no pin lines are printed at all.
    const auto states = loadPins(&malformed);
    if (!malformed.empty()) return o.fail("malformed pin file " + statePath("gpio/" + std::to_string(malformed[0])));
    for (const auto& entry : states) o.out += pinLine(entry.first, entry.second);
    return 0;
}

int pin(const Args& args, Output& o)
{
    if (args.size() < 2 || args.size() > 3) return o.fail("usage: pin <pin> [high|low|1|0]");
    const std::optional<int> number = pinOf(args[1]);
    if (!number) return o.fail("unknown pin \"" + args[1] + "\" (pins are 0.." + std::to_string(kPinCount - 1) + ")");
    // The lock is held from loading the pin until drivePin returns, so the output-mode check and
    // the write see the same state.
    StateLock lock;
    if (!lock.held()) return o.fail("cannot lock the board state");
    const std::optional<PinState> state = loadPin(*number);
    if (!state) return o.fail("malformed pin file " + statePath("gpio/" + args[1]));
    if (args.size() == 2) {
        o.out += pinLine(*number, *state);
        return 0;
    }
    // "high" and "1" drive the pin to 1, "low" and "0" drive it to 0, and anything else is refused
    // before any write.
    bool level = false;
    if (args[2] == "high" || args[2] == "1")
        level = true;
    else if (args[2] != "low" && args[2] != "0")
        return o.fail("unknown level \"" + args[2] + "\" (high, low, 1 or 0)");
    // A pin the program has set as an output cannot be driven from the tool.
    if (state->mode == PinMode::Output) return o.fail("pin " + args[1] + " is an output: the program drives it");
    if (!drivePin(*number, level)) return o.fail("cannot write " + statePath("gpio/" + args[1]));
    return 0;
}

int trace(const Args& args, Output& o)
{
    if (args.size() != 1) return o.fail("usage: trace");
    // Prints the trace events one per line, in the order readTraceEvents returns them.
    for (const std::string& event : readTraceEvents()) o.out += event + "\n";
    return 0;
}

int fault(const Args& args, Output& o)
{
    static const char* const kUsage = "usage: fault list | fault set <fault> | fault clear [<fault>]";
    // Subcommands are "list", "clear" with no fault (empties the list), and "set" or "clear"
    // followed by fault words.
    if (args.size() < 2) return o.fail(kUsage);
    StateLock lock;
    if (!lock.held()) return o.fail("cannot lock the board state");
    std::optional<std::vector<Fault>> faults = loadFaults();
    if (!faults) return o.fail("malformed faults file " + statePath("faults"));
    // "list" followed by extra words falls through to the usage error below.
    if (args[1] == "list" && args.size() == 2) {
        for (const Fault& f : *faults) o.out += faultText(f) + "\n";
        return 0;
    }
    if (args[1] == "clear" && args.size() == 2) {
        faults->clear();
    } else if (args[1] == "set" || args[1] == "clear") {
        std::vector<std::string_view> words(args.begin() + 2, args.end());
        const std::optional<Fault> given = parseFault(words);
        if (!given)
            return o.fail("unknown fault (absent <aa>, refuse <aa>, refuse <aa> <rr> read, refuse <aa> <rr> write)");
        // Setting a fault that is already present adds no duplicate, and clearing an absent one is
        // not an error. The list is stored in both cases.
        const auto found = std::find(faults->begin(), faults->end(), *given);
        if (args[1] == "set" && found == faults->end()) faults->push_back(*given);
        if (args[1] == "clear" && found != faults->end()) faults->erase(found);
    } else {
        return o.fail(kUsage);
    }
    // The faults file is rewritten even when the list did not change.
    if (!storeFaults(*faults)) return o.fail("cannot write " + statePath("faults"));
    return 0;
}

// The chip the board's profile puts at an address, or a message why there is none to use.
std::optional<ChipKind> chipAt(const std::string& text, uint8_t& address, Output& o)
{
    // Text longer than four characters is refused before parsing, and the value must be at most
    // 0x7F. The profile is read anyway, but a bad address is reported first.
    const std::optional<unsigned> parsed = text.size() <= 4 ? parseHex(text, 0x7F) : std::nullopt;
    const BoardProfile profile = readBoardProfile();
    if (!parsed) {
        o.fail("unknown address \"" + text + "\" (7-bit, hex)");
        return std::nullopt;
    }
    if (profile == BoardProfile::Malformed) {
        o.fail("malformed board file " + statePath("board"));
        return std::nullopt;
    }
    // The caller's address is set only after the address and the profile have both parsed.
    address = static_cast<uint8_t>(*parsed);
    for (const BoardChip& chip : boardWiring(profile).chips) {
        if (chip.address != address) continue;
        // The keypad is refused here and the message names its control file instead; any other
        // matching chip returns its kind.
        if (chip.kind == ChipKind::Keypad) {
            o.fail("the keypad chip is driven through " + statePath("i2c/34/control"));
            return std::nullopt;
        }
        return chip.kind;
    }
    o.fail("no chip at address " + text + " on the " + profileName(profile) + " board");
    return std::nullopt;
}

// Formats four hex digits when digits is 4 and two otherwise, always ending in a newline; for
// example, 0x1a with 2 gives "1a\n".
std::string hexText(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, digits == 4 ? "%04x\n" : "%02x\n", value);
    return text;
}

int reg(const Args& args, Output& o)
{
    if (args.size() < 3 || args.size() > 4) return o.fail("usage: reg <aa> <rr> [<value>]");
    uint8_t address = 0;
    const std::optional<ChipKind> kind = chipAt(args[1], address, o);
    if (!kind) return 1;
    // The register number is parsed here but checked only once the chip kind is known. r is 0 when
    // parsing fails and is never used in that case.
    const std::optional<unsigned> number = args[2].size() <= 4 ? parseHex(args[2], 0xFF) : std::nullopt;
    const uint8_t r = static_cast<uint8_t>(number.value_or(0));
    const std::string chipFile = chipStatePath(address);
    StateLock lock;
    if (!lock.held()) return o.fail("cannot lock the board state");
    // Expander registers go through the Mcp23017Model register map; other chips use their
    // RegisterFile's specs.
    if (*kind == ChipKind::Expander) {
        if (!number || !Mcp23017Model::validRegister(r))
            return o.fail("register \"" + args[2] + "\" is outside the expander's map (00..15)");
        const std::optional<Mcp23017Model> chip = loadStoredExpander(address);
        if (!chip) return o.fail("malformed chip state " + chipFile);
        if (args.size() == 3) {
            o.out += hexText(chip->peek(r), 2);
            return 0;
        }
        const std::optional<long> value = parseNumber(args[3], 0, 0xFF);
        if (!value) return o.fail("value \"" + args[3] + "\" does not fit the 8-bit register");
        // The callback returns -1 when the model refuses the write, and any negative result is
        // reported as a write failure.
        if (changeStoredExpander(
                address, [&](Mcp23017Model& m) { return m.write(r, static_cast<uint8_t>(*value)) ? 0 : -1; }) < 0)
            return o.fail("cannot write " + chipFile);
        return 0;
    }
    const std::optional<RegisterFile> chip = loadStoredRegisters(address, *kind);
    if (!chip) return o.fail("malformed chip state " + chipFile);
    const RegisterSpec* spec = number ? chip->spec(r) : nullptr;
    if (!spec) return o.fail("register \"" + args[2] + "\" is outside the chip's map");
    if (args.size() == 3) {
        // A 16-bit register prints four digits (16 / 4). Any width other than 16 prints two.
        o.out += hexText(*chip->get(r), spec->width / 4);
        return 0;
    }
    // For width 8, top is 255. A signed register then accepts -128..255 and an unsigned one
    // 0..255. The value is masked to the width, so -1 is stored as 0xff.
    const long top = (1L << spec->width) - 1;
    const std::optional<long> value = parseNumber(args[3], spec->isSigned ? -(top + 1) / 2 : 0, top);
    if (!value) return o.fail("value \"" + args[3] + "\" does not fit the register");
    const auto stored = static_cast<uint16_t>(*value & top);
    if (changeStoredRegisters(address, *kind, [&](RegisterFile& f) { return f.set(r, stored) ? 0 : -1; }) < 0)
        return o.fail("cannot write " + chipFile);
    return 0;
}

int input(const Args& args, Output& o)
{
    // Sets the levels that the outside world presents on one expander port; port a maps to 0 and b
    // to 1.
    if (args.size() != 4) return o.fail("usage: input <aa> <a|b> <vv>");
    uint8_t address = 0;
    const std::optional<ChipKind> kind = chipAt(args[1], address, o);
    if (!kind) return 1;
    if (*kind != ChipKind::Expander) return o.fail("the chip at " + args[1] + " is no expander");
    if (args[2] != "a" && args[2] != "b") return o.fail("unknown port \"" + args[2] + "\" (a or b)");
    // Levels are hex, at most four characters, and at most 0xff.
    const std::optional<unsigned> levels = args[3].size() <= 4 ? parseHex(args[3], 0xFF) : std::nullopt;
    if (!levels) return o.fail("levels \"" + args[3] + "\" are no byte (hex)");
    const int port = args[2] == "b" ? 1 : 0;
    // A negative result covers both a malformed state file and a failed write, as the message
    // says.
    if (changeStoredExpander(address, [&](Mcp23017Model& m) {
            m.setInputs(port, static_cast<uint8_t>(*levels));
            return 0;
        }) < 0)
        return o.fail("malformed or unwritable chip state " + chipStatePath(address));
    return 0;
}

int fan(const Args& args, Output& o)
{
    if (args.size() != 1) return o.fail("usage: fan");
    // Prints every recorded fan frame, then the last code. hexText supplies the newline, so the
    // last line looks like "last code 3c".
    for (const std::string& frame : fanFrames()) o.out += frame + "\n";
    const std::optional<uint8_t> code = lastFanCode();
    o.out += code ? "last code " + hexText(*code, 2) : std::string("last code none\n");
    return 0;
}

// Pairs a subcommand word with its handler, which receives the full argument list including that
// word.
struct Command {
    const char* name;
    std::function<int(const Args&, Output&)> run;
};

}  // namespace

int runHwsim(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    Output o{out, err};
    // An empty path for the empty name means the state root is unknown, so no command can find its
    // files.
    if (statePath("").empty()) return o.fail("KAVRI_ROOT is not set");
    static const Command kCommands[] = {
        {"board", board}, {"pins", pins}, {"pin", pin},     {"trace", trace},
        {"fault", fault}, {"reg", reg},   {"input", input}, {"fan", fan},
    };
    // The first argument must match a command name exactly; empty or unknown arguments get the
    // general usage line.
    if (!args.empty())
        for (const Command& command : kCommands)
            if (args[0] == command.name) return command.run(args, o);
    return o.fail("usage: kavri_hwsim board|pins|pin|trace|reg|input|fault|fan ... (see sim_board/hwsim.h)");
}

}  // namespace kavri::sim_board
