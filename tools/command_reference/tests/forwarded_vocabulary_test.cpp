// Every header the host forwards is one the module's command data base serves, in each form a
// client may write it: the long form, the short form and the form without its optional parts.
// The headers the host forwards although no module knows them are named here, so a new one
// cannot pass unseen.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"
#include "module_data_base.h"

namespace forwarded_vocabulary_test {
namespace {

using namespace kavri::command_reference;

// Forwarded by the host and answered by the module with -113: the module has never had them.
const std::set<std::string> kForwardedWithoutModuleEntry = {
    "[:SOURce]:CORRection:FLATness:PAIR",
    "[:SOURce]:CORRection:FLATness:PAIR?",
    "[:SOURce]:CORRection:FLATness:POINts",
    "[:SOURce]:CORRection:FLATness:POINts?",
    "[:SOURce]:CORRection:FLATness:PRESet",
    ":SYSTem:SETup:TARGet",
    ":SYSTem:SETup:TARGet?",
    ":SYSTem:EMULator:MODel",
    ":SYSTem:EMULator:MODel?",
    ":SYSTem:LOG[:STATe]",
    ":SYSTem:ERRor:COUNt?",
};

// The pattern with every bracketed part left out: "[:SOURce]:FREQuency?" gives ":FREQuency?".
std::string withoutOptionalParts(const std::string& pattern)
{
    std::string header;
    int depth = 0;
    for (const char c : pattern) {
        if (c == '[') ++depth;
        if (depth == 0) header += c;
        if (c == ']') --depth;
    }
    return header;
}

// The entry the host's parser runs for a header: the first whose pattern matches.
const scpi_command_t* hostEntryFor(const std::string& header)
{
    for (const scpi_command_t* entry = scpi_commands; entry->pattern != nullptr; ++entry)
        if (patternMatches(entry->pattern, header)) return entry;
    return nullptr;
}

class ForwardedVocabulary : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.load(KAVRI_MODULE_DB)); }
    ModuleDataBase module;
};

TEST_F(ForwardedVocabulary, EveryForwardedHeaderHasItsModuleEntry)
{
    int forwarded = 0;
    std::set<std::string> unknownToModule;
    for (const scpi_command_t* entry = scpi_commands; entry->pattern != nullptr; ++entry) {
        if (entry->callback != KavriX_cmdBypass) continue;
        ++forwarded;
        const std::string pattern = entry->pattern;
        const std::string forms[] = {fullHeader(pattern), fullHeader(shortForm(pattern)),
                                     withoutOptionalParts(shortForm(pattern))};
        for (const std::string& header : forms) {
            SCOPED_TRACE(pattern + " sent as " + header);
            // An entry an earlier one shadows would never be forwarded at all.
            const scpi_command_t* runs = hostEntryFor(header);
            ASSERT_NE(runs, nullptr);
            EXPECT_EQ(runs->callback, KavriX_cmdBypass) << "the host runs " << runs->pattern;
            if (module.find(header) == nullptr) unknownToModule.insert(pattern);
        }
    }
    EXPECT_EQ(forwarded, 142);
    EXPECT_EQ(unknownToModule, kForwardedWithoutModuleEntry);
}

TEST_F(ForwardedVocabulary, TheNamedExceptionsAreForwardedHeaders)
{
    // A name left here after its command was removed or given a module entry hides nothing.
    for (const std::string& pattern : kForwardedWithoutModuleEntry) {
        SCOPED_TRACE(pattern);
        const scpi_command_t* entry = hostEntryFor(fullHeader(pattern));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->pattern, pattern);
        EXPECT_EQ(entry->callback, KavriX_cmdBypass);
        EXPECT_EQ(module.find(fullHeader(pattern)), nullptr);
    }
}

}  // namespace
}  // namespace forwarded_vocabulary_test
