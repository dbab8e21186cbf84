// Every header the front panel can send is served: by the host itself, or forwarded by the host
// to a module whose command data base has it; unless the command layer marks it as served by
// none.
#include "gui_common/handlerscpi.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"
#include "module_data_base.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using kavri::command_reference::ModuleDataBase;

// The host's entry for the header serves it itself, or forwards it to a module that has it.
bool served(const scpi_command_t* entry, const ModuleDataBase& module, const std::string& header)
{
    if (entry == nullptr) return false;
    return entry->callback != KavriX_cmdBypass || module.find(header) != nullptr;
}

TEST(SentHeaders, EveryHeaderThePanelSendsIsServedOrMarkedUnserved)
{
    ModuleDataBase module;
    ASSERT_TRUE(module.load(KAVRI_MODULE_DB));
    const std::vector<EventHandler::SentHeader> sent = EventHandler::sentHeaders();
    ASSERT_GT(sent.size(), 60u);
    std::set<std::string> unserved;
    int forwarded = 0;
    for (const EventHandler::SentHeader& s : sent) {
        SCOPED_TRACE(s.header);
        ASSERT_FALSE(s.header.empty());
        EXPECT_EQ(s.header.find(' '), std::string::npos) << "a header without its parameter";
        const scpi_command_t* entry = hostCommandFor(s.header.c_str(), s.header.size());
        if (entry != nullptr && entry->callback == KavriX_cmdBypass) ++forwarded;
        if (s.served) {
            EXPECT_TRUE(served(entry, module, s.header)) << "answered with -113; mark it or use a served header";
        } else {
            EXPECT_FALSE(served(entry, module, s.header)) << "served now: drop its mark";
            unserved.insert(s.header);
        }
    }
    EXPECT_GT(forwarded, 30) << "the module's side was looked at";
    EXPECT_EQ(unserved, (std::set<std::string>{":PM:SOUR", ":ROSC:EXT:FREQ", ":TRIG:INP:IMP", ":SYST:SET:TARG"}));
}

TEST(SentHeaders, EachKindOfSenderIsListed)
{
    std::set<std::string> headers;
    for (const EventHandler::SentHeader& s : EventHandler::sentHeaders()) headers.insert(s.header);
    for (const char* expected : {":FREQ", ":SYST:COMM:LAN:PORT", "*TRG", ":INST:SEL", ":INT:INF:DEV:ARCH?",
                                 ":SOUR:LIST:DEF", ":PATT:DEF", ":LIST:DATA", ":PATT:DATA"})
        EXPECT_EQ(headers.count(expected), 1u) << expected;
}

}  // namespace
