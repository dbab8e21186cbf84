// EventHandler's command half: the blocking send and every setter, described by one table.
#include "gui_common/handlerscpi.h"

#include "client_replies.h"
#include "command_headers.h"
#include "gui_common/list_records.h"
#include "gui_common/scpi_client.h"
#include "handlerscpi_field.h"
#include "scpi_reply/reply_results.h"

#include <QDebug>
#include <QObject>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace {

namespace headers = handlerscpi::headers;

constexpr int kTextTimeoutMs = 2000;

// Setters kept in the command layer although no command serves them, and no screen calls them:
// the host refuses the first three (-113); it forwards the target setup's, which the module's
// data base lacks (-113 from the module).
constexpr const char* kUnserved[] = {":PM:SOUR ", ":ROSC:EXT:FREQ ", headers::kTriggerImpedance, headers::kTarget};

// How a setter decides from the value the host stored.
enum class Check {
    Within,    // |stored - asked| < tolerance
    Relative,  // equal within a relative 1e-14 (exact for 0): typed units convert inexactly
    HalfUnit,  // within half a unit of the last decimal sent (times in ns, sent in s)
    Equal,     // counts, switches and texts
};

// The keywords a setter chooses from.
struct Keywords {
    // words points at count keywords, and setKeyword picks one using the caller's enum value as
    // the index.
    const std::string* words;
    int count;
};

// The next keyword of a cycling setter, from the current one.
using NextKeyword = const char* (*)(const std::string& current);

// A current TriggerSourceToString[0] gives BUS, [1] gives TIMer, and any other text, including an
// empty one, gives EXTernal.
const char* nextTriggerSource(const std::string& current)
{
    if (current == TriggerSourceToString[0]) return "BUS";
    if (current == TriggerSourceToString[1]) return "TIMer";
    return "EXTernal";
}

const char* nextTriggerEdge(const std::string& current)
{
    // Only a match with TriggerEdgeToString[0] gives NEGative; every other text, including an
    // empty one, gives POSitive.
    return current == TriggerEdgeToString[0] ? "NEGative" : "POSitive";
}

const char* nextTriggerAdvance(const std::string& current)
{
    return current == TriggerAdvToString[0] ? "STEP" : "ONCe";
}

const char* nextReference(const std::string& current)
{
    // This compares with a literal rather than a table, so only the exact text EXTernal leads to
    // INTernal.
    return current == "EXTernal" ? "INTernal" : "EXTernal";
}

bool splicable(const std::string& text)
{
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // ';' would start a second command, '?' would make send_scpi treat a write as a query, and
        // '"' would end a quoted LAN text early; control bytes and DEL are refused as well.
        return c == ';' || c == '?' || c == '"' || byte < 0x20 || byte == 0x7F;
    });
}

bool meets(Check check, double stored, double asked, double tolerance)
{
    switch (check) {
    case Check::Within:
        // Strict: with tolerance 0.001, a stored 100.0005 for an asked 100.0 passes, while a
        // difference of exactly 0.001 fails.
        return std::fabs(stored - asked) < tolerance;
    case Check::Relative:
        // The bound grows with the larger value: for 1e6 it is 1e-8; the first test covers 0
        // against 0, where the bound is 0.
        return stored == asked || std::fabs(stored - asked) <= 1e-14 * std::max(std::fabs(stored), std::fabs(asked));
    case Check::HalfUnit:
        // Inclusive, unlike Within, so a difference of exactly half a unit still passes.
        return std::fabs(stored - asked) <= tolerance;
    case Check::Equal:
        return stored == asked;
    }
    return false;
}

}  // namespace

// The enumerators index rowFor's table and must stay in step with its rows; Port must stay last,
// since it also gives the row count.
enum class EventHandler::Setting : int {
    Frequency,
    Power,
    Phase,
    TriggerCount,
    TriggerTimerTime,
    TriggerDelay,
    AmFrequency,
    AmDepth,
    FmFrequency,
    FmDeviation,
    PmFrequency,
    PmDeviation,
    PulseFrequency,
    PulseWidth,
    FrequencySweepStart,
    FrequencySweepStop,
    FrequencySweepTime,
    PowerSweepStart,
    PowerSweepStop,
    PowerSweepTime,
    FrequencySweepSteps,
    PowerSweepSteps,
    RfOutput,
    AmState,
    FmState,
    PmState,
    PulseState,
    FrequencySweepState,
    PowerSweepState,
    PatternState,
    ListState,
    RunMode,
    Dhcp,
    AmSource,
    FmSource,
    PmSource,
    PulseSource,
    FrequencySweepDirection,
    PowerSweepDirection,
    TriggerSource,
    TriggerEdge,
    TriggerAdvance,
    ReferenceOscillator,
    Address,
    Mask,
    Gateway,
    Port,
};

struct EventHandler::SetterRow {
    Setting setting;
    // The prefix ends in a space because the argument is appended to it directly; element is the
    // field read back after sending.
    const char* prefix;
    KavriElement element;
    // Numbers: digits after the point, the factor from the caller's unit to the command's,
    // and the rule with its tolerance (in the caller's unit).
    int decimals;
    // scale multiplies the caller's value before formatting: 1.0 for numbers sent as given, kNs
    // for times.
    double scale;
    Check check;
    // Unused by the Equal rows; for HalfUnit rows it comes from halfUnitNs(decimals).
    double tolerance;
    Keywords keywords;     // keyword setters
    NextKeyword next;      // cycling setters
    bool nextFromWorking;  // cycling from the working copy instead of the shared record
    bool quoted;           // LAN texts sent in double quotes
};

namespace {

constexpr double kNs = 1e-9;  // times come in ns and go out in s

// Half a unit of the last of `decimals` decimals of seconds, in ns: 0.5 x 10^(9 - decimals).
constexpr double halfUnitNs(int decimals)
{
    // For 10 decimals only the second loop runs, once, giving 0.05 ns; for 9 neither runs and the
    // result is 0.5 ns; for 3 the first runs six times, giving 500000 ns.
    double half = 0.5;
    for (int i = decimals; i < 9; ++i) half *= 10.0;
    for (int i = 9; i < decimals; ++i) half /= 10.0;
    return half;
}

// Each row sits at the index of the setting it describes.
template <typename Row, size_t N>
constexpr bool rowsInSettingOrder(const Row (&rows)[N])
{
    // Used in a static_assert, so a misplaced row stops the build rather than letting rowFor
    // return another setting's row.
    for (size_t i = 0; i < N; ++i)
        if (static_cast<size_t>(rows[i].setting) != i) return false;
    return true;
}

}  // namespace

// Every setter with read-back, in Setting order.
const EventHandler::SetterRow& EventHandler::rowFor(Setting setting)
{
// Each macro fills every SetterRow field in declaration order, leaving the fields its kind does
// not use empty, null or false.
#define NUMBER(s, p, e, d, c, t)                                                                                       \
    {                                                                                                                  \
        Setting::s, p, e, d, 1.0, Check::c, t, {}, nullptr, false, false                                               \
    }
// Half a unit of the last decimal sent, in ns.
#define TIME(s, p, e, d)                                                                                               \
    {                                                                                                                  \
        Setting::s, p, e, d, kNs, Check::HalfUnit, halfUnitNs(d), {}, nullptr, false, false                            \
    }
#define COUNT(s, p, e)                                                                                                 \
    {                                                                                                                  \
        Setting::s, p, e, 0, 1.0, Check::Equal, 0, {}, nullptr, false, false                                           \
    }
#define SWITCH(s, p, e)                                                                                                \
    {                                                                                                                  \
        Setting::s, p, e, 0, 1.0, Check::Equal, 0, {}, nullptr, false, false                                           \
    }
#define KEYWORD(s, p, e, k)                                                                                            \
    {                                                                                                                  \
        Setting::s, p, e, 0, 1.0, Check::Equal, 0, {k, static_cast<int>(std::size(k))}, nullptr, false, false          \
    }
#define CYCLE(s, p, e, n, w)                                                                                           \
    {                                                                                                                  \
        Setting::s, p, e, 0, 1.0, Check::Equal, 0, {}, n, w, false                                                     \
    }
#define LAN(s, p, e, q)                                                                                                \
    {                                                                                                                  \
        Setting::s, p, e, 0, 1.0, Check::Equal, 0, {}, nullptr, false, q                                               \
    }
    // For a TIME row such as TriggerDelay, 1500 ns is sent as fixed(1500e-9, 10), "0.0000015000",
    // and the stored value must lie within 0.05 of 1500; Frequency 2.5e9 goes as "2500000000.000".
    static constexpr SetterRow rows[] = {
        NUMBER(Frequency, ":FREQ ", LDT_FREQ, 3, Within, 0.001),
        NUMBER(Power, ":POW ", LDT_PWR, 4, Within, 0.01),
        NUMBER(Phase, ":PHAS ", LDT_PHASE, 3, Relative, 0),
        NUMBER(TriggerCount, ":TRIG:COUN ", LDT_TRG_COUNT, 0, Relative, 0),
        TIME(TriggerTimerTime, ":TRIG:TIM:TIME ", LDT_TRG_TIMER_TIME, 10),
        TIME(TriggerDelay, ":TRIG:DEL ", LDT_TRG_DELAY, 10),
        NUMBER(AmFrequency, ":AM:INT:FREQ ", LDT_AM_FREQ, 3, Relative, 0),
        NUMBER(AmDepth, ":AM:DEPT ", LDT_AM_DEPT, 1, Relative, 0),
        NUMBER(FmFrequency, ":FM:INT:FREQ ", LDT_FM_FREQ, 0, Relative, 0),
        NUMBER(FmDeviation, ":FM:DEV ", LDT_FM_DEV, 3, Relative, 0),
        NUMBER(PmFrequency, ":PM:INT:FREQ ", LDT_PM_FREQ, 6, Relative, 0),
        NUMBER(PmDeviation, ":PM:DEV ", LDT_PM_DEV, 2, Relative, 0),
        NUMBER(PulseFrequency, ":PULS:FREQ ", LDT_PULS_FREQ, 9, Relative, 0),
        TIME(PulseWidth, ":PULS:WIDT ", LDT_PULS_WIDTH, 9),
        NUMBER(FrequencySweepStart, ":FRSW:STAR ", LDT_FRS_START, 3, Relative, 0),
        NUMBER(FrequencySweepStop, ":FRSW:STOP ", LDT_FRS_STOP, 0, Relative, 0),
        TIME(FrequencySweepTime, ":FRSW:TIME ", LDT_FRS_STEP_TIME, 9),
        NUMBER(PowerSweepStart, ":PRSW:STAR ", LDT_PRS_START, 2, Relative, 0),
        NUMBER(PowerSweepStop, ":PRSW:STOP ", LDT_PRS_STOP, 2, Relative, 0),
        TIME(PowerSweepTime, ":PRSW:TIME ", LDT_PRS_STEP_TIME, 9),
        COUNT(FrequencySweepSteps, ":FRSW:STEP ", LDT_FRS_STEPS),
        COUNT(PowerSweepSteps, ":PRSW:STEP ", LDT_PRS_STEPS),
        SWITCH(RfOutput, ":OUTP ", LDT_RF_OUT),
        SWITCH(AmState, ":AM:STAT ", LDT_AM_STAT),
        SWITCH(FmState, ":FM:STAT ", LDT_FM_STAT),
        SWITCH(PmState, ":PM:STAT ", LDT_PM_STAT),
        SWITCH(PulseState, ":PULS:STAT ", LDT_PULS_STAT),
        SWITCH(FrequencySweepState, ":FRSW ", LDT_FRS_STAT),
        SWITCH(PowerSweepState, ":PRSW:STAT ", LDT_PRS_STAT),
        SWITCH(PatternState, ":PATT:STAT ", LDT_PATT_STAT),
        SWITCH(ListState, ":LIST:STAT ", LDT_LIST_STAT),
        SWITCH(RunMode, ":INIT:CONT ", LDT_INIT_RUN),
        SWITCH(Dhcp, ":SYST:COMM:LAN:DHCP ", LDT_IF_DHCP),
        KEYWORD(AmSource, ":AM:SOUR ", LDT_AM_SRC, ModSrcModeToString),
        KEYWORD(FmSource, ":FM:SOUR ", LDT_FM_SRC, ModSrcModeToString),
        KEYWORD(PmSource, ":PM:SOUR ", LDT_PM_SRC, ModSrcModeToString),  // no host command
        KEYWORD(PulseSource, ":PULS:SOUR ", LDT_PULS_SRC, ModSrcModeToString),
        KEYWORD(FrequencySweepDirection, ":FRSW:DIR ", LDT_FRS_DIR, SweepDirectionToString),
        KEYWORD(PowerSweepDirection, ":PRSW:DIR ", LDT_PRS_DIR, SweepDirectionToString),
        CYCLE(TriggerSource, ":TRIG:SOUR ", LDT_TRG_SRC, nextTriggerSource, false),
        CYCLE(TriggerEdge, ":TRIG:EDG ", LDT_TRG_EDGE, nextTriggerEdge, false),
        CYCLE(TriggerAdvance, ":TRIG:ADV ", LDT_TRG_ADV, nextTriggerAdvance, false),
        CYCLE(ReferenceOscillator, ":ROSC:EXT:FREQ ", LDT_REF_OSC_MODE, nextReference, true),  // no host command
        LAN(Address, ":SYST:COMM:LAN:IPAD ", LDT_IF_ADDR, true),
        LAN(Mask, ":SYST:COMM:LAN:MASK ", LDT_IF_MASK, true),
        LAN(Gateway, ":SYST:COMM:LAN:GAT ", LDT_IF_GATE, true),
        LAN(Port, ":SYST:COMM:LAN:PORT ", LDT_IF_PORT, false),
    };
#undef NUMBER
#undef TIME
#undef COUNT
#undef SWITCH
#undef KEYWORD
#undef CYCLE
#undef LAN
    static_assert(std::size(rows) == static_cast<size_t>(Setting::Port) + 1, "one row per setting");
    static_assert(rowsInSettingOrder(rows), "a setter row is not at its setting's index");
    return rows[static_cast<int>(setting)];
}

std::vector<EventHandler::SentHeader> EventHandler::sentHeaders()
{
    // The list holds every table prefix first, in Setting order, then the fixed headers.
    std::vector<const char*> prefixes;
    for (int s = 0; s <= static_cast<int>(Setting::Port); ++s)
        prefixes.push_back(rowFor(static_cast<Setting>(s)).prefix);
    for (const char* prefix :
         {headers::kTriggerImpedance, headers::kTrigger, headers::kReset, headers::kModuleUpdate, headers::kRecall,
          headers::kStore, headers::kClear, headers::kTarget, headers::kRestoreMode, headers::kChannel,
          headers::kModulationMask, headers::kArchitecture, headers::kListStep, headers::kPatternStep, kListDataHeader,
          kPatternDataHeader})
        prefixes.push_back(prefix);

    std::vector<SentHeader> sent;
    for (const char* prefix : prefixes) {
        // Prefixes are compared by strcmp on their full text, trailing space included, so a
        // kUnserved entry must match exactly to mark a header unsent; the reported header is
        // trimmed.
        const bool absent = std::any_of(std::begin(kUnserved), std::end(kUnserved),
                                        [prefix](const char* without) { return std::strcmp(prefix, without) == 0; });
        sent.push_back(SentHeader{trim(prefix), !absent});
    }
    return sent;
}

// ---- send path ----

std::string trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    // Spaces, tabs, CR and LF go from both ends: "  :FREQ \r\n" gives ":FREQ", and an all-blank
    // text gives an empty string.
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return std::string();
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::string cleanResponse(const std::string& text)
{
    return std::string(kavri::scpi_reply::readReplyResults(trim(text)).firstValue());
}

int EventHandler::send_scpi(std::string command, std::string& reply, QByteArray data, bool isData)
{
    if (!scpiClient) return -1;
    // A text command is a query only if it holds a '?' anywhere; data writes never are, and their
    // command text is not sent.
    const bool isQuery = !isData && command.find('?') != std::string::npos;

    const QByteArray bytes = QByteArray::fromStdString(command);
    int id = -1;
    if (isData)
        id = scpiClient->sendWrite(data, data.size() / 1024 + kTextTimeoutMs);
    else if (isQuery)
        id = scpiClient->sendQuery(bytes, kTextTimeoutMs);
    else
        id = scpiClient->sendWrite(bytes, kTextTimeoutMs);
    // The completion is queued to this thread: it cannot pass before the wait is registered.
    const ClientReplies::Outcome outcome = m_replies->waitFor(id);
    const int status = outcome.status;
    const QString& text = outcome.text;

    if (isQuery) {
        // A failed query returns -1 with reply unchanged; a successful one replaces reply with the
        // first value of the parsed answer.
        if (status != 0) return -1;
        reply = cleanResponse(text.toStdString());
        qDebug() << QString::fromStdString(command);
        qDebug() << QString::fromStdString(reply);
        return 0;
    }
    if (status != 0) {
        qWarning().noquote() << (isData ? "[SCPI] bytearray write failed:" : "[SCPI] write failed:") << text;
        return -1;
    }
    // On a successful write reply is emptied, so the Trans wrappers keep the argument they sent.
    reply.clear();
    return 0;
}

int EventHandler::send_scpi(QByteArray data, std::string& reply)
{
    qDebug() << "Size:" << data.size();
    qDebug() << data;
    return send_scpi(std::string(), reply, std::move(data), true);
}

int EventHandler::kavriScpiTrans(const std::string& command, std::string& argument)
{
    std::string reply;
    // Command and argument are joined with nothing between, so the prefix supplies the space; the
    // argument is overwritten only by a non-empty reply, which only a successful query gives.
    if (send_scpi(command + argument, reply, QByteArray(), false) != 0) return -1;
    if (!reply.empty()) argument = reply;
    return 0;
}

int EventHandler::kavriScpiTransStr(const std::string& command, std::string& argument)
{
    std::string reply;
    // The argument is wrapped in double quotes, which is why setLanText refuses texts holding '"'
    // before calling this.
    if (send_scpi(command + "\"" + argument + "\"", reply, QByteArray(), false) != 0) return -1;
    if (!reply.empty()) argument = reply;
    return 0;
}

int EventHandler::kavriScpiTransData(const QByteArray& data)
{
    std::string reply;
    return send_scpi(data, reply) == 0 ? 0 : -1;
}

// ---- setters by kind ----

int EventHandler::setNumber(Setting setting, double value)
{
    const SetterRow& row = rowFor(setting);
    std::string text = handlerscpi::fixed(value * row.scale, row.decimals);
    // The send's status is ignored: success rests only on the read-back, so a value the host
    // already held counts as set even if the send failed; Power 10 goes as "10.0000" and passes if
    // the stored value is within 0.01.
    kavriScpiTrans(row.prefix, text);
    const Field stored = takeField(row.element);
    return stored.valid && meets(row.check, stored.number(), value, row.tolerance) ? 0 : -1;
}

int EventHandler::setCount(Setting setting, uint32_t count)
{
    const SetterRow& row = rowFor(setting);
    // Counts go out as plain decimal and must read back exactly, so 100 steps succeed only if the
    // field holds 100.
    std::string text = std::to_string(count);
    kavriScpiTrans(row.prefix, text);
    const Field stored = takeField(row.element);
    return stored.valid && stored.load<uint32_t>() == count ? 0 : -1;
}

int EventHandler::setSwitch(Setting setting, OnOff state)
{
    const SetterRow& row = rowFor(setting);
    std::string text = state == On ? "ON" : "OFF";
    kavriScpiTrans(row.prefix, text);
    const Field stored = takeField(row.element);
    // The read-back is compared as an int32 with the integer value of state.
    return stored.valid && stored.load<int32_t>() == static_cast<int32_t>(state) ? 0 : -1;
}

int EventHandler::setKeyword(Setting setting, int index)
{
    const SetterRow& row = rowFor(setting);
    // A negative or too large index is refused before anything is sent.
    if (index < 0 || index >= row.keywords.count) return -1;
    const std::string keyword = row.keywords.words[index];
    std::string text = keyword;
    kavriScpiTrans(row.prefix, text);
    const Field stored = takeField(row.element);
    // The stored text must match the keyword exactly, letter case included.
    return stored.valid && stored.text() == keyword ? 0 : -1;
}

int EventHandler::setCycled(Setting setting, bool next)
{
    const SetterRow& row = rowFor(setting);
    std::string keyword;
    // With next false the working copy's keyword is sent again; with next true the current one
    // comes from the shared record, or from the working copy for nextFromWorking rows, and is then
    // advanced, so a host edge of TriggerEdgeToString[0] sends NEGative.
    if (!next || row.nextFromWorking) keyword = workingField(row.element).text();
    if (next) {
        // The host's value, read without touching the working copy.
        if (!row.nextFromWorking) keyword = Field::of(sharedRecord(), row.element).text();
        keyword = row.next(keyword);
    }
    // Checked after choosing, since the keyword comes from a record field rather than from the
    // caller.
    if (!splicable(keyword)) return -1;
    std::string text = keyword;
    kavriScpiTrans(row.prefix, text);
    const Field stored = takeField(row.element);
    return stored.valid && stored.text() == keyword ? 0 : -1;
}

int EventHandler::setLanText(Setting setting, const std::string& value)
{
    const SetterRow& row = rowFor(setting);
    if (!splicable(value)) return -1;
    std::string text = value;
    // Quoted rows send the value in double quotes and the port goes bare; in both cases the
    // read-back is compared with the unquoted value.
    if (row.quoted)
        kavriScpiTransStr(row.prefix, text);
    else
        kavriScpiTrans(row.prefix, text);
    const Field stored = takeField(row.element);
    return stored.valid && stored.text() == value ? 0 : -1;
}

int EventHandler::sendWithName(const char* prefix, const std::string& name)
{
    // Only the send status is returned, with no read-back; an empty name sends the header alone.
    if (!splicable(name)) return -1;
    std::string text = name;
    return kavriScpiTrans(prefix, text);
}

// ---- the setters ----

#define KAVRI_SETTER(name, type, kind, setting)                                                                        \
    int EventHandler::name(type value)                                                                                 \
    {                                                                                                                  \
        return kind(Setting::setting, value);                                                                          \
    }
// Each macro setter forwards its argument unchanged, so set_trig_count's double goes through
// setNumber and the Relative rule rather than setCount.
KAVRI_SETTER(set_frequency, double, setNumber, Frequency)
KAVRI_SETTER(set_power, double, setNumber, Power)
KAVRI_SETTER(set_phase, double, setNumber, Phase)
KAVRI_SETTER(set_trig_count, double, setNumber, TriggerCount)
KAVRI_SETTER(set_trig_timer_time, double, setNumber, TriggerTimerTime)
KAVRI_SETTER(set_trig_delay, double, setNumber, TriggerDelay)
KAVRI_SETTER(set_am_freq, double, setNumber, AmFrequency)
KAVRI_SETTER(set_am_depth, double, setNumber, AmDepth)
KAVRI_SETTER(set_fm_freq, double, setNumber, FmFrequency)
KAVRI_SETTER(set_fm_dev, double, setNumber, FmDeviation)
KAVRI_SETTER(set_pm_freq, double, setNumber, PmFrequency)
KAVRI_SETTER(set_pm_dev, double, setNumber, PmDeviation)
KAVRI_SETTER(set_pulsem_freq, double, setNumber, PulseFrequency)
KAVRI_SETTER(set_pulsem_width, double, setNumber, PulseWidth)
KAVRI_SETTER(set_frsw_start, double, setNumber, FrequencySweepStart)
KAVRI_SETTER(set_frsw_stop, double, setNumber, FrequencySweepStop)
KAVRI_SETTER(set_frsw_time, double, setNumber, FrequencySweepTime)
KAVRI_SETTER(set_prsw_start, double, setNumber, PowerSweepStart)
KAVRI_SETTER(set_prsw_stop, double, setNumber, PowerSweepStop)
KAVRI_SETTER(set_prsw_time, double, setNumber, PowerSweepTime)
KAVRI_SETTER(set_frsw_steps, uint32_t, setCount, FrequencySweepSteps)
KAVRI_SETTER(set_prsw_steps, uint32_t, setCount, PowerSweepSteps)
KAVRI_SETTER(set_rf_onoff, OnOff, setSwitch, RfOutput)
KAVRI_SETTER(setStateAM, OnOff, setSwitch, AmState)
KAVRI_SETTER(setStateFM, OnOff, setSwitch, FmState)
KAVRI_SETTER(setStatePM, OnOff, setSwitch, PmState)
KAVRI_SETTER(setStatePulseM, OnOff, setSwitch, PulseState)
KAVRI_SETTER(setStateFRSW, OnOff, setSwitch, FrequencySweepState)
KAVRI_SETTER(setStatePRSW, OnOff, setSwitch, PowerSweepState)
KAVRI_SETTER(setStatePatternM, OnOff, setSwitch, PatternState)
KAVRI_SETTER(setStateList, OnOff, setSwitch, ListState)
KAVRI_SETTER(setDhcpMode, OnOff, setSwitch, Dhcp)
KAVRI_SETTER(setModSrcAM, ModSrcMode, setKeyword, AmSource)
KAVRI_SETTER(setModSrcFM, ModSrcMode, setKeyword, FmSource)
KAVRI_SETTER(setModSrcPM, ModSrcMode, setKeyword, PmSource)
KAVRI_SETTER(setModSrcPulseM, ModSrcMode, setKeyword, PulseSource)
KAVRI_SETTER(setDirFRSW, SweepDirection, setKeyword, FrequencySweepDirection)
KAVRI_SETTER(setDirPRSW, SweepDirection, setKeyword, PowerSweepDirection)
KAVRI_SETTER(setTriggerSource, bool, setCycled, TriggerSource)
KAVRI_SETTER(setTRGedge, bool, setCycled, TriggerEdge)
KAVRI_SETTER(setTRGadv, bool, setCycled, TriggerAdvance)
KAVRI_SETTER(setRefOscMode, bool, setCycled, ReferenceOscillator)
KAVRI_SETTER(setIP, std::string, setLanText, Address)
KAVRI_SETTER(setMask, std::string, setLanText, Mask)
KAVRI_SETTER(setGateway, std::string, setLanText, Gateway)
KAVRI_SETTER(setPort, std::string, setLanText, Port)
#undef KAVRI_SETTER

int EventHandler::setRunMode(bool continuous)
{
    // true sends ON and false OFF, through the RunMode row and its read-back.
    return setSwitch(Setting::RunMode, continuous ? On : Off);
}

int EventHandler::toggleDHCPMode()
{
    // Any non-zero DHCP value in the working copy counts as on, so the toggle sends OFF; 0 sends
    // ON.
    return setDhcpMode(workingField(LDT_IF_DHCP).load<int32_t>() != 0 ? Off : On);
}

int EventHandler::set_trig_impedance(uint32_t ohms)
{
    // Only exactly 50 is sent as "50" and any other value as "10K", yet the read-back must equal
    // ohms, so 10000 passes only if the host stores 10000.
    std::string text = ohms == 50 ? "50" : "10K";
    kavriScpiTrans(headers::kTriggerImpedance, text);
    const Field stored = takeField(LDT_TRG_INPT_IMP);
    return stored.valid && stored.load<uint32_t>() == ohms ? 0 : -1;
}

int EventHandler::setTRGimp(bool toggle)
{
    // The state comes from the working copy, where get_trig_impedance keeps it at 50 or 10000; a
    // toggle from 50 sends "10000", from anything else "50".
    const bool fifty = workingField(LDT_TRG_INPT_IMP).load<uint32_t>() == 50;
    // "100000" keeps a high impedance; no caller passes false.
    const char* ohms = toggle ? (fifty ? "10000" : "50") : (fifty ? "50" : "100000");
    std::string text = ohms;
    kavriScpiTrans(headers::kTriggerImpedance, text);
    const Field stored = takeField(LDT_TRG_INPT_IMP);
    // The sent text is parsed with stoul to compare with the stored value.
    return stored.valid && stored.load<uint32_t>() == std::stoul(ohms) ? 0 : -1;
}

int EventHandler::setTrigger()
{
    return sendWithName(headers::kTrigger, std::string());
}

int EventHandler::set_sys_rst()
{
    return sendWithName(headers::kReset, std::string());
}

int EventHandler::sendGuiSoftUpdate()
{
    return sendWithName(headers::kModuleUpdate, std::string());
}

int EventHandler::setRecallPath(std::string name)
{
    return sendWithName(headers::kRecall, name);
}

int EventHandler::setStorePath(std::string name)
{
    return sendWithName(headers::kStore, name);
}

int EventHandler::setClearPath(std::string name)
{
    return sendWithName(headers::kClear, name);
}

int EventHandler::setTarget(std::string name)
{
    return sendWithName(headers::kTarget, name);
}

int EventHandler::set_power_on_restore(bool automatic)
{
    // AUTO or MANUAL is sent with no read-back of the restore mode.
    return sendWithName(headers::kRestoreMode, automatic ? "AUTO" : "MANUAL");
}

int EventHandler::set_channel(uint32_t channel)
{
    // Channels are 0-based here and 1-based in the command, so channel 0 goes as "1";
    // currentChannel changes before sending and stays changed even if the send fails.
    if (channel >= channelCount || channel >= kMaxChannels) return -1;
    currentChannel = channel;
    return sendWithName(headers::kChannel, std::to_string(channel + 1));
}

int EventHandler::set_modulation_enable(modEnableBitMask bit, bool enable)
{
    // The new mask starts from the working copy's mask: enabling ORs the bit in, disabling clears
    // it.
    const uint32_t current = workingField(LDT_MODUL_CFG).load<uint32_t>();
    const uint32_t wanted = enable ? current | bit : current & ~static_cast<uint32_t>(bit);
    if (enable) {
        // Only enabling is checked, and disabling is always sent; an empty wanted mask makes
        // canModulate return -1.
        const int conflict = canModulate(bit, wanted);
        if (conflict != 0) {
            const Field held = takeField(LDT_MODUL_CFG);
            // On a conflict nothing is sent: the call succeeds only if the host already holds the
            // wanted mask, otherwise it returns canModulate's result.
            return held.valid && held.load<uint32_t>() == wanted ? 0 : conflict;
        }
    }
    std::string text = std::to_string(wanted);
    kavriScpiTrans(headers::kModulationMask, text);
    const Field held = takeField(LDT_MODUL_CFG);
    // A read-back differing from wanted gives kMaskNotApplied rather than a conflict value.
    return held.valid && held.load<uint32_t>() == wanted ? 0 : kMaskNotApplied;
}

std::string EventHandler::getModelInternalInf()
{
    std::string architecture;
    // The header goes with an empty argument; a failed send or an empty answer both fall back to
    // kDefaultArchitecture.
    if (kavriScpiTrans(headers::kArchitecture, architecture) == 0 && !architecture.empty()) return architecture;
    qWarning() << "[SCPI] no device architecture from the host; assuming" << kDefaultArchitecture;
    return kDefaultArchitecture;
}
