/*
 * Checks the Crc32Utils singleton. A CRC is crc32_init, then any number of calculate_crc32 calls
 * carrying the running value, then crc32_signoff. The tests pin fixed input and CRC pairs, split
 * input, ignored empty or negative sizes, and the logged results of the file helpers.
 */
#include "host_utils/crc32_utils.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

uint32_t crcOf(const std::string& text)
{
    Crc32Utils* crc = Crc32Utils::getInstance();
    return crc->crc32_signoff(crc->calculate_crc32(crc->crc32_init(), text.data(), static_cast<int32_t>(text.size())));
}

TEST(Crc32, PublishedVectors)
{
    struct Vector {
        std::string data;
        uint32_t crc;
    };
    // Empty input gives 0, because signing off the initial value gives 0.
    const Vector vectors[] = {
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
        {std::string(32, '\xFF'), 0xFF6CAB0Bu},
    };
    for (const Vector& v : vectors) EXPECT_EQ(crcOf(v.data), v.crc) << '"' << v.data << '"';
}

TEST(Crc32, PiecesGiveTheSameCrcAsTheWhole)
{
    Crc32Utils* crc = Crc32Utils::getInstance();
    const char* text = "123456789";
    uint32_t running = crc->crc32_init();
    running = crc->calculate_crc32(running, text, 4);
    // Four plus five bytes cover the same nine characters as one call would.
    running = crc->calculate_crc32(running, text + 4, 5);
    EXPECT_EQ(crc->crc32_signoff(running), 0xCBF43926u);
}

TEST(Crc32, EmptyAndNegativeSizesLeaveTheRunningValue)
{
    Crc32Utils* crc = Crc32Utils::getInstance();
    EXPECT_EQ(crc->calculate_crc32(0x12345678u, "x", 0), 0x12345678u);
    EXPECT_EQ(crc->calculate_crc32(0x12345678u, "x", -5), 0x12345678u);
    EXPECT_EQ(crc->crc32_signoff(crc->crc32_init()), 0u);
    EXPECT_EQ(Crc32Utils::getInstance(), crc);
}

TEST(Crc32Files, SaveReadAndSize)
{
    kavri::testsupport::TempRoot root;
    Crc32Utils* crc = Crc32Utils::getInstance();
    const std::string file = root.file("blob.bin");
    const char data[] = "0123456789";
    ASSERT_TRUE(crc->saveFile(file.c_str(), data, 10));
    EXPECT_EQ(crc->getFileSize(file.c_str()), 10);

    char back[10] = {};
    EXPECT_TRUE(crc->readFile(file.c_str(), back, sizeof back));
    EXPECT_EQ(std::memcmp(back, data, 10), 0);

    char tooMuch[11] = {};
    // Asking for 11 bytes of a 10-byte file fails as a short read, not as an open failure.
    EXPECT_FALSE(crc->readFile(file.c_str(), tooMuch, sizeof tooMuch));
    EXPECT_TRUE(root.loggedLine("Failed to read buffer from file"));

    const std::string missing = root.file("missing.bin");
    EXPECT_FALSE(crc->readFile(missing.c_str(), back, sizeof back));
    EXPECT_TRUE(root.loggedLine("Failed to open " + missing + " file"));
    // -1 marks a size that could not be read.
    EXPECT_EQ(crc->getFileSize(missing.c_str()), -1);
    EXPECT_TRUE(root.loggedLine("Error retrieving " + missing + " size"));

    const std::string noFolder = root.file("no-folder/blob.bin");
    EXPECT_FALSE(crc->saveFile(noFolder.c_str(), data, 10));
    EXPECT_TRUE(root.loggedLine("Failed to open " + noFolder + " file"));
}

}  // namespace
