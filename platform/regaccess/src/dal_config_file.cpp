/*
 * Parses the dal_config.txt text into a SystemConfig. Each line is tokenised and then taken either
 * as a plugin_dir=<folder> statement or as a Master or Slave role line whose key=value tokens fill
 * a RoleConfig. A bad line is passed with its 1-based number to the reporter and skipped, so later
 * lines still count, and a later line for the same role replaces an earlier one. Relative paths
 * are resolved against configDir, and every key, known or not, is also stored in
 * DalConfig::params.
 */
#include "dal_config_file.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace regaccess {

namespace {

// Longer lines are reported and skipped whole.
constexpr size_t kMaxLine = 4096;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits at white space; "..." keeps white space inside a token. False on an open quote.
bool tokenize(const std::string& line, std::vector<std::string>& tokens)
{
    std::string token;
    bool inToken = false;
    bool quoted = false;
    for (char c : line) {
        if (quoted) {
            if (c == '"')
                quoted = false;
            else
                token += c;
        } else if (c == '"') {
            // Setting inToken here makes "" an empty token, and quoted text joins its neighbours,
            // so a="b c"d gives the token a=b cd.
            quoted = true;
            inToken = true;
        } else if (c == '#' && !inToken) {
            break;
        } else if (isSpace(c)) {
            if (inToken) tokens.push_back(token);
            token.clear();
            inToken = false;
        } else {
            token += c;
            inToken = true;
        }
    }
    // An open quote rejects the whole line instead of taking the rest of it as one token.
    if (quoted) return false;
    if (inToken) tokens.push_back(token);
    return true;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string resolve(const std::string& path, const std::string& configDir)
{
    // Absolute and empty paths, and an empty configDir, are returned unchanged; "memory_map.db"
    // with configDir "cfg" becomes "cfg/memory_map.db".
    if (path.empty() || path.front() == '/' || configDir.empty()) return path;
    return configDir + "/" + path;
}

bool parseUint32(const std::string& text, uint32_t& value)
{
    // strtoull would accept a sign and negate the value, so signs are refused first; base 0 takes
    // "0x" as hex and a leading 0 as octal, so "010" is 8.
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // Rejects overflow (ERANGE), any trailing characters, and values above 32 bits, e.g.
    // "0x100000000".
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

bool parseBool(const std::string& text, bool& value)
{
    // Also accepts yes/on and no/off, beyond the values named in the error text.
    if (text == "1" || text == "true" || text == "yes" || text == "on") {
        value = true;
        return true;
    }
    if (text == "0" || text == "false" || text == "no" || text == "off") {
        value = false;
        return true;
    }
    return false;
}

bool splitKeyValue(const std::string& token, std::string& key, std::string& value)
{
    const size_t equals = token.find('=');
    // A token starting with '=' has no key; only the first '=' splits, so "a=b=c" gives the value
    // "b=c".
    if (equals == 0 || equals == std::string::npos) return false;
    key = token.substr(0, equals);
    value = token.substr(equals + 1);
    return true;
}

// Fills `role` from the key=value tokens after the role name; false with `why`.
bool parseRoleLine(const std::vector<std::string>& tokens, const std::string& configDir, RoleConfig& role,
                   std::string& why)
{
    // Any first token other than "Master" is taken as Slave; the caller lets only "Master" and
    // "Slave" reach here.
    role.config.role = tokens[0] == "Master" ? DAL_ROLE_MASTER : DAL_ROLE_SLAVE;
    for (size_t i = 1; i < tokens.size(); ++i) {
        std::string key;
        std::string value;
        if (!splitKeyValue(tokens[i], key, value)) {
            why = "'" + tokens[i] + "' is not key=value";
            return false;
        }
        // Every key is stored in params below, so a repeat of any key, backend included, is caught
        // here.
        if (role.config.params.count(key)) {
            why = "key '" + key + "' given twice";
            return false;
        }
        if (key == "backend") {
            role.backend = value;
        } else if (key == "plugin") {
            // A value containing '/' is a path and is resolved; a bare file name is left as
            // written.
            if (value.find('/') != std::string::npos) value = resolve(value, configDir);
            role.plugin = value;
        } else if (key == "speed_hz") {
            if (!parseUint32(value, role.config.speedHz)) {
                why = "speed_hz '" + value + "' is not a 32-bit unsigned number";
                return false;
            }
        } else if (key == "thread_safe") {
            if (!parseBool(value, role.config.threadSafe)) {
                why = "thread_safe '" + value + "' is not 0, 1, true or false";
                return false;
            }
        } else if (key == "conn_id") {
            if (!parseUint32(value, role.config.connId)) {
                why = "conn_id '" + value + "' is not a 32-bit unsigned number";
                return false;
            }
        } else if (key == "host") {
            // hostStr is 32 zeroed bytes, so at most 31 characters leaves a zero byte after the
            // copy, which adds no terminator of its own.
            if (value.size() >= sizeof role.config.hostStr) {
                why = "host '" + value + "' is longer than 31 characters";
                return false;
            }
            value.copy(role.config.hostStr, value.size());
        } else if (endsWith(key, "_path")) {
            // Any key ending in "_path" is resolved, e.g. db_path=memory_map.db.
            value = resolve(value, configDir);
        }
        // params receives the value after resolving, so back ends see the same path as the fields
        // above.
        role.config.params[key] = value;
    }
    if (role.backend.empty()) {
        why = "no backend=<name>";
        return false;
    }
    // The name goes into the default file name below, which must stay a plain file name.
    if (role.backend.find('/') != std::string::npos) {
        why = "backend name '" + role.backend + "' holds a '/'";
        return false;
    }
    // With no plugin key, backend=spi gives "regs_backend_spi.so".
    if (role.plugin.empty()) role.plugin = "regs_backend_" + role.backend + ".so";
    return true;
}

}  // namespace

SystemConfig parseDalConfig(std::istream& in, const std::string& configDir, const ConfigLineReporter& report)
{
    SystemConfig system;
    std::string line;
    unsigned number = 0;
    // The reporter may be empty, in which case failures are skipped silently; `number` is 1-based
    // when a failure is reported.
    auto fail = [&](const std::string& why) {
        if (report) report(number, why);
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > kMaxLine) {
            fail("line longer than " + std::to_string(kMaxLine) + " characters");
            continue;
        }
        std::vector<std::string> tokens;
        if (!tokenize(line, tokens)) {
            fail("unterminated quote");
            continue;
        }
        if (tokens.empty()) continue;
        std::string key;
        std::string value;
        // plugin_dir is recognised only as the sole token on its line; "plugin_dir=x Master" is
        // reported as an unknown role.
        if (tokens.size() == 1 && splitKeyValue(tokens[0], key, value) && key == "plugin_dir") {
            if (value.empty()) {
                fail("plugin_dir is empty");
                continue;
            }
            // A later plugin_dir line replaces an earlier one.
            system.pluginDir = resolve(value, configDir);
            continue;
        }
        if (tokens[0] != "Master" && tokens[0] != "Slave") {
            fail("'" + tokens[0] + "' is neither a role (Master, Slave) nor plugin_dir=<folder>");
            continue;
        }
        // A fresh RoleConfig per line, so a line that fails leaves no partly filled role behind.
        RoleConfig role;
        std::string why;
        if (!parseRoleLine(tokens, configDir, role, why)) {
            fail(why);
            continue;
        }
        // Keyed by role name, so a later line for the same role replaces the earlier one.
        system.roles[tokens[0]] = std::move(role);
    }
    return system;
}

}  // namespace regaccess
