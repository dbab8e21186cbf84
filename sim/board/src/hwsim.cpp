#include "sim_board/hwsim.h"

#include "sim_board/board_state.h"

#include "sim_env/sim_env.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string_view>

namespace kavri::sim_board {

namespace {

using Args = std::vector<std::string>;

struct Output {
    std::string& out;
    std::string& err;
    int fail(const std::string& message)
    {
        err += "kavri_hwsim: " + message + "\n";
        return 1;
    }
};

std::optional<int> pinOf(const std::string& text)
{
    const std::optional<long> pin = parseNumber(text, 0, kPinCount - 1);
    if (!pin || text.find("0x") == 0) return std::nullopt;
    return static_cast<int>(*pin);
}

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

std::string pinLine(int pin, const PinState& state)
{
    return std::to_string(pin) + (state.mode == PinMode::Output ? " out " : " in ") + (state.level ? "1" : "0") + "\n";
}

int pins(const Args& args, Output& o)
{
    if (args.size() != 1) return o.fail("usage: pins");
    std::vector<int> malformed;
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
    StateLock lock;
    if (!lock.held()) return o.fail("cannot lock the board state");
    const std::optional<PinState> state = loadPin(*number);
    if (!state) return o.fail("malformed pin file " + statePath("gpio/" + args[1]));
    if (args.size() == 2) {
        o.out += pinLine(*number, *state);
        return 0;
    }
    bool level = false;
    if (args[2] == "high" || args[2] == "1")
        level = true;
    else if (args[2] != "low" && args[2] != "0")
        return o.fail("unknown level \"" + args[2] + "\" (high, low, 1 or 0)");
    if (state->mode == PinMode::Output) return o.fail("pin " + args[1] + " is an output: the program drives it");
    if (!drivePin(*number, level)) return o.fail("cannot write " + statePath("gpio/" + args[1]));
    return 0;
}

int trace(const Args& args, Output& o)
{
    if (args.size() != 1) return o.fail("usage: trace");
    for (const std::string& event : readTraceEvents()) o.out += event + "\n";
    return 0;
}

int fault(const Args& args, Output& o)
{
    static const char* const kUsage = "usage: fault list | fault set <fault> | fault clear [<fault>]";
    if (args.size() < 2) return o.fail(kUsage);
    StateLock lock;
    if (!lock.held()) return o.fail("cannot lock the board state");
    std::optional<std::vector<Fault>> faults = loadFaults();
    if (!faults) return o.fail("malformed faults file " + statePath("faults"));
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
        const auto found = std::find(faults->begin(), faults->end(), *given);
        if (args[1] == "set" && found == faults->end()) faults->push_back(*given);
        if (args[1] == "clear" && found != faults->end()) faults->erase(found);
    } else {
        return o.fail(kUsage);
    }
    if (!storeFaults(*faults)) return o.fail("cannot write " + statePath("faults"));
    return 0;
}

struct Command {
    const char* name;
    std::function<int(const Args&, Output&)> run;
};

}  // namespace

int runHwsim(const std::vector<std::string>& args, std::string& out, std::string& err)
{
    Output o{out, err};
    if (statePath("").empty()) return o.fail("KAVRI_ROOT is not set");
    static const Command kCommands[] = {
        {"board", board}, {"pins", pins}, {"pin", pin}, {"trace", trace}, {"fault", fault},
    };
    if (!args.empty())
        for (const Command& command : kCommands)
            if (args[0] == command.name) return command.run(args, o);
    return o.fail("usage: kavri_hwsim board|pins|pin|trace|reg|input|fault|fan ... (see sim_board/hwsim.h)");
}

}  // namespace kavri::sim_board
