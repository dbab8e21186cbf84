// Writes the factory setups of the simulated host, "ch1.json" to "ch4.json", into the folder
// given: one defaults record, saved for each channel by the setup library's own saver.
// Settings the module's command data base describes take its default, minimum or maximum;
// the rest are fixed below.
//
// usage: generate_factory_setups <command data base .yaml> <output folder>
#include <cstdio>
#include <cstring>
#include <string>

#include "datakavri/datakavri.h"
#include "instrument_sdk/ChannelElements.h"
#include "posix/files.h"
#include "scpi_yaml/scpi_yaml.h"

namespace {

// Capacity of the command array the data base is loaded into. The loader is given this limit, and
// freeing walks all of it.
constexpr uint32_t kMaxCommands = 512;
// Each channel gets its own file, ch1.json to ch4.json, all holding the same record.
constexpr int kChannels = 4;

// An element and the value of a module command's parameter it takes (the first unless named).
struct FromDataBase {
    KavriElement tag;
    // Matched by exact text, brackets and letter case included, so it must be spelled as the data
    // base spells it.
    const char* command;
    // Which of the parameter's values to take: its minimum, its maximum or its default.
    scpi_yaml_boundary_t value;
    // Index into the command's parameters. The LIST and PATTern rows pick 0, 1, 2 or 5 to take one
    // field of a step definition, and main rejects an index the command lacks.
    int parameter = 0;
};

// clang-format off
const FromDataBase kFromDataBase[] = {
    {LDT_INIT_RUN, ":INITiate:CONTinuous[:STATe]", DEFAULT_VAL},
    {LDT_TRG_SRC, ":TRIGger:SOURce", DEFAULT_VAL},
    {LDT_TRG_EDGE, ":TRIGger:EDGe", DEFAULT_VAL},
    {LDT_TRG_ADV, ":TRIGger:ADVance", DEFAULT_VAL},
    {LDT_TRG_COUNT, ":TRIGger:COUNt", DEFAULT_VAL},
    {LDT_TRG_COUNT_MIN, ":TRIGger:COUNt", MIN_VAL},
    {LDT_TRG_COUNT_MAX, ":TRIGger:COUNt", MAX_VAL},
    {LDT_TRG_DELAY, ":TRIGger:DELay", DEFAULT_VAL},
    {LDT_TRG_DELAY_MIN, ":TRIGger:DELay", MIN_VAL},
    {LDT_TRG_DELAY_MAX, ":TRIGger:DELay", MAX_VAL},
    {LDT_TRG_TIMER_TIME, ":TRIGger:TIMer:TIME", DEFAULT_VAL},
    {LDT_TRG_TIMER_TIME_MIN, ":TRIGger:TIMer:TIME", MIN_VAL},
    {LDT_TRG_TIMER_TIME_MAX, ":TRIGger:TIMer:TIME", MAX_VAL},
    {LDT_RF_OUT, ":OUTPut[:STATe]", DEFAULT_VAL},
    {LDT_FREQ, "[:SOURce]:FREQuency", DEFAULT_VAL},
    {LDT_FREQ_DEFLT, "[:SOURce]:FREQuency", DEFAULT_VAL},
    {LDT_FREQ_MIN, "[:SOURce]:FREQuency", MIN_VAL},
    {LDT_FREQ_MAX, "[:SOURce]:FREQuency", MAX_VAL},
    {LDT_PWR, "[:SOURce]:POWer", DEFAULT_VAL},
    {LDT_PWR_DEFLT, "[:SOURce]:POWer", DEFAULT_VAL},
    {LDT_PWR_MIN, "[:SOURce]:POWer", MIN_VAL},
    {LDT_PWR_MAX, "[:SOURce]:POWer", MAX_VAL},
    {LDT_PHASE, "[:SOURce]:PHASe", DEFAULT_VAL},
    {LDT_PHASE_DEF, "[:SOURce]:PHASe", DEFAULT_VAL},
    {LDT_PHASE_MIN, "[:SOURce]:PHASe", MIN_VAL},
    {LDT_PHASE_MAX, "[:SOURce]:PHASe", MAX_VAL},
    {LDT_REF_OSC_FREQ, "[:SOURce]:ROSCillator:OUTP:FREQuency", DEFAULT_VAL},
    {LDT_LIST_STAT, "[:SOURce]:LIST[:STATe]", DEFAULT_VAL},
    {LDT_AM_STAT, "[:SOURce]:AM[:STATe]", DEFAULT_VAL},
    {LDT_AM_SRC, "[:SOURce]:AM:SOURce", DEFAULT_VAL},
    {LDT_AM_FREQ, "[:SOURce]:AM:INTernal:FREQuency", DEFAULT_VAL},
    {LDT_AM_FREQ_MIN, "[:SOURce]:AM:INTernal:FREQuency", MIN_VAL},
    {LDT_AM_FREQ_MAX, "[:SOURce]:AM:INTernal:FREQuency", MAX_VAL},
    {LDT_AM_DEPT, "[:SOURce]:AM:DEPTh", DEFAULT_VAL},
    {LDT_AM_DEPT_MIN, "[:SOURce]:AM:DEPTh", MIN_VAL},
    {LDT_AM_DEPT_MAX, "[:SOURce]:AM:DEPTh", MAX_VAL},
    {LDT_FM_STAT, "[:SOURce]:FM[:STATe]", DEFAULT_VAL},
    {LDT_FM_SRC, "[:SOURce]:FM:SOURce", DEFAULT_VAL},
    {LDT_FM_FREQ, "[:SOURce]:FM:INTernal:FREQuency", DEFAULT_VAL},
    {LDT_FM_FREQ_MIN, "[:SOURce]:FM:INTernal:FREQuency", MIN_VAL},
    {LDT_FM_FREQ_MAX, "[:SOURce]:FM:INTernal:FREQuency", MAX_VAL},
    {LDT_FM_DEV, "[:SOURce]:FM:DEViation", DEFAULT_VAL},
    {LDT_FM_DEV_MIN, "[:SOURce]:FM:DEViation", MIN_VAL},
    {LDT_FM_DEV_MAX, "[:SOURce]:FM:DEViation", MAX_VAL},
    {LDT_PM_STAT, "[:SOURce]:PM[:STATe]", DEFAULT_VAL},
    {LDT_PM_FREQ, "[:SOURce]:PM:INTernal:FREQuency", DEFAULT_VAL},
    {LDT_PM_FREQ_MIN, "[:SOURce]:PM:INTernal:FREQuency", MIN_VAL},
    {LDT_PM_FREQ_MAX, "[:SOURce]:PM:INTernal:FREQuency", MAX_VAL},
    {LDT_PM_DEV, "[:SOURce]:PM:DEViation", DEFAULT_VAL},
    {LDT_PM_DEV_MIN, "[:SOURce]:PM:DEViation", MIN_VAL},
    {LDT_PM_DEV_MAX, "[:SOURce]:PM:DEViation", MAX_VAL},
    {LDT_FRS_STAT, "[:SOURce]:FRSWeep[:STATe]", DEFAULT_VAL},
    {LDT_FRS_START, "[:SOURce]:FRSWeep:STARt", DEFAULT_VAL},
    {LDT_FRS_START_MIN, "[:SOURce]:FRSWeep:STARt", MIN_VAL},
    {LDT_FRS_START_MAX, "[:SOURce]:FRSWeep:STARt", MAX_VAL},
    {LDT_FRS_STOP, "[:SOURce]:FRSWeep:STOP", DEFAULT_VAL},
    {LDT_FRS_STOP_MIN, "[:SOURce]:FRSWeep:STOP", MIN_VAL},
    {LDT_FRS_STOP_MAX, "[:SOURce]:FRSWeep:STOP", MAX_VAL},
    {LDT_FRS_STEPS, "[:SOURce]:FRSWeep:STEPs", DEFAULT_VAL},
    {LDT_FRS_STEPS_MIN, "[:SOURce]:FRSWeep:STEPs", MIN_VAL},
    {LDT_FRS_STEPS_MAX, "[:SOURce]:FRSWeep:STEPs", MAX_VAL},
    {LDT_FRS_STEP_TIME, "[:SOURce]:FRSWeep:TIME", DEFAULT_VAL},
    {LDT_FRS_STEP_TIME_MIN, "[:SOURce]:FRSWeep:TIME", MIN_VAL},
    {LDT_FRS_STEP_TIME_MAX, "[:SOURce]:FRSWeep:TIME", MAX_VAL},
    {LDT_FRS_DIR, "[:SOURce]:FRSWeep:DIRection", DEFAULT_VAL},
    {LDT_PRS_STAT, "[:SOURce]:PRSWeep[:STATe]", DEFAULT_VAL},
    {LDT_PRS_START, "[:SOURce]:PRSWeep:STARt", DEFAULT_VAL},
    {LDT_PRS_START_MIN, "[:SOURce]:PRSWeep:STARt", MIN_VAL},
    {LDT_PRS_START_MAX, "[:SOURce]:PRSWeep:STARt", MAX_VAL},
    {LDT_PRS_STOP, "[:SOURce]:PRSWeep:STOP", DEFAULT_VAL},
    {LDT_PRS_STOP_MIN, "[:SOURce]:PRSWeep:STOP", MIN_VAL},
    {LDT_PRS_STOP_MAX, "[:SOURce]:PRSWeep:STOP", MAX_VAL},
    {LDT_PRS_STEPS, "[:SOURce]:PRSWeep:STEPs", DEFAULT_VAL},
    {LDT_PRS_STEPS_MIN, "[:SOURce]:PRSWeep:STEPs", MIN_VAL},
    {LDT_PRS_STEPS_MAX, "[:SOURce]:PRSWeep:STEPs", MAX_VAL},
    {LDT_PRS_STEP_TIME, "[:SOURce]:PRSWeep:TIME", DEFAULT_VAL},
    {LDT_PRS_STEP_TIME_MIN, "[:SOURce]:PRSWeep:TIME", MIN_VAL},
    {LDT_PRS_STEP_TIME_MAX, "[:SOURce]:PRSWeep:TIME", MAX_VAL},
    {LDT_PRS_DIR, "[:SOURce]:PRSWeep:DIRection", DEFAULT_VAL},
    // The limits of a list or pattern step, which the front panel checks a step against.
    {LDT_LIST_STEPS_MIN, "[:SOURce]:LIST:DEFine", MIN_VAL, 0},
    {LDT_LIST_STEPS_MAX, "[:SOURce]:LIST:DEFine", MAX_VAL, 0},
    {LDT_LIST_STEPS_DEF, "[:SOURce]:LIST:DEFine", DEFAULT_VAL, 0},
    {LDT_LIST_FREQ_MIN, "[:SOURce]:LIST:DEFine", MIN_VAL, 1},
    {LDT_LIST_FREQ_MAX, "[:SOURce]:LIST:DEFine", MAX_VAL, 1},
    {LDT_LIST_FREQ_DEF, "[:SOURce]:LIST:DEFine", DEFAULT_VAL, 1},
    {LDT_LIST_PWR_MIN, "[:SOURce]:LIST:DEFine", MIN_VAL, 2},
    {LDT_LIST_PWR_MAX, "[:SOURce]:LIST:DEFine", MAX_VAL, 2},
    {LDT_LIST_PWR_DEF, "[:SOURce]:LIST:DEFine", DEFAULT_VAL, 2},
    {LDT_LIST_DWLTIME_MIN, "[:SOURce]:LIST:DEFine", MIN_VAL, 5},
    {LDT_LIST_DWLTIME_MAX, "[:SOURce]:LIST:DEFine", MAX_VAL, 5},
    {LDT_LIST_DWLTIME_DEF, "[:SOURce]:LIST:DEFine", DEFAULT_VAL, 5},
    {LDT_PATT_STEPS_MIN, "[:SOURce]:PATTern:DEFine", MIN_VAL, 0},
    {LDT_PATT_STEPS_MAX, "[:SOURce]:PATTern:DEFine", MAX_VAL, 0},
    {LDT_PATT_STEPS_DEF, "[:SOURce]:PATTern:DEFine", DEFAULT_VAL, 0},
    {LDT_PATT_TIME_MIN, "[:SOURce]:PATTern:DEFine", MIN_VAL, 1},
    {LDT_PATT_TIME_MAX, "[:SOURce]:PATTern:DEFine", MAX_VAL, 1},
    {LDT_PATT_TIME_DEF, "[:SOURce]:PATTern:DEFine", DEFAULT_VAL, 1},
};

// Settings the data base does not give (the module does not serve pulse modulation yet).
const struct {
    KavriElement tag;
    // Stored as given, through the same store call as values from the data base.
    const char* text;
} kFixed[] = {
    {LDT_CHAN_ENA, "ON"},
    {LDT_TRG_TIMER, "OFF"},
    {LDT_REF_OSC_MODE, "INTernal"},
    {LDT_PM_SRC, "INTernal"},
    {LDT_PULS_STAT, "OFF"},
    {LDT_PULS_SRC, "INTernal"},
    {LDT_PULS_FREQ, "1000"},
    {LDT_PULS_FREQ_MIN, "1"},
    {LDT_PULS_FREQ_MAX, "10000000"},
    {LDT_PULS_WIDTH, "0.0001"},
    {LDT_PULS_WIDTH_MIN, "0.00000002"},
    {LDT_PULS_WIDTH_MAX, "1"},
};
// clang-format on

const SCPI_Command_t* findCommand(SCPI_Command_t* const* commands, uint32_t count, const char* name)
{
    // Linear search that skips empty slots. The first command with that exact name wins, so a
    // later duplicate is never used.
    for (uint32_t i = 0; i < count; ++i)
        if (commands[i] != nullptr && std::strcmp(commands[i]->get_name(), name) == 0) return commands[i];
    // A null result makes main report the row and mark the set incomplete.
    return nullptr;
}

// The parameter's value as the text a handler would store: numbers with floating point at
// full precision, the rest as the data base library writes them.
bool valueText(const SCPI_Parameter_t& parameter, scpi_yaml_boundary_t which, std::string& text)
{
    // Any boundary other than MIN_VAL or MAX_VAL reads the default value.
    const scpi_yaml_boundval_t v = which == MIN_VAL   ? parameter.get_min_val()
                                   : which == MAX_VAL ? parameter.get_max_val()
                                                      : parameter.get_default_val();
    char buffer[64] = "";
    // Nine significant digits read back to the same float, and seventeen to the same double. For
    // example, a float 0.1 is written as 0.100000001.
    if (parameter.get_type() == PVT_FLOAT)
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v.fval));
    else if (parameter.get_type() == PVT_DOUBLEFLOAT || parameter.get_type() == PVT_DOUBLEFLOAT_UL)
        std::snprintf(buffer, sizeof buffer, "%.17g", v.dval);
    else if (parameter.toString(buffer, sizeof buffer, which) < 0)
        return false;
    // An empty text counts as no value, so the row is reported as missing.
    text = buffer;
    return !text.empty();
}

bool store(KAVRI_CONFIG& record, KavriElement tag, const std::string& text)
{
    // The record is passed as raw bytes together with the element's kavriMap entry. A zero result
    // from update_kavri_DB converts to false and counts as a failure.
    return update_kavri_DB(reinterpret_cast<uint8_t*>(&record), &KavriData::kavriMap[tag], text.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    // Wrong usage exits with 2; every other failure exits with 1.
    if (argc != 3) {
        std::fprintf(stderr, "usage: generate_factory_setups <command data base .yaml> <output folder>\n");
        return 2;
    }
    SCPI_Command_t* commands[kMaxCommands] = {};
    uint32_t count = 0;
    if (scpi_yaml_load_data(argv[1], commands, kMaxCommands, &count) != SCPI_YAML_STAT_OK) {
        std::fprintf(stderr, "generate_factory_setups: cannot load %s\n", argv[1]);
        // Whatever the loader filled is freed even on failure. The array starts zeroed, so slots
        // it never filled are null.
        scpi_yaml_free_command_resources(commands, kMaxCommands);
        return 1;
    }

    KAVRI_CONFIG record;
    // Zeroed so that any element neither table sets is saved as 0.
    std::memset(&record, 0, sizeof record);
    bool complete = true;
    // The loop keeps going after a missing value, so one run reports every element at fault.
    for (const FromDataBase& row : kFromDataBase) {
        const SCPI_Command_t* command = findCommand(commands, count, row.command);
        std::string text;
        // The tests run in order: the command exists, has that many parameters, and the parameter
        // is non-null before it is dereferenced.
        if (command == nullptr || command->get_num_params() <= row.parameter || (*command)[row.parameter] == nullptr ||
            !valueText(*(*command)[row.parameter], row.value, text) || !store(record, row.tag, text)) {
            std::fprintf(stderr, "generate_factory_setups: no value for element %d from %s\n", row.tag, row.command);
            complete = false;
        }
    }
    // The commands are freed once every data base row is read. The fixed values below do not need
    // them.
    scpi_yaml_free_command_resources(commands, kMaxCommands);
    // store is called before the && test, so every fixed value is written even after an earlier
    // failure. Once false, complete stays false.
    for (const auto& row : kFixed) complete = store(record, row.tag, row.text) && complete;
    // Nothing is written unless every value was found and stored, so an incomplete record never
    // reaches the folder.
    if (!complete) return 1;

    const std::string folder = argv[2];
    if (!kavri::makeDirectories(folder)) {
        std::fprintf(stderr, "generate_factory_setups: cannot make %s\n", folder.c_str());
        return 1;
    }
    // One saver writes the same record for every channel; only the file name changes.
    const KavriData saver;
    for (int ch = 1; ch <= kChannels; ++ch) {
        const std::string path = folder + "/ch" + std::to_string(ch) + ".json";
        // A failed write stops the loop. Files already written for earlier channels stay in the
        // folder.
        if (saver.save_cmd_config(path.c_str(), &record) != 0) {
            std::fprintf(stderr, "generate_factory_setups: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
