#include "program_words.h"

#include <array>
#include <cstring>
#include <string_view>

namespace kavri::detail {

namespace {

// Programs that reboot, change the clock, services, the network or the disks, or raise rights.
constexpr std::array<const char*, 31> kPrivilegedPrograms = {
    "sudo",
    "su",
    "doas",
    "pkexec",
    "reboot",
    "shutdown",
    "poweroff",
    "halt",
    "init",
    "telinit",
    "sync",
    "date",
    "hwclock",
    "timedatectl",
    "systemctl",
    "service",
    "ifconfig",
    "ip",
    "route",
    "nmcli",
    "hostname",
    "hostnamectl",
    "mount",
    "umount",
    "dd",
    "mkfs",
    "flash_erase",
    "mx_get_net_config.sh",
    "mx_kavri_network_config.sh",
    "mx_set_hostname.sh",
    "udhcpc",
};

// Nesting (launchers, substitutions) deeper than this is refused rather than followed.
constexpr int kMaxDepth = 16;

struct Word {
    std::string text;      // as the program receives it
    bool dynamic = false;  // holds an expansion or a glob: known only when the shell runs it
    bool quoted = false;   // quoting was used, so it is no reserved word
};
using Command = std::vector<Word>;

enum class LaunchKind {
    Program,    // starts the program its first operand names
    WithEnv,    // the same after NAME=VALUE words (env)
    ShellText,  // runs its operands as shell text (eval)
    Shell,      // runs the text after -c (sh, bash, ...)
    Find        // starts the program after each -exec, -execdir, -ok or -okdir
};

struct Launcher {
    const char* name;
    LaunchKind kind;
    const char* valueOptions;  // options whose value is the next word, each followed by " "
    int operands;              // operands before the program (timeout's duration, chrt's priority)
};

constexpr Launcher kLaunchers[] = {
    {"env", LaunchKind::WithEnv, "-u --unset -C --chdir ", 0},
    {"nice", LaunchKind::Program, "-n --adjustment ", 0},
    {"nohup", LaunchKind::Program, "", 0},
    {"exec", LaunchKind::Program, "-a ", 0},
    {"command", LaunchKind::Program, "", 0},
    {"time", LaunchKind::Program, "-f --format -o --output ", 0},
    {"timeout", LaunchKind::Program, "-s --signal -k --kill-after ", 1},
    {"xargs", LaunchKind::Program, "-a --arg-file -d --delimiter -E -I -L -n --max-args -P --max-procs -s --max-chars ",
     0},
    {"setsid", LaunchKind::Program, "", 0},
    {"stdbuf", LaunchKind::Program, "-i --input -o --output -e --error ", 0},
    {"ionice", LaunchKind::Program, "-c --class -n --classdata ", 0},
    {"chrt", LaunchKind::Program, "", 1},
    {"taskset", LaunchKind::Program, "", 1},
    {"busybox", LaunchKind::Program, "", 0},
    {"eval", LaunchKind::ShellText, "", 0},
    {"find", LaunchKind::Find, "", 0},
    {"sh", LaunchKind::Shell, "-o +o -O +O --rcfile --init-file ", 0},
    {"bash", LaunchKind::Shell, "-o +o -O +O --rcfile --init-file ", 0},
    {"dash", LaunchKind::Shell, "-o +o ", 0},
    {"ash", LaunchKind::Shell, "-o +o ", 0},
    {"ksh", LaunchKind::Shell, "-o +o ", 0},
    {"zsh", LaunchKind::Shell, "-o +o ", 0},
};

// Shell words that open or continue a compound command; the program word follows them.
constexpr const char* kReservedWords[] = {"!",    "{",  "}",  "if",   "then",  "else",
                                          "elif", "fi", "do", "done", "while", "until"};

std::string baseName(const std::string& word)
{
    const size_t slash = word.rfind('/');
    return slash == std::string::npos ? word : word.substr(slash + 1);
}

const Launcher* launcherNamed(const std::string& name)
{
    for (const Launcher& launcher : kLaunchers) {
        if (name == launcher.name) return &launcher;
    }
    return nullptr;
}

bool takesValue(const Launcher& launcher, const std::string& option)
{
    return (" " + std::string(launcher.valueOptions)).find(" " + option + " ") != std::string::npos;
}

bool isAssignment(const std::string& word)
{
    const size_t equals = word.find('=');
    if (equals == 0 || equals == std::string::npos) return false;
    for (size_t i = 0; i < equals; ++i) {
        const char c = word[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return true;
}

bool judgeShellText(std::string_view text, int depth);

// The operands of eval, read as one shell text.
bool judgeEvalText(const Command& words, size_t from, int depth)
{
    std::string text;
    for (size_t k = from; k < words.size(); ++k) {
        if (words[k].dynamic) return true;
        text += (k > from ? " " : "") + words[k].text;
    }
    return judgeShellText(text, depth);
}

bool judgeProgram(const Command& words, size_t at, int depth);

// What find starts for each of its -exec actions.
bool judgeFindActions(const Command& words, size_t from, int depth)
{
    for (size_t k = from; k < words.size(); ++k) {
        const std::string& word = words[k].text;
        const bool action = word == "-exec" || word == "-execdir" || word == "-ok" || word == "-okdir";
        if (action && judgeProgram(words, k + 1, depth)) return true;
    }
    return false;
}

// sh -c TEXT (options may be grouped, "-ec"); without -c a shell runs a file or its input.
bool judgeShellOptions(const Launcher& shell, const Command& words, size_t from, int depth)
{
    bool command = false;
    for (size_t k = from; k < words.size(); ++k) {
        const std::string& word = words[k].text;
        const bool option = word.size() > 1 && (word[0] == '-' || word[0] == '+') && word != "--";
        if (!option) return command && (words[k].dynamic || judgeShellText(words[k].text, depth));
        if (word[0] == '-' && word[1] != '-' && word.find('c') != std::string::npos) command = true;
        if (takesValue(shell, word)) ++k;
    }
    return false;
}

// env -S TEXT splits the text into the command it runs.
bool splitStringOption(const Command& words, size_t& k, std::string& text)
{
    const std::string& word = words[k].text;
    if (word == "-S" || word == "--split-string") {
        text = k + 1 < words.size() ? words[++k].text : std::string();
        return true;
    }
    if (word.rfind("--split-string=", 0) == 0 || (word.rfind("-S", 0) == 0 && word.rfind("--", 0) != 0)) {
        text = word.substr(word.find('=') != std::string::npos ? word.find('=') + 1 : 2);
        return true;
    }
    return false;
}

// The program at words[at] and what it launches in turn.
bool judgeProgram(const Command& words, size_t at, int depth)
{
    if (depth > kMaxDepth) return true;
    if (at >= words.size()) return false;
    if (words[at].dynamic) return true;
    const std::string name = baseName(words[at].text);
    if (isPrivilegedProgram(name)) return true;
    const Launcher* launcher = launcherNamed(name);
    if (!launcher) return false;
    switch (launcher->kind) {
    case LaunchKind::ShellText:
        return judgeEvalText(words, at + 1, depth + 1);
    case LaunchKind::Shell:
        return judgeShellOptions(*launcher, words, at + 1, depth + 1);
    case LaunchKind::Find:
        return judgeFindActions(words, at + 1, depth + 1);
    case LaunchKind::Program:
    case LaunchKind::WithEnv:
        break;
    }

    // Options (and their values), env's assignments and the launcher's own operands come first.
    int operands = launcher->operands;
    size_t k = at + 1;
    for (; k < words.size(); ++k) {
        const std::string& word = words[k].text;
        if (word == "--") {
            ++k;
            break;
        }
        std::string split;
        if (launcher->kind == LaunchKind::WithEnv && splitStringOption(words, k, split))
            return words[k].dynamic || judgeShellText(split, depth + 1);
        if (word.size() > 1 && word[0] == '-') {
            if (takesValue(*launcher, word)) ++k;
            continue;
        }
        if (launcher->kind == LaunchKind::WithEnv && isAssignment(word)) continue;
        if (operands-- > 0) continue;
        break;
    }
    return judgeProgram(words, k, depth + 1);
}

// One simple command of a shell text: reserved words and assignments come before the program.
bool judgeCommand(const Command& command, int depth)
{
    size_t at = 0;
    while (at < command.size()) {
        const Word& word = command[at];
        if (!word.quoted && (word.text == "for" || word.text == "select" || word.text == "case")) return false;
        if (!word.quoted && word.text == "function") {
            at += 2;  // the name
            continue;
        }
        bool reserved = false;
        for (const char* name : kReservedWords) reserved = reserved || (!word.quoted && word.text == name);
        if (!reserved && !isAssignment(word.text)) break;
        ++at;
    }
    return judgeProgram(command, at, depth);
}

// Reads a shell text into simple commands; the texts of command substitutions, process
// substitutions and ${...} are read as texts of their own into `nested`.
class ShellReader {
public:
    ShellReader(std::string_view text, std::vector<Command>& commands, std::vector<std::string>& nested)
        : m_text(text), m_commands(commands), m_nested(nested)
    {}

    void read()
    {
        while (m_at < m_text.size()) step();
        endCommand();
    }

private:
    char peek(size_t ahead = 0) const { return m_at + ahead < m_text.size() ? m_text[m_at + ahead] : '\0'; }

    void endWord()
    {
        if (!m_inWord) return;
        if (m_redirectTarget)
            m_redirectTarget = false;
        else
            m_command.push_back(m_word);
        m_word = Word{};
        m_inWord = false;
    }

    void endCommand()
    {
        endWord();
        if (!m_command.empty()) m_commands.push_back(m_command);
        m_command.clear();
    }

    // Where the quoted part opening at `at` ends (past its closing quote, or the end).
    size_t closingQuote(size_t at) const
    {
        const char quote = m_text[at];
        for (size_t i = at + 1; i < m_text.size(); ++i) {
            if (quote == '"' && m_text[i] == '\\') {
                ++i;
                continue;
            }
            if (m_text[i] == quote) return i + 1;
        }
        return m_text.size();
    }

    // The text up to the bracket that closes the one just passed; m_at ends past it.
    std::string_view enclosed(char open, char close)
    {
        const size_t start = m_at;
        int level = 1;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at];
            if (c == '\\') {
                m_at += 2;
                continue;
            }
            if (c == '\'' || c == '"') {
                m_at = closingQuote(m_at);
                continue;
            }
            if (c == open) ++level;
            if (c == close && --level == 0) return m_text.substr(start, m_at++ - start);
            ++m_at;
        }
        return m_text.substr(start);
    }

    // "$(...)", "${...}", "`...`" or "$name" at m_at: known only at run time.
    void expansion()
    {
        m_inWord = true;
        m_word.dynamic = true;
        m_word.text += peek();  // so "$X=1" never reads as an assignment
        if (peek() == '`') {
            ++m_at;
            const size_t end = m_text.find('`', m_at);
            m_nested.emplace_back(m_text.substr(m_at, end == std::string_view::npos ? end : end - m_at));
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
            return;
        }
        ++m_at;  // '$'
        if (peek() == '(') {
            ++m_at;
            m_nested.emplace_back(enclosed('(', ')'));
        } else if (peek() == '{') {
            // A parameter: only a substitution inside its default value runs anything.
            ++m_at;
            const std::string_view inner = enclosed('{', '}');
            if (inner.find_first_of("$`") != std::string_view::npos) m_nested.emplace_back(inner);
        }
    }

    void doubleQuoted()
    {
        m_inWord = true;
        m_word.quoted = true;
        ++m_at;
        while (m_at < m_text.size() && peek() != '"') {
            const char c = peek();
            if (c == '\\' && peek(1) != '\0' && std::strchr("$`\"\\\n", peek(1))) {
                if (peek(1) != '\n') m_word.text += peek(1);
                m_at += 2;
            } else if (c == '$' || c == '`') {
                expansion();
            } else {
                m_word.text += c;
                ++m_at;
            }
        }
        ++m_at;
    }

    void redirection()
    {
        // A descriptor number right before the operator ("2>") is no word.
        if (m_inWord && !m_word.quoted && !m_word.text.empty() &&
            m_word.text.find_first_not_of("0123456789") == std::string::npos) {
            m_word = Word{};
            m_inWord = false;
        }
        endWord();
        ++m_at;
        if (peek() == '(') {  // process substitution: <(...) or >(...)
            ++m_at;
            m_nested.emplace_back(enclosed('(', ')'));
            return;
        }
        while (m_at < m_text.size() && std::strchr("<>&|-", peek())) ++m_at;
        m_redirectTarget = true;
    }

    void step()
    {
        const char c = peek();
        if (c == ' ' || c == '\t') {
            endWord();
            ++m_at;
        } else if (c == '&' && peek(1) == '>') {
            ++m_at;
            redirection();
        } else if (std::strchr("\n;&|()", c)) {
            endCommand();
            ++m_at;
        } else if (c == '<' || c == '>') {
            redirection();
        } else if (c == '#' && !m_inWord) {
            const size_t end = m_text.find('\n', m_at);
            m_at = end == std::string_view::npos ? m_text.size() : end;
        } else if (c == '\'') {
            m_inWord = true;
            m_word.quoted = true;
            const size_t end = m_text.find('\'', m_at + 1);
            m_word.text += m_text.substr(m_at + 1, end == std::string_view::npos ? end : end - m_at - 1);
            m_at = end == std::string_view::npos ? m_text.size() : end + 1;
        } else if (c == '"') {
            doubleQuoted();
        } else if (c == '\\' && peek(1) == '\n') {
            m_at += 2;  // a line continuation joins the lines
        } else if (c == '\\') {
            m_inWord = true;
            m_word.quoted = true;
            if (peek(1) != '\0') m_word.text += peek(1);
            m_at += 2;
        } else if (c == '$' || c == '`') {
            expansion();
        } else {
            m_inWord = true;
            // A glob makes the word depend on the files present; "[" alone is the test program.
            if (c == '*' || c == '?' ||
                (c == '[' && m_text.find(']', m_at) < m_text.find_first_of(" \t\n;&|<>()", m_at)))
                m_word.dynamic = true;
            m_word.text += c;
            ++m_at;
        }
    }

    std::string_view m_text;
    std::vector<Command>& m_commands;
    std::vector<std::string>& m_nested;
    size_t m_at = 0;
    Command m_command;
    Word m_word;
    bool m_inWord = false;
    bool m_redirectTarget = false;
};

bool judgeShellText(std::string_view text, int depth)
{
    if (depth > kMaxDepth) return true;
    std::vector<Command> commands;
    std::vector<std::string> nested;
    ShellReader(text, commands, nested).read();
    for (const Command& command : commands) {
        if (judgeCommand(command, depth)) return true;
    }
    for (const std::string& inner : nested) {
        if (judgeShellText(inner, depth + 1)) return true;
    }
    return false;
}

}  // namespace

bool isPrivilegedProgram(const std::string& word)
{
    const std::string name = baseName(word);
    for (const char* privileged : kPrivilegedPrograms) {
        if (name == privileged) return true;
    }
    return false;
}

bool startsPrivilegedProgram(const std::vector<std::string>& argv)
{
    Command words;
    for (const std::string& arg : argv) words.push_back(Word{arg, false, true});
    return judgeProgram(words, 0, 0);
}

bool shellTextStartsPrivilegedProgram(const std::string& text)
{
    return judgeShellText(text, 0);
}

}  // namespace kavri::detail
