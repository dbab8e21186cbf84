/*
 * Validates signed FPGA images, whose last kSignHeaderLength bytes are a SignHeader_t trailer
 * holding a signature, CRC-32, project name and version. checkTrailer tests length, signature, CRC
 * and project in that order and stops at the first failure. checkFpgaImage adds a board-revision
 * check and uses module texts, while checkFpgaTrailer skips the revision check and uses
 * front-panel texts. Multi-byte trailer fields are byte arrays, read and written little-endian by
 * the accessors.
 */
#include "maint/fpga_image.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace kavri::maint {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0xEDB88320u;
constexpr std::uint32_t kVersionMajorDivisor = 1000000;

// This builds the lookup table for the reflected CRC-32 at compile time; each entry is its index
// run through 8 shift steps.
constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kCrcPolynomial : value >> 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

// Texts of the image go into error queues and logs, where a line end would split a reply.
char printable(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b < 0x7F) ? c : '?';
}

ImageCheck refuse(ImageCheck check, ImageCheckStep step, int code, std::string text)
{
    check.failed = step;
    check.code = code;
    check.text = std::move(text);
    return check;
}

}  // namespace

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length)
{
    // The value is inverted on entry and exit, so a previous result can be passed back in to
    // continue over more data. Null data adds no bytes and returns crc unchanged.
    crc = ~crc;
    if (data != nullptr) {
        for (std::size_t i = 0; i < length; ++i) crc = kCrcTable[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

SignHeader_t decodeSignHeader(const std::uint8_t* bytes)
{
    SignHeader_t header{};
    // This is a raw byte copy with no byte-order conversion; the multi-byte fields are read
    // through the accessors below. The caller must supply kSignHeaderLength bytes.
    std::memcpy(&header, bytes, kSignHeaderLength);
    return header;
}

void encodeSignHeader(const SignHeader_t& header, std::uint8_t* out)
{
    std::memcpy(out, &header, kSignHeaderLength);
}

std::uint16_t signYear(const SignHeader_t& h)
{
    return static_cast<std::uint16_t>(h.year[0] | (h.year[1] << 8));
}

void setSignYear(SignHeader_t& h, std::uint16_t year)
{
    h.year[0] = static_cast<std::uint8_t>(year);
    h.year[1] = static_cast<std::uint8_t>(year >> 8);
}

std::uint32_t signCrc32(const SignHeader_t& h)
{
    return static_cast<std::uint32_t>(h.crc32[0]) | (static_cast<std::uint32_t>(h.crc32[1]) << 8) |
           (static_cast<std::uint32_t>(h.crc32[2]) << 16) | (static_cast<std::uint32_t>(h.crc32[3]) << 24);
}

void setSignCrc32(SignHeader_t& h, std::uint32_t crc)
{
    for (int i = 0; i < 4; ++i) h.crc32[i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

std::string signProject(const SignHeader_t& h)
{
    // A name that fills top_val without a zero byte is taken whole.
    const void* end = std::memchr(h.top_val, '\0', sizeof h.top_val);
    const std::size_t n = end ? static_cast<std::size_t>(static_cast<const char*>(end) - h.top_val) : sizeof h.top_val;
    return std::string(h.top_val, n);
}

bool hasSignHeader(const std::uint8_t* image, std::size_t length)
{
    // Only the signature is checked here, not the CRC or project.
    return image != nullptr && length >= kSignHeaderLength &&
           std::memcmp(image + length - kSignHeaderLength, kSignSignature, 4) == 0;
}

int revisionMajor(char boardRevision)
{
    // The cast to unsigned char keeps high bytes from going negative. 'A' gives 1, 'C' gives 3 and
    // '@' gives 0.
    return static_cast<unsigned char>(boardRevision) - '@';
}

bool boardRevisionMatches(char boardRevision, std::uint32_t fpgaVersionRegister)
{
    // The golden image version is accepted for any board revision.
    if (fpgaVersionRegister == kGoldenImageVersion) return true;
    const int major = revisionMajor(boardRevision);
    // The major version is the register divided by 1000000, so 3012345 gives 3, which matches 'C'.
    // A revision at or below '@' never matches.
    return major > 0 && fpgaVersionRegister / kVersionMajorDivisor == static_cast<std::uint32_t>(major);
}

namespace {

// The texts of the trailer steps: the module's error queue and the front panel's log differ.
struct TrailerTexts {
    const char* length;
    const char* crcFormat;  // computed, stored
    const char* project;    // followed by the name found
};
constexpr TrailerTexts kModuleTexts{"FPGA image too short", "image crc failure (%x/%x)", "Wrong project "};
constexpr TrailerTexts kFrontPanelTexts{"FPGA image too small for signature", "Image CRC failure: %x vs %x",
                                        "Wrong project: "};

// Length, signature, CRC-32 and project, stopping at the first failure.
ImageCheck checkTrailer(const std::uint8_t* image, std::size_t length, const TrailerTexts& texts)
{
    ImageCheck check;
    if (image == nullptr || length < kSignHeaderLength)
        return refuse(check, ImageCheckStep::Length, kImageErrorBlockData, texts.length);
    check.header = decodeSignHeader(image + length - kSignHeaderLength);
    const SignHeader_t& h = check.header;
    if (std::memcmp(h.signature, kSignSignature, 4) != 0)
        return refuse(check, ImageCheckStep::Signature, kImageErrorNotSigned, "FPGA image is not signed");

    // The CRC covers the whole image and trailer except the final sizeof crc32 bytes.
    const std::uint32_t computed = crc32(image, length - sizeof h.crc32);
    if (computed != signCrc32(h)) {
        char text[64];
        // snprintf truncates the text to 63 characters.
        std::snprintf(text, sizeof text, texts.crcFormat, computed, signCrc32(h));
        return refuse(check, ImageCheckStep::Crc, kImageErrorBlockData, text);
    }
    std::string project = signProject(h);
    if (project != kSignProject) {
        // Only a rejected name is sanitized before it goes into the error text.
        for (char& c : project) c = printable(c);
        return refuse(check, ImageCheckStep::Project, kImageErrorBlockData, texts.project + project);
    }
    return check;
}

}  // namespace

ImageCheck checkFpgaImage(const std::uint8_t* image, std::size_t length, char boardRevision,
                          std::uint32_t fpgaVersionRegister)
{
    ImageCheck check = checkTrailer(image, length, kModuleTexts);
    if (!check.ok()) return check;
    const SignHeader_t& h = check.header;
    // Two checks apply: the trailer's major version must equal the board revision's, and the
    // running FPGA version register must agree with the board (or be the golden image).
    if (revisionMajor(boardRevision) != h.major_version || !boardRevisionMatches(boardRevision, fpgaVersionRegister)) {
        char text[64];
        std::snprintf(text, sizeof text, "HW version mismatch %c/%d", printable(boardRevision), h.major_version);
        return refuse(check, ImageCheckStep::Revision, kImageErrorBlockData, text);
    }
    return check;
}

ImageCheck checkFpgaTrailer(const std::uint8_t* image, std::size_t length)
{
    return checkTrailer(image, length, kFrontPanelTexts);
}

}  // namespace kavri::maint
