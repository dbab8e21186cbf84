// What a recall sends, against the host's command table: each header is one of the host's
// setting commands for the same element, and no element a recall should send is missing.
// What a read-back asks: every element a module tells, by the host's own query.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "datakavri/datakavri.h"
#include "datakavri/setup_push.h"
#include "instrument_sdk/ModuleReadBack.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"

namespace {

// A pattern without its optional parts: "[:SOURce]:FREQuency" gives ":FREQuency".
std::string withoutOptionalParts(const char* pattern)
{
    std::string header;
    bool optional = false;
    for (const char* c = pattern; *c != '\0'; ++c) {
        if (*c == '[')
            optional = true;
        else if (*c == ']')
            optional = false;
        else if (!optional)
            header += *c;
    }
    return header;
}

bool isQuery(const char* pattern)
{
    const std::string text(pattern);
    return !text.empty() && text.back() == '?';
}

// The host's setting commands that carry `element`, by header.
std::vector<std::string> settingHeaders(int element)
{
    std::vector<std::string> headers;
    for (const scpi_command_t* command = scpi_commands; command->pattern != nullptr; ++command)
        if (command->tag == element && !isQuery(command->pattern))
            headers.push_back(withoutOptionalParts(command->pattern));
    return headers;
}

TEST(SetupPush, EveryHeaderIsAHostSettingOfItsElement)
{
    for (const SetupPushRow& row : kSetupPush) {
        SCOPED_TRACE(row.header);
        const std::vector<std::string> headers = settingHeaders(row.element);
        ASSERT_FALSE(headers.empty()) << "no host setting carries element " << row.element;
        EXPECT_EQ(headers.front(), row.header);
    }
}

TEST(SetupPush, EveryElementWithAPassAndAHostSettingIsSent)
{
    for (int element = 0; element < KAVRI_ELEMENT_COUNT; ++element) {
        if (KavriData::kavriMap[element].send == eSendNone) continue;
        const bool settable = !settingHeaders(element).empty();
        EXPECT_EQ(setupPushRow(element) != nullptr, settable) << "element " << element;
    }
}

TEST(SetupPush, RowsAreFoundByTheirElement)
{
    const struct {
        int element;
        const char* header;
    } cases[] = {
        {LDT_FREQ, ":FREQuency"}, {LDT_RF_OUT, ":OUTPut"}, {LDT_TRG_SRC, ":TRIGger:SOURce"},
        {LDT_TRG_TIMER, nullptr}, {LDT_NO_TAG, nullptr},   {KAVRI_ELEMENT_COUNT, nullptr},
    };
    for (const auto& c : cases) {
        const SetupPushRow* row = setupPushRow(c.element);
        if (c.header == nullptr) {
            EXPECT_EQ(row, nullptr) << "element " << c.element;
            continue;
        }
        ASSERT_NE(row, nullptr) << "element " << c.element;
        EXPECT_STREQ(row->header, c.header);
    }
}

TEST(ModuleReadBack, EveryElementTheModuleAnswersIsReadBackByTheHostsQuery)
{
    using OrvakElec::Kavri::moduleReadBackQueries;
    std::set<int> readBack;
    for (const auto& query : moduleReadBackQueries()) {
        EXPECT_TRUE(readBack.insert(query.element).second) << "element " << query.element << " twice";
        EXPECT_EQ(query.query.back(), '?') << query.query;
    }
    // Every pushed element, the list and pattern state among the others.
    for (const SetupPushRow& row : kSetupPush) EXPECT_EQ(readBack.count(row.element), 1u) << row.header;
    for (int element : {LDT_LIST_STAT, LDT_PATT_STAT, LDT_REF_OSC_MODE}) EXPECT_EQ(readBack.count(element), 1u);

    // Each forwarded query that carries an element is read back, but for the ones that need a
    // parameter and the temperature, which the poll writes itself.
    const std::set<int> notReadBack = {LDT_LIST_DEF, LDT_PATT_DEF, LDT_TEMP};
    for (const scpi_command_t* command = scpi_commands; command->pattern != nullptr; ++command) {
        if (command->callback != KavriX_cmdBypass || command->tag < 0 || !isQuery(command->pattern)) continue;
        EXPECT_EQ(readBack.count(command->tag) + notReadBack.count(command->tag), 1u) << command->pattern;
    }

    const auto queryOf = [](int element) {
        for (const auto& query : moduleReadBackQueries())
            if (query.element == element) return query.query;
        return std::string();
    };
    EXPECT_EQ(queryOf(LDT_LIST_STAT), ":LIST?");
    EXPECT_EQ(queryOf(LDT_PATT_STAT), ":PATTern?");
    EXPECT_EQ(queryOf(LDT_RF_OUT), ":OUTPut?");
    EXPECT_EQ(queryOf(LDT_FREQ), ":FREQuency?");
}

}  // namespace
