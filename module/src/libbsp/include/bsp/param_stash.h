// The parameter stash: the current value of every setting the data base gives a save/recall
// priority, stored setups ("<n>_db_stash.txt" in the configuration folder), their recall
// through the command callbacks, and the power-up setup named in "powerup.inf".
//
// Files are replaced atomically. A recall never changes "powerup.inf".
#pragma once

#include "bsp/stash_table.h"
#include "scpi_bsp_if.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Result of a recall.
enum class RecallResult {
    Done,
    NotFound,  // the setup file cannot be read; nothing applied
    Mismatch,  // the file stops matching the data base; applied as far as it matched
    Damaged,   // the file is cut inside a block; nothing applied
};

// A setting a recall's callback refused: its stash index and the parameter text it was run with.
struct Refusal {
    size_t entry;
    std::string text;
};

class ParamStash {
public:
    // The configuration folder; taken while no instance exists.
    static void setInitConfigPath(const char* path);
    static const char* getInitConfigPath();
    // Null (logged) while the folder is not set.
    static ParamStash* getInstance();
    // Tests only: drops the instance and forgets the folder.
    static void resetInstanceForTests();

    // Empties the stash (n is the room the data base needs).
    bool stash_init(uint32_t n);
    // Builds the stash from the data base and applies the power-up setup.
    void contextStoreInit(scpi_t* context, scpi_bsp_if_t* bsp_if);
    // Stores a new value of a stashed setting. False when the position has no entry.
    bool updateParamStash(uint32_t cmd_idx, uint32_t param_idx, scpi_yaml_boundval_t value);

    bool contextStore(int n) { return dumpDataToFile(n); }
    bool dumpDataToFile(int n);
    // Reads setup n into the stash (NotFound, Damaged: the stash is unchanged).
    RecallResult loadDataFromFile(int n);
    // n > 0: setup n; otherwise the stash as it is. Runs every stashed command's callback
    // with its values in stash order. The stash keeps what the hardware does: a callback's
    // forced value, a refused switch as off, any other refused setting as before the recall.
    // `refused`, when given, gets the refused settings.
    RecallResult contextRecall(scpi_t* context, SCPI_Command_t* const* commands, uint32_t count, int n,
                               std::vector<Refusal>* refused = nullptr);

    bool deleteSetup(int n);
    bool check_if_setup_exists(int n);

    // 0; -1 when setup n does not exist; -3 when "powerup.inf" cannot be written.
    int setPowerupSetup(int n);
    // The setup number in "powerup.inf"; 0 without the file; -4 when it cannot be read.
    int getPowerupSetup();
    // Removes "powerup.inf": true when it is gone (also when there was none), false (logged)
    // when it is still there, so the old choice would apply at the next start.
    bool rmPowerupSetup();

    std::string setupPath(int n) const;
    std::string powerupPath() const;
    const StashTable& table() const { return m_table; }

private:
    explicit ParamStash(std::string folder) : m_config_path(std::move(folder)) {}
    // A setting refused in a recall: `before` holds its values from before the load.
    static void keepWhatTheHardwareDoes(const ParameterInfo& entry, const std::vector<std::string>& before);
    // The power-up's refused settings: the data base default in the stash and run by the
    // callback (unless the default was what was refused).
    void applyDefaults(scpi_t* context, SCPI_Command_t* const* commands, const std::vector<Refusal>& refused);

    static std::string m_init_config_path;
    static bool m_is_path_set;
    static std::mutex m_mtx_lck;
    static std::unique_ptr<ParamStash> m_instance;

    std::string m_config_path;
    StashTable m_table;
};
