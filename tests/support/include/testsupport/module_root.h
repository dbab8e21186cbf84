// The folder of one simulated RF module, prepared as run-simulator.sh prepares it: below the
// module's KAVRI_ROOT, in usr/local/kavri/conf, the register map and dal_config.txt of
// sim/module, the command data base of this build tree, flash.inf (slot U the module's address,
// slot W its SCPI port, the other slots from sim/module/flash.inf.in) and rt_config.txt, and
// the MAC address of its USB link in the simulated sysfs (sys/class/net/usb0/address).
// A plain folder builder: it starts nothing, so in-process fixtures use it as well as the
// server harnesses. Options change what write() puts there.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kavri::testsupport {

class ModuleRoot {
public:
    // Where the programs and the launcher keep a module's configuration, below its root.
    static constexpr const char* kConfigFolder = "usr/local/kavri/conf";

    // `root`: the module's KAVRI_ROOT. `module`: its number n (1..4); it names the serial number
    // of the template and gives the launcher's address 127.0.(6+n).1 and port 6000+n until
    // address() or port() change them.
    explicit ModuleRoot(std::string root, int module = 1);

    // flash.inf slot U and slot W.
    ModuleRoot& address(std::string address);
    ModuleRoot& port(uint16_t port);
    // Any flash.inf slot, over what the file holds (also U and W).
    ModuleRoot& slot(char letter, std::string value);
    // Leaves a slot out of flash.inf (also U and W).
    ModuleRoot& withoutSlot(char letter);
    // A new flash.inf holds only U, W and the slots given, not the template's.
    ModuleRoot& withoutTemplateSlots();

    // The usb0 MAC address (default the launcher's, 02:00:00:00:<6+n in hex>:01); empty: no usb0.
    ModuleRoot& usbMacAddress(std::string mac);

    // The configuration folder relative to the root (default kConfigFolder).
    ModuleRoot& configFolder(std::string relative);

    // zrx_scpi_db.yaml: this text, a copy of another file, or none (default: the build tree's).
    ModuleRoot& dataBase(std::string text);
    ModuleRoot& dataBaseFile(std::string path);
    ModuleRoot& withoutDataBase();

    // memory_map.db (default: sim/module's), and single reset values changed in it (a register
    // the map lacks is added read-write).
    ModuleRoot& registerMap(std::string text);
    ModuleRoot& registerValue(uint32_t address, uint32_t resetValue);
    // The access word of a register of the map ("RW", "RO", "WO", ...), e.g. to let a test
    // write a sensor's register or make it unreadable.
    ModuleRoot& registerAccess(uint32_t address, std::string access);
    ModuleRoot& dalConfig(std::string text);
    // rt_config.txt: written even when the folder has one (by default it is written only when
    // missing, as the module rewrites it). The default is the simulated module's with
    // kTestRunTimeLines after it.
    ModuleRoot& runTimeConfig(std::string text);
    // The module's log lines also on its output, where tests wait for them (the simulator's
    // module logs only to its file, as on a board).
    static constexpr const char* kTestRunTimeLines = "LOGGER_CONSOLE: 1\n";
    // Another file of the configuration folder (calibration data, a stored setup, ...).
    ModuleRoot& file(const std::string& name, std::string content);
    // The sample calibration set the build generates, copied into the data folder beside the
    // configuration folder as the launcher copies it (default: not installed).
    ModuleRoot& sampleCalibration(bool install = true);

    // Writes the folder. As the launcher does on every start: the register map, dal_config.txt
    // and the data base are replaced, flash.inf keeps the slots it holds (a new one starts from
    // the template) and gets U, W and the slots given, rt_config.txt is written when missing;
    // other files of the folder stay. False with errorText() naming what failed.
    bool write();
    const std::string& errorText() const { return m_error; }

    const std::string& root() const { return m_root; }
    int module() const { return m_module; }
    const std::string& address() const { return m_address; }
    uint16_t port() const { return m_port; }
    // The configuration folder (absolute) and a file in it.
    std::string folder() const { return m_root + "/" + m_configFolder; }
    std::string path(const std::string& name) const { return folder() + "/" + name; }
    // The data folder beside the configuration folder, where the calibration tables live.
    std::string dataFolder() const { return folder() + "/../data"; }
    std::string readFile(const std::string& name) const;
    bool writeFile(const std::string& name, const std::string& content) const;
    bool exists(const std::string& name) const;
    bool makeFolder(const std::string& name) const;
    // "KAVRI_ROOT=<root>", for the environment of the module's programs.
    std::string environmentEntry() const { return "KAVRI_ROOT=" + m_root; }

private:
    bool put(const std::string& name, const std::string& content);
    bool copy(const std::string& name, const std::string& source, const std::string& appended = {});
    bool writeRegisterMap();
    bool writeDataBase();
    bool copySampleCalibration();
    std::string flashInf() const;

    std::string m_root;
    int m_module;
    std::string m_address;
    uint16_t m_port;
    std::map<char, std::optional<std::string>> m_slots;
    bool m_templateSlots = true;
    std::string m_usbMac;
    std::string m_configFolder = kConfigFolder;
    enum class DataBase {
        Build,
        Text,
        File,
        None
    } m_dataBase = DataBase::Build;
    std::string m_dataBaseSource;  // the text or the file
    std::optional<std::string> m_registerMap;
    std::map<uint32_t, uint32_t> m_registerValues;
    std::map<uint32_t, std::string> m_registerAccess;
    std::optional<std::string> m_dalConfig;
    std::optional<std::string> m_runTimeConfig;
    std::map<std::string, std::string> m_files;
    bool m_sampleCalibration = false;
    std::string m_error;
};

// A register map with some reset values replaced (lines "0x<address> | <access> | 0x<value>");
// an address the map lacks is added read-write.
std::string registerMapWith(const std::string& map, const std::map<uint32_t, uint32_t>& resetValues);
// A register map with the access word of some of its registers replaced.
std::string registerMapWithAccess(const std::string& map, const std::map<uint32_t, std::string>& access);

// Copies the sample calibration set the build generates into a module's data folder; false with
// the error text when it is missing or cannot be copied.
bool copySampleCalibration(const std::string& dataFolder, std::string& error);

// The slots of flash.inf text, letter (upper case) to value; lines that are not
// "[<letter>]:[<value>]" are dropped, as the launcher drops them.
std::map<char, std::string> flashInfSlots(const std::string& text);

}  // namespace kavri::testsupport
