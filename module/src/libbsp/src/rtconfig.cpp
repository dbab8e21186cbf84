/*
 * Keeps one process-wide table of named numeric settings, starting from a fixed default list and
 * overriding it with "KEY: value" lines from rt_config.txt in a configuration folder. getInstance
 * builds the table on its first call, which also reads the file once, and publishes it through an
 * atomic pointer. The C functions at the end reach the table only through that pointer and answer
 * false until it is set. Every value is held as a finite double, and the typed getters and setters
 * convert at the boundary. Saving rewrites the file with only the values that differ from their
 * defaults.
 */
#include "bsp/rtconfig.h"

#include <sys/stat.h>

#include <atomic>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "bsp/fs_utils.h"
#include "bsp_log.h"

namespace {

const char* const kLogSource = "rtconfig";
const char* const kDefaultDir = "./conf/";
const char* const kFileName = "rt_config.txt";
const char* const kFileHeader = "# Runtime configuration overrides\n"
                                "# Only values different from defaults are stored here\n";

// Null until the first getInstance call; existingInstance and every rtconfig_item_* function only
// read it, so they fail instead of building the table.
std::atomic<RTConfig*> g_instance{nullptr};

// Runs an operation on the process-wide table; false while it has not been built.
template <typename Operation>
bool onInstance(Operation operation)
{
    RTConfig* config = g_instance;
    return config && operation(*config);
}

}  // namespace

const std::vector<ConfigItem>& RTConfig::defaultConfigItems()
{
    // fileText compares the live table with this list index by index, so the copy made from it
    // must keep the same order and length.
    static const std::vector<ConfigItem> defaults = {
        {"LOGGER_MAX_SIZE", 1048576},
        {"LOGGER_MAX_BACKUPS", 5},
        {"LOGGER_CONSOLE", 0},
        {"LOGGER_LEVEL", 2},
        {"KAVRI_DEBUG", 0},
        {"TEMP_WD_PERIOD", 15},
        {"TEMP_WD_DIFF", 5},
        {"BIT_ENABLE", 1},
        {"CBIT_PERIOD", 30},
        {"PWR_COMP", 1},
        {"TEMP_COMP", 1},
        {"DDSCLK_CHANGE", 1},
        {"UFS_CLK", 10},
        {"SPI_CLK", 20000000},
        {"LIST_BURST", 1},
        {"PWR_ON_RCL", 0},
        {"PARSER_OK", 1},
    };
    return defaults;
}

RTConfig* RTConfig::getInstance(const char* dir)
{
    // Built once, so the dir of any later call is ignored: getInstance("/data") followed by
    // getInstance(nullptr) still uses /data/.
    static RTConfig instance(dir);
    g_instance = &instance;
    return &instance;
}

RTConfig* RTConfig::existingInstance()
{
    return g_instance;
}

RTConfig::RTConfig(const char* dir) : m_configDir(dir ? dir : kDefaultDir), m_configItems(defaultConfigItems())
{
    // Appends the separator the file name needs: "/data" becomes "/data/", and an empty folder
    // becomes "/".
    if (m_configDir.empty() || m_configDir.back() != '/') m_configDir += '/';
    m_configFile = m_configDir + kFileName;
    loadConfigFile();
}

void RTConfig::loadConfigFile()
{
    struct stat st {};
    std::ifstream in;
    // Opens only a regular file; a missing path or a folder leaves the stream closed, which is
    // logged and keeps every default.
    if (::stat(m_configFile.c_str(), &st) == 0 && S_ISREG(st.st_mode)) in.open(m_configFile);
    if (!in.is_open()) {
        BSP_LOG(LogLevel_WARN, "%s: %s not found", "loadConfigFile", m_configFile.c_str());
        return;
    }
    std::string line;
    while (std::getline(in, line)) applyConfigLine(line);
}

void RTConfig::applyConfigLine(const std::string& line)
{
    if (line.empty() || line[0] == '#') return;
    char key[100] = {};
    double value = 0;
    // The key is everything before the first colon, at most 99 characters, followed by a number
    // after optional blanks. Example: "SPI_CLK: 10000000" sets SPI_CLK to 1e7, while "SPI_CLK : 5"
    // yields the key "SPI_CLK " with its blank and matches nothing. Unparsed, infinite or NaN
    // values are skipped.
    if (std::sscanf(line.c_str(), "%99[^:]: %lf", key, &value) != 2 || !std::isfinite(value)) return;
    // Names not in the table are ignored without a message.
    if (ConfigItem* item = find(key)) {
        item->value = value;
        std::printf("RTConfig: %s=%lf\n", key, value);
    }
}

ConfigItem* RTConfig::find(const char* name)
{
    if (!name) return nullptr;
    for (ConfigItem& item : m_configItems) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

const ConfigItem* RTConfig::find(const char* name) const
{
    return const_cast<RTConfig*>(this)->find(name);
}

bool RTConfig::getDouble(const char* name, double* value) const
{
    const ConfigItem* item = find(name);
    if (!item) return false;
    // A null out-pointer lets a caller test only whether the name exists.
    if (value) *value = item->value;
    return true;
}

bool RTConfig::getFloat(const char* name, float* value) const
{
    double v = 0;
    if (!getDouble(name, &v)) return false;
    // Values are finite; one beyond the float range narrows to an infinity of its sign.
    if (value) *value = v > FLT_MAX ? HUGE_VALF : v < -FLT_MAX ? -HUGE_VALF : static_cast<float>(v);
    return true;
}

bool RTConfig::getInt(const char* name, int32_t* value) const
{
    double v = 0;
    if (!getDouble(name, &v)) return false;
    v = std::trunc(v);
    // Truncates toward zero, then clamps: 2.9 gives 2, -2.9 gives -2, and 3e9 gives INT32_MAX.
    if (value) *value = v >= INT32_MAX ? INT32_MAX : v <= INT32_MIN ? INT32_MIN : static_cast<int32_t>(v);
    return true;
}

bool RTConfig::getBool(const char* name, bool* value) const
{
    double v = 0;
    if (!getDouble(name, &v)) return false;
    // Truncation comes first, so 0.5 reads as false and -1.2 as true.
    if (value) *value = std::trunc(v) != 0.0;
    return true;
}

bool RTConfig::setDouble(const char* name, double value)
{
    ConfigItem* item = find(name);
    // Rejects unknown names and NaN or infinite values, so every stored value stays finite, as
    // getFloat expects.
    if (!item || !std::isfinite(value)) return false;
    item->value = value;
    return true;
}

bool RTConfig::setFloat(const char* name, float value)
{
    return setDouble(name, value);
}
bool RTConfig::setInt(const char* name, int value)
{
    return setDouble(name, value);
}
bool RTConfig::setBool(const char* name, bool value)
{
    return setDouble(name, value ? 1.0 : 0.0);
}

std::string RTConfig::fileText() const
{
    std::string text = kFileHeader;
    const std::vector<ConfigItem>& defaults = defaultConfigItems();
    for (size_t i = 0; i < m_configItems.size(); ++i) {
        // Only values unlike the default at the same index are written, with up to 12 significant
        // digits. SPI_CLK set to 1e7 gives "SPI_CLK: 10000000", and a value put back to its
        // default drops out of the file.
        if (m_configItems[i].value == defaults[i].value) continue;
        char number[40];
        std::snprintf(number, sizeof number, "%.12g", m_configItems[i].value);
        text += m_configItems[i].name + ": " + number + "\n";
    }
    return text;
}

bool RTConfig::saveToFile() const
{
    const std::string text = fileText();
    return FSUtils::saveBufferToFile(m_configFile, text.data(), static_cast<uint32_t>(text.size()));
}

// Each C function returns false both when no instance exists and when the operation itself fails,
// so callers cannot tell the two cases apart.
bool rtconfig_item_get_double(const char* name, double* value)
{
    return onInstance([&](RTConfig& config) { return config.getDouble(name, value); });
}
bool rtconfig_item_get_float(const char* name, float* value)
{
    return onInstance([&](RTConfig& config) { return config.getFloat(name, value); });
}
bool rtconfig_item_get_int(const char* name, int32_t* value)
{
    return onInstance([&](RTConfig& config) { return config.getInt(name, value); });
}
bool rtconfig_item_get_bool(const char* name, bool* value)
{
    return onInstance([&](RTConfig& config) { return config.getBool(name, value); });
}
bool rtconfig_item_set_double(const char* name, double value)
{
    return onInstance([&](RTConfig& config) { return config.setDouble(name, value); });
}
bool rtconfig_item_set_float(const char* name, float value)
{
    return onInstance([&](RTConfig& config) { return config.setFloat(name, value); });
}
bool rtconfig_item_set_int(const char* name, int value)
{
    return onInstance([&](RTConfig& config) { return config.setInt(name, value); });
}
bool rtconfig_item_set_bool(const char* name, bool value)
{
    return onInstance([&](RTConfig& config) { return config.setBool(name, value); });
}
bool rtconfig_save_to_file()
{
    return onInstance([](RTConfig& config) { return config.saveToFile(); });
}
