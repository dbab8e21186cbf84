// Channel settings shared by the host programs: the record KAVRI_CONFIG (kavri_config.h),
// the element map (kavri_element.h), the keyword tables that spell choice settings in the
// record's texts, and the JSON setup files (KavriData).
#pragma once

#include "datakavri/kavri_config.h"
#include "datakavri/kavri_element.h"

#include <cstdint>
#include <string>

#define MAX_CHANNELS     4
#define KAVRI_DATA_SHMEM "/kavriData"
#define DB_VERSION       "1.0.0"
#define JSON_CFG_PATH    "/home/kavri/orvak/json"
#define PRESET_CFG_PATH  "/home/kavri/orvak/preset"
#define MAX_DB_CONFIG    5

// Bits of LC_CHANNEL_DATA::modulateCfg; bit i pairs with ModulationNames[i].
enum modEnableBitMask : uint32_t {
    MODENA_AM = 1,
    MODENA_FM = 2,
    MODENA_PM = 4,
    MODENA_FRSW = 8,
    MODENA_PRSW = 16,
    MODENA_PULSE = 32,
    MODENA_LIST = 64,
    MODENA_PATTERN = 128,
};

// Index into SweepDirectionToString.
enum SweepDirection : int32_t {
    SWEEP_DIR_NORMAL = 0,
    SWEEP_DIR_UPDOWN = 1,
};

// Index into ModSrcModeToString.
enum ModSrcMode : int32_t {
    MOD_SRC_INTERNAL = 0,
    MOD_SRC_EXTERNAL = 1,
};

// SCPI keywords the module accepts, as the record's texts hold them (TriggerSrc, TrigEdge,
// TriggerAdvance, the modulation source modes and the sweep directions). Every unit that
// includes this header has its own copy.
static const std::string ModulationNames[8] = {"AM", "FM", "PM", "FRSW", "PRSW", "Pulse", "List", "Pattern"};
static const std::string SweepDirectionToString[2] = {"NORMAL", "UPDOWN"};
static const std::string TriggerSourceToString[3] = {"EXTernal", "BUS", "TIMer"};
static const std::string TriggerEdgeToString[2] = {"POSitive", "NEGative"};
static const std::string TriggerAdvToString[2] = {"ONCe", "STEP"};
static const std::string ModSrcModeToString[2] = {"INTernal", "EXTernal"};

// Compares two "major.minor.patch" texts (missing numbers count as 0): 1 when the first
// is later, -1 when earlier, 0 when equal.
int compare_versions(const char* first, const char* second);

// JSON setup files: one object {"Version": DB_VERSION, "KavriData": {six groups}}.
class KavriData {
public:
    // The element map, indexed by KavriElement; row KAVRI_ELEMENT_COUNT ends it
    // (pos KAVRI_MAP_END).
    static const KavriElementData kavriMap[KAVRI_MAP_ROWS];

    // Loads a setup file into `cfg`, which the caller filled with the values to keep
    // where the file is silent. A file of another version loads as far as its keys
    // match. 0 on success, -1 on any failure (logged; `cfg` then unchanged). A member of the
    // wrong kind is skipped (logged, its value kept); `skipped`, when given, gets their number.
    int init_cmd_config(const char* path, KAVRI_CONFIG* cfg, int* skipped = nullptr) const;

    // Writes `cfg` as a setup file, replacing the file atomically. 0 on success, else -1.
    int save_cmd_config(const char* path, const KAVRI_CONFIG* cfg) const;

    // Folders of the factory setups and of the stored setups, under KAVRI_ROOT when set;
    // empty in a simulation build without KAVRI_ROOT.
    static std::string jsonConfigFolder();
    static std::string presetConfigFolder();
};
