// The temperature poll, the modules' live flags and the module data query. Every module is
// asked at its own address, the selected one too: a query through the host's own front end
// would wait behind a recall or an update and mark a working module down. A module that is
// not live is asked every 2 s, so one that is back serves clients again soon.
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "BITManager.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

using OrvakElec::Kavri::CPersistentData;
using OrvakElec::Kavri::EEPROM_DEVICE_SETTINGS;

namespace {

constexpr double kOverTemperature = 65.0;
constexpr double kNotAnswered = 100.0;

// A finite decimal number with nothing but blanks around it.
bool parseTemperature(const std::string& text, double& value)
{
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(start, &end);
    if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (static_cast<size_t>(end - start) != text.size()) return false;
    value = parsed;
    return true;
}

struct ModuleDataQuery {
    const char* query;
    KavriElement tag;
    char (EEPROM_DEVICE_SETTINGS::*field)[OrvakElec::Kavri::SETTINGS_TEXT_SIZE];  // channel 1's copy, or null
};

}  // namespace

void Scpi_Kavrix::writeElement(int channel, KavriElement tag, const std::string& text) const
{
    if (m_elementWriter) m_elementWriter(channel, tag, text);
}

void Scpi_Kavrix::setLive(int channel, bool live)
{
    storeLive(channel, live, std::nullopt);
}

uint32_t Scpi_Kavrix::liveFindings(int channel)
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_liveFindings[channel - 1];
}

void Scpi_Kavrix::storeLive(int channel, bool live, std::optional<uint32_t> askedAt)
{
    if (!validChannel(channel)) return;
    // What it runs when it answers again is read back from it.
    if (!live) readBackWhenAnswering(channel);
    {
        // The record's State changes with the flag, never from a flag read before.
        const std::lock_guard<std::mutex> lock(m_stateMutex);
        // A finding stored since the question went out is newer than its answer.
        if (askedAt && *askedAt != m_liveFindings[channel - 1]) return;
        ++m_liveFindings[channel - 1];
        if (m_isLive[channel - 1].exchange(live) == live) return;
        writeElement(channel, LDT_CHAN_STAT, live ? "ON" : "OFF");
    }
    kavri::syslogMirror(LOG_INFO, live ? "Module %d answers: live" : "Module %d not live", channel);
    if (!live) scheduleDownPoll(true);
}

void Scpi_Kavrix::writeChannelStates()
{
    const std::lock_guard<std::mutex> lock(m_stateMutex);
    for (int ch = 1; ch <= std::clamp(m_modules, 0, KAVRI_MAX_MODULES); ++ch)
        writeElement(ch, LDT_CHAN_STAT, isLive(ch) ? "ON" : "OFF");
}

bool Scpi_Kavrix::downPollDue(int channel)
{
    return !isLive(channel) || (readBackPending(channel) && get_channelDB(channel) != nullptr);
}

void Scpi_Kavrix::scheduleDownPoll(bool soon)
{
    {
        // Read under the lock: a module that a client's request marks not live meanwhile then
        // either counts here or brings the poll forward after this.
        const std::lock_guard<std::mutex> lock(m_stopMutex);
        bool anyDown = false;
        for (int ch = 1; ch <= std::clamp(m_modules, 0, KAVRI_MAX_MODULES); ++ch) anyDown = anyDown || downPollDue(ch);
        const auto at = std::chrono::steady_clock::now() + m_downPollPeriod;
        if (soon)
            m_downPollAt = std::min(m_downPollAt, at);
        else
            m_downPollAt = anyDown ? at : std::chrono::steady_clock::time_point::max();
    }
    m_stopWake.notify_all();
}

bool Scpi_Kavrix::waitForPoll(std::chrono::steady_clock::time_point fullPollAt, bool& full)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    for (;;) {
        if (m_stopping) return false;
        const auto now = std::chrono::steady_clock::now();
        full = now >= fullPollAt;
        if (full || now >= m_downPollAt) return true;
        m_stopWake.wait_until(lock, std::min(fullPollAt, m_downPollAt));
    }
}

void Scpi_Kavrix::startTempratureThread()
{
    if (m_temperatureThread.joinable()) return;
    m_runTemperatureThread = true;
    m_temperatureThread = std::thread([this] { ThreadRunTempratureFunction(); });
}

void Scpi_Kavrix::ThreadRunTempratureFunction()
{
    const std::chrono::milliseconds period = kavri::testSeamMs("TEMP_PERIOD", std::chrono::seconds(30));
    kavri::syslogMirror(LOG_INFO, "ThreadRunTempratureFunction: thread running\n");
    try {
        // A module the start-up found silent is asked again soon, not after the whole period.
        scheduleDownPoll(false);
        auto fullPollAt = std::chrono::steady_clock::now() + period;
        bool full = false;
        while (m_runTemperatureThread && waitForPoll(fullPollAt, full)) {
            const int modules = std::clamp(m_modules, 0, KAVRI_MAX_MODULES);
            if (full) {
                getTempKavriXForAlltheChannel(modules);
                fullPollAt = std::chrono::steady_clock::now() + period;
            } else {
                // Between full polls only the modules that are not live or wait for their
                // read-back are asked, so a module that is back takes client requests again,
                // and its records follow what it runs, within this period.
                PolledTemperatures found{};
                for (int ch = 1; ch <= modules; ++ch)
                    if (downPollDue(ch)) found[ch - 1] = pollModule(ch);
                updateMaximum(modules);
                recordPolled(found);
            }
            scheduleDownPoll(false);
        }
        kavri::syslogMirror(LOG_INFO, "ThreadRunTempratureFunction: thread exit\n");
    } catch (const std::exception& e) {
        kavri::syslogMirror(LOG_ERR, "Temperature thread exception: %s\n", e.what());
    } catch (...) {
        kavri::syslogMirror(LOG_ERR, "Temperature thread unknown exception!\n");
    }
}

Scpi_Kavrix::PolledTemperature Scpi_Kavrix::pollModule(int ch)
{
    static constexpr char message[] = ":SYST:TEMP?\r\n";
    const uint32_t findingsBefore = liveFindings(ch);
    const OrvakElec::Kavri::ModuleReply reply = link(ch).request(message);
    PolledTemperature found;
    double value = kNotAnswered;
    found.text = reply.results().firstValue();
    // An error answer, or a text that is no number, leaves the temperature unanswered; the
    // module answered all the same.
    found.answered = reply.accepted() && parseTemperature(found.text, value);
    // Kept at once, as the live flag: the fan control's maximum and the requests never wait
    // for a client's long message.
    m_temprature[ch - 1] = value;
    noteTemperatureAnswered(ch, found.answered, reply);
    switch (OrvakElec::Kavri::livenessShownBy(reply.failure())) {
    case OrvakElec::Kavri::ModuleLiveness::Answering:
        storeLive(ch, true, findingsBefore);
        found.answering = true;
        break;
    case OrvakElec::Kavri::ModuleLiveness::Gone:
        storeLive(ch, false, findingsBefore);
        break;
    case OrvakElec::Kavri::ModuleLiveness::Unknown:
        break;
    }
    return found;
}

void Scpi_Kavrix::recordPolled(const PolledTemperatures& found)
{
    const std::lock_guard<std::mutex> lock(m_unwrittenTemperaturesMutex);
    for (int ch = 1; ch <= KAVRI_MAX_MODULES; ++ch)
        if (found[ch - 1].answered) m_unwrittenTemperatures[ch - 1] = found[ch - 1].text;
    const auto write = [&] {
        for (int ch = 1; ch <= KAVRI_MAX_MODULES; ++ch) {
            if (!m_unwrittenTemperatures[ch - 1]) continue;
            writeElement(ch, LDT_TEMP, *m_unwrittenTemperatures[ch - 1]);
            m_unwrittenTemperatures[ch - 1].reset();
        }
    };
    // Under the lease, so a recall's copy of the record never meets them; only when it is free,
    // so a client's long message (an FPGA push) never holds the poll, and the fan control
    // follows the modules meanwhile.
    if (p_scpi_parser == nullptr)
        write();
    else
        p_scpi_parser->runBetweenMessagesIfFree(write);
    // Settings whose request got no answer may or may not have been applied.
    for (int ch = 1; ch <= KAVRI_MAX_MODULES; ++ch)
        if (found[ch - 1].answering && isLive(ch)) readBackWaiting(ch);
}

void Scpi_Kavrix::noteTemperatureAnswered(int ch, bool answered, const OrvakElec::Kavri::ModuleReply& reply)
{
    // Logged when it starts and when it ends, not at every poll.
    if (m_temperatureAnswered[ch - 1].exchange(answered) == answered) return;
    if (answered)
        kavri::syslogMirror(LOG_INFO, "Module %d: temperature answered again\n", ch);
    else
        kavri::syslogMirror(LOG_WARNING, "Failed to get temperature: %s\n", reply.shown().c_str());
}

void Scpi_Kavrix::updateMaximum(int num)
{
    double maximum = 0.0;
    for (int ch = 1; ch <= num; ++ch)
        maximum = ch == 1 ? m_temprature[0].load() : std::max(maximum, m_temprature[ch - 1].load());
    m_max_temprature = maximum;
}

bool Scpi_Kavrix::getTempKavriXForAlltheChannel(int num)
{
    num = std::clamp(num, 0, KAVRI_MAX_MODULES);
    uint32_t devTempBitMask = 0;
    bool deviceIsDown = false;
    PolledTemperatures found{};
    for (int ch = 1; ch <= num; ++ch) {
        found[ch - 1] = pollModule(ch);
        if (!found[ch - 1].answered) {
            deviceIsDown = true;
        } else if (m_temprature[ch - 1] >= kOverTemperature) {
            devTempBitMask |= 1u << (ch - 1);
        }
    }
    updateMaximum(num);

    BITManager* manager = BITManager::getInstance(CBIT_PERIOD);
    if (manager != nullptr) {
        // After a poll with a module down, the first poll in which all answer clears the test.
        if (deviceIsDown || m_modulesDownReported) reportModules(num, CBIT, true);
        m_modulesDownReported = deviceIsDown;
        manager->setTestResult(CBIT, TEMP_TEST, devTempBitMask != 0 ? BIT_FAIL : BIT_PASS,
                               static_cast<int>(devTempBitMask));
    }
    recordPolled(found);
    return true;
}

std::string Scpi_Kavrix::getTempratureForKavriXResponse()
{
    kavri::syslogMirror(LOG_INFO, "getTempratureForKavriXResponse start\n");
    getTempKavriXForAlltheChannel(m_modules);
    char text[64];
    std::snprintf(text, sizeof text, "%f", getTempMaxKavrix());
    return text;
}

bool Scpi_Kavrix::getModuleData(int ch)
{
    static const ModuleDataQuery queries[] = {
        {":SYST:INF:CAL?\r\n", LDT_CALIB_DATE, &EEPROM_DEVICE_SETTINGS::calibrationDate},
        {":SYST:INF:FPGA?\r\n", LDT_FPGA, &EEPROM_DEVICE_SETTINGS::fpgaVersion},
        {":SYST:INF:SCPI?\r\n", LDT_SCPI, &EEPROM_DEVICE_SETTINGS::scpiRevision},
        {":ROSC:OUTP:FREQ?\r\n", LDT_REF_OSC_FREQ, nullptr},
    };
    if (!validChannel(ch)) return false;
    CPersistentData* store = CPersistentData::GetInstance();
    EEPROM_DEVICE_SETTINGS* settings = store != nullptr ? store->getSettings() : nullptr;
    bool result = true;
    for (const ModuleDataQuery& row : queries) {
        const OrvakElec::Kavri::ModuleReply reply = link(ch).request(row.query);
        if (!checkKavriReply(reply)) {
            kavri::syslogMirror(LOG_ERR, "%s: %s reply: %s", __func__, row.query, reply.shown().c_str());
            result = false;
            continue;
        }
        const std::string value(reply.results().firstValue());
        writeElement(ch, row.tag, value);
        if (ch == 1 && row.field != nullptr && settings != nullptr) {
            // The record's texts hold 30 characters and their terminator.
            char* field = settings->*row.field;
            std::memset(field, 0, OrvakElec::Kavri::SETTINGS_TEXT_SIZE);
            std::memcpy(field, value.data(), std::min(value.size(), OrvakElec::Kavri::SETTINGS_TEXT_MAX));
        }
    }
    return result;
}
