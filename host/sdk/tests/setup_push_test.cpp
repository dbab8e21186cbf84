// What a recall sends, against the host's command table: each header is one of the host's
// setting commands for the same element, and no element a recall should send is missing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instrument_sdk/ScpiParser.h"
#include "datakavri/datakavri.h"
#include "datakavri/setup_push.h"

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

}  // namespace
