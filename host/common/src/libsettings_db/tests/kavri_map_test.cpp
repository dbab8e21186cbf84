// The element map against the record's JSON tables: both describe the same members, so a
// walk over the map must meet each table row once, at the same place, with a fitting kind.
#include "datakavri/datakavri.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// Places one group's reflection table inside KAVRI_CONFIG: where the group starts, its rows, and
// how many rows it must have.
struct GroupTable {
    // Byte offset of the group within KAVRI_CONFIG. Row offsets are relative to it.
    size_t offset;
    const cJSON_ReflectionEntry* fields;
    // Expected row count, not counting the terminating row whose key is null.
    size_t rows;
};

// Group order follows KAVRI_CONFIG. The row counts add up to 4+15+15+22+60+28 = 144, the total
// that the walk test asserts.
const GroupTable kTables[] = {
    {offsetof(KAVRI_CONFIG, CHANNEL), LC_CHANNEL_DATA::fields, 4},
    {offsetof(KAVRI_CONFIG, RUNMODE), LC_RUNMODE_DATA::fields, 15},
    {offsetof(KAVRI_CONFIG, ANALOGOUTPUT), LC_ANALOGOUTPUT_DATA::fields, 15},
    {offsetof(KAVRI_CONFIG, LIST), LC_LIST_DATA::fields, 22},
    {offsetof(KAVRI_CONFIG, MODULATIONS), LC_MODULATIONS_DATA::fields, 60},
    {offsetof(KAVRI_CONFIG, SYSTEM), LC_SYSTEM_DATA::fields, 28},
};

// One flattened JSON member, with its key, its reflection kind, its absolute byte position in
// KAVRI_CONFIG and its reflected size.
struct Field {
    const char* key;
    cJSON_FieldType kind;
    size_t pos;
    size_t size;
};

// Flattens every group table into absolute positions by adding each row's offset to its group's
// offset. For example, a CHANNEL row at offset 12 lands at the group's offsetof plus 12.
std::vector<Field> allFields()
{
    std::vector<Field> fields;
    for (const GroupTable& table : kTables) {
        size_t rows = 0;
        // Walks rows until the null key that ends each table. Rows are counted as they go, so a
        // table with an added or lost row is caught below.
        for (const cJSON_ReflectionEntry* row = table.fields; row->key != nullptr; ++row, ++rows)
            fields.push_back({row->key, row->type, table.offset + row->offset, row->size});
        // The first row's key names which table has the wrong length.
        EXPECT_EQ(rows, table.rows) << table.fields[0].key;
    }
    return fields;
}

// Tells whether a map entry's stored type agrees with the JSON kind and size of the member at the
// same position. Any type outside the five listed fails.
bool kindFits(ValueTypes type, cJSON_FieldType kind, size_t textSize)
{
    switch (type) {
    case TYPE_BOOL:
        // Bools are reflected as plain ints, not as a JSON bool kind.
        return kind == cJSON_Field_Int;
    case TYPE_INT32:
        // A signed map type may sit on a field reflected as either signed or unsigned, but an
        // unsigned map type needs an unsigned field.
        return kind == cJSON_Field_Int || kind == cJSON_Field_UInt;
    case TYPE_UINT32:
        return kind == cJSON_Field_UInt;
    case TYPE_DOUBLE:
        return kind == cJSON_Field_Double;
    case TYPE_STRING:
        // Text members must also have exactly KAVRI_TEXT_SIZE reflected bytes.
        return kind == cJSON_Field_String && textSize == KAVRI_TEXT_SIZE;
    default:
        return false;
    }
}

// For each map entry up to the KAVRI_MAP_END sentinel, finds the JSON member at the same absolute
// position. It then requires the kinds to fit, the sizes to agree, and each key to be met only
// once.
TEST(ElementMap, WalkMeetsEveryJsonFieldOnceAtTheSamePlace)
{
    const std::vector<Field> fields = allFields();
    // 144 is the sum of the per-group row counts in kTables.
    ASSERT_EQ(fields.size(), 144u);
    std::set<std::string> met;
    int rows = 0;
    // The walk stops at the sentinel position, not at KAVRI_ELEMENT_COUNT. The count is checked
    // afterwards, so a missing or misplaced sentinel shows up as a count mismatch.
    for (const KavriElementData* row = KavriData::kavriMap; row->pos != KAVRI_MAP_END; ++row, ++rows) {
        const Field* match = nullptr;
        // A linear scan in which the last field at that position wins. Two map entries landing on
        // one member are caught by the duplicate-key check, not here.
        for (const Field& field : fields)
            if (field.pos == row->pos) match = &field;
        ASSERT_NE(match, nullptr) << "tag " << rows << " at " << row->pos;
        EXPECT_TRUE(kindFits(row->type, match->kind, match->size)) << match->key;
        // Strings take 32 bytes in the map, doubles 8, and every int, uint or bool 4.
        EXPECT_EQ(row->size, match->kind == cJSON_Field_String   ? 32u
                             : match->kind == cJSON_Field_Double ? 8u
                                                                 : 4u)
            << match->key;
        // insert returns false for a key already in the set, so two entries on one member fail
        // here.
        EXPECT_TRUE(met.insert(match->key).second) << match->key << " met twice";
    }
    EXPECT_EQ(rows, KAVRI_ELEMENT_COUNT);
    // Each entry adds one new key. Equal sizes therefore mean no JSON member was left unmapped.
    EXPECT_EQ(met.size(), fields.size());
    // The sentinel row is at index KAVRI_ELEMENT_COUNT. Its other fields must hold neutral values:
    // a factor of 1, an int type, zero size and no send class.
    const KavriElementData& end = KavriData::kavriMap[KAVRI_ELEMENT_COUNT];
    EXPECT_EQ(end.factor, 1.0);
    EXPECT_EQ(end.type, TYPE_INT32);
    EXPECT_EQ(end.size, 0u);
    EXPECT_EQ(end.send, eSendNone);
}

// Counts, for every byte of KAVRI_CONFIG, how many map entries cover it. Every byte must be
// covered exactly once, except the 4-byte gaps listed, which must be covered by none.
TEST(ElementMap, PaddingIsExactlyTheBytesNoMemberCovers)
{
    std::vector<int> owners(sizeof(KAVRI_CONFIG), 0);
    for (int tag = 0; tag < KAVRI_ELEMENT_COUNT; ++tag)
        for (uint32_t i = 0; i < KavriData::kavriMap[tag].size; ++i) ++owners[KavriData::kavriMap[tag].pos + i];
    // Each number is the start of a 4-byte gap that no entry covers.
    const std::set<size_t> padding = {156, 188, 196, 444, 532, 596, 684, 772, 860, 916, 980, 1044, 1108};
    for (size_t byte = 0; byte < owners.size(); ++byte) {
        // Rounding down to a multiple of 4 tests all four bytes of a gap against its start. For
        // example, byte 158 gives 156, which is listed.
        const bool isPadding = padding.count(byte & ~size_t{3}) != 0;
        // A count of 2 means two entries overlap, and 0 outside a gap means bytes no entry covers.
        EXPECT_EQ(owners[byte], isPadding ? 0 : 1) << "byte " << byte;
    }
}

// Checks every tag's send class and scale factor against explicit tag lists. Tags not listed must
// have eSendNone and a factor of 1.
TEST(ElementMap, SendClassesAndFactors)
{
    // Tags expected to have eSendPri2.
    const std::set<int> second = {LDT_RF_OUT,    LDT_AM_STAT,  LDT_FM_STAT, LDT_PM_STAT,
                                  LDT_PULS_STAT, LDT_FRS_STAT, LDT_PRS_STAT};
    // Tags expected to have eSendPri1, given as tag numbers.
    const std::set<int> first = {4,  5,  6,  7,  8,  11, 14, 15, 20, 24, 28, 33,  47,  57,  58,  61,  65, 66,
                                 69, 73, 74, 77, 81, 82, 85, 89, 92, 95, 98, 101, 103, 106, 109, 112, 115};
    // Tags whose factor must be 1e9 rather than 1.0.
    const std::set<int> nanoseconds = {11, 12, 13, 15, 16, 17, 47,  48,  49,  53, 54,
                                       55, 85, 86, 87, 98, 99, 100, 112, 113, 114};
    for (int tag = 0; tag < KAVRI_ELEMENT_COUNT; ++tag) {
        const KavriElementData& row = KavriData::kavriMap[tag];
        // The second set is checked first, so a tag in both sets would be expected to have
        // eSendPri2.
        const SendOnInit expected = second.count(tag) ? eSendPri2 : first.count(tag) ? eSendPri1 : eSendNone;
        EXPECT_EQ(row.send, expected) << "tag " << tag;
        EXPECT_EQ(row.factor, nanoseconds.count(tag) ? 1e9 : 1.0) << "tag " << tag;
    }
    // Activity switches are switches.
    for (int tag : second) EXPECT_EQ(KavriData::kavriMap[tag].type, TYPE_BOOL) << "tag " << tag;
}

// Pins each tag to the JSON key of the member at its position, and to its stored type. Reordering
// the map or the record then fails at the first shifted tag.
TEST(ElementMap, EveryTagNamesItsMemberWithItsStoredType)
{
    // JSON key of the member of each tag, in tag order.
    const char* const keysByTag[KAVRI_ELEMENT_COUNT] = {"Enabled",
                                                        "State",
                                                        "SetupNo",
                                                        "ModulateEnable",
                                                        "InitMode",
                                                        "TriggerSrc",
                                                        "TrigEdge",
                                                        "TriggerAdvance",
                                                        "TriggerCount",
                                                        "TriggerCountMin",
                                                        "TriggerCountMax",
                                                        "TriggerDelay",
                                                        "TriggerDelayMin",
                                                        "TriggerDelayMax",
                                                        "TriggerTimer",
                                                        "TriggerTimerTime",
                                                        "TriggerTimerTimeMin",
                                                        "TriggerTimerTimeMax",
                                                        "TriggerInputImpedance",
                                                        "RfOutput",
                                                        "Frequency",
                                                        "FrequencyDef",
                                                        "FrequencyMin",
                                                        "FrequencyMax",
                                                        "Power",
                                                        "PowerDef",
                                                        "PowerMin",
                                                        "PowerMax",
                                                        "Phase",
                                                        "PhaseDef",
                                                        "PhaseMin",
                                                        "PhaseMax",
                                                        "RefOsc",
                                                        "RefOscFrequency",
                                                        "ListState",
                                                        "ListDefines",
                                                        "PatternState",
                                                        "PatternDefines",
                                                        "ListStepsMin",
                                                        "ListStepsMax",
                                                        "ListStepsDef",
                                                        "ListFrequencyMin",
                                                        "ListFrequencyMax",
                                                        "ListFrequencyDef",
                                                        "ListPowerMin",
                                                        "ListPowerMax",
                                                        "ListPowerDef",
                                                        "ListDwellTimeMin",
                                                        "ListDwellTimeMax",
                                                        "ListDwellTimeDef",
                                                        "PatternStepsMin",
                                                        "PatternStepsMax",
                                                        "PatternStepsDef",
                                                        "PatternTimeMin",
                                                        "PatternTimeMax",
                                                        "PatternTimeDef",
                                                        "AMState",
                                                        "AMSrcMode",
                                                        "AMModFreq",
                                                        "AMModFreqMin",
                                                        "AMModFreqMax",
                                                        "AMModeDepth",
                                                        "AMModeDepthMin",
                                                        "AMModeDepthMax",
                                                        "FMState",
                                                        "FMSrcMode",
                                                        "FMModFreq",
                                                        "FMModFreqMin",
                                                        "FMModFreqMax",
                                                        "FMModeDev",
                                                        "FMModeDevMin",
                                                        "FMModeDevMax",
                                                        "PMState",
                                                        "PMSrcMode",
                                                        "PMModFreq",
                                                        "PMModFreqMin",
                                                        "PMModFreqMax",
                                                        "PMModeDev",
                                                        "PMModeDevMin",
                                                        "PMModeDevMax",
                                                        "PulseMState",
                                                        "PulseMSrcMode",
                                                        "PulseMModFreq",
                                                        "PulseMModFreqMin",
                                                        "PulseMModFreqMax",
                                                        "PulseMModeWidth",
                                                        "PulseMModeWidthMin",
                                                        "PulseMModeWidthMax",
                                                        "FRSWeepState",
                                                        "FRSWeepStart",
                                                        "FRSWeepStartMin",
                                                        "FRSWeepStartMax",
                                                        "FRSWeepStop",
                                                        "FRSWeepStopMin",
                                                        "FRSWeepStopMax",
                                                        "FRSWeepSteps",
                                                        "FRSWeepStepsMin",
                                                        "FRSWeepStepsMax",
                                                        "FRSWeepStepTime",
                                                        "FRSWeepStepTimeMin",
                                                        "FRSWeepStepTimeMax",
                                                        "FRSWeepDir",
                                                        "PRSWeepState",
                                                        "PRSWeepStart",
                                                        "PRSWeepStartMin",
                                                        "PRSWeepStartMax",
                                                        "PRSWeepStop",
                                                        "PRSWeepStopMin",
                                                        "PRSWeepStopMax",
                                                        "PRSWeepSteps",
                                                        "PRSWeepStepsMin",
                                                        "PRSWeepStepsMax",
                                                        "PRSWeepStepTime",
                                                        "PRSWeepStepTimeMin",
                                                        "PRSWeepStepTimeMax",
                                                        "PRSWeepDir",
                                                        "Model",
                                                        "Serial",
                                                        "type",
                                                        "Temperature",
                                                        "Battery",
                                                        "CurrentStstus",
                                                        "CalibrationDate",
                                                        "Options",
                                                        "Manufact",
                                                        "Hardware",
                                                        "Firmware",
                                                        "Fpga",
                                                        "Scpi",
                                                        "Interface",
                                                        "Address",
                                                        "Mask",
                                                        "GATeway",
                                                        "Port",
                                                        "Dns1",
                                                        "Dns2",
                                                        "MACaddr",
                                                        "DHCP",
                                                        "BOOTp",
                                                        "HOSTname",
                                                        "KEEPaliveState",
                                                        "KEEPaliveTimeout",
                                                        "KEEPaliveProbes",
                                                        "LowLevelBatAlarm"};
    // Stored type of each tag: Bool, Int32, Uint32, Double, String.
    const std::string typesByTag = "BBIUBSSSIIIDDDBDDDIBDDDDDDDDDDDDSSBSBSIIIDDDDDDDDDIIIDDDBSDDDDDDBSDDDDDD"
                                   "BSDDDDDDBSDDDDDDBDDDDDDIIIDDDSBDDDDDDIIIDDDSSSSDIISSSSSSSSSSSSSSSBBSBIII";
    // The type string must have one letter per tag, so a tag that is added or removed fails before
    // the loop.
    ASSERT_EQ(typesByTag.size(), size_t{KAVRI_ELEMENT_COUNT});
    const std::vector<Field> fields = allFields();
    for (int tag = 0; tag < KAVRI_ELEMENT_COUNT; ++tag) {
        const KavriElementData& row = KavriData::kavriMap[tag];
        const char* key = nullptr;
        // Same position lookup as the walk test, so the key comes from the record's reflection,
        // not from the map.
        for (const Field& field : fields)
            if (field.pos == row.pos) key = field.key;
        ASSERT_NE(key, nullptr) << "tag " << tag;
        EXPECT_STREQ(key, keysByTag[tag]) << "tag " << tag;
        // The map type is used as an index into "BIUxxxDS": 0 gives B, 1 gives I, 2 gives U, 6
        // gives D and 7 gives S. Values 3 to 5 give 'x', which never appears in typesByTag. A
        // value of 8 or more makes at() throw, so the test fails either way.
        EXPECT_EQ(std::string("BIUxxxDS").at(row.type), typesByTag[tag]) << "tag " << tag << " " << key;
    }
}

// Fixes absolute byte positions and types for a few tags. LDT_FREQ_MAX sits at 216, before
// LDT_FREQ_MIN at 224, so tag order and record order differ within a group.
TEST(ElementMap, SpotChecksAgainstTheRecord)
{
    struct Spot {
        KavriElement tag;
        uint32_t pos;
        ValueTypes type;
    };
    const Spot spots[] = {
        {LDT_CHAN_ENA, 0, TYPE_BOOL},           {LDT_MODUL_CFG, 12, TYPE_UINT32},
        {LDT_TRG_INPT_IMP, 184, TYPE_INT32},    {LDT_FREQ_MIN, 224, TYPE_DOUBLE},
        {LDT_FREQ_MAX, 216, TYPE_DOUBLE},       {LDT_REF_OSC_FREQ, 328, TYPE_STRING},
        {LDT_LIST_STEPS_MIN, 436, TYPE_INT32},  {LDT_PRS_DIR, 1136, TYPE_STRING},
        {LDT_CURRENT_STATUS, 1276, TYPE_INT32}, {LDT_BATT_LOW_ALARM, 1812, TYPE_INT32},
    };
    for (const Spot& spot : spots) {
        // Streaming the tag prints its enum value, which identifies the failing spot.
        EXPECT_EQ(KavriData::kavriMap[spot.tag].pos, spot.pos) << spot.tag;
        EXPECT_EQ(KavriData::kavriMap[spot.tag].type, spot.type) << spot.tag;
    }
}

}  // namespace
