// What one reply says: its results, its inline errors and its closing "+OK".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reply_test_util.h"
#include "scpi_reply/reply_results.h"

namespace kavri::scpi_reply {
namespace {

using test::block;

// "E:" marks an expected error item, every other text a value.
std::vector<std::string> describe(const ReplyResults& results)
{
    std::vector<std::string> items;
    // Error items get an "E:" prefix, so a single vector compare checks both the kind and the text
    // of each item.
    for (const ReplyItem& item : results.items) items.push_back((item.isError() ? "E:" : "") + std::string(item.text));
    return items;
}

struct Case {
    const char* name;
    std::string reply;
    std::vector<std::string> items;
    bool closedOk;
    // The reply without its closing ";+OK" and line end, e.g. "1;2,3;+OK\r\n" gives "1;2,3" and
    // ";;+OK\r\n" gives ";".
    std::string body;
};

const std::vector<Case>& cases()
{
    // The table is built once and kept for the program's lifetime, so views taken into its replies
    // stay valid. These cases show ";" splitting results except inside a quote that opens an item
    // or follows a comma and blanks, or inside a whole block. "+OK" closes a reply only as its
    // last item. In a reply that "+OK" closes, texts beginning with "-ERR" are values.
    static const std::vector<Case> kCases = {
        {"setting", "+OK\r\n", {}, true, ""},
        {"query", "1.5;+OK\r\n", {"1.5"}, true, "1.5"},
        {"without line end", "1.5;+OK", {"1.5"}, true, "1.5"},
        {"bare line feed", "1.5;+OK\n", {"1.5"}, true, "1.5"},
        {"two queries", "1;2,3;+OK\r\n", {"1", "2,3"}, true, "1;2,3"},
        {"error letters inside a value", "A-ERRB;+OK\r\n", {"A-ERRB"}, true, "A-ERRB"},
        {"error",
         "-ERR -113, \"Undefined header\"\r\n",
         {"E:-ERR -113, \"Undefined header\""},
         false,
         "-ERR -113, \"Undefined header\""},
        {"error in the middle",
         "1;-ERR -222, \"Data out of range\";3\r\n",
         {"1", "E:-ERR -222, \"Data out of range\"", "3"},
         false,
         "1;-ERR -222, \"Data out of range\";3"},
        {"request failure text",
         "-ERR Unable to connect",
         {"E:-ERR Unable to connect"},
         false,
         "-ERR Unable to connect"},
        {"quoted separator", "\"a;b\";+OK\r\n", {"\"a;b\""}, true, "\"a;b\""},
        {"quoted error and ok", "\"-ERR;+OK\",\"x\";+OK\r\n", {"\"-ERR;+OK\",\"x\""}, true, "\"-ERR;+OK\",\"x\""},
        {"doubled quotes", "\"say \"\"a;b\"\"\";+OK\r\n", {"\"say \"\"a;b\"\"\""}, true, "\"say \"\"a;b\"\"\""},
        {"quote after a comma and blanks", "1, \"x;y\";+OK", {"1, \"x;y\""}, true, "1, \"x;y\""},
        {"error text with a quoted separator",
         "-ERR -200, \"bad;name\"\r\n",
         {"E:-ERR -200, \"bad;name\""},
         false,
         "-ERR -200, \"bad;name\""},
        {"quote inside a value is a letter", "A\"B;+OK\r\n", {"A\"B"}, true, "A\"B"},
        {"unclosed quote is text", "\"ab;+OK\r\n", {"\"ab"}, true, "\"ab"},
        {"block holding a separator and ok", "#16a;+OK\r;+OK\r\n", {"#16a;+OK\r"}, true, "#16a;+OK\r"},
        {"block holding an error", "#14-ERR+OK\r\n", {"#14-ERR"}, true, "#14-ERR"},
        {"block ending in a separator", "#11;+OK\r\n", {"#11;"}, true, "#11;"},
        {"block ending in a line end", "#12\r\n", {"#12\r\n"}, false, "#12\r\n"},
        {"results after a block", "#12ab1.5;+OK\r\n", {"#12ab", "1.5"}, true, "#12ab1.5"},
        {"block cut short", "#19ab;+OK\r\n", {"#19ab;+OK\r\n"}, false, "#19ab;+OK\r\n"},
        {"indefinite form is text", "#0a;+OK\r\n", {"#0a"}, true, "#0a"},
        {"header cut short is text", "#3a;+OK", {"#3a"}, true, "#3a"},
        {"empty reply", "", {}, false, ""},
        {"line end only", "\r\n", {}, false, ""},
        {"empty results", ";;+OK\r\n", {"", ""}, true, ";"},
        {"empty last result", "1;\r\n", {"1", ""}, false, "1;"},
        {"ok not last", "+OK;1\r\n", {"+OK", "1"}, false, "+OK;1"},
        {"ok with more letters", "+OKAY\r\n", {"+OKAY"}, false, "+OKAY"},
        {"line end inside the text", "a\r\nb;+OK", {"a\r\nb"}, true, "a\r\nb"},
        // A closed reply holds no error: texts that begin with "-ERR" are values there.
        {"closed text beginning with an error mark",
         "-ERR -222.flist \t48 bytes,Total space: 9 bytes;+OK\r\n",
         {"-ERR -222.flist \t48 bytes,Total space: 9 bytes"},
         true,
         "-ERR -222.flist \t48 bytes,Total space: 9 bytes"},
        {"closed texts beginning with error marks among values",
         "-ERR;2.1e9;-ERR -113, \"Undefined header\";+OK\r\n",
         {"-ERR", "2.1e9", "-ERR -113, \"Undefined header\""},
         true,
         "-ERR;2.1e9;-ERR -113, \"Undefined header\""},
        {"closed bare error mark", "-ERR;+OK", {"-ERR"}, true, "-ERR"},
        {"error mark before an ok that is not last",
         "-ERR -222;+OK;1\r\n",
         {"E:-ERR -222", "+OK", "1"},
         false,
         "-ERR -222;+OK;1"},
        {"no ok and no error", "1;2\r\n", {"1", "2"}, false, "1;2"},
    };
    return kCases;
}

TEST(ReplyResults, ReadsEachReplyOfTheGrammar)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // Items and body are views into c.reply, which lives in the static table.
        const ReplyResults results = readReplyResults(c.reply);
        EXPECT_EQ(describe(results), c.items);
        EXPECT_EQ(results.closedOk, c.closedOk);
        EXPECT_EQ(results.body, c.body);
    }
}

TEST(ReplyResults, ErrorsAndValuesAreFoundByItem)
{
    // firstError gives the first error item and firstValue the first item that is not an error, so
    // the "1" before two errors is the value.
    const ReplyResults failed = readReplyResults("1;-ERR -222, \"x\";-ERR -113, \"y\"\r\n");
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.firstError(), "-ERR -222, \"x\"");
    EXPECT_EQ(failed.firstValue(), "1");

    const ReplyResults good = readReplyResults("A-ERRB;+OK\r\n");
    EXPECT_FALSE(good.hasError());
    // With no error present, firstError is empty, as is firstValue for a reply holding only "+OK".
    EXPECT_EQ(good.firstError(), "");
    EXPECT_EQ(good.firstValue(), "A-ERRB");
    EXPECT_EQ(readReplyResults("+OK\r\n").firstValue(), "");

    // "+OK" closes this reply, so "-ERR -222" is read as a value and the reply has no error.
    const ReplyResults closed = readReplyResults("-ERR -222;+OK\r\n");
    EXPECT_FALSE(closed.hasError());
    EXPECT_EQ(closed.firstError(), "");
    EXPECT_EQ(closed.firstValue(), "-ERR -222");
    // Without "+OK" and without an error mark nothing failed.
    EXPECT_FALSE(readReplyResults("1.5\r\n").hasError());
}

TEST(ReplyResults, LongBlocksAreSkippedWhole)
{
    // The test block repeats "\r\n", ";", "#" and digits.
    const std::string payload = block(5000);
    // The pattern's ";" and "\r\n" would split the reply if the 5000 counted bytes were not
    // skipped whole.
    const std::string reply = payload + ";+OK\r\n";
    const ReplyResults results = readReplyResults(reply);
    ASSERT_EQ(results.items.size(), 1u);
    // The item holds the whole block, its "#45000" header included.
    EXPECT_EQ(results.items[0].text, payload);
    EXPECT_TRUE(results.closedOk);
    EXPECT_FALSE(results.hasError());
}

TEST(ReplyResults, AResultIsABlockOnlyWhenItIsOneWholeBlock)
{
    // Only an exact header followed by exactly its count of bytes is accepted, and "#10" gives an
    // empty block. Cases that are rejected: too few bytes ("#15abc"), one byte too many
    // ("#12abc"), text before the header, the "#0" form, and "#3ab", whose length digits are not
    // digits.
    const std::pair<std::string, const char*> cases[] = {
        {"#15a;\r\nb", "a;\r\nb"}, {"#10", ""},       {"#15abc", nullptr}, {"#12abc", nullptr},
        {"x#12ab", nullptr},       {"#0ab", nullptr}, {"#3ab", nullptr},   {"", nullptr},
    };
    for (const auto& [result, expected] : cases) {
        // The data is compared only when a block is expected.
        std::string_view data;
        EXPECT_EQ(definiteBlock(result, data), expected != nullptr) << result;
        if (expected != nullptr) {
            EXPECT_EQ(data, expected) << result;
        }
    }
}

}  // namespace
}  // namespace kavri::scpi_reply
