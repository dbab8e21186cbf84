// DeviceConfig storage: keys mapped onto flash.inf letters.
#include "DeviceConfig.h"

#include "sim_env/sim_env.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

using devconfig::FlashInfTable;

namespace {

constexpr const char* kDefaultFolder = "/usr/local/kavri/conf";
constexpr const char* kDefaultFile = "flash.inf";

// Letters that module_udp_service gives a meaning (A N G B J K U X O) and the factory
// letters the maintenance tool writes.
constexpr char kKeyLetters[NUM_KEYS] = {
    'I',  // KEY_MODEL
    'S',  // KEY_SERIAL
    'O',  // KEY_OPTIONS
    'F',  // KEY_FWVER
    'T',  // KEY_SCPI
    'Q',  // KEY_SWVER
    'C',  // KEY_CALDATE
    'D',  // KEY_VENDOR
    'R',  // KEY_RFREV
    'V',  // KEY_FPGA
    'Y',  // KEY_HWVER
    'A',  // KEY_IP
    'N',  // KEY_NETMASK
    'B',  // KEY_DHCP
    'W',  // KEY_PORT
    'E',  // KEY_MAC
    'G',  // KEY_GETEWAY
    'H',  // KEY_HOST
    'J',  // KEY_DNS1
    'K',  // KEY_DNS2
    'U',  // KEY_UIP
    'X',  // KEY_UMASK
};

void report(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "[ERROR]: DeviceConfig: %s: %s\n", what, detail.c_str());
}

}  // namespace

DeviceConfig::DeviceConfig() : m_table(devconfig::emptyFlashInf()), m_unsaved(devconfig::emptyFlashInf()) {}

DeviceConfig* DeviceConfig::getInstance()
{
    static DeviceConfig instance;
    return &instance;
}

char DeviceConfig::keyLetter(KeyName key)
{
    const int index = static_cast<int>(key);
    return (index >= 0 && index < NUM_KEYS) ? kKeyLetters[index] : 0;
}

bool DeviceConfig::loadConfig(const char* dir, const char* file)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    std::string folder = (dir && *dir) ? std::string(dir) : kavri::builtinPath(kDefaultFolder);
    const std::string name = (file && *file) ? std::string(file) : std::string(kDefaultFile);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (!name.empty() && name.front() == '/')
        m_path = name;
    else if (folder.empty())
        m_path.clear();
    else
        m_path = (folder == "/" ? "" : folder) + "/" + name;

    m_loaded = true;
    m_table = devconfig::emptyFlashInf();
    m_unsaved = devconfig::emptyFlashInf();
    m_lastReadError = 0;
    m_lastMalformed = 0;
    if (m_path.empty()) {
        report("no configuration file", "KAVRI_ROOT is not set");
        return false;
    }
    refresh();
    return m_lastReadError == 0;
}

std::string DeviceConfig::filePath()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    ensureLoaded();
    return m_path;
}

void DeviceConfig::ensureLoaded()
{
    if (m_loaded) return;
    m_loaded = true;
    m_path = kavri::builtinPath(std::string(kDefaultFolder) + "/" + kDefaultFile);
}

// Takes the file's values, keeping those stored without saving. Only slots that changed
// are written, so texts handed out earlier are left alone when nothing changed.
void DeviceConfig::adopt(const FlashInfTable& fromFile)
{
    for (size_t i = 0; i < devconfig::kFlashInfSlots; ++i) {
        const devconfig::FlashInfSlot& wanted = m_unsaved.slots[i].key ? m_unsaved.slots[i] : fromFile.slots[i];
        if (std::memcmp(&m_table.slots[i], &wanted, sizeof wanted) != 0) m_table.slots[i] = wanted;
    }
}

// Re-reads the file; a failed read keeps the last values read, and is reported once
// until the file reads again.
void DeviceConfig::refresh()
{
    if (m_path.empty()) return;
    FlashInfTable fromFile;
    std::string why;
    size_t malformed = 0;
    const int result = devconfig::readFlashInf(m_path, fromFile, &why, &malformed);
    if (result < 0) {
        if (-result != m_lastReadError) report("cannot read configuration", why);
        m_lastReadError = -result;
        return;
    }
    if (malformed > 0 && (malformed != m_lastMalformed || m_lastReadError != 0))
        report("configuration", m_path + ": skipped " + std::to_string(malformed) + " malformed line(s)");
    m_lastReadError = 0;
    m_lastMalformed = malformed;
    adopt(fromFile);
}

const char* DeviceConfig::getValue(KeyName key)
{
    const char letter = keyLetter(key);
    if (letter == 0) return nullptr;
    std::lock_guard<std::mutex> guard(m_mutex);
    ensureLoaded();
    refresh();
    return devconfig::flashInfValue(m_table, letter);
}

bool DeviceConfig::modifyValue(KeyName key, const char* value, bool save)
{
    const char letter = keyLetter(key);
    if (letter == 0 || value == nullptr) return false;
    std::string why;
    if (!devconfig::isFlashInfValue(value, &why)) {
        report("value refused", std::string(1, letter) + ": " + why);
        return false;
    }
    std::lock_guard<std::mutex> guard(m_mutex);
    ensureLoaded();
    if (!save) {
        devconfig::setFlashInfValue(m_unsaved, letter, value);
        devconfig::setFlashInfValue(m_table, letter, value);
        return true;
    }
    if (m_path.empty()) {
        report("cannot save", "no configuration file");
        return false;
    }
    FlashInfTable written;
    const int result = devconfig::updateFlashInf(
        m_path, [&](FlashInfTable& table) { return devconfig::setFlashInfValue(table, letter, value); }, &written,
        &why);
    if (result < 0) {
        report("cannot save", m_path + ": " + why);
        return false;
    }
    devconfig::clearFlashInfValue(m_unsaved, letter);
    adopt(written);
    return true;
}
