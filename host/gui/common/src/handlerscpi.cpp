// EventHandler's state half: the records mapping, the working copies, the reads and the
// modulation rules. The command half is handlerscpi_commands.cpp.
#include "gui_common/handlerscpi.h"

#include "client_replies.h"
#include "gui_common/scpi_client.h"
#include "handlerscpi_field.h"
#include "qtlog/logmanager.h"
#include "sim_env/sim_env.h"

#include <QMutexLocker>
#include <QThread>

#include <charconv>
#include <cstring>
#include <new>

namespace {

// The records are reached as an array of KAVRI_CONFIG and at offsets of i * sizeof(KAVRI_CONFIG),
// so the struct must be exactly one record long or every later channel would be read at the wrong
// place.
static_assert(sizeof(KAVRI_CONFIG) == kavri::kChannelRecordSize, "the mapping holds whole records");

// {modulation bit, the bits it cannot run with}, AM first.
struct ModRestriction {
    uint32_t bit;
    uint32_t excludes;
};
// canModulate scans this table in order, and when it checks a whole mask the first matching entry
// decides the returned conflict, so reordering rows can change which conflict is reported.
constexpr ModRestriction modRestrictTable[] = {
    {MODENA_AM, 0xFE},   {MODENA_FM, 0x05},    {MODENA_PM, 0x03},   {MODENA_FRSW, 0xF1},
    {MODENA_PRSW, 0xE9}, {MODENA_PULSE, 0xD9}, {MODENA_LIST, 0xB9}, {MODENA_PATTERN, 0x79},
};

// The modulation switches of a record, bit by bit.
struct ModulationSwitch {
    uint32_t bit;
    KavriElement element;
};
// isModulationsOn builds a channel's mask only from these pairs, so a modulation without a row
// here never appears in modulationStates.
constexpr ModulationSwitch kModulationSwitches[] = {
    {MODENA_AM, LDT_AM_STAT},     {MODENA_FM, LDT_FM_STAT},        {MODENA_PM, LDT_PM_STAT},
    {MODENA_FRSW, LDT_FRS_STAT},  {MODENA_PRSW, LDT_PRS_STAT},     {MODENA_PULSE, LDT_PULS_STAT},
    {MODENA_LIST, LDT_LIST_STAT}, {MODENA_PATTERN, LDT_PATT_STAT},
};

constexpr int kConnectWaitMs = 1000;
constexpr int kConnectPollMs = 50;
constexpr unsigned long kSettleMs = 50;

// The element is used directly as an index into kavriMap; the row gives the field's byte offset
// (pos) and type within one record.
const KavriElementData& rowOf(KavriElement element)
{
    return KavriData::kavriMap[element];
}

// The port a record names: a whole decimal 1-65535, else 0.
quint16 portOf(const std::string& text)
{
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, value);
    // from_chars takes no leading blank, sign or trailing text, so "8080" gives 8080 while "8080
    // ", "+80", "0" and "70000" all give 0, which initScpi treats as no port.
    if (text.empty() || parsed.ec != std::errc() || parsed.ptr != end || value < 1 || value > 65535) return 0;
    return static_cast<quint16>(value);
}

}  // namespace

namespace handlerscpi {

void logCritical(const char* function, int line, const char* format, const QVariant& a1, const QVariant& a2)
{
    if (Logger::instance)
        Logger::instance->log(__FILE__, function, line, nullptr, QtCriticalMsg, QString::fromUtf8(format), a1, a2);
}

std::string fixed(double value, int decimals)
{
    char text[400];  // the widest double in fixed notation with up to 17 decimals
    const std::to_chars_result written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // On a to_chars error the result is empty rather than partial; fixed(1.5, 3) gives "1.500" and
    // fixed(36.5, 6) gives "36.500000".
    return written.ec == std::errc() ? std::string(text, written.ptr) : std::string();
}

}  // namespace handlerscpi

using handlerscpi::logCritical;

EventHandler::EventHandler() = default;

EventHandler::~EventHandler()
{
    // m_replies was built on *scpiClient, so it goes first, while the client object still exists.
    m_replies.reset();
    // The client goes with its thread (deleteLater on finished).
    if (scpiThread) {
        scpiThread->quit();
        // wait blocks until the SCPI thread's loop has ended, so the QThread is never destroyed
        // while running; its finished signal is what schedules the client's deleteLater.
        scpiThread->wait();
    }
}

// ---- start-up ----

void EventHandler::InitChannels()
{
    // The mapping is opened once; a later call keeps it and its channel count but still runs
    // initScpi and init_channel, which reallocates and recopies the working copies.
    if (!m_records.mapped()) {
        m_records = kavri::ChannelRecordsMap::openForReading(kavri::ChannelRecordsObject::standard());
        if (m_records.mapped()) {
            // sharedConfigs points straight into the mapping, so reads through it see the host's
            // current bytes, not a snapshot.
            sharedConfigs = static_cast<const KAVRI_CONFIG*>(m_records.data());
            channelCount = m_records.channels();
        }
    }
    const QHostAddress host(kavri::hardwareBuild() ? QString("127.0.0.1")
                                                   : QString::fromStdString(kavri::hostAddress()));
    initScpi(host);
    // A failure is only logged; without working copies workingRecord returns null and the field
    // helpers that need it do nothing.
    if (init_channel() != 0) logCritical(__func__, __LINE__, "*************Channels initializarion failure **********");
}

void EventHandler::initScpi(const QHostAddress& host)
{
    // scpiThread is set before the record and port checks, so after a call that found no record or
    // a bad port, later calls return here without trying again.
    if (scpiThread) return;
    scpiThread = std::make_unique<QThread>();
    // The port comes from the current channel's shared record, so the mapping must be open and
    // currentChannel in range; otherwise no client is created here.
    const char* record = sharedRecord();
    if (!record) return;
    const std::string portText = Field::of(record, LDT_IF_PORT).text();
    const quint16 port = portOf(portText);
    if (port == 0) {
        logCritical(__func__, __LINE__, "%s: no SCPI client, the port \"%s\" is not 1-65535", "initScpi",
                    QString::fromStdString(portText));
        return;
    }

    scpiClient = new ScpiClient(host, port);  // deleted through deleteLater when its thread ends
    m_replies = std::make_unique<ClientReplies>(*scpiClient);
    scpiClient->moveToThread(scpiThread.get());
    QObject::connect(scpiThread.get(), &QThread::started, scpiClient, &ScpiClient::start);
    QObject::connect(scpiThread.get(), &QThread::finished, scpiClient, &QObject::deleteLater);
    scpiThread->start();

    // Not connecting in time is no error: requests wait in the client's queue.
    m_replies->waitConnected(kConnectWaitMs, kConnectPollMs);
    QThread::msleep(kSettleMs);
}

int EventHandler::init_channel()
{
    // recordsUsable needs a mapping and 1 to kMaxChannels channels; outside that range nothing is
    // allocated.
    if (!recordsUsable()) {
        logCritical(__func__, __LINE__, "%s: invalid input kdshmem, channel_no = %u", "init_channel", channelCount);
        return -1;
    }
    // The trailing () zero-fills each record and nothrow turns a failed allocation into null; both
    // arrays are then dropped together, so either both exist or neither does.
    channelConfigs.reset(new (std::nothrow) KAVRI_CONFIG[channelCount]());
    m_copied.reset(new (std::nothrow) KAVRI_CONFIG[channelCount]());
    if (!channelConfigs || !m_copied) {
        channelConfigs.reset();
        m_copied.reset();
        return -1;
    }
    for (uint32_t channel = 0; channel < channelCount; ++channel) copyRecord(channel);
    return 0;
}

// m_copied is the last snapshot of the host's bytes and channelConfigs the copy the GUI edits;
// filling the working copy from the snapshot keeps both identical even if the host writes in
// between.
void EventHandler::copyRecord(uint32_t channel)
{
    // One copy of the shared bytes (the host may be writing them), then the working copy from it.
    std::memcpy(static_cast<void*>(&m_copied[channel]), &sharedConfigs[channel], sizeof(KAVRI_CONFIG));
    std::memcpy(static_cast<void*>(&channelConfigs[channel]), &m_copied[channel], sizeof(KAVRI_CONFIG));
}

// Only the current channel is compared, against the snapshot rather than the working copy, so
// local edits never count as a change; a host write does, and then the whole working record is
// replaced, discarding those edits, and the mask cache rebuilt.
bool EventHandler::reloadIfChanged()
{
    if (!recordsUsable() || !channelConfigs || !m_copied || currentChannel >= channelCount) return false;
    if (std::memcmp(&m_copied[currentChannel], &sharedConfigs[currentChannel], sizeof(KAVRI_CONFIG)) == 0) return false;
    copyRecord(currentChannel);
    isModulationsOn();
    return true;
}

// -1 only means the records are unusable; an out-of-range channel or missing copies still return 0
// with nothing reverted.
int EventHandler::revert_preset(int channel)
{
    if (!recordsUsable()) {
        logCritical(__func__, __LINE__, "%s: invalid input kdshmem, channel_no = %u", "revert_preset", channelCount);
        return -1;
    }
    if (channelConfigs && m_copied && channel >= 0 && static_cast<uint32_t>(channel) < channelCount)
        copyRecord(static_cast<uint32_t>(channel));
    return 0;
}

void EventHandler::refresh()
{
    if (recordsUsable() && channelConfigs && m_copied)
        for (uint32_t channel = 0; channel < channelCount; ++channel) copyRecord(channel);
}

uint32_t EventHandler::getDisconnectedChannels() const
{
    uint32_t disconnected = 0;
    if (!sharedConfigs) return 0;
    const auto* records = static_cast<const char*>(m_records.data());
    // Bit i stands for channel i, so at most 32 channels fit; with three channels where 0 and 2
    // are Off the result is 0b101, which is 5.
    for (uint32_t i = 0; i < channelCount && i < 32; ++i) {
        OnOff state = Off;
        // The state is read from the mapping, not the working copies, at the record's offset plus
        // the field's pos.
        std::memcpy(&state, records + size_t{i} * sizeof(KAVRI_CONFIG) + rowOf(LDT_CHAN_STAT).pos, sizeof state);
        if (state == Off) disconnected |= 1u << i;
    }
    return disconnected;
}

// ---- modulation rules ----

int EventHandler::canModulate(uint32_t bit, uint32_t mask) const
{
    // The result is -1 for an empty mask, 0 for no conflict, and otherwise the mask bits that
    // conflict.
    if (mask == 0) return -1;
    if (bit == 0) {
        for (const ModRestriction& entry : modRestrictTable) {
            if ((mask & entry.bit) != 0 && (mask & entry.excludes) != 0) return static_cast<int>(mask & entry.excludes);
        }
        return 0;
    }
    // ~bit + 1 is the two's complement, so the AND keeps only the lowest set bit: 0b0110 gives
    // 0b0010, and the higher bits of a multi-bit argument are not checked.
    const uint32_t lowest = bit & (~bit + 1);
    for (const ModRestriction& entry : modRestrictTable) {
        if (entry.bit != lowest) continue;
        return (mask & lowest) == 0 ? 0 : static_cast<int>(mask & entry.excludes);
    }
    return 0;  // not a modulation bit: nothing to conflict with
}

uint32_t EventHandler::isModulationsOn()
{
    QMutexLocker lock(&stateMutex);
    uint32_t mask = 0;
    for (const ModulationSwitch& entry : kModulationSwitches) {
        if (workingField(entry.element).number() == 1) mask |= entry.bit;
    }
    // getModulationsState returns this per-channel cache as is, so it stays stale until this runs
    // again, for example through reloadIfChanged.
    if (currentChannel < kMaxChannels) modulationStates[currentChannel] = mask;
    return mask;
}

uint32_t EventHandler::getModulationsState() const
{
    return getModulationsState(currentChannel);
}

uint32_t EventHandler::getModulationsState(uint32_t channel) const
{
    return channel < channelCount && channel < kMaxChannels ? modulationStates[channel] : 0;
}

// ---- field access ----

bool EventHandler::recordsUsable() const
{
    return sharedConfigs != nullptr && channelCount >= 1 && channelCount <= kMaxChannels;
}

const char* EventHandler::sharedRecord() const
{
    if (!sharedConfigs || currentChannel >= channelCount) return nullptr;
    // The address is the mapping base plus currentChannel whole records; null means no mapping or
    // a channel past channelCount.
    return static_cast<const char*>(m_records.data()) + size_t{currentChannel} * sizeof(KAVRI_CONFIG);
}

char* EventHandler::workingRecord() const
{
    if (!channelConfigs || currentChannel >= channelCount) return nullptr;
    return reinterpret_cast<char*>(&channelConfigs[currentChannel]);
}

// Reads and setters refresh through here: the host's value is returned and also written into the
// working copy, while m_copied is left alone, so reloadIfChanged still sees the host's change.
EventHandler::Field EventHandler::takeField(KavriElement element)
{
    // One copy of the shared bytes: the host may be writing them.
    Field field = Field::of(sharedRecord(), element);
    if (!field.valid) return field;
    // The last byte of a text is forced to NUL so a text the host is rewriting still ends within
    // the field.
    if (field.type == TYPE_STRING) field.bytes[KAVRI_TEXT_SIZE - 1] = '\0';
    if (char* working = workingRecord()) std::memcpy(working + rowOf(element).pos, field.bytes, field.size);
    return field;
}

EventHandler::Field EventHandler::workingField(KavriElement element) const
{
    return Field::of(workingRecord(), element);
}

void EventHandler::storeWorking(KavriElement element, double value)
{
    const KavriElementData& row = rowOf(element);
    char* working = workingRecord();
    if (!working) return;
    // Integer fields take the value truncated toward zero, so 49.9 is stored as 49; fields of
    // other types, such as texts, are left unchanged.
    if (row.type == TYPE_UINT32) {
        const auto stored = static_cast<uint32_t>(value);
        std::memcpy(working + row.pos, &stored, sizeof stored);
    } else if (row.type == TYPE_INT32 || row.type == TYPE_BOOL) {
        const auto stored = static_cast<int32_t>(value);
        std::memcpy(working + row.pos, &stored, sizeof stored);
    } else if (row.type == TYPE_DOUBLE) {
        std::memcpy(working + row.pos, &value, sizeof value);
    }
}

// ---- reads ----

std::string EventHandler::getIP() const
{
    return Field::of(sharedRecord(), LDT_IF_ADDR).text();
}

std::string EventHandler::getMask() const
{
    return Field::of(sharedRecord(), LDT_IF_MASK).text();
}

std::string EventHandler::getGateway() const
{
    return Field::of(sharedRecord(), LDT_IF_GATE).text();
}

std::string EventHandler::getPort() const
{
    return Field::of(sharedRecord(), LDT_IF_PORT).text();
}

OnOff EventHandler::getDhcpMode() const
{
    return static_cast<OnOff>(Field::of(sharedRecord(), LDT_IF_DHCP).load<int32_t>());
}

std::string EventHandler::get_sys_bat()
{
    // The status field is refreshed first; its value is discarded, but its working copy is updated
    // along with the battery's.
    takeField(LDT_CURRENT_STATUS);
    const Field battery = takeField(LDT_BATT);
    return std::to_string(battery.load<int32_t>());
}

std::string EventHandler::get_sys_temp()
{
    return handlerscpi::fixed(takeField(LDT_TEMP).number(), 6);
}

std::string EventHandler::get_sys_identification() const
{
    const char* record = sharedRecord();
    return Field::of(record, LDT_MANUFACT).text() + " " + Field::of(record, LDT_INF_MODEL).text() + " " +
           Field::of(record, LDT_INF_SERIAL).text() + " " + Field::of(record, LDT_FIRM).text();
}

std::string EventHandler::get_sys_opt()
{
    return takeField(LDT_OPT).text();
}

std::string EventHandler::get_sys_ip()
{
    return takeField(LDT_IF_ADDR).text();
}

std::string EventHandler::get_sys_mask()
{
    return takeField(LDT_IF_MASK).text();
}

std::string EventHandler::getSysModel() const
{
    return workingField(LDT_INF_MODEL).text();
}

int EventHandler::set_sys_scpi()
{
    return 0;
}

// ---- field refreshers ----

#define KAVRI_REFRESHER(name, element)                                                                                 \
    void EventHandler::name()                                                                                          \
    {                                                                                                                  \
        takeField(element);                                                                                            \
    }
// Each refresher copies one field from the host into the working copy and drops the result, so its
// only effect is the updated working copy.
KAVRI_REFRESHER(get_frequency, LDT_FREQ)
KAVRI_REFRESHER(get_frequency_def, LDT_FREQ_DEFLT)
KAVRI_REFRESHER(get_frequency_max, LDT_FREQ_MAX)
KAVRI_REFRESHER(get_frequency_min, LDT_FREQ_MIN)
KAVRI_REFRESHER(get_power, LDT_PWR)
KAVRI_REFRESHER(get_power_def, LDT_PWR_DEFLT)
KAVRI_REFRESHER(get_power_max, LDT_PWR_MAX)
KAVRI_REFRESHER(get_power_min, LDT_PWR_MIN)
KAVRI_REFRESHER(get_phase, LDT_PHASE)
KAVRI_REFRESHER(get_trig_count, LDT_TRG_COUNT)
KAVRI_REFRESHER(get_trig_delay, LDT_TRG_DELAY)
KAVRI_REFRESHER(get_trig_timer_time, LDT_TRG_TIMER_TIME)
KAVRI_REFRESHER(get_am_freq, LDT_AM_FREQ)
KAVRI_REFRESHER(get_am_depth, LDT_AM_DEPT)
KAVRI_REFRESHER(get_fm_freq, LDT_FM_FREQ)
KAVRI_REFRESHER(get_fm_dev, LDT_FM_DEV)
KAVRI_REFRESHER(get_pm_freq, LDT_PM_FREQ)
KAVRI_REFRESHER(get_pm_dev, LDT_PM_DEV)
KAVRI_REFRESHER(get_pulsem_freq, LDT_PULS_FREQ)
KAVRI_REFRESHER(get_pulsem_width, LDT_PULS_WIDTH)
KAVRI_REFRESHER(get_frsw_start, LDT_FRS_START)
KAVRI_REFRESHER(get_frsw_stop, LDT_FRS_STOP)
KAVRI_REFRESHER(get_frsw_steps, LDT_FRS_STEPS)
KAVRI_REFRESHER(get_prsw_start, LDT_PRS_START)
KAVRI_REFRESHER(get_prsw_stop, LDT_PRS_STOP)
KAVRI_REFRESHER(get_prsw_steps, LDT_PRS_STEPS)
KAVRI_REFRESHER(get_frsw_time, LDT_FRS_STEP_TIME)
KAVRI_REFRESHER(get_prsw_time, LDT_PRS_STEP_TIME)
#undef KAVRI_REFRESHER

void EventHandler::get_trig_impedance()
{
    const Field impedance = takeField(LDT_TRG_INPT_IMP);
    // Any value other than 50 is stored in the working copy as 10000, so setTRGimp sees one of two
    // values; an invalid field leaves the working copy unchanged.
    if (impedance.valid) storeWorking(LDT_TRG_INPT_IMP, impedance.number() == 50 ? 50 : 10000);
}
