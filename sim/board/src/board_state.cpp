/*
 * Keeps the simulated board's state as small text files under one state folder: the board profile,
 * one file per host pin, the fault list and an appended trace log. Processes serialise through a
 * lock on state.lock in that folder; StateLock nests per thread, so a function that takes it may
 * call others that take it too. Reads go first to state_cache and fall back to the file; writes
 * replace a file whole through a temporary and a rename. repairStateFiles removes files that no
 * longer parse.
 */
#include "sim_board/board_state.h"

#include "state_cache.h"

#include "sim_board/mcp23017_model.h"
#include "sim_board/register_file.h"

#include "posix/atomic_file.h"
#include "posix/files.h"
#include "posix/full_io.h"

#include "sim_env/sim_env.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

namespace kavri::sim_board {

namespace {

// Both go through builtinPath; when it gives an empty path, statePath and tracePath are empty and
// the functions below return early.
constexpr const char* kStateFolder = "/var/lib/kavri-sim";
constexpr const char* kTraceFile = "/var/log/kavri-board.log";
// A stuck holder shows as a failed access, never as a hang.
constexpr std::chrono::milliseconds kLockWait{5000};
// State files are small; anything longer is not one of ours.
constexpr size_t kStateFileLimit = 64 * 1024;
// Reading the trace fails, returning no events, when the log is longer than this.
constexpr size_t kTraceLimit = 16 * 1024 * 1024;

// The StateLock nesting depth of this thread; only the outermost lock opens and holds the lock
// file.
thread_local int t_lockDepth = 0;

struct ProfileName {
    BoardProfile profile;
    const char* name;
};
// Names used in the board file; None and Malformed have no entry and profileFromName never returns
// them.
constexpr ProfileName kProfileNames[] = {
    {BoardProfile::Portable, "portable"},
    {BoardProfile::Bench, "bench"},
    {BoardProfile::SecondLine, "second-line"},
};

// Something at the path (a folder where a file belongs is malformed, not missing).
bool stateFileExists(const std::string& path)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link counts as present; readStateFile then
    // refuses it through O_NOFOLLOW and the state reads as malformed.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string pinPath(int pin)
{
    return pinFolder() + "/" + std::to_string(pin);
}

// A pin file is "in|out 0|1 <changes>", e.g. "out 1 7\n": output, high, 7 level changes; any other
// word count or word fails.
std::optional<PinState> parsePin(const std::string& text)
{
    const std::vector<std::string_view> words = wordsOf(text);
    if (words.size() != 3) return std::nullopt;
    PinState state;
    if (words[0] == "in")
        state.mode = PinMode::Input;
    else if (words[0] == "out")
        state.mode = PinMode::Output;
    else
        return std::nullopt;
    if (words[1] != "0" && words[1] != "1") return std::nullopt;
    state.level = words[1] == "1";
    // At most 19 digits, so strtoull cannot overflow 64 bits.
    if (words[2].empty() || words[2].size() > 19 || words[2].find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    state.changes = std::strtoull(std::string(words[2]).c_str(), nullptr, 10);
    return state;
}

std::string pinText(const PinState& state)
{
    return std::string(state.mode == PinMode::Output ? "out " : "in ") + (state.level ? "1 " : "0 ") +
           std::to_string(state.changes) + "\n";
}

// Under the lock.
bool storePin(int pin, const PinState& state)
{
    return writeStateFile(pinPath(pin), pinText(state));
}

}  // namespace

// An empty relative path gives the folder itself, as StateLock uses it.
std::string statePath(const std::string& relative)
{
    const std::string folder = builtinPath(kStateFolder);
    if (folder.empty()) return {};
    return relative.empty() ? folder : folder + "/" + relative;
}

std::string tracePath()
{
    return builtinPath(kTraceFile);
}

StateLock::StateLock()
{
    // A thread already holding the lock only counts one deeper; this object then holds no
    // descriptor of its own.
    if (t_lockDepth > 0) {
        ++t_lockDepth;
        m_held = true;
        return;
    }
    const std::string folder = statePath("");
    // On a missing folder or a lock not taken within kLockWait, held() stays false and the depth
    // is untouched, so callers that check held() give up.
    if (folder.empty() || !makeDirectories(folder)) return;
    if (!lockSideFile(folder + "/state.lock", kLockWait, m_fd).ok()) return;
    m_held = true;
    m_outer = true;
    t_lockDepth = 1;
}

StateLock::~StateLock()
{
    // Only a lock that was held lowers the depth; only the outermost one releases the file lock by
    // closing its descriptor.
    if (!m_held) return;
    --t_lockDepth;
    if (m_outer) m_fd.reset();
}

// ---- profile ----------------------------------------------------------------------------

BoardProfile readBoardProfile()
{
    const std::string path = statePath("board");
    if (path.empty()) return BoardProfile::None;
    std::optional<std::string> text;
    bool missing = false;
    // A cached copy answers without the lock; otherwise a missing file returns None before any
    // folder or lock is made.
    if (const std::optional<state_cache::Copy> copy = state_cache::lookUp(path)) {
        missing = copy->missing;
        if (!missing) text = copy->content;
    } else {
        // Most runs have no profile: they need neither the lock nor the state folder.
        if (!stateFileExists(path)) return BoardProfile::None;
        StateLock lock;
        text = readStateFile(path, &missing);
    }
    // An existing file that cannot be read is Malformed, not None.
    if (!text) return missing ? BoardProfile::None : BoardProfile::Malformed;
    const std::vector<std::string_view> words = wordsOf(*text);
    // Exactly one word: "bench\n" gives Bench, "bench x" or an unknown name gives Malformed.
    if (words.size() != 1) return BoardProfile::Malformed;
    return profileFromName(words[0]).value_or(BoardProfile::Malformed);
}

const char* profileName(BoardProfile profile)
{
    for (const ProfileName& entry : kProfileNames)
        if (entry.profile == profile) return entry.name;
    return profile == BoardProfile::None ? "none" : "malformed";
}

std::optional<BoardProfile> profileFromName(std::string_view name)
{
    for (const ProfileName& entry : kProfileNames)
        if (name == entry.name) return entry.profile;
    return std::nullopt;
}

bool writeBoardProfile(BoardProfile profile)
{
    const std::string path = statePath("board");
    if (path.empty() || profile == BoardProfile::Malformed) return false;
    StateLock lock;
    if (!lock.held()) return false;
    // None is stored as no file; a file already gone counts as success.
    if (profile == BoardProfile::None) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
    return writeStateFile(path, std::string(profileName(profile)) + "\n");
}

const BoardWiring& boardWiring(BoardProfile profile)
{
    // Expander 1's INTB is the power button's interrupt on the bench and second-line boards.
    static const BoardWiring kNone{{{0x34, ChipKind::Keypad}}, {}, -1, -1};
    static const BoardWiring kPortable{
        {{0x09, ChipKind::Charger}, {0x0B, ChipKind::Battery}, {0x20, ChipKind::Expander}}, {}, -1, 15};
    static const BoardWiring kBench{
        {{0x20, ChipKind::Expander}, {0x21, ChipKind::Expander}, {0x24, ChipKind::Expander}, {0x34, ChipKind::Keypad}},
        {{0x21, 'B', 2}},
        15,
        27};
    static const BoardWiring kSecondLine{{{0x09, ChipKind::Charger},
                                          {0x0B, ChipKind::Battery},
                                          {0x20, ChipKind::Expander},
                                          {0x21, ChipKind::Expander},
                                          {0x24, ChipKind::Expander},
                                          {0x34, ChipKind::Keypad}},
                                         {{0x21, 'B', 2}},
                                         15,
                                         27};
    static const BoardWiring kEmpty{};
    switch (profile) {
    case BoardProfile::None:
        return kNone;
    case BoardProfile::Portable:
        return kPortable;
    case BoardProfile::Bench:
        return kBench;
    case BoardProfile::SecondLine:
        return kSecondLine;
    // Malformed falls here: no chips at all.
    default:
        return kEmpty;
    }
}

// ---- pins -------------------------------------------------------------------------------

bool validPin(int pin)
{
    return pin >= 0 && pin < kPinCount;
}

std::string pinFolder()
{
    return statePath("gpio");
}

std::optional<PinState> loadPin(int pin)
{
    // A pin outside 0..kPinCount-1, or no state folder, gives nullopt.
    if (!validPin(pin) || pinFolder().empty()) return std::nullopt;
    // A pin nobody changed since the last read needs neither the lock nor the file.
    if (const std::optional<state_cache::Copy> copy = state_cache::lookUp(pinPath(pin)))
        return copy->missing ? std::optional<PinState>(PinState{}) : parsePin(copy->content);
    StateLock lock;
    if (!lock.held()) return std::nullopt;
    bool missing = false;
    const std::optional<std::string> text = readStateFile(pinPath(pin), &missing);
    // An unreadable existing file is nullopt, not the default.
    if (!text) return missing ? std::optional<PinState>(PinState{}) : std::nullopt;
    return parsePin(*text);
}

bool drivePin(int pin, bool level, std::optional<PinMode> mode)
{
    // Taken first so the load below nests in it and the read-change-store is one step for other
    // processes.
    StateLock lock;
    std::optional<PinState> state = loadPin(pin);
    if (!state) return false;
    if (mode) state->mode = *mode;
    // The count grows only on a real level change: "in 1 4" driven low becomes "in 0 5"; driving
    // low again keeps 5, yet the file is rewritten and the event traced.
    if (state->level != level) ++state->changes;
    state->level = level;
    if (!storePin(pin, *state)) return false;
    traceEvent("pin " + std::to_string(pin) + (level ? "H" : "L"));
    return true;
}

bool setPinMode(int pin, PinMode mode)
{
    StateLock lock;
    std::optional<PinState> state = loadPin(pin);
    if (!state) return false;
    state->mode = mode;
    return storePin(pin, *state);
}

// Reads every pin under one lock; missing files are skipped, and unparsable ones go to malformed
// when given.
std::vector<std::pair<int, PinState>> loadPins(std::vector<int>* malformed)
{
    std::vector<std::pair<int, PinState>> pins;
    StateLock lock;
    for (int pin = 0; pin < kPinCount; ++pin) {
        bool missing = false;
        const std::optional<std::string> text = readStateFile(pinPath(pin), &missing);
        if (missing) continue;
        const std::optional<PinState> state = text ? parsePin(*text) : std::nullopt;
        if (state)
            pins.emplace_back(pin, *state);
        else if (malformed)
            malformed->push_back(pin);
    }
    return pins;
}

// ---- trace ------------------------------------------------------------------------------

void traceEvent(const std::string& event)
{
    const std::string path = tracePath();
    if (path.empty()) return;
    // A monotonic "seconds.nanoseconds " stamp goes before each event, e.g. "12.000000345 pin
    // 15L".
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%lld.%09ld ", static_cast<long long>(now.tv_sec), now.tv_nsec);
    makeDirectories(folderOf(path));
    appendWhole(path, stamp + event + "\n");
}

std::vector<std::string> readTraceEvents()
{
    std::vector<std::string> events;
    std::string text;
    if (tracePath().empty() || !readFile(tracePath(), text, kTraceLimit).ok()) return events;
    // A last line without its end is still being written.
    const std::string_view whole = std::string_view(text).substr(0, text.rfind('\n') + 1);
    for (const std::string_view line : linesOf(whole)) {
        const size_t space = line.find(' ');
        // Only lines whose first space ends a nonempty run of digits and dots count; the rest are
        // skipped.
        if (space == std::string::npos || space == 0 || line.find_first_not_of("0123456789.", 0) != space) continue;
        events.emplace_back(line.substr(space + 1));
    }
    return events;
}

// Keeps events starting with kind and a blank, without them: kind "pin" turns "pin 15L" into "15L"
// and skips "pinx 1".
std::vector<std::string> readTraceEvents(std::string_view kind)
{
    std::vector<std::string> events;
    for (const std::string& event : readTraceEvents())
        if (event.size() > kind.size() && event.compare(0, kind.size(), kind) == 0 && event[kind.size()] == ' ')
            events.push_back(event.substr(kind.size() + 1));
    return events;
}

// ---- faults -----------------------------------------------------------------------------

namespace {

// The faults file's lines ("#" starts a comment line); nullopt when one does not parse.
std::optional<std::vector<Fault>> parseFaults(const std::string& text)
{
    std::vector<Fault> faults;
    for (const std::string_view line : linesOf(text)) {
        const std::vector<std::string_view> words = wordsOf(line);
        // words[0] is never empty, since wordsOf gives no empty words.
        if (words.empty() || words[0][0] == '#') continue;
        const std::optional<Fault> fault = parseFault(words);
        if (!fault) return std::nullopt;
        faults.push_back(*fault);
    }
    return faults;
}

}  // namespace

// Addresses and registers as two hex digits, e.g. "refuse 20 12 read"; parseFault reads this form
// back.
std::string faultText(const Fault& fault)
{
    char text[40];
    switch (fault.kind) {
    case FaultKind::Absent:
        std::snprintf(text, sizeof text, "absent %02x", fault.address);
        break;
    case FaultKind::Refuse:
        std::snprintf(text, sizeof text, "refuse %02x", fault.address);
        break;
    case FaultKind::RefuseRead:
    case FaultKind::RefuseWrite:
        std::snprintf(text, sizeof text, "refuse %02x %02x %s", fault.address, fault.reg & 0xFF,
                      fault.kind == FaultKind::RefuseRead ? "read" : "write");
        break;
    }
    return text;
}

std::optional<Fault> parseFault(const std::vector<std::string_view>& words)
{
    // Accepts "absent <aa>", "refuse <aa>" and "refuse <aa> <rr> read|write", with address at most
    // 0x7f.
    if (words.size() < 2) return std::nullopt;
    const std::optional<unsigned> address = parseHex(words[1], 0x7F);
    if (!address) return std::nullopt;
    Fault fault;
    fault.address = static_cast<uint8_t>(*address);
    if (words[0] == "absent" && words.size() == 2) {
        fault.kind = FaultKind::Absent;
        return fault;
    }
    if (words[0] != "refuse") return std::nullopt;
    if (words.size() == 2) {
        fault.kind = FaultKind::Refuse;
        return fault;
    }
    const std::optional<unsigned> reg = words.size() == 4 ? parseHex(words[2], 0xFF) : std::nullopt;
    // With three words reg is nullopt, so the check stops before words[3] is read.
    if (!reg || (words[3] != "read" && words[3] != "write")) return std::nullopt;
    fault.kind = words[3] == "read" ? FaultKind::RefuseRead : FaultKind::RefuseWrite;
    fault.reg = static_cast<int>(*reg);
    return fault;
}

// No folder or no file means no faults; an unreadable file or any bad line gives nullopt.
std::optional<std::vector<Fault>> loadFaults()
{
    std::vector<Fault> faults;
    const std::string path = statePath("faults");
    if (path.empty()) return faults;
    std::optional<std::string> text;
    bool missing = false;
    if (const std::optional<state_cache::Copy> copy = state_cache::lookUp(path)) {
        missing = copy->missing;
        if (!missing) text = copy->content;
    } else {
        if (!stateFileExists(path)) return faults;
        StateLock lock;
        text = readStateFile(path, &missing);
    }
    if (!text) return missing ? std::optional<std::vector<Fault>>(faults) : std::nullopt;
    return parseFaults(*text);
}

bool storeFaults(const std::vector<Fault>& faults)
{
    const std::string path = statePath("faults");
    if (path.empty()) return false;
    std::string text;
    // An empty list writes an empty file, which loads as no faults.
    for (const Fault& fault : faults) text += faultText(fault) + "\n";
    StateLock lock;
    return lock.held() && writeStateFile(path, text);
}

// ---- text helpers -----------------------------------------------------------------------

std::vector<std::string_view> wordsOf(std::string_view line)
{
    // Views into line, which must outlive them; " a\tb\r\n" gives "a" and "b", and blank input
    // gives none.
    std::vector<std::string_view> words;
    size_t start = line.find_first_not_of(" \t\r\n");
    while (start != std::string_view::npos) {
        const size_t end = line.find_first_of(" \t\r\n", start);
        words.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        start = end == std::string_view::npos ? end : line.find_first_not_of(" \t\r\n", end);
    }
    return words;
}

std::vector<std::string_view> linesOf(std::string_view text)
{
    // A final newline adds no empty line; "a\n\nb" gives "a", "", "b", and carriage returns stay
    // in the lines.
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::optional<unsigned> parseHex(std::string_view text, unsigned limit)
{
    // "0x" alone keeps its x and then fails; "0x1f" and "1F" both give 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // At most 8 digits so the value fits the 32 bits an unsigned long holds at least.
    if (text.empty() || text.size() > 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos)
        return std::nullopt;
    const unsigned long value = std::strtoul(std::string(text).c_str(), nullptr, 16);
    if (value > limit) return std::nullopt;
    return static_cast<unsigned>(value);
}

std::optional<long> parseNumber(std::string_view text, long low, long high)
{
    long value = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::optional<unsigned> hex = parseHex(text, 0xFFFFFFFFu);
        if (!hex) return std::nullopt;
        value = static_cast<long>(*hex);
    } else {
        std::string_view digits = text;
        // The minus is checked here but kept in the text strtol reads; "-" alone and "-0x10" fail,
        // and 9 digits keep the value within a 32-bit long.
        if (!digits.empty() && digits[0] == '-') digits.remove_prefix(1);
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        value = std::strtol(std::string(text).c_str(), nullptr, 10);
    }
    if (value < low || value > high) return std::nullopt;
    return value;
}

std::optional<std::string> readStateFile(const std::string& path, bool* missing)
{
    if (missing) *missing = false;
    if (path.empty()) return std::nullopt;
    if (const std::optional<state_cache::Copy> copy = state_cache::lookUp(path)) {
        if (missing) *missing = copy->missing;
        return copy->missing ? std::nullopt : std::optional<std::string>(copy->content);
    }
    // The ticket is taken before the read, and the copy is given to the cache with it.
    const std::optional<uint64_t> ticket = state_cache::beforeRead(path);
    std::string content;
    // One byte over the limit is read so an oversized file is seen; it gives nullopt, missing
    // stays false and nothing is cached.
    const FileResult result = readFile(path, content, kStateFileLimit + 1, O_NOFOLLOW);
    if (!result.ok()) {
        // Only a failed open with ENOENT is missing; any other failure, a symbolic link included,
        // reads as malformed.
        const bool absent = result.failedStep == FileStep::Open && result.error == ENOENT;
        if (missing) *missing = absent;
        if (absent && ticket) state_cache::keep(path, *ticket, {true, {}});
        return std::nullopt;
    }
    if (content.size() > kStateFileLimit) return std::nullopt;
    if (ticket) state_cache::keep(path, *ticket, {false, content});
    return content;
}

bool writeStateFile(const std::string& path, const std::string& content)
{
    if (path.empty() || !makeDirectories(folderOf(path))) return false;
    // A new file renamed over the old one, never a rewrite in place: a program killed half way
    // leaves the old state whole. No sync: the state has to outlive a process, not the machine.
    const std::string temporary =
        folderOf(path) + "/." + path.substr(path.rfind('/') + 1) + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());  // left by a killed program of the same id; the lock is ours
    bool written = false;
    {
        const UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        // The descriptor closes at the end of this block, before the rename.
        written = fd && writeFully(fd.get(), content.data(), content.size());
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

namespace {

// Puts a state file that does not parse back to its default (no file is the default of every
// state the programs keep), and says so in the board's trace.
void resetMalformed(const std::string& relative, const std::function<bool(const std::string&)>& parses)
{
    const std::string path = statePath(relative);
    bool missing = false;
    const std::optional<std::string> text = readStateFile(path, &missing);
    // A missing file and one that parses are left alone; an existing file that cannot be read is
    // removed like a malformed one.
    if (missing || (text && parses(*text))) return;
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        traceEvent("state " + relative + " malformed: reset to its default");
        return;
    }
    traceEvent("state " + relative + " malformed: cannot reset it (" + std::strerror(errno) + ")");
}

}  // namespace

void repairStateFiles()
{
    if (statePath("").empty()) return;
    // All files are checked under one lock; the profile is read after pins and faults.
    StateLock lock;
    if (!lock.held()) return;
    for (int pin = 0; pin < kPinCount; ++pin)
        resetMalformed("gpio/" + std::to_string(pin),
                       [](const std::string& text) { return parsePin(text).has_value(); });
    resetMalformed("faults", [](const std::string& text) { return parseFaults(text).has_value(); });
    const BoardProfile profile = readBoardProfile();
    // A malformed board file is not removed, and without its wiring no chip file is checked.
    if (profile == BoardProfile::Malformed) {
        traceEvent("state board malformed: its chips are not checked");
        return;
    }
    for (const BoardChip& chip : boardWiring(profile).chips) {
        char relative[32];
        // The chip's file under the state folder, e.g. 0x20 gives "i2c/20/registers".
        std::snprintf(relative, sizeof relative, "i2c/%02x/registers", chip.address);
        switch (chip.kind) {
        case ChipKind::Keypad:
            break;  // the keypad chip's dump is its own model's (tca8418_model.h)
        case ChipKind::Expander:
            resetMalformed(relative, [](const std::string& text) { return Mcp23017Model::fromText(text).has_value(); });
            break;
        case ChipKind::Charger:
        case ChipKind::Battery:
            resetMalformed(relative, [kind = chip.kind](const std::string& text) {
                return RegisterFile::fromText(kind, text).has_value();
            });
            break;
        }
    }
}

}  // namespace kavri::sim_board
