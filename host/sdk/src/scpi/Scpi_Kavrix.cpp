/*
 * Process-wide singleton that ties the device to the SCPI parser and the modules. The constructor
 * fills each module slot's address and link, then builds the parser; if init fails the parser is
 * dropped and the forwarding methods return their no-parser values. wait_for_channels_ready polls
 * each module in its own thread with "*TST?" until it answers, the deadline passes or a stop is
 * requested. stopPoll wakes every pause so those loops and the temperature thread end.
 * reportModules packs a 4-bit code for each missing module into one BIT result.
 */
#include "instrument_sdk/Scpi_Kavrix.h"

#include <syslog.h>

#include <algorithm>
#include <vector>

#include "BITManager.h"
#include "host_utils/channel_records.h"
#include "instrument_sdk/rndis_discovery.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

Scpi_Kavrix* Scpi_Kavrix::getInstance()
{
    // The first call comes from the device's constructor, before any other user exists.
    static Scpi_Kavrix* instance = [] {
        kavri::syslogMirror(LOG_USER | LOG_ERR, "Scpi_Kavrix :: getInstance");
        return new Scpi_Kavrix();  // lives as long as the process
    }();
    return instance;
}

// The down-poll period defaults to two seconds; a test seam can shorten it.
Scpi_Kavrix::Scpi_Kavrix() : m_downPollPeriod(kavri::testSeamMs("DOWN_POLL", std::chrono::seconds(2)))
{
    // The product's module addresses; a simulation moves them with KAVRI_MODULE_SUBNET.
    for (int n = 1; n <= KAVRI_MAX_MODULES; ++n) {
        m_kavriXIp[n - 1] = kavri::moduleAddress(n);
        m_links[n - 1] = OrvakElec::Kavri::ModuleLink(n, m_kavriXIp[n - 1], static_cast<int>(m_KavriXport[n - 1]));
    }
    m_parser = std::make_unique<ScpiParser>();
    // p_scpi_parser is set only on success; on failure the parser object is destroyed.
    if (m_parser->init_new_scpi(this))
        p_scpi_parser = m_parser.get();
    else
        m_parser.reset();
    setTrigSourceCouple(0);
    m_elementWriter = [this](int channel, KavriElement tag, const std::string& text) {
        // The length passed includes the terminating NUL of the text.
        update_db(channel, tag, text.c_str(), text.size() + 1);
    };
    kavri::syslogMirror(LOG_DEBUG, "Singleton instance created");
}

Scpi_Kavrix::~Scpi_Kavrix()
{
    shutdown();
    if (m_kavriObject != nullptr) m_kavriObject->remove();
    kavri::syslogMirror(LOG_DEBUG, "Singleton instance destroy");
}

void Scpi_Kavrix::stopPoll()
{
    {
        // The flag is set under m_stopMutex before notifying, so a pause that tests its predicate
        // cannot miss the stop.
        const std::lock_guard<std::mutex> lock(m_stopMutex);
        m_stopping = true;
        m_runTemperatureThread = false;
    }
    m_stopWake.notify_all();
    if (m_temperatureThread.joinable()) m_temperatureThread.join();
}

void Scpi_Kavrix::shutdown()
{
    stopPoll();
    // The pointer is cleared before the parser is destroyed, so forwarding calls made afterwards
    // take the no-parser path.
    p_scpi_parser = nullptr;
    m_parser.reset();
    releaseDatabase();
}

bool Scpi_Kavrix::pause(std::chrono::milliseconds period)
{
    std::unique_lock<std::mutex> lock(m_stopMutex);
    // True when the full period passed; false at once if stopping is already set or becomes set
    // during the wait.
    return !m_stopWake.wait_for(lock, period, [this] { return m_stopping; });
}

void Scpi_Kavrix::setDevicePtr(void* device)
{
    p_devicePtr = device;
    if (p_scpi_parser != nullptr) p_scpi_parser->setDevicePtr(device);
}

int Scpi_Kavrix::setCallerSocket(int socket, int deviceArch)
{
    if (p_scpi_parser == nullptr) {
        kavri::syslogMirror(LOG_ERR, "setCallerSocket: cannot get SCPI");
        return -1;
    }
    p_scpi_parser->setCallerSocket(socket, deviceArch);
    return 1;
}

int Scpi_Kavrix::sendScpiToNewParser(char* buffer, int valread)
{
    if (p_scpi_parser == nullptr) return 0;
    return p_scpi_parser->sendCommandToNewScpiParser(buffer, valread) ? 1 : 0;
}

int Scpi_Kavrix::serveNextMessage(int sd)
{
    if (p_scpi_parser == nullptr) return 0;
    return p_scpi_parser->runNextMessage(sd) ? 1 : 0;
}

bool Scpi_Kavrix::isExternalCommand()
{
    return p_scpi_parser != nullptr && p_scpi_parser->isExternalCommand();
}

void Scpi_Kavrix::connection_abort(int sd)
{
    if (p_scpi_parser != nullptr) p_scpi_parser->connection_abort(sd);
}

void Scpi_Kavrix::wait_for_channels_ready(int numChannels, int max_wait_sec)
{
    if (numChannels < 1 || numChannels > KAVRI_MAX_MODULES) return;
    // A max_wait_sec of zero or less yields a deadline already past, so no module is tried and
    // none is marked live.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(max_wait_sec);
    std::vector<std::thread> waiters;
    for (int ch = 1; ch <= numChannels; ++ch)
        waiters.emplace_back([this, ch, deadline] { waitForModule(ch, deadline); });
    for (auto& waiter : waiters) waiter.join();
}

void Scpi_Kavrix::waitForModule(int channel, std::chrono::steady_clock::time_point deadline)
{
    static constexpr char cmd[] = "*TST?\r\n";
    constexpr int delay_max_ms = 1000;
    // The delay doubles after each failed try while it is below delay_max_ms, giving pauses of
    // 100, 200, 400 and 800 ms, then 1600 ms for every later pause.
    int delay_ms = 100;
    // The deadline is tested before each try only: a try under way is never cut short.
    while (std::chrono::steady_clock::now() < deadline) {
        const OrvakElec::Kavri::ModuleReply reply = link(channel).request(cmd);
        // Any answer shows the module there, its self-test's error too.
        if (OrvakElec::Kavri::livenessShownBy(reply.failure()) == OrvakElec::Kavri::ModuleLiveness::Answering) {
            if (!reply.accepted())
                kavri::syslogMirror(LOG_WARNING, "Module %d answers its self-test with an error: %s", channel,
                                    reply.shown().c_str());
            m_isLive[channel - 1] = true;
            return;
        }
        checkKavriReply(reply);  // logs why
        // A requested stop ends the wait with the module left not live.
        if (!pause(std::chrono::milliseconds(delay_ms))) return;
        if (delay_ms < delay_max_ms) delay_ms *= 2;
    }
}

void Scpi_Kavrix::modules_bit(int devNo, int bitType)
{
    reportModules(devNo, bitType, false);
}

void Scpi_Kavrix::reportModules(int devNo, int bitType, bool temperatureCounts)
{
    // Module n's code in bits 4(n-1)..4(n-1)+3.
    constexpr int kLinkUpNoAnswer = 12;
    constexpr int kOtherLinksOnly = 10;
    constexpr int kNoLink = 13;
    rndis_device_t links[KAVRI_MAX_MODULES] = {};
    // A negative scan result counts as zero links found.
    const int found = std::max(0, scan_rndis_devices(links, KAVRI_MAX_MODULES));
    // Requires the exact count: finding more or fewer links than devNo both count as not all
    // detected.
    const bool allDetected = found == devNo;
    int errorCode = 0;
    for (int i = 0; i < KAVRI_MAX_MODULES && i < devNo; ++i) {
        // With temperatureCounts set, a live module still counts as missing until it has answered
        // its temperature request.
        if (m_isLive[i] && (!temperatureCounts || m_temperatureAnswered[i])) continue;
        int code = kNoLink;
        if (find_device_subnet(links, found, m_kavriXIp[i].c_str()) >= 0)
            code = kLinkUpNoAnswer;
        else if (allDetected)
            code = kOtherLinksOnly;
        // Example: devNo 2 with module 2 not answering but its link up gives 12 << 4, which is
        // 0xC0.
        errorCode |= code << (4 * i);
    }
    BITManager* manager = BITManager::getInstance(CBIT_PERIOD);
    // With no manager or an out-of-range bitType, the computed codes are discarded and no result
    // is set.
    if (manager == nullptr || bitType < PBIT || bitType >= BIT_TYPE_COUNT) return;
    // Fails whenever the found link count differs from devNo, even when every module answered.
    const int status = (!allDetected || errorCode != 0) ? BIT_FAIL : BIT_PASS;
    manager->setTestResult(static_cast<eBitType>(bitType), MODULES_TEST, status, errorCode);
}
