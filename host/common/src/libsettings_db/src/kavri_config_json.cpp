// The JSON form of the record: one reflection table per group, in the order of the
// group's members, and the six group objects under their keys.
#include "datakavri/datakavri.h"

#include "sim_env/sim_env.h"

#include <syslog.h>
#include <type_traits>

namespace {

// JSON kind and text size of a member, from its declared type.
template <typename Member>
constexpr cJSON_FieldType fieldKind()
{
    // A member of any other type stops the build here, so adding such a member to a group needs a
    // new branch below before the tables compile.
    static_assert(std::is_same<Member, OnOff>::value || std::is_same<Member, int32_t>::value ||
                      std::is_same<Member, uint32_t>::value || std::is_same<Member, double>::value ||
                      std::is_same<Member, char[KAVRI_TEXT_SIZE]>::value,
                  "member type without a JSON kind");
    // The tests run in order: uint32_t gives UInt, double gives Double, any array (only the text
    // buffer passes the assert) gives String, and both OnOff and int32_t fall through to Int.
    if constexpr (std::is_same<Member, uint32_t>::value)
        return cJSON_Field_UInt;
    else if constexpr (std::is_same<Member, double>::value)
        return cJSON_Field_Double;
    else if constexpr (std::is_array<Member>::value)
        return cJSON_Field_String;
    else
        return cJSON_Field_Int;
}

// Only text members get a size, their whole buffer of KAVRI_TEXT_SIZE bytes; numeric members get
// 0.
template <typename Member>
constexpr size_t fieldSize()
{
    return std::is_array<Member>::value ? sizeof(Member) : 0;
}

}  // namespace

// One reflection entry per member: the JSON key, the kind and size taken from the member's
// declared type, and its byte offset inside its group. Changing a member's type therefore changes
// its entry with no edit here.
#define FIELD_AS(Group, member, key)                                                                                   \
    {                                                                                                                  \
        key, fieldKind<decltype(Group::member)>(), offsetof(Group, member), fieldSize<decltype(Group::member)>()       \
    }
// Uses the member's own name as the JSON key; FIELD_AS is for members whose key in the file
// differs from the name.
#define FIELD(Group, member) FIELD_AS(Group, member, #member)
// The null key marks the end of a table, and each table below ends with it.
#define FIELDS_END                                                                                                     \
    {                                                                                                                  \
        nullptr, cJSON_Field_Int, 0, 0                                                                                 \
    }

// The keys in these tables are the names in the saved file, so renaming a member that uses FIELD
// changes the file format; FIELD_AS keeps the old key. Entry offsets are relative to the group,
// not to KAVRI_CONFIG.
const cJSON_ReflectionEntry LC_CHANNEL_DATA::fields[] = {
    FIELD(LC_CHANNEL_DATA, Enabled),
    FIELD(LC_CHANNEL_DATA, State),
    FIELD(LC_CHANNEL_DATA, SetupNo),
    FIELD_AS(LC_CHANNEL_DATA, modulateCfg, "ModulateEnable"),
    FIELDS_END,
};

// The run-mode group, including the min and max bounds of count, delay and timer time, each saved
// under its own member name.
const cJSON_ReflectionEntry LC_RUNMODE_DATA::fields[] = {
    FIELD(LC_RUNMODE_DATA, InitMode),
    FIELD(LC_RUNMODE_DATA, TriggerSrc),
    FIELD(LC_RUNMODE_DATA, TrigEdge),
    FIELD(LC_RUNMODE_DATA, TriggerAdvance),
    FIELD(LC_RUNMODE_DATA, TriggerCount),
    FIELD(LC_RUNMODE_DATA, TriggerCountMin),
    FIELD(LC_RUNMODE_DATA, TriggerCountMax),
    FIELD(LC_RUNMODE_DATA, TriggerDelay),
    FIELD(LC_RUNMODE_DATA, TriggerDelayMin),
    FIELD(LC_RUNMODE_DATA, TriggerDelayMax),
    FIELD(LC_RUNMODE_DATA, TriggerTimer),
    FIELD(LC_RUNMODE_DATA, TriggerTimerTime),
    FIELD(LC_RUNMODE_DATA, TriggerTimerTimeMin),
    FIELD(LC_RUNMODE_DATA, TriggerTimerTimeMax),
    FIELD(LC_RUNMODE_DATA, TriggerInputImpedance),
    FIELDS_END,
};

// This table lists each quantity as value, Def, Max, Min, while the element map lists Min before
// Max; the two tables are separate, and neither order depends on the other.
const cJSON_ReflectionEntry LC_ANALOGOUTPUT_DATA::fields[] = {
    FIELD(LC_ANALOGOUTPUT_DATA, RfOutput),        FIELD(LC_ANALOGOUTPUT_DATA, Frequency),
    FIELD(LC_ANALOGOUTPUT_DATA, FrequencyDef),    FIELD(LC_ANALOGOUTPUT_DATA, FrequencyMax),
    FIELD(LC_ANALOGOUTPUT_DATA, FrequencyMin),    FIELD(LC_ANALOGOUTPUT_DATA, Power),
    FIELD(LC_ANALOGOUTPUT_DATA, PowerDef),        FIELD(LC_ANALOGOUTPUT_DATA, PowerMax),
    FIELD(LC_ANALOGOUTPUT_DATA, PowerMin),        FIELD(LC_ANALOGOUTPUT_DATA, Phase),
    FIELD(LC_ANALOGOUTPUT_DATA, PhaseDef),        FIELD(LC_ANALOGOUTPUT_DATA, PhaseMax),
    FIELD(LC_ANALOGOUTPUT_DATA, PhaseMin),        FIELD(LC_ANALOGOUTPUT_DATA, RefOsc),
    FIELD(LC_ANALOGOUTPUT_DATA, RefOscFrequency), FIELDS_END,
};

// For each list and pattern quantity this table lists Max, Min, Def, which again differs from the
// order of the element map's rows.
const cJSON_ReflectionEntry LC_LIST_DATA::fields[] = {
    FIELD(LC_LIST_DATA, ListState),
    FIELD(LC_LIST_DATA, ListDefines),
    FIELD(LC_LIST_DATA, PatternState),
    FIELD(LC_LIST_DATA, PatternDefines),
    FIELD(LC_LIST_DATA, ListStepsMax),
    FIELD(LC_LIST_DATA, ListStepsMin),
    FIELD(LC_LIST_DATA, ListStepsDef),
    FIELD(LC_LIST_DATA, ListFrequencyMax),
    FIELD(LC_LIST_DATA, ListFrequencyMin),
    FIELD(LC_LIST_DATA, ListFrequencyDef),
    FIELD(LC_LIST_DATA, ListPowerMax),
    FIELD(LC_LIST_DATA, ListPowerMin),
    FIELD(LC_LIST_DATA, ListPowerDef),
    FIELD(LC_LIST_DATA, ListDwellTimeMax),
    FIELD(LC_LIST_DATA, ListDwellTimeMin),
    FIELD(LC_LIST_DATA, ListDwellTimeDef),
    FIELD(LC_LIST_DATA, PatternStepsMax),
    FIELD(LC_LIST_DATA, PatternStepsMin),
    FIELD(LC_LIST_DATA, PatternStepsDef),
    FIELD(LC_LIST_DATA, PatternTimeMax),
    FIELD(LC_LIST_DATA, PatternTimeMin),
    FIELD(LC_LIST_DATA, PatternTimeDef),
    FIELDS_END,
};

// Each modulation (AM, FM, PM, pulse) and each sweep (frequency, phase) is saved as its state and
// source or settings followed by the Max and Min bounds of each value.
const cJSON_ReflectionEntry LC_MODULATIONS_DATA::fields[] = {
    FIELD(LC_MODULATIONS_DATA, AMState),
    FIELD(LC_MODULATIONS_DATA, AMSrcMode),
    FIELD(LC_MODULATIONS_DATA, AMModFreq),
    FIELD(LC_MODULATIONS_DATA, AMModFreqMax),
    FIELD(LC_MODULATIONS_DATA, AMModFreqMin),
    FIELD(LC_MODULATIONS_DATA, AMModeDepth),
    FIELD(LC_MODULATIONS_DATA, AMModeDepthMax),
    FIELD(LC_MODULATIONS_DATA, AMModeDepthMin),
    FIELD(LC_MODULATIONS_DATA, FMState),
    FIELD(LC_MODULATIONS_DATA, FMSrcMode),
    FIELD(LC_MODULATIONS_DATA, FMModFreq),
    FIELD(LC_MODULATIONS_DATA, FMModFreqMax),
    FIELD(LC_MODULATIONS_DATA, FMModFreqMin),
    FIELD(LC_MODULATIONS_DATA, FMModeDev),
    FIELD(LC_MODULATIONS_DATA, FMModeDevMax),
    FIELD(LC_MODULATIONS_DATA, FMModeDevMin),
    FIELD(LC_MODULATIONS_DATA, PMState),
    FIELD(LC_MODULATIONS_DATA, PMSrcMode),
    FIELD(LC_MODULATIONS_DATA, PMModFreq),
    FIELD(LC_MODULATIONS_DATA, PMModFreqMax),
    FIELD(LC_MODULATIONS_DATA, PMModFreqMin),
    FIELD(LC_MODULATIONS_DATA, PMModeDev),
    FIELD(LC_MODULATIONS_DATA, PMModeDevMax),
    FIELD(LC_MODULATIONS_DATA, PMModeDevMin),
    FIELD(LC_MODULATIONS_DATA, PulseMState),
    FIELD(LC_MODULATIONS_DATA, PulseMSrcMode),
    FIELD(LC_MODULATIONS_DATA, PulseMModFreq),
    FIELD(LC_MODULATIONS_DATA, PulseMModFreqMax),
    FIELD(LC_MODULATIONS_DATA, PulseMModFreqMin),
    FIELD(LC_MODULATIONS_DATA, PulseMModeWidth),
    FIELD(LC_MODULATIONS_DATA, PulseMModeWidthMax),
    FIELD(LC_MODULATIONS_DATA, PulseMModeWidthMin),
    FIELD(LC_MODULATIONS_DATA, FRSWeepState),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStart),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStartMax),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStartMin),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStop),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStopMax),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStopMin),
    FIELD(LC_MODULATIONS_DATA, FRSWeepSteps),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStepsMax),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStepsMin),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStepTime),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStepTimeMax),
    FIELD(LC_MODULATIONS_DATA, FRSWeepStepTimeMin),
    FIELD(LC_MODULATIONS_DATA, FRSWeepDir),
    FIELD(LC_MODULATIONS_DATA, PRSWeepState),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStart),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStartMax),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStartMin),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStop),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStopMax),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStopMin),
    FIELD(LC_MODULATIONS_DATA, PRSWeepSteps),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStepsMax),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStepsMin),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStepTime),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStepTimeMax),
    FIELD(LC_MODULATIONS_DATA, PRSWeepStepTimeMin),
    FIELD(LC_MODULATIONS_DATA, PRSWeepDir),
    FIELDS_END,
};

// CurrentStatus and Manufacture are saved under the keys written in their FIELD_AS entries rather
// than their member names; existing files match only if those keys stay exactly as spelt.
const cJSON_ReflectionEntry LC_SYSTEM_DATA::fields[] = {
    FIELD(LC_SYSTEM_DATA, Model),
    FIELD(LC_SYSTEM_DATA, Serial),
    FIELD(LC_SYSTEM_DATA, type),
    FIELD(LC_SYSTEM_DATA, Temperature),
    FIELD(LC_SYSTEM_DATA, Battery),
    FIELD_AS(LC_SYSTEM_DATA, CurrentStatus, "CurrentStstus"),
    FIELD(LC_SYSTEM_DATA, CalibrationDate),
    FIELD(LC_SYSTEM_DATA, Options),
    FIELD_AS(LC_SYSTEM_DATA, Manufacture, "Manufact"),
    FIELD(LC_SYSTEM_DATA, Hardware),
    FIELD(LC_SYSTEM_DATA, Firmware),
    FIELD(LC_SYSTEM_DATA, Fpga),
    FIELD(LC_SYSTEM_DATA, Scpi),
    FIELD(LC_SYSTEM_DATA, Interface),
    FIELD(LC_SYSTEM_DATA, Address),
    FIELD(LC_SYSTEM_DATA, Mask),
    FIELD(LC_SYSTEM_DATA, GATeway),
    FIELD(LC_SYSTEM_DATA, Port),
    FIELD(LC_SYSTEM_DATA, Dns1),
    FIELD(LC_SYSTEM_DATA, Dns2),
    FIELD(LC_SYSTEM_DATA, MACaddr),
    FIELD(LC_SYSTEM_DATA, DHCP),
    FIELD(LC_SYSTEM_DATA, BOOTp),
    FIELD(LC_SYSTEM_DATA, HOSTname),
    FIELD(LC_SYSTEM_DATA, KEEPaliveState),
    FIELD(LC_SYSTEM_DATA, KEEPaliveTimeout),
    FIELD(LC_SYSTEM_DATA, KEEPaliveProbes),
    FIELD(LC_SYSTEM_DATA, LowLevelBatAlarm),
    FIELDS_END,
};
namespace {

// Where one group sits in KAVRI_CONFIG and how it is written: its key in the top object, the byte
// offset of the group inside the record, and the group's reflection table.
struct GroupForm {
    const char* key;
    size_t offset;
    const cJSON_ReflectionEntry* fields;
};

// Both to_json and from_json walk this list, so a group of KAVRI_CONFIG without a row here is
// neither saved nor loaded.
const GroupForm kGroups[] = {
    {"CHANNEL_DATA", offsetof(KAVRI_CONFIG, CHANNEL), LC_CHANNEL_DATA::fields},
    {"RUNMODE_DATA", offsetof(KAVRI_CONFIG, RUNMODE), LC_RUNMODE_DATA::fields},
    {"ANALOGOUTPUT_DATA", offsetof(KAVRI_CONFIG, ANALOGOUTPUT), LC_ANALOGOUTPUT_DATA::fields},
    {"LIST_DATA", offsetof(KAVRI_CONFIG, LIST), LC_LIST_DATA::fields},
    {"MODULATIONS_DATA", offsetof(KAVRI_CONFIG, MODULATIONS), LC_MODULATIONS_DATA::fields},
    {"SYSTEM_DATA", offsetof(KAVRI_CONFIG, SYSTEM), LC_SYSTEM_DATA::fields},
};

}  // namespace

// Builds one object holding a sub-object per group, serialised from the group's bytes through its
// reflection table. Any failure frees everything built so far and returns null, so the caller gets
// either all six groups or nothing, and owns what it gets.
cJSON* KAVRI_CONFIG::to_json() const
{
    cJSON* object = cJSON_CreateObject();
    if (object == nullptr) return nullptr;
    for (const GroupForm& group : kGroups) {
        // The group's address plus each entry's offset (relative to the group) gives the member's
        // address.
        cJSON* item = cJSON_Serialize(reinterpret_cast<const unsigned char*>(this) + group.offset, group.fields);
        if (item == nullptr || !cJSON_AddItemToObject(object, group.key, item)) {
            // When the add fails the item is not attached to object, so it must be deleted on its
            // own; cJSON_Delete does nothing with a null item.
            cJSON_Delete(item);
            cJSON_Delete(object);
            return nullptr;
        }
    }
    return object;
}

// Fills only the groups present in object and leaves the members of absent groups as they were. It
// returns -1 only when the argument is not an object, otherwise the sum of the skips the
// deserialiser reports across all groups.
int KAVRI_CONFIG::from_json(const cJSON* object)
{
    if (!cJSON_IsObject(object)) return -1;
    int skips = 0;
    for (const GroupForm& group : kGroups) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, group.key);
        // A missing group is not counted as a skip; its members keep their earlier values.
        if (item == nullptr) continue;
        const int groupSkips =
            cJSON_Deserialize(reinterpret_cast<unsigned char*>(this) + group.offset, group.fields, item);
        // A negative result is counted as a single skip for the whole group, and the remaining
        // groups are still read.
        if (groupSkips < 0) {
            kavri::syslogMirror(LOG_WARNING, "[KAVRI_CONFIG::from_json] \"%s\" is not an object; skipped", group.key);
            ++skips;
        } else {
            skips += groupSkips;
        }
    }
    return skips;
}
