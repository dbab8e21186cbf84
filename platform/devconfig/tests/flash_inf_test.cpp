/*
 * Tests the flash.inf codec and file layer. Parsing is checked through table-driven cases of text,
 * expected values and malformed count, and value rules through setFlashInfValue and
 * isFlashInfValue together. Writing is checked through exact text and the refusal of raw slots.
 * The file functions are checked through real files in a temporary folder: text, mode, leftover
 * names, negative errno results and the side lock updateFlashInf holds while the change runs. Most
 * checks compare letter-to-value maps; a few compare whole tables byte for byte.
 */
#include "devconfig/flash_inf.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace devconfig;
using kavri::testsupport::folderNames;
using kavri::testsupport::modeOf;
using kavri::testsupport::readWholeFile;
using kavri::testsupport::TempRoot;

namespace {

using Values = std::map<char, std::string>;

// Reads every letter through flashInfValue, so absent, mismatched and unterminated slots drop out,
// and keys come out upper-case.
Values valuesOf(const FlashInfTable& table)
{
    Values values;
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        if (const char* value = flashInfValue(table, letter)) values[letter] = value;
    return values;
}

// A refused value fails the test, but the table is still returned with that letter absent.
FlashInfTable tableOf(const Values& values)
{
    FlashInfTable table = emptyFlashInf();
    for (const auto& [letter, value] : values) EXPECT_TRUE(setFlashInfValue(table, letter, value)) << letter;
    return table;
}

std::string repeat(char c, size_t n)
{
    return std::string(n, c);
}

// ---- reading ----------------------------------------------------------------------------

struct ParseCase {
    const char* name;
    std::string text;
    Values expected;
    size_t malformed;
};

// Each line is 9 characters, as in "[A]:[vA]\n", so 26 lines fill 234 characters; the 27th line,
// for A, comes after the entry limit.
std::string twentySevenEntries()
{
    std::string text;
    for (char letter = 'A'; letter <= 'Z'; ++letter) text += std::string("[") + letter + "]:[v" + letter + "]\n";
    return text + "[A]:[replaced by line 27]\n";
}

// Each case gives the text, the values read back by letter and the count parseFlashInf returns. In
// "text after the value" both lines fail, "[A]:[x]]" for its stray second ']'. In "non-letter key
// skipped" both lines are well formed, so the count stays 0.
const ParseCase kParseCases[] = {
    {"plain", "[A]:[192.168.1.20]\n[N]:[255.255.255.0]\n", {{'A', "192.168.1.20"}, {'N', "255.255.255.0"}}, 0},
    // An empty value is a value and does not end the read.
    {"empty value keeps later lines",
     "[O]:[]\n[S]:[INST581642]\n[U]:[127.0.7.1]\n",
     {{'O', ""}, {'S', "INST581642"}, {'U', "127.0.7.1"}},
     0},
    {"lower-case key", "[a]:[10.0.0.5]\n", {{'A', "10.0.0.5"}}, 0},
    {"later line replaces", "[A]:[first]\n[A]:[second]\n", {{'A', "second"}}, 0},
    {"blank lines, indentation and CRLF", "\n  \r\n\t[A]:[x]\r\n\n   [B]:[ON]  \n", {{'A', "x"}, {'B', "ON"}}, 0},
    {"spaces inside a value", "[D]:[Orvak Electronics Ltd.]\n", {{'D', "Orvak Electronics Ltd."}}, 0},
    {"no newline at the end", "[A]:[1.2.3.4]", {{'A', "1.2.3.4"}}, 0},
    {"non-ASCII bytes", "[D]:[Orvak \xc3\x96lektronik]\n", {{'D', "Orvak \xc3\x96lektronik"}}, 0},
    // A malformed line is skipped; the lines after it are still read.
    {"malformed line in the middle", "[A]:[a]\ngarbage\n[B]:[b]\n", {{'A', "a"}, {'B', "b"}}, 1},
    {"value without closing bracket", "[A]:[192.168\n[N]:[255.0.0.0]\n", {{'N', "255.0.0.0"}}, 1},
    {"missing colon", "[A][x]\n[B]:[y]\n", {{'B', "y"}}, 1},
    {"text after the value", "[A]:[x]junk\n[A]:[x]]\n[B]:[y]\n", {{'B', "y"}}, 2},
    {"control character in a value", "[A]:[a\tb]\n[B]:[c\x7f]\n[C]:[ok]\n", {{'C', "ok"}}, 2},
    {"31 characters keep 30", "[S]:[" + repeat('s', 31) + "]\n", {{'S', repeat('s', 30)}}, 0},
    {"32 characters are malformed", "[S]:[" + repeat('s', 32) + "]\n[T]:[t]\n", {{'T', "t"}}, 1},
    {"non-letter key skipped", "[1]:[one]\n[]]:[x]\n[B]:[b]\n", {{'B', "b"}}, 0},
    {"only 26 entry lines are read", twentySevenEntries(),
     [] {
         Values v;
         for (char letter = 'A'; letter <= 'Z'; ++letter) v[letter] = std::string("v") + letter;
         return v;
     }(),
     0},
    {"malformed lines do not count against 26", "junk\n" + twentySevenEntries().substr(0, 26 * 9),
     [] {
         // substr(0, 26 * 9) keeps exactly the lines A to Z. The leading junk is the one malformed
         // line and uses up no entry, so Z is still read.
         Values v;
         for (char letter = 'A'; letter <= 'Z'; ++letter) v[letter] = std::string("v") + letter;
         return v;
     }(),
     1},
    {"empty text", "", {}, 0},
};

TEST(FlashInfParse, Cases)
{
    for (const ParseCase& c : kParseCases) {
        SCOPED_TRACE(c.name);
        FlashInfTable table = emptyFlashInf();
        // The return value counts only malformed lines, not skipped non-letter keys or blank
        // lines.
        EXPECT_EQ(parseFlashInf(c.text, table), c.malformed);
        EXPECT_EQ(valuesOf(table), c.expected);
    }
}

// An empty value must be present with text "", which callers can tell apart from the null of a
// letter never written.
TEST(FlashInfParse, EmptyValueDiffersFromAbsent)
{
    FlashInfTable table = emptyFlashInf();
    parseFlashInf("[O]:[]\n", table);
    ASSERT_NE(flashInfValue(table, 'O'), nullptr);
    EXPECT_STREQ(flashInfValue(table, 'O'), "");
    EXPECT_EQ(flashInfValue(table, 'P'), nullptr);
    // Lookups take either case; a digit key gives null.
    EXPECT_STREQ(flashInfValue(table, 'o'), "");
    EXPECT_EQ(flashInfValue(table, '1'), nullptr);
}

// ---- values -----------------------------------------------------------------------------

TEST(FlashInfValue, Rules)
{
    // Each text is checked both by the rule and by the setter, and the two must agree.
    const struct {
        std::string value;
        bool valid;
    } cases[] = {
        {"", true},
        {"192.168.1.20", true},
        {"Orvak Electronics Ltd.", true},
        {repeat('x', 30), true},
        {"\xc3\x96", true},
        {repeat('x', 31), false},
        {"a]b", false},
        {"a\nb", false},
        {"a\rb", false},
        {"a\tb", false},
        {"a\x7f", false},
        {std::string("a\0b", 3), false},
        // A value that would add a line of its own to the file.
        {"255.0.0.0\n[O]:[UFS", false},
        {"255.0.0.0]\n[O]:[UFS", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string why;
        EXPECT_EQ(isFlashInfValue(c.value, &why), c.valid);
        // why is written only on refusal, so it stays empty for valid values.
        EXPECT_EQ(why.empty(), c.valid);

        FlashInfTable table = tableOf({{'X', "255.255.255.0"}});
        EXPECT_EQ(setFlashInfValue(table, 'X', c.value), c.valid);
        EXPECT_STREQ(flashInfValue(table, 'X'), c.valid ? c.value.c_str() : "255.255.255.0");
    }
}

TEST(FlashInfValue, KeysMustBeLetters)
{
    FlashInfTable table = emptyFlashInf();
    // '@' and '[' sit just outside A to Z, '`' and '{' just outside a to z, and 0xC1 stays above
    // 'Z' after upper-casing.
    for (char key : {'@', '[', '`', '{', '0', '\0', static_cast<char>(0xC1)})
        EXPECT_FALSE(setFlashInfValue(table, key, "v")) << int(key);
    EXPECT_TRUE(setFlashInfValue(table, 'z', "last"));
    // 'z' is stored upper-case in the last slot, index 25.
    EXPECT_EQ(table.slots[25].key, 'Z');
    clearFlashInfValue(table, 'Z');
    EXPECT_EQ(flashInfValue(table, 'Z'), nullptr);
}

// ---- writing ----------------------------------------------------------------------------

TEST(FlashInfFormat, LettersInOrderAndEmptyValues)
{
    // Set out of order and with a lower-case key; the text comes out in letter order with O
    // upper-cased.
    FlashInfTable table = emptyFlashInf();
    setFlashInfValue(table, 'U', "127.0.7.1");
    setFlashInfValue(table, 'o', "");
    setFlashInfValue(table, 'A', "10.0.0.5");
    std::string text;
    ASSERT_TRUE(formatFlashInf(table, text));
    EXPECT_EQ(text, "[A]:[10.0.0.5]\n[O]:[]\n[U]:[127.0.7.1]\n");

    FlashInfTable back = emptyFlashInf();
    EXPECT_EQ(parseFlashInf(text, back), 0u);
    // Both tables start zeroed, so parsing the text back must give the same bytes, not just the
    // same values.
    EXPECT_EQ(std::memcmp(&back, &table, sizeof table), 0);
}

// Tables arrive from the network as raw slots; the writer re-checks every slot.
TEST(FlashInfFormat, RefusesRawSlotsTheFileCannotHold)
{
    // Each case writes one slot directly, bypassing setFlashInfValue's checks.
    const struct {
        const char* name;
        size_t slot;
        char key;
        std::string value;
    } cases[] = {
        {"injected line", 'X' - 'A', 'X', "255.0.0.0\n[O]:[UFS"},
        {"bracket", 'A' - 'A', 'A', "1]"},
        {"31 bytes without terminator", 'S' - 'A', 'S', repeat('s', 31)},
        {"key in the wrong slot", 'A' - 'A', 'B', "x"},
        {"key that is no letter", 'C' - 'A', '#', "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FlashInfTable table = tableOf({{'O', "20G,MOD"}});
        FlashInfSlot& slot = table.slots[c.slot];
        std::memset(&slot, 0, sizeof slot);
        slot.key = c.key;
        // The copy is cut to the array size, so the 31-byte case leaves no terminator.
        std::memcpy(slot.value, c.value.data(), std::min(c.value.size(), sizeof slot.value));
        std::string text = "untouched";
        std::string why;
        EXPECT_FALSE(formatFlashInf(table, text, &why));
        // A refused table leaves the output string as it was, since the text is handed over only
        // when every slot passes.
        EXPECT_EQ(text, "untouched");
        EXPECT_FALSE(why.empty());
    }
}

class FlashInfFile : public ::testing::Test {
protected:
    void writeText(const std::string& name, const std::string& text) { ASSERT_TRUE(m_folder.writeFile(name, text)); }
    std::string readText(const std::string& path) const { return readWholeFile(path); }

    TempRoot m_folder{false};
    std::string m_path = m_folder.file("flash.inf");
};

// Checks the text in letter order, mode 0644, and that no temporary file stays in the folder after
// the rename.
TEST_F(FlashInfFile, WriteThenRead)
{
    const Values values{{'A', "192.168.1.20"}, {'B', "OFF"}, {'O', ""}, {'U', "127.0.7.1"}, {'W', "6001"}};
    ASSERT_EQ(writeFlashInf(m_path, tableOf(values)), 1);
    EXPECT_EQ(readText(m_path), "[A]:[192.168.1.20]\n[B]:[OFF]\n[O]:[]\n[U]:[127.0.7.1]\n[W]:[6001]\n");
    EXPECT_EQ(modeOf(m_path), 0644u);
    EXPECT_EQ(folderNames(m_folder.path()), std::set<std::string>{"flash.inf"});

    FlashInfTable table;
    // The 99 shows the count is really written, here as 0.
    size_t malformed = 99;
    ASSERT_EQ(readFlashInf(m_path, table, nullptr, &malformed), 1);
    EXPECT_EQ(malformed, 0u);
    EXPECT_EQ(valuesOf(table), values);
}

// The file is replaced, never rewritten in place: a reader holding the old file keeps
// reading it whole.
TEST_F(FlashInfFile, ReplaceLeavesOpenReadersTheOldFile)
{
    ASSERT_EQ(writeFlashInf(m_path, tableOf({{'A', "10.0.0.1"}})), 1);
    // The stream opens the first file before it is replaced; after the rename it still reads that
    // file's text, while the path shows the new one.
    std::ifstream old(m_path);
    ASSERT_EQ(writeFlashInf(m_path, tableOf({{'A', "10.0.0.2"}, {'B', "ON"}})), 1);
    std::string line;
    std::getline(old, line);
    EXPECT_EQ(line, "[A]:[10.0.0.1]");
    EXPECT_EQ(readText(m_path), "[A]:[10.0.0.2]\n[B]:[ON]\n");
}

TEST_F(FlashInfFile, RefusedTableLeavesTheFileAlone)
{
    writeText("flash.inf", "[O]:[20G,MOD]\n");
    FlashInfTable table = tableOf({{'O', "20G"}});
    // Ten bytes holding a line break slip a second line past setFlashInfValue; writeFlashInf
    // refuses with -EINVAL before creating any file.
    std::memcpy(table.slots['X' - 'A'].value, "1\n[O]:[UFS", 10);
    table.slots['X' - 'A'].key = 'X';
    std::string why;
    EXPECT_EQ(writeFlashInf(m_path, table, &why), -EINVAL);
    EXPECT_NE(why.find("slot X"), std::string::npos) << why;
    EXPECT_EQ(readText(m_path), "[O]:[20G,MOD]\n");
    EXPECT_EQ(folderNames(m_folder.path()), std::set<std::string>{"flash.inf"});
}

TEST_F(FlashInfFile, FailedRenameLeavesNoTemporaryFile)
{
    // A non-empty folder where the file should be makes the rename fail.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0755), 0);
    writeText("flash.inf/keep", "x");
    std::string why;
    const int result = writeFlashInf(m_path, tableOf({{'A', "10.0.0.1"}}), &why);
    EXPECT_LT(result, 0);
    // The rename is the failing step, and the temporary written before it is gone, while the
    // folder's own content stays.
    EXPECT_NE(why.find("rename("), std::string::npos) << why;
    EXPECT_EQ(folderNames(m_folder.path()), std::set<std::string>{"flash.inf"});
    EXPECT_EQ(folderNames(m_path), std::set<std::string>{"keep"});
}

TEST_F(FlashInfFile, WriteFailures)
{
    std::string why;
    // With the parent folder missing, creating the temporary is the first step to fail, giving
    // -ENOENT.
    EXPECT_EQ(writeFlashInf(m_folder.file("missing/flash.inf"), tableOf({{'A', "x"}}), &why), -ENOENT);
    EXPECT_NE(why.find("mkstemp("), std::string::npos) << why;
    // The folder path, a slash and 4090 characters, plus the 13 that the temporary name adds,
    // exceed 4095, so the write stops before any file is made.
    EXPECT_EQ(writeFlashInf(m_folder.path() + "/" + repeat('n', 4090), tableOf({{'A', "x"}}), &why), -ENAMETOOLONG);
    EXPECT_EQ(why, "temp path too long");
}

TEST_F(FlashInfFile, ReadFailures)
{
    FlashInfTable table = tableOf({{'A', "stale"}});
    std::string why;
    // readFlashInf empties the table first, so a failed read leaves no stale value; errors come
    // back as negative errno.
    EXPECT_EQ(readFlashInf(m_path, table, &why), -ENOENT);
    EXPECT_NE(why.find("Failed to open " + m_path), std::string::npos) << why;
    EXPECT_TRUE(valuesOf(table).empty());

    ASSERT_EQ(::mkdir(m_path.c_str(), 0755), 0);
    // A folder at the path gives -EISDIR.
    EXPECT_EQ(readFlashInf(m_path, table, &why), -EISDIR);
}

TEST_F(FlashInfFile, ReadLooksAtABoundedPrefix)
{
    std::string text = "[A]:[first]\n";
    // Spaces of the full bound push the B line past what readFlashInf looks at; the read still
    // succeeds with only A.
    text += repeat(' ', kFlashInfMaxFileSize);
    text += "\n[B]:[beyond the bound]\n";
    writeText("flash.inf", text);
    FlashInfTable table;
    ASSERT_EQ(readFlashInf(m_path, table), 1);
    EXPECT_EQ(valuesOf(table), (Values{{'A', "first"}}));
}

// ---- read-merge-write -------------------------------------------------------------------

TEST_F(FlashInfFile, UpdateMergesIntoTheFileOnDisk)
{
    writeText("flash.inf", "[A]:[10.0.0.1]\n[O]:[20G,MOD]\n");
    FlashInfTable result;
    // The change sees the table read from disk and adds W; result receives the table that was
    // written.
    const int status = updateFlashInf(
        m_path, [](FlashInfTable& table) { return setFlashInfValue(table, 'W', "6001"); }, &result);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(readText(m_path), "[A]:[10.0.0.1]\n[O]:[20G,MOD]\n[W]:[6001]\n");
    EXPECT_EQ(valuesOf(result), (Values{{'A', "10.0.0.1"}, {'O', "20G,MOD"}, {'W', "6001"}}));
}

TEST_F(FlashInfFile, UpdateCreatesAMissingFile)
{
    ASSERT_EQ(updateFlashInf(m_path, [](FlashInfTable& table) { return setFlashInfValue(table, 'H', "kavri1"); }), 1);
    EXPECT_EQ(readText(m_path), "[H]:[kavri1]\n");
    // The lock file is made next to flash.inf and left there after the update.
    EXPECT_EQ(folderNames(m_folder.path()), (std::set<std::string>{"flash.inf", "flash.inf.lock"}));
}

// A writer killed between its temporary and the rename leaves the temporary; the next update,
// holding the lock every writer takes, removes it and nothing that only looks like one.
TEST_F(FlashInfFile, UpdateRemovesTemporariesThatKilledWritersLeft)
{
    writeText("flash.inf", "[A]:[10.0.0.1]\n");
    // Only regular files named after flash.inf with eight characters after ".tmp" are removed;
    // another file's temporary, a bare ".tmp", a folder and a symlink stay.
    writeText(".flash.inf.tmpAbCd0123", "[A]:[10.0.0");
    writeText(".flash.inf.tmpWxYz9876", "");
    writeText(".1_db_stash.txt.tmpAbCd0123", "another file's");
    writeText(".flash.inf.tmp", "not a temporary name");
    ASSERT_TRUE(m_folder.makeFolder(".flash.inf.tmpFolder12"));
    ASSERT_EQ(::symlink(m_path.c_str(), m_folder.file(".flash.inf.tmpLinkLink").c_str()), 0);

    ASSERT_EQ(updateFlashInf(m_path, [](FlashInfTable& table) { return setFlashInfValue(table, 'B', "ON"); }), 1);
    EXPECT_EQ(readText(m_path), "[A]:[10.0.0.1]\n[B]:[ON]\n");
    EXPECT_EQ(folderNames(m_folder.path()),
              (std::set<std::string>{"flash.inf", "flash.inf.lock", ".1_db_stash.txt.tmpAbCd0123", ".flash.inf.tmp",
                                     ".flash.inf.tmpFolder12", ".flash.inf.tmpLinkLink"}));
}

TEST_F(FlashInfFile, DeclinedUpdateWritesNothing)
{
    writeText("flash.inf", "[A]:[10.0.0.1]\n");
    FlashInfTable result = emptyFlashInf();
    // The change edits its copy but returns false. The result is 0, the file is not written, and
    // result gets the table as read from disk.
    EXPECT_EQ(updateFlashInf(
                  m_path,
                  [](FlashInfTable& table) {
                      setFlashInfValue(table, 'A', "changed");
                      return false;
                  },
                  &result),
              0);
    EXPECT_EQ(readText(m_path), "[A]:[10.0.0.1]\n");
    EXPECT_EQ(valuesOf(result), (Values{{'A', "10.0.0.1"}}));
}

TEST_F(FlashInfFile, UpdateHoldsTheSideLockWhileItWorks)
{
    writeText("flash.inf", "[A]:[10.0.0.1]\n");
    int contended = 0;
    ASSERT_EQ(updateFlashInf(m_path,
                             [&](FlashInfTable& table) {
                                 // flock locks belong to the open file description, so a second
                                 // open in the same process conflicts with the lock the update
                                 // holds and fails with EWOULDBLOCK.
                                 const int other = ::open(flashInfLockPath(m_path).c_str(), O_RDWR | O_CLOEXEC);
                                 if (::flock(other, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) ++contended;
                                 ::close(other);
                                 return setFlashInfValue(table, 'B', "ON");
                             }),
              1);
    EXPECT_EQ(contended, 1);
    EXPECT_EQ(flashInfLockPath(m_path), m_path + ".lock");
    // Released afterwards.
    const int other = ::open(flashInfLockPath(m_path).c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);
}

TEST_F(FlashInfFile, UpdateFailuresChangeNothing)
{
    bool called = false;
    auto change = [&](FlashInfTable& table) {
        called = true;
        return setFlashInfValue(table, 'B', "ON");
    };
    std::string why;

    // The lock file cannot be opened: a folder stands in its place.
    writeText("flash.inf", "[A]:[10.0.0.1]\n");
    // A folder at the lock path makes opening the lock fail before the file is read, so the change
    // never runs.
    ASSERT_EQ(::mkdir(flashInfLockPath(m_path).c_str(), 0755), 0);
    EXPECT_LT(updateFlashInf(m_path, change, nullptr, &why), 0);
    EXPECT_NE(why.find("lock"), std::string::npos) << why;
    EXPECT_FALSE(called);
    EXPECT_EQ(readText(m_path), "[A]:[10.0.0.1]\n");
    // The folder is removed so the next case gets past the lock.
    ASSERT_EQ(::rmdir(flashInfLockPath(m_path).c_str()), 0);

    // A file that exists but cannot be read is not taken for an empty one.
    const std::string folderPath = m_folder.file("folder.inf");
    ASSERT_EQ(::mkdir(folderPath.c_str(), 0755), 0);
    // A path that is a folder fails with -EISDIR instead of counting as a missing file, and the
    // change is not called.
    EXPECT_EQ(updateFlashInf(folderPath, change, nullptr, &why), -EISDIR);
    EXPECT_FALSE(called);
}

}  // namespace
