// The channel data base "/kavriData": its start-up load, element and record access, the
// write wrappers and the mirrors of the device into every record. The records have no lock;
// ChannelElements makes each field write safe for the GUI's reader.
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "DeviceLimits.h"
#include "HostIdentityRecord.h"
#include "host_utils/channel_records.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/ChannelElements.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "instrument_sdk/SetupStoreTransaction.h"
#include "sim_env/sim_env.h"

using OrvakElec::Kavri::CPersistentData;
using OrvakElec::Kavri::DEV_USB;
using OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS;
using OrvakElec::Kavri::IKavriDeviceManager;
using OrvakElec::Kavri::sDevArch_t;
using OrvakElec::Kavri::SETTINGS_TEXT_SIZE;

static_assert(sizeof(KAVRI_CONFIG) == kavri::kChannelRecordSize, "one record per channel");

namespace {

constexpr size_t kMirrorTextSize = 32;

// Options that change a channel's limits: an option symbol and the element it acts on.
struct OptionEntry {
    const char* name;
    int tag;
};

const OptionEntry options_table[] = {{"LP", LDT_PWR_MIN}};
const int maxFreqList[] = {LDT_FREQ_MAX, LDT_LIST_FREQ_MAX, LDT_FRS_START_MAX, LDT_FRS_STOP_MAX};
const int lpTagList[] = {LDT_PWR_MIN, LDT_LIST_PWR_MIN, LDT_PRS_START_MIN, LDT_PRS_STOP_MIN};
constexpr int kListLength = 4;
// The module's power floor with the LP option: the front panel offers all the module outputs.
constexpr int kLowPowerMinimum = -90;

const char* shown(const void* pointer)
{
    return pointer != nullptr ? "ok" : "null";
}

// The option item at `item` (its length `length`) names `entry`: same characters, same case.
bool optionMatches(const char* item, size_t length, const OptionEntry& entry)
{
    return length == std::strlen(entry.name) && std::memcmp(item, entry.name, length) == 0;
}

}  // namespace

void keepDeviceLimits(const uint8_t* live, KAVRI_CONFIG& recalled)
{
    if (live == nullptr) return;
    auto* into = reinterpret_cast<uint8_t*>(&recalled);
    for (const int* list : {maxFreqList, lpTagList}) {
        for (int i = 0; i < kListLength; ++i) {
            const KavriElementData& element = KavriData::kavriMap[list[i]];
            std::memcpy(into + element.pos, live + element.pos, element.size);
        }
    }
}

int Scpi_Kavrix::load_database(int defaultCfg)
{
    if (m_modules <= 0) return ERR_NO_MODULES;
    releaseDatabase();  // once per process; a second load starts over
    // A store that a crash cut short is finished (or forgotten) before any setup is read. One
    // that cannot be finished may have left a user setup half old, half new: only the factory
    // setup, which no store writes, is read until a setup command completes it.
    const bool storesWhole = SetupStoreTransaction::completeInterrupted(KavriData::presetConfigFolder());
    if (!storesWhole)
        kavri::syslogMirror(LOG_ERR, "Setup store not completed at start: it is retried before the next setup command");
    // The fallback stays here: the settings record keeps the configured setup, so no later
    // persist can store the 0.
    if (!storesWhole && defaultCfg != 0) {
        kavri::syslogMirror(LOG_WARNING, "Boot setup %d not read, loading factory setup 0", defaultCfg);
        defaultCfg = 0;
    } else if (validate_DB_files(defaultCfg) != 0) {
        kavri::syslogMirror(LOG_WARNING, "Boot setup %d not usable, loading factory setup 0", defaultCfg);
        defaultCfg = 0;
    }
    m_defaultBootCfg = defaultCfg;
    m_kavriData = std::make_unique<KavriData>();

    const kavri::ChannelRecordsObject object = kavri::ChannelRecordsObject::standard();
    const int channels = std::min(m_modules, KAVRI_MAX_MODULES);
    kavri::ChannelRecordsMap map =
        kavri::ChannelRecordsMap::openForWriting(object, static_cast<size_t>(channels) * kavri::kChannelRecordSize);
    switch (map.failedStep()) {
    case kavri::ChannelRecordsMap::Step::None:
        break;
    case kavri::ChannelRecordsMap::Step::Open:
        kavri::syslogMirror(LOG_ERR, "Failed to open shared memory: %s (errno=%d)\n", std::strerror(map.error()),
                            map.error());
        return ERR_FAILED;
    case kavri::ChannelRecordsMap::Step::Mode:
    case kavri::ChannelRecordsMap::Step::Size:
        kavri::syslogMirror(LOG_ERR, "Failed to allocate shared memory for Kavri DB");
        object.remove();
        return ERR_FAILED;
    case kavri::ChannelRecordsMap::Step::Map:
        kavri::syslogMirror(LOG_ERR, "Failed to map shared memory for Kavri DB");
        object.remove();
        return ERR_FAILED;
    }
    m_kavriMap = std::make_unique<kavri::ChannelRecordsMap>(std::move(map));
    m_kavriObject = std::make_unique<kavri::ChannelRecordsObject>(object);
    m_kavriChannels = channels;
    m_kavriDB = static_cast<KAVRI_CONFIG*>(m_kavriMap->data());

    std::vector<int> every;
    for (int ch = 1; ch <= channels; ++ch) every.push_back(ch);
    const int recalled = recallSetup(m_defaultBootCfg, every, RecallInto::EveryRecord);
    // The State is the instrument's, not the setup's: it shows which modules answered.
    writeChannelStates();
    if (recalled != 0) {
        kavri::syslogMirror(LOG_ERR, "Failed to load default database on boot");
        return ERR_FAILED;
    }
    return ERR_OK;
}

void Scpi_Kavrix::releaseDatabase()
{
    m_kavriDB = nullptr;
    m_kavriChannels = 0;
    m_kavriMap.reset();
    m_kavriData.reset();
}

const KavriElementData* Scpi_Kavrix::get_ElemByTag(int32_t tag) const
{
    if (m_kavriData == nullptr || tag < 0 || tag >= KAVRI_ELEMENT_COUNT) return nullptr;
    return &KavriData::kavriMap[tag];
}

uint8_t* Scpi_Kavrix::get_channelDB()
{
    return get_channelDB(getSelectedChannel());
}

uint8_t* Scpi_Kavrix::get_channelDB(int ch)
{
    KAVRI_CONFIG* records = m_kavriDB;
    // Only the records the object was sized for: a later module count cannot reach past it.
    if (records == nullptr || ch < 1 || ch > m_modules || ch > m_kavriChannels) return nullptr;
    return reinterpret_cast<uint8_t*>(records + (ch - 1));
}

int Scpi_Kavrix::update_db(int ch, int tag, const char* buff, size_t size)
{
    if (buff == nullptr || size == 0) {
        kavri::syslogMirror(LOG_ERR, "invalid input: buff = %s, size = %zu", shown(buff), size);
        return ERR_FAILED;
    }
    uint8_t* record = get_channelDB(ch);
    if (record == nullptr) return ERR_FAILED;
    return update_kavri_DB(record, get_ElemByTag(tag), std::string_view(buff, ::strnlen(buff, size))) ? ERR_OK
                                                                                                      : ERR_FAILED;
}

int Scpi_Kavrix::update_db(uint8_t* base, int tag, char* buff, size_t size)
{
    if (base == nullptr || buff == nullptr || size == 0) {
        kavri::syslogMirror(LOG_ERR, "invalid input: base=%s, buff = %s, size = %zu", shown(base), shown(buff), size);
        return ERR_FAILED;
    }
    buff[size - 1] = '\0';
    return update_kavri_DB(base, get_ElemByTag(tag), buff) ? ERR_OK : ERR_FAILED;
}

bool Scpi_Kavrix::mirror_selected(int32_t tag, std::string_view text)
{
    uint8_t* record = get_channelDB();
    return record != nullptr && update_kavri_DB(record, get_ElemByTag(tag), text);
}

void Scpi_Kavrix::updateDBFeature(uint8_t* base, const int* tag, int size, char* buff, size_t buffSize)
{
    if (base == nullptr || tag == nullptr || buff == nullptr || size <= 0 || buffSize == 0) return;
    for (int i = 0; i < size; ++i) update_db(base, tag[i], buff, buffSize);
}

int Scpi_Kavrix::apply_dev_arch(int ch, const void* arch)
{
    if (arch == nullptr) {
        kavri::syslogMirror(LOG_ERR, "invalid deviceArch input!");
        return ERR_FAILED;
    }
    const sDevArch_t& device = *static_cast<const sDevArch_t*>(arch);
    char text[kMirrorTextSize];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(device.maxFrequency));
    updateDBFeature(get_channelDB(ch), maxFreqList, kListLength, text, sizeof text);
    update_db(ch, LDT_INF_TYPE, device.protocol == DEV_USB ? "usb" : "spi", kMirrorTextSize);
    std::snprintf(text, sizeof text, "%s", device.model != nullptr ? device.model : "");
    update_db(ch, LDT_INF_MODEL, text, sizeof text);
    return ERR_OK;
}

int Scpi_Kavrix::apply_eeprom(int ch, void* e2pr)
{
    if (e2pr == nullptr) {
        kavri::syslogMirror(LOG_ERR, "invalid input!");
        return ERR_FAILED;
    }
    EEPROM_DEVICE_SETTINGS& settings = *static_cast<EEPROM_DEVICE_SETTINGS*>(e2pr);
    uint8_t* record = get_channelDB(ch);
    update_db(record, LDT_MANUFACT, settings.description, SETTINGS_TEXT_SIZE);
    update_db(record, LDT_FIRM, settings.fwVersion, SETTINGS_TEXT_SIZE);
    update_db(record, LDT_SCPI, settings.scpiRevision, SETTINGS_TEXT_SIZE);
    update_db(record, LDT_INF_SERIAL, settings.serialNum, SETTINGS_TEXT_SIZE);
    char text[kMirrorTextSize];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(settings.minCwPow));
    updateDBFeature(record, lpTagList, kListLength, text, sizeof text);
    return ERR_OK;
}

int Scpi_Kavrix::apply_customer_options(int ch, void* e2pr, char* options, size_t optSize)
{
    uint8_t* record = get_channelDB(ch);
    if (options == nullptr || e2pr == nullptr || record == nullptr || optSize == 0) {
        kavri::syslogMirror(LOG_ERR, "invalid input!");
        return ERR_FAILED;
    }
    update_db(record, LDT_OPT, options, optSize);
    // Items are separated by ","; blanks before an item are skipped, blanks after it count.
    const char* cursor = options;
    const char* const end = options + ::strnlen(options, optSize);
    while (cursor < end) {
        while (cursor < end && std::isspace(static_cast<unsigned char>(*cursor))) ++cursor;
        const char* comma = static_cast<const char*>(std::memchr(cursor, ',', static_cast<size_t>(end - cursor)));
        const char* itemEnd = comma != nullptr ? comma : end;
        for (const OptionEntry& entry : options_table) {
            if (!optionMatches(cursor, static_cast<size_t>(itemEnd - cursor), entry)) continue;
            if (entry.tag == LDT_PWR_MIN) {
                char text[kMirrorTextSize];
                std::snprintf(text, sizeof text, "%d", kLowPowerMinimum);
                updateDBFeature(record, lpTagList, kListLength, text, sizeof text);
            }
            kavri::syslogMirror(LOG_INFO, "option %s applied", entry.name);
        }
        cursor = itemEnd + 1;
    }
    return ERR_OK;
}

void Scpi_Kavrix::sync_db_to_kavrix(const void* arch)
{
    CPersistentData* store = CPersistentData::GetInstance();
    EEPROM_DEVICE_SETTINGS* settings = store != nullptr ? store->getSettings() : nullptr;
    char options[kMirrorTextSize] = {};
    if (p_devicePtr != nullptr) {
        static_cast<IKavriDeviceManager*>(p_devicePtr)->GetOption(reinterpret_cast<uint8_t*>(options), sizeof options);
        options[sizeof options - 1] = '\0';
    }
    for (int ch = 1; ch <= m_modules; ++ch) {
        apply_dev_arch(ch, arch);
        apply_eeprom(ch, settings);
        apply_customer_options(ch, settings, options, sizeof options);
    }
    if (p_devicePtr != nullptr)
        host_identity::fillRecords(*this, *static_cast<IKavriDeviceManager*>(p_devicePtr), m_modules);
}

void Scpi_Kavrix::update_battery_status(int percent, int currentStatus)
{
    char level[kMirrorTextSize];
    char state[kMirrorTextSize];
    std::snprintf(level, sizeof level, "%d", percent);
    std::snprintf(state, sizeof state, "%d", currentStatus);
    // A recall copies the record's instrument part and writes it back under this lock.
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    for (int ch = 1; ch <= m_modules; ++ch) {
        update_db(ch, LDT_BATT, level, sizeof level);
        update_db(ch, LDT_CURRENT_STATUS, state, sizeof state);
    }
}
