/*
 * Checks the CRC-32 helpers through the singleton: known check values, that feeding the input in
 * two pieces at any split point gives the one-shot result, and that getInstance returns the same
 * non-null object each time.
 */
#include "modutils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

uint32_t crcOf(const std::string& text)
{
    Utils* utils = Utils::getInstance();
    return utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), text.data(), text.size()));
}

TEST(Crc32, KnownValues)
{
    struct Case {
        std::string text;
        uint32_t crc;
    } cases[] = {
        {"123456789", 0xCBF43926u},  // the standard check value
        {"", 0x00000000u},
        {"a", 0xE8B7BE43u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
        {std::string(32, '\0'), 0x190A55ADu},
    };
    // The empty string gives 0: the init value 0xFFFFFFFF passes through unchanged and the
    // sign-off xor cancels it.
    for (const Case& c : cases) EXPECT_EQ(crcOf(c.text), c.crc) << '"' << c.text << '"';
}

TEST(Crc32, IncrementalEqualsOneShotAtEverySplit)
{
    const std::string text = "123456789";
    Utils* utils = Utils::getInstance();
    for (size_t split = 0; split <= text.size(); ++split) {
        uint32_t crc = utils->crc32_init();
        // Split 0 and split 9 each give one empty piece, which must leave the running crc as it
        // is.
        crc = utils->calculate_crc32(crc, text.data(), split);
        crc = utils->calculate_crc32(crc, text.data() + split, text.size() - split);
        EXPECT_EQ(utils->crc32_signoff(crc), 0xCBF43926u) << "split at " << split;
    }
}

TEST(Crc32, SingletonIsStable)
{
    EXPECT_EQ(Utils::getInstance(), Utils::getInstance());
    EXPECT_NE(Utils::getInstance(), nullptr);
}

}  // namespace
