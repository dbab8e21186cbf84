/*
 * Keeps the current parameter values of the stashed commands in a StashTable, saves and loads them
 * as numbered setup files under the config path, and replays them through the command callbacks. A
 * process-wide instance is created only after setInitConfigPath, and the path is frozen once the
 * instance exists. At start-up, contextStoreInit builds the table from the command list, reads the
 * power-up setup number, and recalls that setup. If the recall fails it falls back to the
 * defaults, and it then reruns the defaults for any settings the hardware refused. A replay feeds
 * each entry's text to its callback by replacing the parameter source of the context, and restores
 * that source afterwards.
 */
#include "bsp/param_stash.h"

#include "bsp/fs_utils.h"
#include "bsp_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kLogSource = "param_stash";
constexpr const char* kSetupSuffix = "_db_stash.txt";
constexpr const char* kPowerupFile = "powerup.inf";
// Far above any setup of the data base's 1024 commands.
constexpr size_t kMaxSetupBytes = 4u << 20;

// The whole file; false when it cannot be read or is larger than any setup.
bool readSetupText(const std::string& path, std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char chunk[4096];
    size_t got = 0;
    bool ok = true;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        text.append(chunk, got);
        // A file one byte over 4 MiB fails. A read error seen by ferror also fails, even after
        // some text was read.
        if (text.size() > kMaxSetupBytes) {
            ok = false;
            break;
        }
    }
    if (std::ferror(file)) ok = false;
    std::fclose(file);
    return ok;
}

}  // namespace

std::string ParamStash::m_init_config_path;
bool ParamStash::m_is_path_set = false;
// This mutex guards the instance and the path in setInitConfigPath, getInstance and
// resetInstanceForTests.
std::mutex ParamStash::m_mtx_lck;
std::unique_ptr<ParamStash> ParamStash::m_instance;

void ParamStash::setInitConfigPath(const char* path)
{
    if (path == nullptr) {
        std::fprintf(stderr, "[ERROR]: Passing NULL as path to configuration files\n");
        return;
    }
    std::lock_guard<std::mutex> lock(m_mtx_lck);
    // Once the instance exists the path cannot change, and the call returns without a message.
    if (m_instance) return;
    m_init_config_path = path;
    m_is_path_set = true;
    std::fprintf(stderr, "[DBG]: [Exit] ParamStash::setInitConfigPath() - m_init_config_path = %s , length = %zu\n",
                 m_init_config_path.c_str(), m_init_config_path.size());
}

const char* ParamStash::getInitConfigPath()
{
    return m_init_config_path.c_str();
}

ParamStash* ParamStash::getInstance()
{
    std::lock_guard<std::mutex> lock(m_mtx_lck);
    // Returns null until a path is set, so callers must check for it.
    if (!m_is_path_set) {
        BSP_LOG(LogLevel_ERROR, "Must set the configuration path first. Returning NULL ...!!!");
        return nullptr;
    }
    if (!m_instance) m_instance.reset(new ParamStash(m_init_config_path));
    return m_instance.get();
}

void ParamStash::resetInstanceForTests()
{
    std::lock_guard<std::mutex> lock(m_mtx_lck);
    // Clears the path as well, so getInstance returns null again until a new path is set.
    m_instance.reset();
    m_init_config_path.clear();
    m_is_path_set = false;
}

std::string ParamStash::setupPath(int n) const
{
    // n = 3 with the path "/cfg" gives "/cfg/3_db_stash.txt".
    return m_config_path + "/" + std::to_string(n) + kSetupSuffix;
}

std::string ParamStash::powerupPath() const
{
    return m_config_path + "/" + kPowerupFile;
}

bool ParamStash::stash_init(uint32_t n)
{
    (void)n;  // the table grows as entries are added
    // n is ignored and the call always succeeds.
    m_table.clear();
    return true;
}

bool ParamStash::updateParamStash(uint32_t cmd_idx, uint32_t param_idx, scpi_yaml_boundval_t value)
{
    ParameterInfo* entry = m_table.find(cmd_idx);
    if (!entry) {
        BSP_LOG(LogLevel_WARN, "failed to locate SCPI command %u in stash", cmd_idx);
        return false;
    }
    // An out-of-range parameter is only logged and still returns true; only a missing command
    // returns false.
    if (param_idx >= entry->pramsNo || param_idx >= MAX_SCPI_PARAMS || !entry->parameters[param_idx]) {
        BSP_LOG(LogLevel_WARN, "command %u param %u out of bound", cmd_idx, param_idx);
        return true;
    }
    SCPI_Parameter_t& parameter = *entry->parameters[param_idx];
    parameter.set_boundary(CURRENT_VAL, value);
    BSP_LOG(LogLevel_DEBUG, "command %s parameter %s updated to %s ok", entry->cmdPattern.c_str(),
            parameter.get_name() ? parameter.get_name() : "", StashTable::valueText(parameter).c_str());
    return true;
}

bool ParamStash::dumpDataToFile(int n)
{
    const std::string text = m_table.dumpText();
    // The whole table is written as one text.
    return FSUtils::saveBufferToFile(setupPath(n), text.data(), static_cast<uint32_t>(text.size()));
}

RecallResult ParamStash::loadDataFromFile(int n)
{
    const std::string path = setupPath(n);
    std::string text;
    if (!readSetupText(path, text)) {
        BSP_LOG(LogLevel_ERROR, "failed to load setup file %s", path.c_str());
        return RecallResult::NotFound;
    }
    // An unreadable file maps to NotFound, Loaded to Done, Mismatch to Mismatch, and Damaged to
    // Damaged.
    switch (m_table.loadText(text)) {
    case SetupLoad::Loaded:
        return RecallResult::Done;
    case SetupLoad::Mismatch:
        return RecallResult::Mismatch;
    case SetupLoad::Damaged:
        break;
    }
    return RecallResult::Damaged;
}

RecallResult ParamStash::contextRecall(scpi_t* context, SCPI_Command_t* const* commands, uint32_t count, int n,
                                       std::vector<Refusal>* refused)
{
    RecallResult result = RecallResult::Done;
    // What each setting held before the load, for the settings the hardware then refuses.
    std::vector<std::vector<std::string>> before;
    // before[e] lines up with entries()[e] by index and holds the values from before the load.
    for (const ParameterInfo& entry : m_table.entries()) {
        std::vector<std::string>& values = before.emplace_back();
        for (uint32_t i = 0; i < entry.pramsNo && i < MAX_SCPI_PARAMS; ++i)
            values.push_back(entry.parameters[i] ? StashTable::valueText(*entry.parameters[i]) : std::string());
    }
    // With n of 0 or below no file is read, and the values the table already holds are replayed.
    if (n > 0) {
        result = loadDataFromFile(n);
        // A Mismatch still replays what was loaded and returns Mismatch at the end.
        if (result == RecallResult::NotFound || result == RecallResult::Damaged) return result;
    }
    BSP_LOG(LogLevel_INFO, "restoring setup %d", n);
    scpi_param_source_t saved;
    // Every path that reaches this save also reaches the restore, so the context gets its real
    // parameter source back.
    SCPI_ParamSourceSave(context, &saved);
    for (size_t e = 0; e < m_table.entries().size(); ++e) {
        const ParameterInfo& entry = m_table.entries()[e];
        // Entries with no parameters, or whose position is negative or past count, are not
        // replayed.
        if (entry.pramsNo == 0 || entry.cmd_idx < 0 || static_cast<uint32_t>(entry.cmd_idx) >= count) continue;
        const SCPI_Command_t* command = commands[entry.cmd_idx];
        // Disabled commands are not replayed.
        if (!command || !command->get_status()) continue;
        const std::string text = StashTable::parameterText(entry);
        auto callback = reinterpret_cast<scpi_command_callback_t>(command->m_callback_func);
        if (!callback) continue;
        BSP_LOG(LogLevel_DEBUG, "%s %s", entry.cmdPattern.c_str(), text.c_str());
        // The setting's position is its tag, as the binding gives it.
        SCPI_ParamSourceReplace(context, entry.cmd_idx, text.c_str(), text.size());
        // A refused setting is corrected in the table and recorded together with the text that was
        // tried.
        if (callback(context) != SCPI_RES_OK) {
            keepWhatTheHardwareDoes(entry, before[e]);
            if (refused) refused->push_back({e, text});
        }
    }
    SCPI_ParamSourceRestore(context, &saved);
    return result;
}

void ParamStash::keepWhatTheHardwareDoes(const ParameterInfo& entry, const std::vector<std::string>& before)
{
    // A refused switch is off (a recall starts with the modulations and scans off); any other
    // refused setting kept its value from before the recall.
    const bool singleSwitch =
        entry.pramsNo == 1 && entry.parameters[0] && entry.parameters[0]->get_type() == PVT_BOOLEAN;
    // The loop also stops at before.size(), so an entry with more values than were captured keeps
    // the extra values as they are.
    for (uint32_t i = 0; i < entry.pramsNo && i < MAX_SCPI_PARAMS && i < before.size(); ++i) {
        if (!entry.parameters[i]) continue;
        if (singleSwitch) {
            scpi_yaml_boundval_t off{};
            off.bval = false;
            entry.parameters[i]->set_boundary(CURRENT_VAL, off);
        } else {
            entry.parameters[i]->fromString(before[i].c_str(), CURRENT_VAL);
        }
    }
    BSP_LOG(LogLevel_WARN, "%s refused in the recall; the stash keeps %s", entry.cmdPattern.c_str(),
            StashTable::parameterText(entry).c_str());
}

void ParamStash::applyDefaults(scpi_t* context, SCPI_Command_t* const* commands, const std::vector<Refusal>& refused)
{
    // Nothing ran these settings before the recall refused them: the hardware holds its reset
    // values, not what the stash holds. They get the data base defaults, in both.
    scpi_param_source_t saved;
    SCPI_ParamSourceSave(context, &saved);
    for (const Refusal& refusal : refused) {
        // Each refusal comes from a replay that passed the position and null checks, so the
        // entry's cmd_idx is in range and its command is non-null.
        const ParameterInfo& entry = m_table.entries()[refusal.entry];
        const SCPI_Command_t* command = commands[entry.cmd_idx];
        for (uint32_t i = 0; i < entry.pramsNo && i < MAX_SCPI_PARAMS; ++i) {
            if (entry.parameters[i] && command->m_parameters[i])
                entry.parameters[i]->set_boundary(CURRENT_VAL, command->m_parameters[i]->get_default_val());
        }
        const std::string text = StashTable::parameterText(entry);
        // The default itself was refused: running it again changes nothing.
        if (text == refusal.text) continue;
        auto callback = reinterpret_cast<scpi_command_callback_t>(command->m_callback_func);
        SCPI_ParamSourceReplace(context, entry.cmd_idx, text.c_str(), text.size());
        // A second refusal is only logged, and the table keeps the default.
        if (callback(context) == SCPI_RES_OK)
            BSP_LOG(LogLevel_WARN, "%s refused at power-up; running the default %s", entry.cmdPattern.c_str(),
                    text.c_str());
        else
            BSP_LOG(LogLevel_ERROR, "%s refused at power-up, its default %s too", entry.cmdPattern.c_str(),
                    text.c_str());
    }
    SCPI_ParamSourceRestore(context, &saved);
}

void ParamStash::contextStoreInit(scpi_t* context, scpi_bsp_if_t* bsp_if)
{
    if (!context || !bsp_if) {
        // A 1 in the message marks the missing argument.
        BSP_LOG(LogLevel_ERROR, "param stash init failed. context = %d bsp_if = %d", context ? 0 : 1, bsp_if ? 0 : 1);
        return;
    }
    if (!stash_init(bsp_if->scpi_cmdlist_size)) {
        BSP_LOG(LogLevel_ERROR, "failed to allocate parameters stash\n. aborting!");
        return;
    }
    // The count is capped at SCPI_BSP_MAX_COMMANDS.
    const uint32_t count = std::min<uint32_t>(bsp_if->scpi_cmdlist_size, SCPI_BSP_MAX_COMMANDS);
    m_table.build(bsp_if->scpi_yaml_cmdlist, count);
    // Gives 0 when powerup.inf is missing and -4 when it is unreadable. A negative n skips the
    // file in contextRecall, just as 0 does.
    const int n = getPowerupSetup();
    bsp_if->in_recall = true;
    std::vector<Refusal> refused;
    // The fallback runs only when a file setup was asked for and the recall did not return Done,
    // Mismatch included. The table is rebuilt to drop any partly loaded values, and the refusals
    // from the failed recall are dropped too.
    if (contextRecall(context, bsp_if->scpi_yaml_cmdlist, count, n, &refused) != RecallResult::Done && n != 0) {
        // A power-up setup that cannot be applied whole gives the data base defaults.
        BSP_LOG(LogLevel_ERROR, "power-up setup %d not applied; applying the defaults", n);
        m_table.build(bsp_if->scpi_yaml_cmdlist, count);
        refused.clear();
        contextRecall(context, bsp_if->scpi_yaml_cmdlist, count, 0, &refused);
    }
    // Defaults are run only for the refusals of the last recall.
    applyDefaults(context, bsp_if->scpi_yaml_cmdlist, refused);
    // The early returns above happen before in_recall is set, so the flag never stays set after
    // they return.
    bsp_if->in_recall = false;
    BSP_LOG(LogLevel_INFO, "param stash initialize OK");
}

bool ParamStash::deleteSetup(int n)
{
    return FSUtils::delete_file(setupPath(n));
}

bool ParamStash::check_if_setup_exists(int n)
{
    const std::string path = setupPath(n);
    // Only checks that the file opens; its contents are not read.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        BSP_LOG(LogLevel_ERROR, "failed to load setup file %s", path.c_str());
        return false;
    }
    return true;
}

int ParamStash::setPowerupSetup(int n)
{
    if (!check_if_setup_exists(n)) {
        BSP_LOG(LogLevel_ERROR, "setup not found");
        return -1;
    }
    const std::string text = std::to_string(n) + kSetupSuffix;
    if (!FSUtils::saveBufferToFile(powerupPath(), text.data(), static_cast<uint32_t>(text.size()))) {
        BSP_LOG(LogLevel_INFO, "no powerup configuration file detected:  %s", powerupPath().c_str());
        return -3;
    }
    return 0;
}

int ParamStash::getPowerupSetup()
{
    const std::string path = powerupPath();
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        BSP_LOG(LogLevel_ERROR, "no powerup configuration file detected: %s", path.c_str());
        return 0;
    }
    char line[256] = "";
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    char* end = nullptr;
    errno = 0;
    const long n = read ? std::strtol(line, &end, 10) : -1;
    // Text with no leading number, a value out of range, or a negative value all give -4.
    if (!read || end == line || errno == ERANGE || n < 0 || n > INT32_MAX) {
        BSP_LOG(LogLevel_ERROR, "Error reading input file");
        return -4;
    }
    return static_cast<int>(n);
}

bool ParamStash::rmPowerupSetup()
{
    const std::string path = powerupPath();
    // A file that is already missing counts as removed.
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return true;
    BSP_LOG(LogLevel_ERROR, "cannot remove %s: %s", path.c_str(), std::strerror(errno));
    return false;
}
