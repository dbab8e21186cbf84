/*
 * Builds the folder a simulated module reads under a test root. A ModuleRoot collects settings
 * through chained setters, and write() turns them into files, either from the launcher templates
 * or from text the test supplies. write() creates the folders, then writes the register map,
 * dal_config.txt, the SCPI database, rt_config.txt, flash.inf, the sample calibration, the extra
 * files and the USB MAC file. It stops at the first failure and leaves the reason in m_error. The
 * free helpers parse and rewrite flash.inf slots and register map lines so tests can check or
 * alter single entries.
 */
#include "testsupport/module_root.h"

#include "testsupport/build_paths.h"
#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include "posix/files.h"
#include "sim_env/sim_env.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <unistd.h>

namespace kavri::testsupport {

namespace {

// The launcher's templates.
std::string simulatedModuleFile(const std::string& name)
{
    return sourcePath("sim/module/" + name);
}

// Searching resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again: replacing "@A@" with "x@A@" in "@A@" gives "x@A@" and stops.
std::string replacedAll(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// [[:space:]] of the launcher's pattern.
std::string trimmed(const std::string& text)
{
    const char* const space = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

std::map<char, std::string> flashInfSlots(const std::string& text)
{
    std::map<char, std::string> slots;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        line = trimmed(line);
        if (line.size() < 6 || line[0] != '[' || !std::isalpha(static_cast<unsigned char>(line[1])) ||
            line.compare(2, 3, "]:[") != 0 || line.back() != ']')
            continue;
        // The value lies between offset 5 and the closing bracket: for "[W]:[6001]" (size 10) that
        // is substr(5, 4) = "6001".
        const std::string value = line.substr(5, line.size() - 6);
        if (value.find(']') != std::string::npos) continue;
        slots[static_cast<char>(std::toupper(static_cast<unsigned char>(line[1])))] = value;
    }
    return slots;
}

// Lines "0x<hex> | <access> | ..." whose address is in resetValues are rewritten as address,
// access and the new reset value; all other lines pass through unchanged. Each address is consumed
// on its first match, so a later duplicate line stays as it was. Addresses never matched are
// appended as RW lines in ascending order. Example: {0x10: 5} turns "0x00010 | RO | 0x0" into
// "0x00010 | RO | 0x5".
std::string registerMapWith(const std::string& map, const std::map<uint32_t, uint32_t>& resetValues)
{
    std::map<uint32_t, uint32_t> missing = resetValues;
    std::istringstream in(map);
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        unsigned address = 0;
        char access[3] = {};
        const auto it =
            std::sscanf(line.c_str(), "0x%x | %2s |", &address, access) == 2 ? missing.find(address) : missing.end();
        if (it == missing.end()) {
            out << line << "\n";
            continue;
        }
        char replaced[64];
        // The rewritten line ends after the reset value, so any columns that followed it in the
        // source line are dropped.
        std::snprintf(replaced, sizeof replaced, "0x%05X | %s | 0x%X", it->first, access, it->second);
        out << replaced << "\n";
        missing.erase(it);
    }
    for (const auto& [address, value] : missing) {
        char added[64];
        std::snprintf(added, sizeof added, "0x%05X | RW | 0x%X", address, value);
        out << added << "\n";
    }
    return out.str();
}

// Replaces only the access token of lines whose address is in the map and leaves the rest of each
// line untouched.
std::string registerMapWithAccess(const std::string& map, const std::map<uint32_t, std::string>& access)
{
    std::istringstream in(map);
    std::ostringstream out;
    for (std::string line; std::getline(in, line);) {
        unsigned address = 0;
        int fieldStart = 0;
        int fieldEnd = 0;
        // %n and %*s add nothing to the count, so a result of 1 means the address parsed;
        // fieldStart and fieldEnd bracket the token that follows "0x... | ", and fieldEnd stays 0
        // when no token followed.
        const bool isRegister = std::sscanf(line.c_str(), "0x%x | %n%*s%n", &address, &fieldStart, &fieldEnd) == 1;
        const auto it = isRegister && fieldEnd > fieldStart ? access.find(address) : access.end();
        if (it != access.end())
            line.replace(static_cast<size_t>(fieldStart), static_cast<size_t>(fieldEnd - fieldStart), it->second);
        out << line << "\n";
    }
    return out.str();
}

ModuleRoot::ModuleRoot(std::string root, int module)
    : m_root(std::move(root)), m_module(module), m_address("127.0." + std::to_string(6 + module) + ".1"),
      m_port(static_cast<uint16_t>(6000 + module))
{
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:01", 6 + module);
    m_usbMac = mac;
}

ModuleRoot& ModuleRoot::usbMacAddress(std::string mac)
{
    m_usbMac = std::move(mac);
    return *this;
}

ModuleRoot& ModuleRoot::address(std::string address)
{
    m_address = std::move(address);
    return *this;
}

ModuleRoot& ModuleRoot::port(uint16_t port)
{
    m_port = port;
    return *this;
}

// Letters are upper-cased so that 'u' and 'U' name the same slot, matching the keys flashInfSlots
// produces.
ModuleRoot& ModuleRoot::slot(char letter, std::string value)
{
    m_slots[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::move(value);
    return *this;
}

ModuleRoot& ModuleRoot::withoutSlot(char letter)
{
    // A nullopt entry makes flashInf drop the letter, even U or W.
    m_slots[static_cast<char>(std::toupper(static_cast<unsigned char>(letter)))] = std::nullopt;
    return *this;
}

ModuleRoot& ModuleRoot::withoutTemplateSlots()
{
    m_templateSlots = false;
    return *this;
}

ModuleRoot& ModuleRoot::configFolder(std::string relative)
{
    m_configFolder = std::move(relative);
    return *this;
}

ModuleRoot& ModuleRoot::dataBase(std::string text)
{
    m_dataBase = DataBase::Text;
    m_dataBaseSource = std::move(text);
    return *this;
}

ModuleRoot& ModuleRoot::dataBaseFile(std::string path)
{
    m_dataBase = DataBase::File;
    m_dataBaseSource = std::move(path);
    return *this;
}

ModuleRoot& ModuleRoot::withoutDataBase()
{
    m_dataBase = DataBase::None;
    m_dataBaseSource.clear();
    return *this;
}

ModuleRoot& ModuleRoot::registerMap(std::string text)
{
    m_registerMap = std::move(text);
    return *this;
}

ModuleRoot& ModuleRoot::registerValue(uint32_t address, uint32_t resetValue)
{
    m_registerValues[address] = resetValue;
    return *this;
}

ModuleRoot& ModuleRoot::registerAccess(uint32_t address, std::string access)
{
    m_registerAccess[address] = std::move(access);
    return *this;
}

ModuleRoot& ModuleRoot::dalConfig(std::string text)
{
    m_dalConfig = std::move(text);
    return *this;
}

ModuleRoot& ModuleRoot::runTimeConfig(std::string text)
{
    m_runTimeConfig = std::move(text);
    return *this;
}

ModuleRoot& ModuleRoot::file(const std::string& name, std::string content)
{
    m_files[name] = std::move(content);
    return *this;
}

ModuleRoot& ModuleRoot::sampleCalibration(bool install)
{
    m_sampleCalibration = install;
    return *this;
}

std::string ModuleRoot::readFile(const std::string& name) const
{
    return readWholeFile(path(name));
}

bool ModuleRoot::writeFile(const std::string& name, const std::string& content) const
{
    return writeWholeFile(path(name), content);
}

bool ModuleRoot::exists(const std::string& name) const
{
    return pathExists(path(name));
}

bool ModuleRoot::makeFolder(const std::string& name) const
{
    return makeDirectories(path(name));
}

bool ModuleRoot::put(const std::string& name, const std::string& content)
{
    if (writeFile(name, content)) return true;
    m_error = "cannot write " + path(name);
    return false;
}

// Starts from the flash.inf already in the folder. Failing that, it uses the template with
// @MODULE@, @ADDRESS@ and @PORT@ filled in, or starts empty when template slots are off. U and W
// are then forced to the current address and port, and the test's own slots override or remove
// entries last. The map orders the output by letter.
std::string ModuleRoot::flashInf() const
{
    std::map<char, std::string> slots;
    if (exists("flash.inf")) {
        slots = flashInfSlots(readFile("flash.inf"));
    } else if (m_templateSlots) {
        std::string text = readWholeFile(simulatedModuleFile("flash.inf.in"));
        text = replacedAll(text, "@MODULE@", std::to_string(m_module));
        text = replacedAll(text, "@ADDRESS@", m_address);
        text = replacedAll(text, "@PORT@", std::to_string(m_port));
        slots = flashInfSlots(text);
    }
    slots['U'] = m_address;
    slots['W'] = std::to_string(m_port);
    for (const auto& [letter, value] : m_slots) {
        if (value)
            slots[letter] = *value;
        else
            slots.erase(letter);
    }
    std::string text;
    for (const auto& [letter, value] : slots) text += std::string("[") + letter + "]:[" + value + "]\n";
    return text;
}

// The appended text goes after the source content; write() uses it to add the test run-time lines.
bool ModuleRoot::copy(const std::string& name, const std::string& source, const std::string& appended)
{
    if (!pathExists(source)) {
        m_error = "no file " + source + " for " + name;
        return false;
    }
    return put(name, readWholeFile(source) + appended);
}

// DataBase::None deletes any database left by an earlier write; a file that is already absent
// counts as done.
bool ModuleRoot::writeDataBase()
{
    switch (m_dataBase) {
    case DataBase::Build:
        return copy("zrx_scpi_db.yaml", kModuleDataBase);
    case DataBase::File:
        return copy("zrx_scpi_db.yaml", m_dataBaseSource);
    case DataBase::Text:
        return put("zrx_scpi_db.yaml", m_dataBaseSource);
    case DataBase::None:
        break;
    }
    if (::unlink(path("zrx_scpi_db.yaml").c_str()) == 0 || errno == ENOENT) return true;
    m_error = "cannot remove " + path("zrx_scpi_db.yaml");
    return false;
}

// Given text takes precedence over the template memory_map.db. Reset values are applied before
// access changes, so a register appended by registerMapWith can also have its access replaced.
bool ModuleRoot::writeRegisterMap()
{
    std::string map;
    if (m_registerMap) {
        map = *m_registerMap;
    } else if (pathExists(simulatedModuleFile("memory_map.db"))) {
        map = readWholeFile(simulatedModuleFile("memory_map.db"));
    } else {
        m_error = "no file " + simulatedModuleFile("memory_map.db");
        return false;
    }
    if (!m_registerValues.empty()) map = registerMapWith(map, m_registerValues);
    if (!m_registerAccess.empty()) map = registerMapWithAccess(map, m_registerAccess);
    return put("memory_map.db", map);
}

namespace {
// Copies the files below a folder, keeping their relative names; false on any failure.
bool copyTree(const std::string& from, const std::string& to, std::string& error)
{
    // An empty name set is reported as unreadable and fails the copy.
    const std::set<std::string> names = folderNames(from);
    if (names.empty()) {
        error = "cannot read " + from;
        return false;
    }
    for (const std::string& name : names) {
        const std::string source = from + "/" + name;
        struct stat st {};
        // Folders recurse with the same relative name; anything stat does not report as a folder
        // is copied as a file.
        if (::stat(source.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (!copyTree(source, to + "/" + name, error)) return false;
        } else if (!writeWholeFile(to + "/" + name, readWholeFile(source))) {
            error = "cannot write " + to + "/" + name;
            return false;
        }
    }
    return true;
}
}  // namespace

// calib_info.txt marks that the sample set is present, and it is checked before anything is copied
// into dataFolder.
bool copySampleCalibration(const std::string& dataFolder, std::string& error)
{
    if (!pathExists(std::string(kSampleCalibrationDir) + "/calib_info.txt")) {
        error = std::string("no sample calibration set in ") + kSampleCalibrationDir;
        return false;
    }
    return copyTree(kSampleCalibrationDir, dataFolder, error);
}

bool ModuleRoot::copySampleCalibration()
{
    return !m_sampleCalibration || kavri::testsupport::copySampleCalibration(dataFolder(), m_error);
}

// m_error is cleared here so that after a false return it holds only this call's reason.
bool ModuleRoot::write()
{
    m_error.clear();
    if (!makeDirectories(folder()) || !makeDirectories(m_root + "/var/log")) {
        m_error = "cannot create the folders of the module under " + m_root;
        return false;
    }
    bool ok = writeRegisterMap() &&
              (m_dalConfig ? put("dal_config.txt", *m_dalConfig)
                           : copy("dal_config.txt", simulatedModuleFile("dal_config.txt"))) &&
              writeDataBase();
    // An explicit run-time config replaces the file. Otherwise an rt_config.txt left by an earlier
    // write is kept, and only a missing one is copied from the template with kTestRunTimeLines
    // appended.
    if (ok && m_runTimeConfig)
        ok = put("rt_config.txt", *m_runTimeConfig);
    else if (ok && !exists("rt_config.txt"))
        ok = copy("rt_config.txt", simulatedModuleFile("rt_config.txt"), kTestRunTimeLines);
    // flash.inf is generated after the earlier files and before the extra ones: flashInf reads any
    // flash.inf already present, and a flash.inf passed through file() overwrites the generated
    // one.
    ok = ok && put("flash.inf", flashInf()) && copySampleCalibration();
    // Extra files come last so they can replace any generated file; once ok is false none of them
    // is written.
    for (const auto& [name, content] : m_files) ok = ok && put(name, content);
    const std::string usbAddress = m_root + "/sys/class/net/usb0/address";
    if (ok && !m_usbMac.empty() && !writeWholeFile(usbAddress, m_usbMac + "\n")) {
        m_error = "cannot write " + usbAddress;
        return false;
    }
    // An empty MAC removes the usb0 address file, and a file that is already absent counts as
    // success.
    if (ok && m_usbMac.empty() && ::unlink(usbAddress.c_str()) != 0 && errno != ENOENT) {
        m_error = "cannot remove " + usbAddress;
        return false;
    }
    return ok;
}

}  // namespace kavri::testsupport
