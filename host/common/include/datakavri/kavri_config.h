// The per-channel settings record. One record describes one RF channel; its layout, byte
// offsets included, is a format shared by the shared-memory object "/kavriData", the JSON
// setup files and the element map, so every offset is pinned below.
//
// Little-endian, natural alignment (every double on an 8-byte boundary). Texts are
// char[KAVRI_TEXT_SIZE] holding at most 31 characters, terminated, unused bytes zero.
// Padding bytes are zero in a record built from zeros and are never stored in JSON.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include <cjson/cJSON_Reflection.h>

// Every switch of the record.
enum OnOff : int32_t {
    // Off is 0, so in a record built from zeros every switch reads Off.
    Off = 0,
    On = 1,
};

// 31 characters plus the terminating zero. Every text member has this width, so changing it moves
// every offset after the first text and fails the layout checks below.
constexpr size_t KAVRI_TEXT_SIZE = 32;

// Each group converts itself to and from its JSON object through its `fields` table.
struct LC_CHANNEL_DATA {
    // Four 4-byte members make 16 bytes with no padding; the group holds no double.
    OnOff Enabled;
    OnOff State;
    int32_t SetupNo;
    // Holds modEnableBitMask bits from datakavri.h; for example, MODENA_AM together with
    // MODENA_LIST is 1 | 64 = 65.
    uint32_t modulateCfg;

    // Both directions pass the same fields table, so the members named in it are the ones written
    // to and read from JSON.
    cJSON* to_json() const { return cJSON_Serialize(this, fields); }
    int from_json(const cJSON* object) { return cJSON_Deserialize(this, fields, object); }
    // Holds one entry more than the group has members (four).
    static const cJSON_ReflectionEntry fields[5];
};

struct LC_RUNMODE_DATA {
    // InitMode is at group offset 0, followed by three 32-byte texts spanning group offsets 4 to
    // 100.
    OnOff InitMode;
    // Holds one of the TriggerSourceToString keywords from datakavri.h.
    char TriggerSrc[KAVRI_TEXT_SIZE];
    // Holds one of the TriggerEdgeToString keywords from datakavri.h.
    char TrigEdge[KAVRI_TEXT_SIZE];
    // Holds one of the TriggerAdvToString keywords from datakavri.h.
    char TriggerAdvance[KAVRI_TEXT_SIZE];
    // The three int32 counts end at group offset 112, which is already 8-aligned, so TriggerDelay
    // follows with no padding.
    int32_t TriggerCount;
    int32_t TriggerCountMin;
    int32_t TriggerCountMax;
    double TriggerDelay;
    double TriggerDelayMin;
    double TriggerDelayMax;
    // A 4-byte switch placed between doubles: 4 padding bytes follow it, so TriggerTimerTime sits
    // at group offset 144 (absolute 160).
    OnOff TriggerTimer;
    double TriggerTimerTime;
    double TriggerTimerTimeMin;
    double TriggerTimerTimeMax;
    // The last member sits at group offset 168; 4 trailing padding bytes round the group up to
    // 176, a multiple of its 8-byte alignment.
    uint32_t TriggerInputImpedance;

    cJSON* to_json() const { return cJSON_Serialize(this, fields); }
    int from_json(const cJSON* object) { return cJSON_Deserialize(this, fields, object); }
    // Holds one entry more than the group's fifteen members.
    static const cJSON_ReflectionEntry fields[16];
};

struct LC_ANALOGOUTPUT_DATA {
    // 4 padding bytes follow RfOutput, so Frequency sits at absolute offset 200.
    OnOff RfOutput;
    // Frequency, Power and Phase are each followed by the doubles named Def, Max and Min, eight
    // bytes apiece.
    double Frequency;
    double FrequencyDef;
    double FrequencyMax;
    double FrequencyMin;
    double Power;
    double PowerDef;
    double PowerMax;
    double PowerMin;
    double Phase;
    double PhaseDef;
    double PhaseMax;
    double PhaseMin;
    // The two texts start at group offset 104 and end the group at 168, a multiple of 8, so there
    // is no trailing padding.
    char RefOsc[KAVRI_TEXT_SIZE];
    char RefOscFrequency[KAVRI_TEXT_SIZE];

    cJSON* to_json() const { return cJSON_Serialize(this, fields); }
    int from_json(const cJSON* object) { return cJSON_Deserialize(this, fields, object); }
    static const cJSON_ReflectionEntry fields[16];
};

struct LC_LIST_DATA {
    // The switch-and-text pairs for list and pattern fill group offsets 0 to 72 with no padding.
    OnOff ListState;
    char ListDefines[KAVRI_TEXT_SIZE];
    OnOff PatternState;
    char PatternDefines[KAVRI_TEXT_SIZE];
    // The three uint32 counts end at group offset 84; 4 padding bytes move ListFrequencyMax to 88
    // (absolute 448).
    uint32_t ListStepsMax;
    uint32_t ListStepsMin;
    uint32_t ListStepsDef;
    double ListFrequencyMax;
    double ListFrequencyMin;
    double ListFrequencyDef;
    double ListPowerMax;
    double ListPowerMin;
    double ListPowerDef;
    double ListDwellTimeMax;
    double ListDwellTimeMin;
    double ListDwellTimeDef;
    // The same three-count block repeats at group offset 160, again followed by 4 padding bytes,
    // so PatternTimeMax starts at 176 (absolute 536).
    uint32_t PatternStepsMax;
    uint32_t PatternStepsMin;
    uint32_t PatternStepsDef;
    double PatternTimeMax;
    double PatternTimeMin;
    double PatternTimeDef;

    cJSON* to_json() const { return cJSON_Serialize(this, fields); }
    int from_json(const cJSON* object) { return cJSON_Deserialize(this, fields, object); }
    // Holds one entry more than the group's twenty-two members.
    static const cJSON_ReflectionEntry fields[23];
};

// AM, FM, PM and the pulse block each take 88 bytes: a switch and a text make 36 bytes, padded to
// 40 before the six doubles. The blocks start at group offsets 0, 88, 176 and 264.
struct LC_MODULATIONS_DATA {
    OnOff AMState;
    // Holds one of the ModSrcModeToString keywords from datakavri.h; the other three SrcMode texts
    // hold the same keywords.
    char AMSrcMode[KAVRI_TEXT_SIZE];
    double AMModFreq;
    double AMModFreqMax;
    double AMModFreqMin;
    double AMModeDepth;
    double AMModeDepthMax;
    double AMModeDepthMin;
    OnOff FMState;
    char FMSrcMode[KAVRI_TEXT_SIZE];
    double FMModFreq;
    double FMModFreqMax;
    double FMModFreqMin;
    double FMModeDev;
    double FMModeDevMax;
    double FMModeDevMin;
    OnOff PMState;
    char PMSrcMode[KAVRI_TEXT_SIZE];
    double PMModFreq;
    double PMModFreqMax;
    double PMModFreqMin;
    double PMModeDev;
    double PMModeDevMax;
    double PMModeDevMin;
    OnOff PulseMState;
    char PulseMSrcMode[KAVRI_TEXT_SIZE];
    double PulseMModFreq;
    double PulseMModFreqMax;
    double PulseMModFreqMin;
    double PulseMModeWidth;
    double PulseMModeWidthMax;
    double PulseMModeWidthMin;
    // Each sweep block takes 128 bytes: a switch and 4 padding bytes, six doubles, three uint32
    // counts and 4 more padding bytes, three doubles, then a 32-byte direction text. The two
    // blocks start at group offsets 352 and 480.
    OnOff FRSWeepState;
    double FRSWeepStart;
    double FRSWeepStartMax;
    double FRSWeepStartMin;
    double FRSWeepStop;
    double FRSWeepStopMax;
    double FRSWeepStopMin;
    uint32_t FRSWeepSteps;
    uint32_t FRSWeepStepsMax;
    uint32_t FRSWeepStepsMin;
    double FRSWeepStepTime;
    double FRSWeepStepTimeMax;
    double FRSWeepStepTimeMin;
    // Holds one of the SweepDirectionToString keywords from datakavri.h; PRSWeepDir holds the same
    // keywords.
    char FRSWeepDir[KAVRI_TEXT_SIZE];
    OnOff PRSWeepState;
    double PRSWeepStart;
    double PRSWeepStartMax;
    double PRSWeepStartMin;
    double PRSWeepStop;
    double PRSWeepStopMax;
    double PRSWeepStopMin;
    uint32_t PRSWeepSteps;
    uint32_t PRSWeepStepsMax;
    uint32_t PRSWeepStepsMin;
    double PRSWeepStepTime;
    double PRSWeepStepTimeMax;
    double PRSWeepStepTimeMin;
    char PRSWeepDir[KAVRI_TEXT_SIZE];

    cJSON* to_json() const { return cJSON_Serialize(this, fields); }
    int from_json(const cJSON* object) { return cJSON_Deserialize(this, fields, object); }
    // Holds one entry more than the group's sixty members.
    static const cJSON_ReflectionEntry fields[61];
};

struct LC_SYSTEM_DATA {
    // Three texts come first, so Temperature lands at group offset 96, 8-aligned with no padding.
    char Model[KAVRI_TEXT_SIZE];
    char Serial[KAVRI_TEXT_SIZE];
    char type[KAVRI_TEXT_SIZE];
    double Temperature;
    // Battery and CurrentStatus fill group offsets 104-111 exactly, so the texts from 112 onward
    // start with no padding.
    int32_t Battery;
    int32_t CurrentStatus;
    char CalibrationDate[KAVRI_TEXT_SIZE];
    char Options[KAVRI_TEXT_SIZE];
    char Manufacture[KAVRI_TEXT_SIZE];
    char Hardware[KAVRI_TEXT_SIZE];
    char Firmware[KAVRI_TEXT_SIZE];
    char Fpga[KAVRI_TEXT_SIZE];
    char Scpi[KAVRI_TEXT_SIZE];
    char Interface[KAVRI_TEXT_SIZE];
    char Address[KAVRI_TEXT_SIZE];
    char Mask[KAVRI_TEXT_SIZE];
    char GATeway[KAVRI_TEXT_SIZE];
    char Port[KAVRI_TEXT_SIZE];
    char Dns1[KAVRI_TEXT_SIZE];
    char Dns2[KAVRI_TEXT_SIZE];
    char MACaddr[KAVRI_TEXT_SIZE];
    // The switches, text and int32 values that follow end exactly at group offset 648, a multiple
    // of 8, so the group has no trailing padding.
    OnOff DHCP;
    OnOff BOOTp;
    char HOSTname[KAVRI_TEXT_SIZE];
    OnOff KEEPaliveState;
    int32_t KEEPaliveTimeout;
    int32_t KEEPaliveProbes;
    int32_t LowLevelBatAlarm;

    cJSON* to_json() const { return cJSON_Serialize(this, fields); }
    int from_json(const cJSON* object) { return cJSON_Deserialize(this, fields, object); }
    // Holds one entry more than the group's twenty-eight members.
    static const cJSON_ReflectionEntry fields[29];
};

// 1816 bytes in six groups.
struct KAVRI_CONFIG {
    // Every group size is a multiple of 8 (16, 176, 168, 200, 608, 648), so the groups follow one
    // another with no padding between them.
    LC_CHANNEL_DATA CHANNEL;
    LC_RUNMODE_DATA RUNMODE;
    LC_ANALOGOUTPUT_DATA ANALOGOUTPUT;
    LC_LIST_DATA LIST;
    LC_MODULATIONS_DATA MODULATIONS;
    LC_SYSTEM_DATA SYSTEM;

    // A new object with the members "CHANNEL_DATA" ... "SYSTEM_DATA"; null when memory
    // runs out. The caller deletes it with cJSON_Delete.
    cJSON* to_json() const;
    // Loads each group present in `object` (the value of "KavriData"); absent groups stay
    // as they are. -1 when `object` is null or not a JSON object, else the number of members
    // (or groups) skipped for their kind (logged).
    int from_json(const cJSON* object);
};

// Layout checks: the group offsets, the group sizes and the absolute offset of every member.
#define KAVRI_MEMBER_AT(Group, member, groupOffset, offset)                                                            \
    static_assert(groupOffset + offsetof(Group, member) == offset, #Group "::" #member " offset")

// Every offset below assumes 8-byte doubles aligned to 8; a target without that fails here, before
// any member check.
static_assert(sizeof(double) == 8 && alignof(double) == 8, "the record needs 8-byte aligned doubles");
static_assert(sizeof(OnOff) == 4, "switches are 4 bytes wide");
// Each group offset is the sum of the sizes before it: 16 + 176 = 192, 192 + 168 = 360, 360 + 200
// = 560, 560 + 608 = 1168, and 1168 + 648 = 1816.
static_assert(offsetof(KAVRI_CONFIG, CHANNEL) == 0, "CHANNEL offset");
static_assert(offsetof(KAVRI_CONFIG, RUNMODE) == 16, "RUNMODE offset");
static_assert(offsetof(KAVRI_CONFIG, ANALOGOUTPUT) == 192, "ANALOGOUTPUT offset");
static_assert(offsetof(KAVRI_CONFIG, LIST) == 360, "LIST offset");
static_assert(offsetof(KAVRI_CONFIG, MODULATIONS) == 560, "MODULATIONS offset");
static_assert(offsetof(KAVRI_CONFIG, SYSTEM) == 1168, "SYSTEM offset");
static_assert(sizeof(KAVRI_CONFIG) == 1816, "KAVRI_CONFIG size");
// Standard layout is what makes the offsetof checks below well defined, and trivial copyability
// allows byte-wise copies such as memcpy.
static_assert(std::is_standard_layout<KAVRI_CONFIG>::value && std::is_trivially_copyable<KAVRI_CONFIG>::value,
              "the record is copied byte for byte into shared memory");
static_assert(sizeof(LC_CHANNEL_DATA) == 16, "LC_CHANNEL_DATA size");
// Each check adds the group's absolute offset to the member's offsetof within the group, so a
// moved member fails with its own Group::member message.
KAVRI_MEMBER_AT(LC_CHANNEL_DATA, Enabled, 0, 0);
KAVRI_MEMBER_AT(LC_CHANNEL_DATA, State, 0, 4);
KAVRI_MEMBER_AT(LC_CHANNEL_DATA, SetupNo, 0, 8);
KAVRI_MEMBER_AT(LC_CHANNEL_DATA, modulateCfg, 0, 12);
static_assert(sizeof(LC_RUNMODE_DATA) == 176, "LC_RUNMODE_DATA size");
// Each RUNMODE offset is group offset 16 plus the in-group offset; for example, TriggerDelay is 16
// + 112 = 128.
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, InitMode, 16, 16);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerSrc, 16, 20);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TrigEdge, 16, 52);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerAdvance, 16, 84);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerCount, 16, 116);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerCountMin, 16, 120);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerCountMax, 16, 124);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerDelay, 16, 128);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerDelayMin, 16, 136);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerDelayMax, 16, 144);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerTimer, 16, 152);
// Bytes 156-159, between TriggerTimer and TriggerTimerTime, are padding.
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerTimerTime, 16, 160);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerTimerTimeMin, 16, 168);
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerTimerTimeMax, 16, 176);
// TriggerInputImpedance ends at 188; bytes 188-191 are RUNMODE's trailing padding, and
// ANALOGOUTPUT begins at 192.
KAVRI_MEMBER_AT(LC_RUNMODE_DATA, TriggerInputImpedance, 16, 184);
static_assert(sizeof(LC_ANALOGOUTPUT_DATA) == 168, "LC_ANALOGOUTPUT_DATA size");
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, RfOutput, 192, 192);
// Bytes 196-199, between RfOutput and Frequency, are padding.
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, Frequency, 192, 200);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, FrequencyDef, 192, 208);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, FrequencyMax, 192, 216);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, FrequencyMin, 192, 224);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, Power, 192, 232);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, PowerDef, 192, 240);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, PowerMax, 192, 248);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, PowerMin, 192, 256);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, Phase, 192, 264);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, PhaseDef, 192, 272);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, PhaseMax, 192, 280);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, PhaseMin, 192, 288);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, RefOsc, 192, 296);
KAVRI_MEMBER_AT(LC_ANALOGOUTPUT_DATA, RefOscFrequency, 192, 328);
static_assert(sizeof(LC_LIST_DATA) == 200, "LC_LIST_DATA size");
KAVRI_MEMBER_AT(LC_LIST_DATA, ListState, 360, 360);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListDefines, 360, 364);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternState, 360, 396);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternDefines, 360, 400);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListStepsMax, 360, 432);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListStepsMin, 360, 436);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListStepsDef, 360, 440);
// Bytes 444-447, after ListStepsDef, are padding.
KAVRI_MEMBER_AT(LC_LIST_DATA, ListFrequencyMax, 360, 448);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListFrequencyMin, 360, 456);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListFrequencyDef, 360, 464);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListPowerMax, 360, 472);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListPowerMin, 360, 480);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListPowerDef, 360, 488);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListDwellTimeMax, 360, 496);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListDwellTimeMin, 360, 504);
KAVRI_MEMBER_AT(LC_LIST_DATA, ListDwellTimeDef, 360, 512);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternStepsMax, 360, 520);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternStepsMin, 360, 524);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternStepsDef, 360, 528);
// Bytes 532-535, after PatternStepsDef, are padding.
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternTimeMax, 360, 536);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternTimeMin, 360, 544);
KAVRI_MEMBER_AT(LC_LIST_DATA, PatternTimeDef, 360, 552);
static_assert(sizeof(LC_MODULATIONS_DATA) == 608, "LC_MODULATIONS_DATA size");
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMState, 560, 560);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMSrcMode, 560, 564);
// AMSrcMode occupies 564-595, and bytes 596-599 are padding; FM, PM and the pulse block repeat
// this gap at 684, 772 and 860.
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMModFreq, 560, 600);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMModFreqMax, 560, 608);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMModFreqMin, 560, 616);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMModeDepth, 560, 624);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMModeDepthMax, 560, 632);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, AMModeDepthMin, 560, 640);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMState, 560, 648);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMSrcMode, 560, 652);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMModFreq, 560, 688);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMModFreqMax, 560, 696);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMModFreqMin, 560, 704);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMModeDev, 560, 712);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMModeDevMax, 560, 720);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FMModeDevMin, 560, 728);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMState, 560, 736);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMSrcMode, 560, 740);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMModFreq, 560, 776);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMModFreqMax, 560, 784);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMModFreqMin, 560, 792);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMModeDev, 560, 800);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMModeDevMax, 560, 808);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PMModeDevMin, 560, 816);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMState, 560, 824);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMSrcMode, 560, 828);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMModFreq, 560, 864);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMModFreqMax, 560, 872);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMModFreqMin, 560, 880);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMModeWidth, 560, 888);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMModeWidthMax, 560, 896);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PulseMModeWidthMin, 560, 904);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepState, 560, 912);
// Bytes 916-919, after FRSWeepState, are padding.
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStart, 560, 920);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStartMax, 560, 928);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStartMin, 560, 936);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStop, 560, 944);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStopMax, 560, 952);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStopMin, 560, 960);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepSteps, 560, 968);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStepsMax, 560, 972);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStepsMin, 560, 976);
// Bytes 980-983, after FRSWeepStepsMin, are padding.
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStepTime, 560, 984);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStepTimeMax, 560, 992);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepStepTimeMin, 560, 1000);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, FRSWeepDir, 560, 1008);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepState, 560, 1040);
// Bytes 1044-1047, after PRSWeepState, are padding.
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStart, 560, 1048);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStartMax, 560, 1056);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStartMin, 560, 1064);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStop, 560, 1072);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStopMax, 560, 1080);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStopMin, 560, 1088);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepSteps, 560, 1096);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStepsMax, 560, 1100);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStepsMin, 560, 1104);
// Bytes 1108-1111, after PRSWeepStepsMin, are padding.
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStepTime, 560, 1112);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStepTimeMax, 560, 1120);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepStepTimeMin, 560, 1128);
KAVRI_MEMBER_AT(LC_MODULATIONS_DATA, PRSWeepDir, 560, 1136);
static_assert(sizeof(LC_SYSTEM_DATA) == 648, "LC_SYSTEM_DATA size");
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Model, 1168, 1168);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Serial, 1168, 1200);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, type, 1168, 1232);
// Temperature at 1264 is 1168 + 96, directly after three 32-byte texts with no gap.
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Temperature, 1168, 1264);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Battery, 1168, 1272);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, CurrentStatus, 1168, 1276);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, CalibrationDate, 1168, 1280);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Options, 1168, 1312);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Manufacture, 1168, 1344);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Hardware, 1168, 1376);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Firmware, 1168, 1408);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Fpga, 1168, 1440);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Scpi, 1168, 1472);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Interface, 1168, 1504);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Address, 1168, 1536);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Mask, 1168, 1568);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, GATeway, 1168, 1600);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Port, 1168, 1632);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Dns1, 1168, 1664);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, Dns2, 1168, 1696);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, MACaddr, 1168, 1728);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, DHCP, 1168, 1760);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, BOOTp, 1168, 1764);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, HOSTname, 1168, 1768);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, KEEPaliveState, 1168, 1800);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, KEEPaliveTimeout, 1168, 1804);
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, KEEPaliveProbes, 1168, 1808);
// LowLevelBatAlarm ends at 1816, the record size, so the record has no trailing padding.
KAVRI_MEMBER_AT(LC_SYSTEM_DATA, LowLevelBatAlarm, 1168, 1812);

#undef KAVRI_MEMBER_AT
