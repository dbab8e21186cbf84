/*
 * Checks the FPGA image helpers: a CRC-32 that must equal the module utilities' CRC, the 34-byte
 * signature trailer that signFpgaImage appends to the image, the mapping from board revision
 * letter to FPGA major version, and the two image checks. checkFpgaImage runs the length,
 * signature, CRC, project and revision steps in that order. It stops at the first step that fails
 * and reports that step with a code and text. checkFpgaTrailer runs the same steps without the
 * revision step and uses its own texts. Test images come from rawFpgaImage and signFpgaImage, so
 * every expected value is derived from bytes built in the test itself.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <modutils.h>

#include "maint/fpga_image.h"
#include "testsupport/fpga_image.h"

namespace kavri::maint {
namespace {

using testsupport::ImageSignature;
using testsupport::rawFpgaImage;
using testsupport::signFpgaImage;

// The simulated module's FPGA: version 2.001.001, so a board of revision 'B'.
constexpr std::uint32_t kVersionB = 2001001;

// The reference CRC goes through the utilities singleton in three calls: init, calculate over all
// bytes, then signoff.
std::uint32_t utilsCrc(const std::vector<std::uint8_t>& bytes)
{
    const Utils* utils = Utils::getInstance();
    return utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), bytes.data(), bytes.size()));
}

TEST(FpgaImageCrc, IsTheModuleUtilitiesCrc32)
{
    const std::string check = "123456789";
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(crc32(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()), 0xCBF43926u);
    // The lengths include empty, one byte and sizes that are not multiples of four; the second
    // argument passed to rawFpgaImage is the length itself.
    for (std::size_t length : {0u, 1u, 3u, 34u, 1023u, 4099u}) {
        const std::vector<std::uint8_t> bytes = rawFpgaImage(length, static_cast<std::uint32_t>(length));
        EXPECT_EQ(crc32(bytes.data(), bytes.size()), utilsCrc(bytes)) << length;
        // Fed in two pieces, as a receiver that sums blocks would.
        const std::size_t half = length / 2;
        // crc32Update carries on from a finished crc32 result, so summing in two pieces must give
        // the same value as a single pass.
        EXPECT_EQ(crc32Update(crc32(bytes.data(), half), bytes.data() + half, length - half), utilsCrc(bytes))
            << length;
    }
}

TEST(FpgaImageTrailer, IsDecodedByteByByteLittleEndian)
{
    const std::vector<std::uint8_t> image = signFpgaImage(rawFpgaImage(100), {3, 7, 2025, 12, 24, "kavri_top"});
    // 100 image bytes plus the 34-byte trailer give 134.
    ASSERT_EQ(image.size(), 134u);
    const std::uint8_t* t = image.data() + 100;
    // Trailer layout: "MXS1" at 0, major at 4, minor at 5, year at 6 and 7 (low byte first), month
    // at 8, day at 9, project from 10, and the CRC at 30 to 33, low byte first.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t), 4), "MXS1");
    EXPECT_EQ(t[4], 3);
    EXPECT_EQ(t[5], 7);
    EXPECT_EQ(t[6], 0xE9);  // 2025 = 0x07E9, low byte first
    EXPECT_EQ(t[7], 0x07);
    EXPECT_EQ(t[8], 12);
    EXPECT_EQ(t[9], 24);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t + 10)), "kavri_top");
    // The CRC covers the image and the first 30 trailer bytes, 134 - 4 = 130, and leaves out only
    // its own four bytes.
    const std::uint32_t crc = crc32(image.data(), 130);
    EXPECT_EQ(t[30], crc & 0xFF);
    EXPECT_EQ(t[33], crc >> 24);

    const SignHeader_t h = decodeSignHeader(t);
    EXPECT_EQ(signYear(h), 2025);
    EXPECT_EQ(signCrc32(h), crc);
    EXPECT_EQ(signProject(h), "kavri_top");
    std::uint8_t back[kSignHeaderLength];
    // Decoding and then encoding must give back the same 34 bytes exactly.
    encodeSignHeader(h, back);
    EXPECT_EQ(std::memcmp(back, t, sizeof back), 0);
    EXPECT_TRUE(hasSignHeader(image.data(), image.size()));
    // The trailer must end exactly at the end of the buffer, and a buffer shorter than 34 bytes
    // never has one.
    EXPECT_FALSE(hasSignHeader(image.data(), image.size() - 1));
    EXPECT_FALSE(hasSignHeader(image.data(), 33));
}

TEST(FpgaImageRevision, LetterGivesTheMajorVersionTheRegisterMustAgreeGoldenRunsEverywhere)
{
    const struct {
        char revision;
        std::uint32_t version;
        bool matches;
    } cases[] = {
        {'B', kVersionB, true},    {'B', 2999999, true}, {'B', 3000000, false},
        {'B', 1999999, false},     {'A', 1000000, true}, {'C', kVersionB, false},
        {'@', 0, false},           {'@', 999999, false}, {'C', kGoldenImageVersion, true},
        {'B', 0xFFFFFFFFu, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(boardRevisionMatches(c.revision, c.version), c.matches) << c.revision << " " << c.version;
    EXPECT_EQ(revisionMajor('A'), 1);
    EXPECT_EQ(revisionMajor('B'), 2);
}

// If text is empty for a failing case, the text is not compared; the message for that case depends
// on CRC values not worked out here.
struct CheckCase {
    const char* name;
    std::vector<std::uint8_t> image;
    char revision;
    std::uint32_t version;
    ImageCheckStep failed;
    int code;
    std::string text;
};

// The image is taken by value, so the caller's copy stays unchanged; at() throws if the offset
// lies past the end.
std::vector<std::uint8_t> flipped(std::vector<std::uint8_t> image, std::size_t at)
{
    image.at(at) ^= 0x01;
    return image;
}

TEST(FpgaImageCheck, RefusesAtTheFirstFailingStepWithItsCodeAndText)
{
    const std::vector<std::uint8_t> good = signFpgaImage(rawFpgaImage(1000));
    // The expected CRC is taken over everything except the stored CRC in the last four bytes.
    const std::uint32_t goodCrc = crc32(good.data(), good.size() - 4);
    char crcText[64];
    const std::vector<std::uint8_t> oneFlipped = flipped(good, 10);
    std::snprintf(crcText, sizeof crcText, "image crc failure (%x/%x)", crc32(oneFlipped.data(), oneFlipped.size() - 4),
                  goodCrc);
    char trailerCrcText[64];
    // Offset 1008 is trailer byte 8, the month. It lies inside the CRC's coverage, so the change
    // is reported as a CRC failure.
    const std::vector<std::uint8_t> monthFlipped = flipped(good, 1000 + 8);
    std::snprintf(trailerCrcText, sizeof trailerCrcText, "image crc failure (%x/%x)",
                  crc32(monthFlipped.data(), monthFlipped.size() - 4), goodCrc);

    ImageSignature otherProject;
    otherProject.project = "other_top";
    ImageSignature controlProject;
    // Each control character is shown as '?' in the failure text.
    controlProject.project = "kavri\ntop\r";
    ImageSignature longProject;
    // Only the first 20 of the 25 characters appear in the text.
    longProject.project = std::string(25, 'k');
    ImageSignature majorThree;
    majorThree.major = 3;
    // A wrong project behind a bad CRC: the CRC is reported.
    std::vector<std::uint8_t> badCrcAndProject = signFpgaImage(rawFpgaImage(50), otherProject);
    // The CRC step comes before the project step, so this image fails at the CRC even though its
    // project is also wrong.
    badCrcAndProject[0] ^= 0xFF;

    // Every failure gives -161 except the unsigned image, which gives -294. Revision texts read
    // "board letter/image major". The golden FPGA version skips the register comparison, but the
    // image major must still fit the letter, so 'C' with a major-2 image fails.
    const std::vector<CheckCase> cases = {
        {"valid", good, 'B', kVersionB, ImageCheckStep::None, 0, ""},
        {"golden FPGA, own major", good, 'B', kGoldenImageVersion, ImageCheckStep::None, 0, ""},
        {"trailer only", signFpgaImage({}), 'B', kVersionB, ImageCheckStep::None, 0, ""},
        {"33 bytes", std::vector<std::uint8_t>(33, 0), 'B', kVersionB, ImageCheckStep::Length, -161,
         "FPGA image too short"},
        {"empty", {}, 'B', kVersionB, ImageCheckStep::Length, -161, "FPGA image too short"},
        {"unsigned", rawFpgaImage(1000), 'B', kVersionB, ImageCheckStep::Signature, -294, "FPGA image is not signed"},
        {"flipped image byte", oneFlipped, 'B', kVersionB, ImageCheckStep::Crc, -161, crcText},
        {"flipped trailer byte", monthFlipped, 'B', kVersionB, ImageCheckStep::Crc, -161, trailerCrcText},
        {"wrong project", signFpgaImage(rawFpgaImage(50), otherProject), 'B', kVersionB, ImageCheckStep::Project, -161,
         "Wrong project other_top"},
        {"control characters in the project", signFpgaImage(rawFpgaImage(50), controlProject), 'B', kVersionB,
         ImageCheckStep::Project, -161, "Wrong project kavri?top?"},
        {"project without terminator", signFpgaImage(rawFpgaImage(50), longProject), 'B', kVersionB,
         ImageCheckStep::Project, -161, "Wrong project " + std::string(20, 'k')},
        {"bad CRC before wrong project", badCrcAndProject, 'B', kVersionB, ImageCheckStep::Crc, -161, ""},
        {"board of revision C", good, 'C', kVersionB, ImageCheckStep::Revision, -161, "HW version mismatch C/2"},
        {"FPGA of another major", good, 'B', 3001001, ImageCheckStep::Revision, -161, "HW version mismatch B/2"},
        {"image of another major", signFpgaImage(rawFpgaImage(50), majorThree), 'B', kVersionB,
         ImageCheckStep::Revision, -161, "HW version mismatch B/3"},
        {"golden FPGA, image for another board", good, 'C', kGoldenImageVersion, ImageCheckStep::Revision, -161,
         "HW version mismatch C/2"},
        {"unreadable FPGA version", good, 'B', 0xFFFFFFFFu, ImageCheckStep::Revision, -161, "HW version mismatch B/2"},
    };
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageCheck check = checkFpgaImage(c.image.data(), c.image.size(), c.revision, c.version);
        EXPECT_EQ(check.failed, c.failed);
        EXPECT_EQ(check.ok(), c.failed == ImageCheckStep::None);
        EXPECT_EQ(check.code, c.code);
        // ok() is expected to agree with failed being None.
        if (!c.text.empty() || c.failed == ImageCheckStep::None) {
            EXPECT_EQ(check.text, c.text);
        }
    }
}

// No revision is passed in, so an image with major 9 passes; the texts are worded differently, for
// example "too small for signature" and "%x vs %x".
TEST(FpgaImageCheck, TheFrontPanelFormSkipsTheRevisionAndUsesItsOwnTexts)
{
    const std::vector<std::uint8_t> good = signFpgaImage(rawFpgaImage(1000));
    const std::vector<std::uint8_t> oneFlipped = flipped(good, 10);
    char crcText[64];
    std::snprintf(crcText, sizeof crcText, "Image CRC failure: %x vs %x",
                  crc32(oneFlipped.data(), oneFlipped.size() - 4), crc32(good.data(), good.size() - 4));
    ImageSignature otherProject;
    otherProject.project = "other_top";
    ImageSignature majorNine;
    majorNine.major = 9;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> image;
        ImageCheckStep failed;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"valid", good, ImageCheckStep::None, ""},
        {"any board revision", signFpgaImage(rawFpgaImage(50), majorNine), ImageCheckStep::None, ""},
        {"trailer only", signFpgaImage({}), ImageCheckStep::None, ""},
        {"33 bytes", std::vector<std::uint8_t>(33, 0), ImageCheckStep::Length, "FPGA image too small for signature"},
        {"unsigned", rawFpgaImage(1000), ImageCheckStep::Signature, "FPGA image is not signed"},
        {"flipped image byte", oneFlipped, ImageCheckStep::Crc, crcText},
        {"wrong project", signFpgaImage(rawFpgaImage(50), otherProject), ImageCheckStep::Project,
         "Wrong project: other_top"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageCheck check = checkFpgaTrailer(c.image.data(), c.image.size());
        EXPECT_EQ(check.failed, c.failed);
        EXPECT_EQ(check.text, c.text);
    }
}

TEST(FpgaImageCheck, APassingImageCarriesItsDecodedTrailer)
{
    const std::vector<std::uint8_t> image = signFpgaImage(rawFpgaImage(300), {2, 9, 2024, 3, 5, "kavri_top"});
    const ImageCheck check = checkFpgaImage(image.data(), image.size(), 'B', kVersionB);
    // On a pass, the decoded trailer is returned in header.
    ASSERT_TRUE(check.ok()) << check.text;
    EXPECT_EQ(check.header.major_version, 2);
    EXPECT_EQ(check.header.minor_version, 9);
    EXPECT_EQ(signYear(check.header), 2024);
    EXPECT_EQ(check.header.month, 3);
    EXPECT_EQ(check.header.day, 5);
    EXPECT_EQ(signProject(check.header), "kavri_top");
}

}  // namespace
}  // namespace kavri::maint
