// Every header the front panel can send is one the host's command table has (forwarded to the
// module or answered by the host itself), unless the command layer marks it as having none.
#include "gui_common/handlerscpi.h"
#include "instrument_sdk/ScpiParser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(SentHeaders, EveryHeaderThePanelSendsIsInTheHostsTableOrMarkedAbsent)
{
    const std::vector<EventHandler::SentHeader> sent = EventHandler::sentHeaders();
    ASSERT_GT(sent.size(), 60u);
    std::set<std::string> absent;
    for (const EventHandler::SentHeader& s : sent) {
        SCOPED_TRACE(s.header);
        ASSERT_FALSE(s.header.empty());
        EXPECT_EQ(s.header.find(' '), std::string::npos) << "a header without its parameter";
        const scpi_command_t* entry = hostCommandFor(s.header.c_str(), s.header.size());
        if (s.hostCommand) {
            EXPECT_NE(entry, nullptr) << "the host answers it with -113; mark it or use the host's header";
        } else {
            EXPECT_EQ(entry, nullptr) << "the host has it now: drop its mark";
            absent.insert(s.header);
        }
    }
    EXPECT_EQ(absent, (std::set<std::string>{":PM:SOUR", ":ROSC:EXT:FREQ", ":TRIG:INP:IMP"}));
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
