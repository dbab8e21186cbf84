// Setups: each module's record saved to and loaded from its own JSON file, the push of a
// loaded record to its module, and the boot setup of the settings record.
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "DeviceLimits.h"
#include "datakavri/setup_push.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/ChannelElements.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SetupStoreTransaction.h"
#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"

using OrvakElec::Kavri::CPersistentData;
using OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS;

namespace {

constexpr size_t kPathSize = 256;
constexpr size_t kValueSize = 256;
constexpr size_t kLineSize = 512;
constexpr size_t kIndexTextSize = 32;
constexpr size_t kMaxPushedWord = 31;

bool setupIndexValid(int index)
{
    return index >= 0 && index <= CONFIG_SETUP_NO;
}

// A stored text goes to a module only as one plain SCPI word: a ";", line end, quote or
// blank in a setup file must not become a command of its own.
bool plainScpiWord(const char* text)
{
    const size_t length = ::strnlen(text, kMaxPushedWord + 1);
    if (length == 0 || length > kMaxPushedWord) return false;
    return std::all_of(text, text + length, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
               c == '-';
    });
}

// A setup command that touches no setup file: a store behind its commit mark is not completed,
// so a file read now could be half of two stores, and one written could be undone by it.
int refusedWhileStoreStands(int index)
{
    kavri::syslogMirror(LOG_ERR, "Setup %d: command refused, a setup store left standing cannot be completed", index);
    return ERR_SETUP_STORE_STANDING;
}

}  // namespace

void Scpi_Kavrix::get_json_db_path(int ch, int index, char* buff, size_t size) const
{
    if (buff == nullptr || size == 0) return;
    buff[0] = '\0';
    if (!validChannel(ch) || !setupIndexValid(index)) return;
    const std::string folder = index == 0 ? KavriData::jsonConfigFolder() : KavriData::presetConfigFolder();
    if (folder.empty()) return;
    if (index == 0)
        std::snprintf(buff, size, "%s/ch%d.json", folder.c_str(), ch);
    else
        std::snprintf(buff, size, "%s/%d/preset-%d.json", folder.c_str(), ch, index);
}

std::string Scpi_Kavrix::setupPath(int ch, int index) const
{
    char path[kPathSize];
    get_json_db_path(ch, index, path, sizeof path);
    return path;
}

int Scpi_Kavrix::database_store(int index)
{
    if (m_kavriData == nullptr || m_kavriDB == nullptr) return ERR_FAILED;
    if (index < 1 || index > CONFIG_SETUP_NO) return ERR_WRONG_PARAMETERS;
    char indexText[kIndexTextSize];
    std::snprintf(indexText, sizeof indexText, "%d", index);
    // All channels or none: a setup mixed from two stores would push settings that never
    // belonged together.
    SetupStoreTransaction store(KavriData::presetConfigFolder());
    if (!store.begin()) return refusedWhileStoreStands(index);
    const int channels = std::min(m_modules, KAVRI_MAX_MODULES);
    int failures = 0;
    for (int ch = 1; ch <= channels; ++ch) {
        const uint8_t* record = get_channelDB(ch);
        int saved = -1;
        if (record != nullptr) {
            // The file gets its own copy, so the live RF output never reads Off meanwhile.
            KAVRI_CONFIG stored;
            {
                const std::lock_guard<std::mutex> lock(m_stateMutex);
                std::memcpy(&stored, record, sizeof stored);
            }
            update_db(reinterpret_cast<uint8_t*>(&stored), LDT_SETUP_NO, indexText, sizeof indexText);
            if (!m_pwrOnRestore) stored.ANALOGOUTPUT.RfOutput = Off;
            const std::string pending = store.stage(setupPath(ch, index));
            if (!pending.empty()) saved = m_kavriData->save_cmd_config(pending.c_str(), &stored);
        }
        if (saved != 0) {
            kavri::syslogMirror(LOG_ERR, "Store failed: Mod %d, Index %d", ch, index);
            ++failures;
        }
        kavri::simCrashPoint("setup-file-" + std::to_string(ch));
    }
    const SetupStoreTransaction::Outcome outcome =
        failures > 0 ? SetupStoreTransaction::Outcome::NotStored : store.commit();
    if (outcome == SetupStoreTransaction::Outcome::Standing) {
        kavri::syslogMirror(LOG_ERR,
                            "Setup %d not stored yet: the store will be completed before the next setup command "
                            "or at the next start",
                            index);
        return ERR_FAILED;
    }
    if (outcome == SetupStoreTransaction::Outcome::NotStored) {
        kavri::syslogMirror(LOG_ERR, "Setup %d not stored: the previous one stays", index);
        return ERR_FAILED;
    }
    for (int ch = 1; ch <= channels; ++ch) update_db(ch, LDT_SETUP_NO, indexText, sizeof indexText);
    return ERR_OK;
}

int Scpi_Kavrix::database_recall(int index)
{
    std::vector<int> every;
    for (int ch = 1; ch <= std::min(m_modules, KAVRI_MAX_MODULES); ++ch) every.push_back(ch);
    return recallSetup(index, every, RecallInto::LiveModules);
}

int Scpi_Kavrix::database_recall(int index, const std::vector<int>& channels)
{
    return recallSetup(index, channels, RecallInto::LiveModules);
}

int Scpi_Kavrix::recallSetup(int index, const std::vector<int>& channels, RecallInto into)
{
    if (m_kavriData == nullptr || m_kavriDB == nullptr) return ERR_FAILED;
    // The start-up completed (or failed to complete) a standing store before it chose its setup.
    if (into == RecallInto::LiveModules && !SetupStoreTransaction::completeStanding(KavriData::presetConfigFolder()))
        return refusedWhileStoreStands(index);
    int failures = 0;
    for (int ch : channels) {
        if (ch < 1 || ch > std::min(m_modules, KAVRI_MAX_MODULES)) continue;
        uint8_t* record = get_channelDB(ch);
        int skipped = 0;
        if (into == RecallInto::LiveModules && !isLive(ch)) {
            // The record shows what the module runs, which the setup did not reach.
            kavri::syslogMirror(LOG_ERR, "Recall: Mod %d not live, its record kept", ch);
            readBackWhenAnswering(ch);
            ++failures;
        } else if (!loadSetup(ch, index, record, skipped)) {
            kavri::syslogMirror(LOG_ERR, "Recall failed: Mod %d, Index %d", ch, index);
            ++failures;
        } else if (!isLive(ch)) {
            // Start-up: the record holds the setup, the module whatever it runs.
            readBackWhenAnswering(ch);
        } else {
            PushOutcome outcome;
            pushClass(ch, eSendPri1, outcome);
            if (!outcome.unreachable) pushClass(ch, eSendPri2, outcome);
            if (outcome.unreachable) {
                // One hung module must not hold every client for a whole push: it is read back
                // once it answers again.
                kavri::syslogMirror(LOG_ERR, "Recall: Mod %d not reachable, its push stopped", ch);
                setLive(ch, false);
                ++failures;
            } else if (outcome.refused > 0) {
                kavri::syslogMirror(LOG_ERR, "Recall: Mod %d refused %d element(s) of setup %d", ch, outcome.refused,
                                    index);
                ++failures;
            }
        }
        // The rest of the file is applied; the setup is not, whole.
        if (skipped > 0) {
            kavri::syslogMirror(LOG_ERR, "Recall: Mod %d, %d element(s) of setup %d skipped, of the wrong type", ch,
                                skipped, index);
            if (into == RecallInto::LiveModules) ++failures;
        }
    }
    network_if_detect();
    return failures == 0 ? ERR_OK : ERR_FAILED;
}

bool Scpi_Kavrix::loadSetup(int ch, int index, uint8_t* record, int& skipped)
{
    if (record == nullptr) return false;
    // Loaded aside: a file that fails halfway leaves the record as it was.
    KAVRI_CONFIG recalled;
    {
        const std::lock_guard<std::mutex> lock(m_stateMutex);
        std::memcpy(&recalled, record, sizeof recalled);
    }
    const std::string path = setupPath(ch, index);
    if (path.empty() || m_kavriData->init_cmd_config(path.c_str(), &recalled, &skipped) != 0) return false;
    // Identity, options, battery, module data and network belong to the instrument, not to a
    // setup: a setup file (the factory one holds them empty) never sets them, nor the limits the
    // device and its options set. The State is the module's live flag, which the temperature
    // thread writes with the flag, and the battery the charger's: they are taken as the record
    // holds them under that lock, which the write keeps, so neither writer is undone.
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    std::memcpy(&recalled.SYSTEM, record + offsetof(KAVRI_CONFIG, SYSTEM), sizeof recalled.SYSTEM);
    keepDeviceLimits(record, recalled);
    std::memcpy(&recalled.CHANNEL.State, record + offsetof(KAVRI_CONFIG, CHANNEL) + offsetof(LC_CHANNEL_DATA, State),
                sizeof recalled.CHANNEL.State);
    std::memcpy(record, &recalled, sizeof recalled);
    return true;
}

void Scpi_Kavrix::scpi_cmds_pass(int ch, SendOnInit targetPriority)
{
    PushOutcome outcome;
    pushClass(ch, targetPriority, outcome);
}

void Scpi_Kavrix::pushClass(int ch, SendOnInit targetPriority, PushOutcome& outcome)
{
    const uint8_t* record = get_channelDB(ch);
    if (record == nullptr) return;
    for (const SetupPushRow& push : kSetupPush) {
        if (push.pass != targetPriority) continue;
        const std::string header = push.header;
        char value[kValueSize];
        if (!format_element_value(record, KavriData::kavriMap[push.element], value, sizeof value)) continue;
        if (push.format == PushFormat::Word && !plainScpiWord(value)) {
            kavri::syslogMirror(LOG_WARNING, "command %s not sent: the stored text is not one SCPI word",
                                header.c_str());
            continue;
        }
        const PushResult result = pushElement(ch, push.element, header, value);
        if (result == PushResult::Refused) ++outcome.refused;
        if (result == PushResult::Unreachable) {
            outcome.unreachable = true;
            return;
        }
    }
}

Scpi_Kavrix::PushResult Scpi_Kavrix::pushElement(int ch, int tag, const std::string& header, const char* value)
{
    char line[kLineSize];
    const int length = std::snprintf(line, sizeof line, "%s %s\r\n", header.c_str(), value);
    if (length < 1 || static_cast<size_t>(length) >= sizeof line) return PushResult::Accepted;
    const OrvakElec::Kavri::ModuleReply reply = askModule(ch, std::string_view(line, static_cast<size_t>(length)));
    const bool accepted = checkKavriReply(reply);
    kavri::syslogMirror(LOG_INFO, "command %s sent: %s", header.c_str(), accepted ? "OK" : reply.shown().c_str());
    if (accepted) return PushResult::Accepted;
    // askModule marked it not live when the failure shows it gone (or another request did).
    if (!isLive(ch)) return PushResult::Unreachable;
    // The record shows what the module does, not what the setup asked for.
    std::string readValue;
    const PushResult readBack = readBackElement(ch, tag, header + "?", &readValue);
    if (readBack == PushResult::Unreachable) return PushResult::Unreachable;
    if (readBack == PushResult::Accepted)
        kavri::syslogMirror(LOG_INFO, "Mod %d: %s read back: %s", ch, header.c_str(), readValue.c_str());
    else
        kavri::syslogMirror(LOG_ERR, "Recall: Mod %d, %s refused and not read back", ch, header.c_str());
    return PushResult::Refused;
}

int Scpi_Kavrix::database_clear(int index)
{
    if (index == 0) {
        kavri::syslogMirror(LOG_ERR, "Cannot delete factory default databse 0");
        return ERR_FAILED;
    }
    if (!setupIndexValid(index)) return ERR_FAILED;
    // A file removed before its store is completed would come back with it.
    if (!SetupStoreTransaction::completeStanding(KavriData::presetConfigFolder()))
        return refusedWhileStoreStands(index);
    int failures = 0;
    for (int ch = 1; ch <= std::min(m_modules, KAVRI_MAX_MODULES); ++ch) {
        const std::string path = setupPath(ch, index);
        if (!path.empty() && ::unlink(path.c_str()) == 0) {
            kavri::syslogMirror(LOG_INFO, "Deleted: %s", path.c_str());
        } else if (path.empty() || errno != ENOENT) {
            kavri::syslogMirror(LOG_ERR, "Clear failed: %s (%s)", path.c_str(),
                                path.empty() ? "no setup folder" : std::strerror(errno));
            ++failures;
        }
    }
    return failures == 0 ? ERR_OK : ERR_FAILED;
}

int Scpi_Kavrix::validate_DB_files(int cfg_idx)
{
    if (!setupIndexValid(cfg_idx)) return ERR_FAILED;
    for (int ch = 1; ch <= std::min(m_modules, KAVRI_MAX_MODULES); ++ch) {
        const std::string path = setupPath(ch, cfg_idx);
        struct stat info {};
        if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            kavri::syslogMirror(LOG_WARNING, "Validation Failed: Config %d missing for Module %d", cfg_idx, ch);
            return ERR_FAILED;
        }
    }
    return ERR_OK;
}

int Scpi_Kavrix::set_bootDBConfig(int cfgIdx, bool update)
{
    CPersistentData* store = CPersistentData::GetInstance();
    if (!setupIndexValid(cfgIdx) || store == nullptr) return ERR_FAILED;
    const uint8_t index = static_cast<uint8_t>(cfgIdx);
    if (!update) {
        store->getSettings()->bootDBConfig = index;
        m_defaultBootCfg = cfgIdx;
        return ERR_OK;
    }
    // A boot setup that was not stored is not used either (*RST recalls the one in force).
    if (p_devicePtr == nullptr ||
        !store->persistSettings([index](EEPROM_DEVICE_SETTINGS& settings) { settings.bootDBConfig = index; })) {
        kavri::syslogMirror(LOG_ERR, "Boot setup %d not stored", cfgIdx);
        return ERR_FAILED;
    }
    m_defaultBootCfg = cfgIdx;
    return ERR_OK;
}

int Scpi_Kavrix::get_bootDBConfig() const
{
    CPersistentData* store = CPersistentData::GetInstance();
    return store != nullptr ? store->getSettings()->bootDBConfig : ERR_FAILED;
}
