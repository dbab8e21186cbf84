// The settings of a batch the module answered with an error (or past the bound): it ran the
// commands before and after the one it refused, so their elements are asked from it before
// the client's reply leaves, and a store or query after the message sees what it runs.
#include <syslog.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "instrument_sdk/ModuleReadBack.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "sim_env/sim_env.h"

namespace {

// The host's query of the element, or null when the module cannot tell it (list and pattern
// definitions, whose queries need a step number).
const std::string* queryOf(int tag)
{
    for (const OrvakElec::Kavri::ModuleReadBackQuery& query : OrvakElec::Kavri::moduleReadBackQueries())
        if (query.element == tag) return &query.query;
    return nullptr;
}

}  // namespace

void Scpi_Kavrix::readBackSettings(int channel, const std::vector<int>& tags)
{
    if (tags.empty() || !validChannel(channel) || get_channelDB(channel) == nullptr) return;
    std::vector<int> asked;
    size_t read = 0;
    for (int tag : tags) {
        if (tag < 0 || std::find(asked.begin(), asked.end(), tag) != asked.end()) continue;
        asked.push_back(tag);
        const std::string* query = queryOf(tag);
        if (query == nullptr) continue;
        const PushResult result = readBackElement(channel, tag, *query, nullptr);
        if (result == PushResult::Accepted) {
            ++read;
        } else if (result == PushResult::Refused) {
            kavri::syslogMirror(LOG_WARNING,
                                "Mod %d did not tell %s after a batch answered with an error; read back whole soon",
                                channel, query->c_str());
            readBackWhenAnswering(channel);
        } else {
            kavri::syslogMirror(LOG_ERR, "Mod %d stopped answering while a batch's settings were read back", channel);
            // readBackElement marked it not live; its full read-back waits for its return.
            readBackWhenAnswering(channel);
            return;
        }
    }
    kavri::syslogMirror(LOG_INFO, "Mod %d: %zu setting(s) read back after a batch answered with an error", channel,
                        read);
}
