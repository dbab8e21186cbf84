/*
 * Tests for the register-map text format: how access words map to rights, how one line parses into
 * an entry, comment or refusal with a reason, and how a whole stream is read with refused lines
 * reported by number and later entries replacing earlier ones for the same address.
 */
#include "memory_map.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

using dal::MapLine;
using dal::MemoryMapEntry;

TEST(AccessWord, SubstringsInPriorityOrder)
{
    // Access values: 1 read, 2 write, 3 both, 0 none. Matching is by case-sensitive substring,
    // with RW checked before RO and RO before the write-only words, so ROW and TRGRO are read-only
    // and CMDRW is read-write.
    const struct {
        const char* word;
        int access;
    } cases[] = {
        {"RW", 3}, {"RO", 1},  {"WO", 2},    {"CMD", 2}, {"TRG", 2},   {"COR", 2},
        {"XX", 0}, {"ROW", 1}, {"CMDRW", 3}, {"rw", 0},  {"TRGRO", 1}, {"xWOx", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(dal::accessFromWord(c.word), c.access) << c.word;
}

TEST(MapLineParser, AcceptedLines)
{
    const struct {
        const char* line;
        uint32_t address;
        int access;
        uint32_t reset;
    } cases[] = {
        {"0x100 | RW | 0x5", 0x100, 3, 5},
        {"0x104 | TRG", 0x104, 2, 0},
        {"0x104 | TRG |", 0x104, 2, 0},
        {"0x108 | XX | 0x0", 0x108, 0, 0},
        {"0x00010|RO|0x001E8869", 0x10, 1, 0x001E8869},
        {"  0x3000\t|\tRW\t|\t0xFFFFFFFF  ", 0x3000, 3, 0xFFFFFFFF},
        {"0XABCDEF01 | RW | 0Xa", 0xABCDEF01, 3, 0xA},
        {"0x0000000000010 | RO | 0x1", 0x10, 1, 1},
        {"0x10 | RW | 0x7 # version", 0x10, 3, 7},
        {"0x10 | RW | 0x7\r", 0x10, 3, 7},
        {"0x10 | ABCDEFGHIJKLMNO | 0x1", 0x10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryMapEntry entry;
        std::string why;
        ASSERT_EQ(dal::parseMemoryMapLine(c.line, entry, why), MapLine::Entry) << why;
        EXPECT_EQ(entry.address, c.address);
        EXPECT_EQ(entry.access, c.access);
        EXPECT_EQ(entry.reset, c.reset);
    }
}

TEST(MapLineParser, CommentsAndBlankLines)
{
    for (const char* line : {"", "   ", "\t\r", "# address | access | reset", "   # indented"}) {
        MemoryMapEntry entry;
        std::string why;
        EXPECT_EQ(dal::parseMemoryMapLine(line, entry, why), MapLine::Comment) << '"' << line << '"';
    }
}

TEST(MapLineParser, MalformedLinesSayWhy)
{
    const struct {
        const char* line;
        const char* reason;
    } cases[] = {
        {"0x100", "no access word"},
        {"0x100 |", "no access word"},
        {"0x100 | | 0x1", "no access word"},
        {"100 | RW | 0x1", "address"},
        {"0x | RW | 0x1", "address"},
        {"0xG0 | RW | 0x1", "address"},
        {"0x123456789 | RW | 0x1", "address"},
        {"0x100 | RW | 5", "reset value"},
        {"0x100 | RW | 0x1FFFFFFFF", "reset value"},
        {"0x100 | RW | 0x1 | extra", "more than three fields"},
        {"0x100 | ABCDEFGHIJKLMNOP | 0x1", "longer than 15"},
        {"0x100 | R W | 0x1", "white space"},
        {"RW | 0x100", "address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        MemoryMapEntry entry;
        entry.address = 0xDEAD;
        std::string why;
        ASSERT_EQ(dal::parseMemoryMapLine(c.line, entry, why), MapLine::Malformed);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(entry.address, 0xDEADu) << "a refused line leaves the entry alone";
    }
}

TEST(MapReader, SkipsMalformedLinesWithTheirNumbersAndLetsLaterLinesWin)
{
    std::istringstream in("# map\n"
                          "0x00 | RW | 0x1\n"
                          "garbage\n"
                          "0x04 | RO | 0x2\n"
                          "\n"
                          "0x00 | RO | 0x9\n"
                          "0x08 | RW | 0xZ\n"
                          "0x0C | WO");
    std::vector<unsigned> reported;
    const dal::MemoryMap map =
        dal::readMemoryMap(in, [&](unsigned line, const std::string&) { reported.push_back(line); });
    EXPECT_EQ(reported, (std::vector<unsigned>{3, 7}));
    ASSERT_EQ(map.storage.size(), 3u);
    EXPECT_EQ(map.storage.at(0x00), 9u);
    EXPECT_EQ(map.permissions.at(0x00), dal::ACCESS_READ);
    EXPECT_EQ(map.storage.at(0x04), 2u);
    // The last line parses without a trailing newline.
    EXPECT_EQ(map.permissions.at(0x0C), dal::ACCESS_WRITE);
    EXPECT_EQ(map.storage.count(0x08), 0u);
}

}  // namespace
