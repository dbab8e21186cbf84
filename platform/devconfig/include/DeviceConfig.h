// DeviceConfig: the RF module's identity, versions, options, network settings and SCPI
// port, kept in flash.inf (see devconfig/flash_inf.h), the file module_udp_service keeps
// too. Every read looks at the file as it is now, so a value stored by the other program
// is the one read here; every save is a locked read-merge-write of one letter.
//
// The default file is "/usr/local/kavri/conf/flash.inf" (taken under KAVRI_ROOT).
// Calls are meant to come from one thread (the SCPI server's), as texts handed out by
// getValue are rewritten in place when the file changes.
//
// The network operations put settings into effect through the module's root scripts,
// run by the privileged-action layer (shellcmd/privileged.h); in a build without
// KAVRI_HARDWARE they are only recorded in $KAVRI_ROOT/var/log/kavri-actions.log and
// answer as the simulated board does (KAVRI_SIM_FAIL="script:mx_kavri_network_config.sh"
// or "script:mx_set_hostname.sh" makes them fail). Addresses must be dotted quads and
// host names plain names (devconfig/network_text.h); anything else is refused before a
// script runs.
#pragma once

#include "devconfig/flash_inf.h"

#include <cstdint>
#include <mutex>
#include <string>

enum KeyName {
    KEY_MODEL = 0,
    KEY_SERIAL,
    KEY_OPTIONS,
    KEY_FWVER,
    KEY_SCPI,
    KEY_SWVER,
    KEY_CALDATE,
    KEY_VENDOR,
    KEY_RFREV,
    KEY_FPGA,
    KEY_HWVER,
    KEY_IP,
    KEY_NETMASK,
    KEY_DHCP,
    KEY_PORT,
    KEY_MAC,
    KEY_GETEWAY,
    KEY_HOST,
    KEY_DNS1,
    KEY_DNS2,
    KEY_UIP,
    KEY_UMASK,
    NUM_KEYS = 22,
    KEY_INVALID = 22
};

class DeviceConfig {
public:
    static DeviceConfig* getInstance();

    // Takes flash.inf from `dir` (the default folder when null or empty) under the name
    // `file` ("flash.inf" when null or empty) and reads it. False when it cannot be
    // read; the values are then absent until the file can be read.
    bool loadConfig(const char* dir, const char* file);

    // The value of a key, or null when it has none (an empty value is a value). The text
    // stays valid for the life of the process; a later read may change its contents.
    const char* getValue(KeyName key);

    // Stores a value; with `save` also in flash.inf. False for an unknown key, a null
    // value, a value flash.inf cannot hold (over 30 characters, "]" or control
    // characters), or a failed save, which changes nothing.
    bool modifyValue(KeyName key, const char* value, bool save);

    // Puts the LAN mode into effect: DHCP, or the stored address, mask and gateway.
    // 0 on success.
    int setDhcpOnOff(bool on);

    // Puts a host name into effect. Non-zero on success; 0 for a name that is not
    // 1 to 30 letters, digits and inner "-".
    int setHostname(const char* name);

    // Puts the stored DNS servers into effect. 0 on success.
    int setDnsConf();

    // Puts the USB link's address and mask into effect. 0 on success; -1 when the
    // address or mask is missing or not a dotted quad, or the network configuration
    // cannot be reached; another value when applying it failed.
    int setSystemIpaddress(const char* address, const char* mask);

    // The flash.inf letter of a key, or 0 for KEY_INVALID.
    static char keyLetter(KeyName key);

    // The flash.inf path in use (empty when none could be formed).
    std::string filePath();

private:
    DeviceConfig();
    void ensureLoaded();
    void refresh();
    void adopt(const devconfig::FlashInfTable& fromFile);
    // A key's value as a copy (empty when it has none).
    std::string storedText(KeyName key);

    std::mutex m_mutex;
    bool m_loaded = false;
    std::string m_path;
    // Values handed out by getValue point into this table, so it is never reallocated.
    devconfig::FlashInfTable m_table;
    // Values stored without saving, kept over re-reads of the file.
    devconfig::FlashInfTable m_unsaved;
    // What the last read reported, so a lasting fault is reported once.
    int m_lastReadError = 0;
    size_t m_lastMalformed = 0;
};
