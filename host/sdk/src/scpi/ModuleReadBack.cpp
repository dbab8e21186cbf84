// The read-back of a module that answers again: every element it tells goes from its answer
// into its record, in turn with client messages, and the host's RF path follows the output.
#include "instrument_sdk/ModuleReadBack.h"

#include <syslog.h>

#include <cstddef>
#include <cstring>

#include "datakavri/kavri_config.h"
#include "datakavri/setup_push.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ScpiParser.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "sim_env/sim_env.h"

namespace OrvakElec::Kavri {

namespace {

// Set only by the module's own commands, so a recall never pushes them.
constexpr KavriElement kModuleStates[] = {LDT_LIST_STAT, LDT_PATT_STAT, LDT_REF_OSC_MODE, LDT_CALIB_DATE, LDT_SCPI};

bool isQuery(const char* pattern)
{
    const size_t length = std::strlen(pattern);
    return length > 0 && pattern[length - 1] == '?';
}

// The host's first query form of the element; empty when it has none.
std::string queryOf(KavriElement element)
{
    for (const scpi_command_t* command = scpi_commands; command->pattern != nullptr; ++command)
        if (command->tag == element && isQuery(command->pattern)) return withoutOptionalParts(command->pattern);
    return {};
}

std::vector<ModuleReadBackQuery> buildQueries()
{
    std::vector<ModuleReadBackQuery> queries;
    const auto add = [&queries](KavriElement element) {
        std::string query = queryOf(element);
        if (!query.empty()) queries.push_back({element, std::move(query)});
    };
    for (const SetupPushRow& row : kSetupPush) add(row.element);
    for (KavriElement element : kModuleStates) add(element);
    return queries;
}

}  // namespace

const std::vector<ModuleReadBackQuery>& moduleReadBackQueries()
{
    static const std::vector<ModuleReadBackQuery> queries = buildQueries();
    return queries;
}

std::string withoutOptionalParts(const char* pattern)
{
    std::string header;
    int depth = 0;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c == '[')
            ++depth;
        else if (*c == ']')
            depth = depth > 0 ? depth - 1 : 0;
        else if (depth == 0)
            header += *c;
    }
    return header;
}

}  // namespace OrvakElec::Kavri

using OrvakElec::Kavri::IKavriDeviceManager;
using OrvakElec::Kavri::ModuleReadBackQuery;

void Scpi_Kavrix::readBackWhenAnswering(int channel)
{
    if (!validChannel(channel)) return;
    m_readBackDue[channel - 1] = true;
    // The module may have restarted under the request: it is asked at the next down poll, not
    // at the next full one.
    scheduleDownPoll(true);
}

bool Scpi_Kavrix::readBackPending(int channel) const
{
    return validChannel(channel) && m_readBackDue[channel - 1];
}

void Scpi_Kavrix::readBackWaiting(int ch)
{
    // Without its record there is nothing to read back into yet.
    if (!validChannel(ch) || get_channelDB(ch) == nullptr || !m_readBackDue[ch - 1].exchange(false)) return;
    readBackModule(ch);
}

void Scpi_Kavrix::readBackModule(int ch)
{
    const std::vector<ModuleReadBackQuery>& queries = OrvakElec::Kavri::moduleReadBackQueries();
    size_t read = 0;
    size_t refused = 0;
    for (const ModuleReadBackQuery& query : queries) {
        // The lease is taken per element, so a slow module holds a client for one answer at a
        // time; a client's setting never lands between a query and its record write, so the
        // record never goes back to a value older than the client's.
        bool asked = false;
        PushResult result = PushResult::Unreachable;
        inTurnWithClients([&] {
            // A client's request may have found it gone meanwhile.
            if (!isLive(ch)) return;
            asked = true;
            result = readBackElement(ch, query.element, query.query, nullptr);
        });
        if (!asked || result == PushResult::Unreachable) {
            // Asked again, whole, once it answers again.
            kavri::syslogMirror(LOG_ERR, "Mod %d stopped answering its read-back after %zu of %zu element(s)", ch,
                                read + refused, queries.size());
            readBackWhenAnswering(ch);
            return;
        }
        if (result == PushResult::Accepted)
            ++read;
        else
            ++refused;
    }
    inTurnWithClients([this, ch] { followRfPath(ch); });
    kavri::syslogMirror(LOG_INFO, "Mod %d answers again: %zu element(s) read back, %zu not told", ch, read, refused);
}

Scpi_Kavrix::PushResult Scpi_Kavrix::readBackElement(int ch, int tag, const std::string& query, std::string* value)
{
    const OrvakElec::Kavri::ModuleReply reply = link(ch).request(query + "\r\n");
    if (OrvakElec::Kavri::failureShowsModuleGone(reply.failure())) {
        setLive(ch, false);
        return PushResult::Unreachable;
    }
    // An answer cut or past the bound tells nothing either.
    if (!checkKavriReply(reply)) return PushResult::Refused;
    // The value is the reply's first result ("OFF;+OK"); a bare "+OK" tells nothing.
    const std::string answer(reply.results().firstValue());
    if (answer.empty()) return PushResult::Refused;
    if (value != nullptr) *value = answer;
    return update_db(ch, tag, answer.c_str(), answer.size() + 1) == ERR_OK ? PushResult::Accepted : PushResult::Refused;
}

void Scpi_Kavrix::inTurnWithClients(const std::function<void()>& work)
{
    if (p_scpi_parser == nullptr) {
        work();
        return;
    }
    p_scpi_parser->runBetweenMessages(work);
}

void Scpi_Kavrix::followRfPath(int channel)
{
    auto* device = static_cast<IKavriDeviceManager*>(p_devicePtr);
    const uint8_t* record = get_channelDB(channel);
    if (device == nullptr || record == nullptr) return;
    int32_t output = Off;
    std::memcpy(&output, record + offsetof(KAVRI_CONFIG, ANALOGOUTPUT) + offsetof(LC_ANALOGOUTPUT_DATA, RfOutput),
                sizeof output);
    // One device step: no fan update or message beside this one finds the channel swapped.
    device->SetChannelSwitch(static_cast<uint32_t>(channel), IKavriDeviceManager::ChannelSwitch::RFOutput,
                             output == On ? IKavriDeviceManager::On : IKavriDeviceManager::Off);
}
