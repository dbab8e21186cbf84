// The fixed-text entry points: the system's privileged texts go to the layer word by word;
// any other text runs through /bin/sh unless it starts a privileged program.
#include "shellcmd.h"

#include "action_record.h"
#include "exec_capture.h"
#include "program_words.h"

#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;
namespace priv = kavri::priv;

// Characters that make a text more than a list of plain words; such a text is no fixed text.
constexpr const char* kShellSpecials = ";&|<>()$`\\\"'*?[]{}~!#\n";

// Pattern words: a literal word, or one of these placeholders that captures words.
constexpr const char* kAnyWord = "%w";
constexpr const char* kClockStamp = "%stamp";   // MMDDhhmmYYYY
constexpr const char* kRootScript = "%script";  // a root script, with or without its folder
constexpr const char* kRestWords = "%rest";     // any further words (last only)

using Action = std::function<int(const Words& captured, std::string* output)>;

// One privileged text the system runs, word by word; "sudo " before it is optional unless
// sudoRequired.
struct FixedText {
    bool sudoRequired;
    Words pattern;
    Action action;
};

int number(const std::string& text, size_t at, size_t length)
{
    return std::stoi(text.substr(at, length));
}

int setClockFromStamp(const std::string& stamp)
{
    priv::ClockSetting setting;
    setting.month = number(stamp, 0, 2);
    setting.day = number(stamp, 2, 2);
    setting.hour = number(stamp, 4, 2);
    setting.minute = number(stamp, 6, 2);
    setting.year = number(stamp, 8, 4);
    return priv::setClock(setting);
}

const std::vector<FixedText>& fixedTexts()
{
    static const std::vector<FixedText> texts = {
        {false, {"reboot"}, [](const Words&, std::string*) { return priv::reboot(); }},
        {false, {"sync"}, [](const Words&, std::string*) { return priv::syncDisks(); }},
        {false,
         {"systemctl", kAnyWord, kAnyWord},
         [](const Words& w, std::string* output) { return priv::systemctl(w[0], w[1], output); }},
        {false, {"date", kClockStamp}, [](const Words& w, std::string*) { return setClockFromStamp(w[0]); }},
        {false,
         {kRootScript, kRestWords},
         [](const Words& w, std::string* output) {
             return priv::runRootScript(w[0], Words(w.begin() + 1, w.end()), output);
         }},
        {true, {"cp", kAnyWord, kAnyWord}, [](const Words& w, std::string*) { return priv::copyFile(w[0], w[1]); }},
        {true,
         {"cp", "-r", kAnyWord, kAnyWord},
         [](const Words& w, std::string*) { return priv::copyFile(w[0], w[1], true); }},
        {true, {"rm", kAnyWord}, [](const Words& w, std::string*) { return priv::removeFile(w[0]); }},
        {true, {"rm", "-f", kAnyWord}, [](const Words& w, std::string*) { return priv::removeFile(w[0]); }},
        {true, {"rm", "-r", kAnyWord}, [](const Words& w, std::string*) { return priv::removeFile(w[0], true); }},
        {true, {"rm", "-rf", kAnyWord}, [](const Words& w, std::string*) { return priv::removeFile(w[0], true); }},
        {true, {"rm", "-fr", kAnyWord}, [](const Words& w, std::string*) { return priv::removeFile(w[0], true); }},
    };
    return texts;
}

std::string rootScriptName(const std::string& word)
{
    const std::string folder = "/usr/local/bin/";
    const std::string name = word.rfind(folder, 0) == 0 ? word.substr(folder.size()) : word;
    for (const char* script : {priv::kGetNetConfigScript, priv::kNetworkConfigScript, priv::kSetHostnameScript}) {
        if (name == script) return name;
    }
    return {};
}

// The words the pattern captures, or nothing when the text's words do not match it.
std::optional<Words> match(const Words& pattern, const Words& words)
{
    Words captured;
    size_t at = 0;
    for (const std::string& expected : pattern) {
        if (expected == kRestWords) {
            captured.insert(captured.end(), words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
            return captured;
        }
        if (at >= words.size()) return std::nullopt;
        const std::string& word = words[at++];
        if (expected == kAnyWord) {
            captured.push_back(word);
        } else if (expected == kClockStamp) {
            if (word.size() != 12 || word.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
            captured.push_back(word);
        } else if (expected == kRootScript) {
            const std::string name = rootScriptName(word);
            if (name.empty()) return std::nullopt;
            captured.push_back(name);
        } else if (word != expected) {
            return std::nullopt;
        }
    }
    if (at != words.size()) return std::nullopt;
    return captured;
}

Words splitWords(const std::string& text)
{
    Words words;
    const char* blanks = " \t";
    size_t start = text.find_first_not_of(blanks);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(blanks, start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(blanks, end);
    }
    return words;
}

// Runs the text through the layer when it is one of the system's privileged texts.
std::optional<int> runFixedText(const std::string& text, std::string* output)
{
    if (text.find_first_of(kShellSpecials) != std::string::npos) return std::nullopt;
    Words words = splitWords(text);
    const bool sudo = !words.empty() && words.front() == "sudo";
    if (sudo) words.erase(words.begin());
    for (const FixedText& fixed : fixedTexts()) {
        if (fixed.sudoRequired && !sudo) continue;
        if (const std::optional<Words> captured = match(fixed.pattern, words)) return fixed.action(*captured, output);
    }
    return std::nullopt;
}

int runText(const char* cmd, std::string* output, size_t maxOutput)
{
    if (!cmd) return -1;
    const std::string text(cmd);
    if (text.find_first_not_of(" \t") == std::string::npos) return -1;
    if (const std::optional<int> result = runFixedText(text, output)) return *result;
    if (!kavri::hardwareBuild() && kavri::detail::shellTextStartsPrivilegedProgram(text)) {
        std::fprintf(stderr, "kavri: privileged command text refused in a simulation build: %s\n", cmd);
        kavri::detail::recordAction({text}, -1, "refused: no simulated action for this text");
        return -1;
    }
    // A fixed text of the board build, or an ordinary command.
    return kavri::detail::execCapture({"/bin/sh", "-c", text}, output, maxOutput);
}

}  // namespace

extern "C" int run_system_cmd(const char* cmd)
{
    return runText(cmd, nullptr, 0);
}

extern "C" int read_system_cmd(const char* cmd, char* out, size_t size)
{
    if (!cmd || (!out && size > 0)) return -1;
    if (size > 0) std::memset(out, 0, size);
    std::string output;
    const int result = runText(cmd, &output, size > 0 ? size - 1 : 0);
    if (size > 0) std::memcpy(out, output.data(), std::min(output.size(), size - 1));
    return result;
}
