// The fixed-text entry points: privileged texts are split into words and handed to the layer.
#include "shellcmd.h"

#include "action_record.h"
#include "exec_capture.h"

#include "shellcmd/privileged.h"
#include "sim_env/sim_env.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

constexpr const char* kShellSpecials = ";&|<>()$`\\\"'*?[]{}~!#\n";

Words splitWords(const std::string& text, const char* separators)
{
    Words words;
    size_t start = text.find_first_not_of(separators);
    while (start != std::string::npos) {
        const size_t end = text.find_first_of(separators, start);
        words.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = end == std::string::npos ? end : text.find_first_not_of(separators, end);
    }
    return words;
}

bool allDigits(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

int number(const std::string& text, size_t at, size_t length)
{
    return std::stoi(text.substr(at, length));
}

std::string scriptName(const std::string& word)
{
    const std::string folder = "/usr/local/bin/";
    const std::string name = word.rfind(folder, 0) == 0 ? word.substr(folder.size()) : word;
    for (const char* script :
         {kavri::priv::kGetNetConfigScript, kavri::priv::kNetworkConfigScript, kavri::priv::kSetHostnameScript}) {
        if (name == script) return name;
    }
    return {};
}

// Maps a privileged text without shell syntax to the layer. `handled` is false for a text the
// layer has no action for.
int dispatchPrivileged(const Words& words, bool sudo, std::string* output, bool& handled)
{
    handled = true;
    const std::string& program = words.front();
    const size_t count = words.size();
    if (program == "reboot" && count == 1) return kavri::priv::reboot();
    if (program == "sync" && count == 1) return kavri::priv::syncDisks();
    if (program == "systemctl" && count == 3) return kavri::priv::systemctl(words[1], words[2], output);
    if (program == "date" && count == 2 && words[1].size() == 12 && allDigits(words[1])) {
        const std::string& stamp = words[1];
        kavri::priv::ClockSetting setting;
        setting.month = number(stamp, 0, 2);
        setting.day = number(stamp, 2, 2);
        setting.hour = number(stamp, 4, 2);
        setting.minute = number(stamp, 6, 2);
        setting.year = number(stamp, 8, 4);
        return kavri::priv::setClock(setting);
    }
    const std::string script = scriptName(program);
    if (!script.empty()) return kavri::priv::runRootScript(script, Words(words.begin() + 1, words.end()), output);
    if (sudo && program == "cp" && (count == 3 || (count == 4 && words[1] == "-r")))
        return kavri::priv::copyFile(words[count - 2], words[count - 1], count == 4);
    if (sudo && program == "rm" && count >= 2 && count <= 3) {
        const bool recursive = count == 3 && (words[1] == "-r" || words[1] == "-rf" || words[1] == "-fr");
        if (count == 2 || recursive || words[1] == "-f") return kavri::priv::removeFile(words.back(), recursive);
    }
    handled = false;
    return -1;
}

int runText(const char* cmd, std::string* output, size_t maxOutput)
{
    if (!cmd) return -1;
    const std::string text(cmd);
    Words words = splitWords(text, " \t");
    if (words.empty()) return -1;
    const bool sudo = words.front() == "sudo";
    if (sudo) words.erase(words.begin());
    const bool shellSyntax = text.find_first_of(kShellSpecials) != std::string::npos;

    bool privileged = sudo || (!words.empty() && kavri::detail::isPrivilegedProgram(words.front()));
    if (privileged && !words.empty() && !shellSyntax) {
        bool handled = false;
        const int result = dispatchPrivileged(words, sudo, output, handled);
        if (handled) return result;
    }
    // Also a privileged program later in a pipeline or a list, or one hidden by quoting.
    privileged = privileged || kavri::detail::mentionsPrivilegedProgram(text);
    if (privileged && !kavri::hardwareBuild()) {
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
