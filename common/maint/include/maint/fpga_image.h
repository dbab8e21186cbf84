// The signed FPGA image: the raw configuration image followed by a 34-byte trailer
// (`SignHeader_t`), and the one check every receiver of an image runs before anything is
// programmed (the module's SCPI update command, its maintenance service, the GUI).
//
// The trailer is the wire image itself, byte arrays at their offsets, so it is never read by
// casting a pointer into an image; the two numbers wider than a byte are little-endian:
//   offset  0  signature      "MXS1"
//           4  major_version  board revision letter - '@' ('A' = 1, 'B' = 2, ...)
//           5  minor_version
//           6  year           little-endian
//           8  month, 9 day
//          10  top_val        project name, NUL-terminated ("kavri_top")
//          30  crc32          CRC-32 of every byte of the file before these 4, little-endian
//
// The check runs in this order and stops at the first failure: length, signature, CRC-32,
// project, revision. The CRC-32 is computed here (the standard reflected 0xEDB88320 one, the
// same as the module's and the host's utility libraries), so this library needs neither.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavri::maint {

struct SignHeader_t {
    char signature[4];
    std::uint8_t major_version;
    std::uint8_t minor_version;
    std::uint8_t year[2];  // little-endian
    std::uint8_t month;
    std::uint8_t day;
    char top_val[20];
    std::uint8_t crc32[4];  // little-endian
};
static_assert(sizeof(SignHeader_t) == 34, "the FPGA image trailer is 34 bytes");
static_assert(offsetof(SignHeader_t, major_version) == 4);
static_assert(offsetof(SignHeader_t, minor_version) == 5);
static_assert(offsetof(SignHeader_t, year) == 6);
static_assert(offsetof(SignHeader_t, month) == 8);
static_assert(offsetof(SignHeader_t, day) == 9);
static_assert(offsetof(SignHeader_t, top_val) == 10);
static_assert(offsetof(SignHeader_t, crc32) == 30);
static_assert(alignof(SignHeader_t) == 1, "byte arrays only: no padding, no unaligned loads");

constexpr std::size_t kSignHeaderLength = sizeof(SignHeader_t);
constexpr char kSignSignature[] = "MXS1";
constexpr char kSignProject[] = "kavri_top";
// The FPGA version register of the fallback (golden) image: it runs on every board revision.
constexpr std::uint32_t kGoldenImageVersion = 0x601D00EE;

// The standard CRC-32: crc32Update(crc32Update(0, a), b) is the CRC of a followed by b.
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* data, std::size_t length);
inline std::uint32_t crc32(const std::uint8_t* data, std::size_t length)
{
    return crc32Update(0, data, length);
}

// The trailer from its 34 bytes, and back.
SignHeader_t decodeSignHeader(const std::uint8_t* bytes);
void encodeSignHeader(const SignHeader_t& header, std::uint8_t* out);
std::uint16_t signYear(const SignHeader_t& header);
void setSignYear(SignHeader_t& header, std::uint16_t year);
std::uint32_t signCrc32(const SignHeader_t& header);
void setSignCrc32(SignHeader_t& header, std::uint32_t crc);
// The project name up to its terminator (at most 20 characters).
std::string signProject(const SignHeader_t& header);

// True when the image ends in a trailer: "MXS1" at its last 34 bytes.
bool hasSignHeader(const std::uint8_t* image, std::size_t length);

// The revision rule of a board: its revision letter gives the FPGA major version
// (letter - '@'), and the FPGA version register (major = register / 1000000) must agree,
// except that the golden image runs on every board.
int revisionMajor(char boardRevision);
bool boardRevisionMatches(char boardRevision, std::uint32_t fpgaVersionRegister);

enum class ImageCheckStep {
    None,       // the image passed
    Length,     // shorter than the trailer
    Signature,  // no "MXS1"
    Crc,        // the trailer's CRC-32 differs from the image's
    Project,    // not "kavri_top"
    Revision,   // made for another board revision, or the board's FPGA disagrees
};

struct ImageCheck {
    ImageCheckStep failed = ImageCheckStep::None;
    int code = 0;      // SCPI error code: -161, or -294 for an unsigned image
    std::string text;  // the error text, e.g. "HW version mismatch C/2"
    SignHeader_t header{};
    bool ok() const { return failed == ImageCheckStep::None; }
};

constexpr int kImageErrorBlockData = -161;
constexpr int kImageErrorNotSigned = -294;

// Checks a signed image of `length` bytes for a board of the given revision letter whose
// FPGA version register reads `fpgaVersionRegister`. On success the bytes to program are
// the first length - 34.
ImageCheck checkFpgaImage(const std::uint8_t* image, std::size_t length, char boardRevision,
                          std::uint32_t fpgaVersionRegister);

// The same check without the revision step, for a sender that knows no board revision (the
// front panel): its texts are the front panel's log lines ("Image CRC failure: 1a2b vs 3c4d").
ImageCheck checkFpgaTrailer(const std::uint8_t* image, std::size_t length);

}  // namespace kavri::maint
