/*
 * Tests the reflection functions against a Sample record with one member of each kind. They cover
 * exact round trips through printed text, key order and number form on output, dropping of
 * non-finite doubles, per-member refusal and counting on input, cutting and zero filling of text,
 * and argument checks. Each test gets a fresh TempRoot, so the syslog text it searches holds only
 * its own messages.
 */
#include "cjson/cJSON_Reflection.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// The struct mixes 4-byte and 8-byte members and may contain padding, which is why results are
// compared member by member.
struct Sample {
    int32_t count;
    uint32_t steps;
    double level;
    int32_t flag;
    char name[8];
};

// Offsets come from offsetof so the table follows the struct. Only the text row needs a size, here
// 8, which allows 7 characters. The null-key row ends the table.
const cJSON_ReflectionEntry kSampleFields[] = {
    {"Count", cJSON_Field_Int, offsetof(Sample, count), 0},
    {"Steps", cJSON_Field_UInt, offsetof(Sample, steps), 0},
    {"Level", cJSON_Field_Double, offsetof(Sample, level), 0},
    {"Flag", cJSON_Field_Bool, offsetof(Sample, flag), 0},
    {"Name", cJSON_Field_String, offsetof(Sample, name), sizeof(Sample::name)},
    {nullptr, cJSON_Field_Int, 0, 0},
};

// Member by member, so that padding does not count and -0.0 differs from 0.0.
::testing::AssertionResult sameMembers(const Sample& a, const Sample& b)
{
    // The whole name buffer is compared, so bytes after the terminator must match too, which
    // checks the zero filling.
    if (a.count == b.count && a.steps == b.steps && std::memcmp(&a.level, &b.level, sizeof a.level) == 0 &&
        a.flag == b.flag && std::memcmp(a.name, b.name, sizeof a.name) == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "count " << a.count << "/" << b.count << ", steps " << a.steps << "/"
                                         << b.steps << ", level " << a.level << "/" << b.level << ", flag " << a.flag
                                         << "/" << b.flag;
}

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

Json parse(const std::string& text)
{
    return Json(cJSON_Parse(text.c_str()), &cJSON_Delete);
}

// Serialises, prints and parses again, as a file round trip does.
Sample roundTrip(const Sample& in)
{
    Json object(cJSON_Serialize(&in, kSampleFields), &cJSON_Delete);
    // EXPECT_NE is used rather than ASSERT_NE because gtest's fatal assertions only work in
    // functions returning void.
    EXPECT_NE(object, nullptr);
    char* printed = cJSON_Print(object.get());
    Json back = parse(printed);
    cJSON_free(printed);
    Sample out;
    // The 0x5A fill makes any member that is not read back show up as a mismatch.
    std::memset(&out, 0x5A, sizeof out);
    // Zero means every member was accepted.
    EXPECT_EQ(cJSON_Deserialize(&out, kSampleFields, back.get()), 0);
    return out;
}

// Logs go to $KAVRI_ROOT/var/log/syslog; each test gets its own root.
class Reflection : public ::testing::Test {
protected:
    std::string log() const { return m_root.syslogText(); }
    kavri::testsupport::TempRoot m_root;
};

TEST_F(Reflection, ExtremeValuesComeBackByteForByte)
{
    // The values include ones that 15 digits cannot restore (0.1 + 0.2, 1.0 / 3.0), both extremes,
    // the smallest denormal, and -0.0, whose sign must survive.
    const double doubles[] = {DBL_MAX, -DBL_MAX,  DBL_MIN, std::numeric_limits<double>::denorm_min(),
                              -0.0,    0.1 + 0.2, 1e9,     2.4e9 + 0.1,
                              -138.5,  1.0 / 3.0};
    for (double level : doubles) {
        Sample in;
        std::memset(&in, 0, sizeof in);
        in.count = INT32_MIN;
        in.steps = UINT32_MAX;
        in.level = level;
        in.flag = 1;
        // "7 chars" plus its terminator fills all 8 bytes, the longest text that fits.
        std::memcpy(in.name, "7 chars", 8);
        Sample out = roundTrip(in);
        EXPECT_TRUE(sameMembers(in, out)) << "level " << level;
    }
    Sample in;
    std::memset(&in, 0, sizeof in);
    in.count = INT32_MAX;
    in.steps = 0;
    in.level = -1.0;
    // The six bytes include the terminator, and the memset leaves the last two bytes zero, as a
    // load writes them.
    std::memcpy(in.name, "\x01\"\\\xc3\xa9", 6);  // control byte, quote, backslash, UTF-8
    Sample out = roundTrip(in);
    EXPECT_TRUE(sameMembers(in, out));
}

TEST_F(Reflection, MembersAreWrittenInTableOrderWithTheirKinds)
{
    Sample in{};
    in.count = -5;
    in.level = 0.1 + 0.2;
    std::strcpy(in.name, "abc");
    Json object(cJSON_Serialize(&in, kSampleFields), &cJSON_Delete);
    ASSERT_NE(object, nullptr);
    char* printed = cJSON_PrintUnformatted(object.get());
    // Keys follow table order, Flag 0 prints as false, and Level has 17 digits because 15 would
    // give 0.3.
    EXPECT_STREQ(printed, "{\"Count\":-5,\"Steps\":0,\"Level\":0.30000000000000004,\"Flag\":false,\"Name\":\"abc\"}");
    cJSON_free(printed);
}

TEST_F(Reflection, NonFiniteDoublesAreNotWritten)
{
    for (double level : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        Sample in{};
        in.level = level;
        Json object(cJSON_Serialize(&in, kSampleFields), &cJSON_Delete);
        ASSERT_NE(object, nullptr);
        // Only the non-finite row is dropped; the other members are still written.
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(object.get(), "Level"), nullptr);
        EXPECT_NE(cJSON_GetObjectItemCaseSensitive(object.get(), "Count"), nullptr);
    }
    EXPECT_NE(log().find("[cJSON_Serialize] \"Level\" is not a finite number"), std::string::npos);
}

TEST_F(Reflection, WrongKindsAreSkippedAndLoggedWhileTheRestLoads)
{
    struct Case {
        const char* json;
        const char* key;
    };
    // Each case has one bad member and one good one, so exactly 1 skip is expected and the good
    // member must still load. 2147483648 is INT32_MAX + 1, 4294967296 is UINT32_MAX + 1, and 1e999
    // overflows to a non-finite double.
    const Case cases[] = {
        {"{\"Count\":\"12\",\"Name\":\"ok\"}", "Count"},
        {"{\"Count\":1.5,\"Name\":\"ok\"}", "Count"},
        {"{\"Count\":2147483648,\"Name\":\"ok\"}", "Count"},
        {"{\"Steps\":-1,\"Name\":\"ok\"}", "Steps"},
        {"{\"Steps\":4294967296,\"Name\":\"ok\"}", "Steps"},
        {"{\"Level\":\"1.0\",\"Name\":\"ok\"}", "Level"},
        {"{\"Level\":1e999,\"Name\":\"ok\"}", "Level"},
        {"{\"Level\":null,\"Name\":\"ok\"}", "Level"},
        {"{\"Flag\":1,\"Name\":\"ok\"}", "Flag"},
        {"{\"Name\":42,\"Count\":9}", "Name"},
        {"{\"Name\":[\"a\"],\"Count\":9}", "Name"},
    };
    for (const Case& c : cases) {
        Sample record{};
        record.count = 7;
        record.steps = 8;
        record.level = 9.5;
        record.flag = 1;
        std::strcpy(record.name, "keep");
        Sample before = record;
        Json object = parse(c.json);
        ASSERT_NE(object, nullptr) << c.json;
        EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, object.get()), 1) << c.json;

        // The good member is Count = 9 when Name is the bad key; otherwise it is Name "ok",
        // zero-filled.
        Sample expected = before;
        if (std::string(c.key) == "Name")
            expected.count = 9;
        else
            std::strncpy(expected.name, "ok", sizeof expected.name);  // zero-filled like a load
        EXPECT_TRUE(sameMembers(record, expected)) << c.json;
        EXPECT_NE(log().find(std::string("[cJSON_Deserialize] \"") + c.key + "\""), std::string::npos) << c.json;
    }
}

TEST_F(Reflection, EverySkippedMemberIsCounted)
{
    Sample record{};
    // Count, Steps and Level have the wrong types, giving 3 skips, while Flag and Name still load.
    Json object = parse("{\"Count\":\"1\",\"Steps\":[1,2],\"Level\":\"abc\",\"Flag\":true,\"Name\":\"ok\"}");
    EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, object.get()), 3);
    EXPECT_EQ(record.flag, 1);
    EXPECT_STREQ(record.name, "ok");
}

TEST_F(Reflection, AbsentKeysStayAndUnknownKeysAreIgnored)
{
    Sample record{};
    record.count = 3;
    record.level = 2.5;
    // "count" differs from "Count" only in case, so it is not found, and "Unknown" has no row;
    // neither is counted as a skip.
    Json object = parse("{\"Steps\":12,\"Unknown\":\"x\",\"count\":99}");
    EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, object.get()), 0);
    EXPECT_EQ(record.count, 3);  // keys are case-sensitive
    EXPECT_EQ(record.steps, 12u);
    EXPECT_EQ(record.level, 2.5);
}

TEST_F(Reflection, OverlongTextsAreCutAndZeroFilled)
{
    Sample record;
    // The 0x7F fill makes the terminator and zero fill written by the load visible.
    std::memset(&record, 0x7F, sizeof record);
    Json object = parse("{\"Name\":\"0123456789\"}");
    EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, object.get()), 0);
    // Comparing 8 bytes also checks the terminator at index 7.
    EXPECT_EQ(std::memcmp(record.name, "0123456", 8), 0);
    EXPECT_NE(log().find("[cJSON_Deserialize] \"Name\" longer than 7 bytes; cut"), std::string::npos);

    object = parse("{\"Name\":\"ab\"}");
    EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, object.get()), 0);
    // A shorter second text must clear the tail left by the first.
    EXPECT_EQ(std::memcmp(record.name, "ab\0\0\0\0\0\0", 8), 0);
}

TEST_F(Reflection, UnterminatedTextInARecordIsWrittenWithinItsBuffer)
{
    Sample record{};
    // The name is filled with 'x' and has no terminator, so serialising must stop after 7
    // characters.
    std::memset(record.name, 'x', sizeof record.name);
    Json object(cJSON_Serialize(&record, kSampleFields), &cJSON_Delete);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(object.get(), "Name")->valuestring, "xxxxxxx");
}

TEST_F(Reflection, BadArgumentsLeaveTheRecordAlone)
{
    Sample record{};
    record.count = 4;
    // An array is refused with -1 even though it holds an object.
    Json notObject = parse("[{\"Count\":1}]");
    EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, notObject.get()), -1);
    EXPECT_EQ(cJSON_Deserialize(&record, kSampleFields, nullptr), -1);
    EXPECT_EQ(cJSON_Deserialize(nullptr, kSampleFields, notObject.get()), -1);
    EXPECT_EQ(record.count, 4);
    EXPECT_EQ(cJSON_Serialize(nullptr, kSampleFields), nullptr);
    EXPECT_EQ(cJSON_Serialize(&record, nullptr), nullptr);
}

}  // namespace
