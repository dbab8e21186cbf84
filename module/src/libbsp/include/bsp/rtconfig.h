// Run-time switches and tuning values of the module: a fixed table of named numbers with
// built-in defaults, overridden by "rt_config.txt" in the configuration folder.
//
// File format: lines beginning with "#" are comments; every other line is "<key>: <number>"
// (the key is everything before the first ":"). Lines without both fields, keys not in the
// table and numbers that are not finite are ignored; a later line for a key wins. A saved file
// holds two comment lines and one "%s: %.12g" line per key whose value differs from its
// default, in table order.
//
// Values are read once by the objects that use them, so a changed value takes effect at the
// next start unless its user reads it again.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct ConfigItem {
    std::string name;
    double value;
};

class RTConfig {
public:
    // The process-wide table, built by the first call with that call's folder (null means
    // "./conf/"); later arguments are ignored.
    static RTConfig* getInstance(const char* dir);
    // The process-wide table when it has been built, else null.
    static RTConfig* existingInstance();

    // A table over dir (null means "./conf/"): the defaults, then the file's overrides.
    explicit RTConfig(const char* dir);

    // The configuration folder, always ending in "/", and the file in it.
    const std::string& configDir() const { return m_configDir; }
    const std::string& configFile() const { return m_configFile; }

    // Exact key names. A getter fills value (when given) and returns true for a known key;
    // otherwise false and value unchanged. float narrows, int truncates towards zero (clamped
    // to the int32 range), bool is true when the value truncated to an integer is not 0.
    bool getDouble(const char* name, double* value) const;
    bool getFloat(const char* name, float* value) const;
    bool getInt(const char* name, int32_t* value) const;
    bool getBool(const char* name, bool* value) const;

    // Stores a value under a known key (bool as 1 or 0); false for an unknown key or a value
    // that is not finite. Nothing is saved until saveToFile.
    bool setDouble(const char* name, double value);
    bool setFloat(const char* name, float value);
    bool setInt(const char* name, int value);
    bool setBool(const char* name, bool value);

    // The text saveToFile writes.
    std::string fileText() const;
    // Replaces the file atomically with fileText(); false when that fails (the previous file
    // stays then).
    bool saveToFile() const;

    // The built-in keys and defaults, in table order.
    static const std::vector<ConfigItem>& defaultConfigItems();

private:
    void loadConfigFile();
    void applyConfigLine(const std::string& line);
    const ConfigItem* find(const char* name) const;
    ConfigItem* find(const char* name);

    std::string m_configDir;
    std::string m_configFile;
    std::vector<ConfigItem> m_configItems;
};

// The same operations on the process-wide table; false while it has not been built.
bool rtconfig_item_get_double(const char* name, double* value);
bool rtconfig_item_get_float(const char* name, float* value);
bool rtconfig_item_get_int(const char* name, int32_t* value);
bool rtconfig_item_get_bool(const char* name, bool* value);
bool rtconfig_item_set_double(const char* name, double value);
bool rtconfig_item_set_float(const char* name, float value);
bool rtconfig_item_set_int(const char* name, int value);
bool rtconfig_item_set_bool(const char* name, bool value);
bool rtconfig_save_to_file();
