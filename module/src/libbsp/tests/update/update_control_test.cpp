// The image check of the controller: the board's revision letter and its FPGA version
// register decide together, as at start-up.
#include "simulated_board.h"

#include "controller/core_registers.h"
#include "testsupport/fpga_image.h"

namespace {

using bsp_test::BoardFiles;
using kavri::maint::ImageCheckStep;
using kavri::testsupport::rawFpgaImage;
using kavri::testsupport::signFpgaImage;

using UpdateControlTest = bsp_test::FpgaFixture;

constexpr uint32_t kVersionB = 2001001;
constexpr uint32_t kVersionC = 3000004;

// Each case builds a fresh board with the version register preset, sets the revision letter and
// checks a signed 300-byte image of the given major; a refusal is reported at the Revision step
// with the text HW version mismatch, the letter and the major. A kVersionB FPGA refuses a major 3
// image even on a board lettered C, while the golden image version takes major 3 but not major 2
// on C.
TEST_F(UpdateControlTest, ImageMustFitTheBoardRevisionAndItsFpga)
{
    const struct {
        uint32_t version;  // FPGA version register
        char revision;     // flash.inf letter Y
        uint8_t major;     // of the image
        const char* refusal;
    } cases[] = {
        {kVersionB, 'B', 2, nullptr},
        {kVersionB, 'B', 3, "HW version mismatch B/3"},
        {kVersionB, 'C', 3, "HW version mismatch C/3"},  // the FPGA is of another revision
        {kVersionC, 'C', 3, nullptr},
        {fpga_reg::GOLDEN_IMAGE_VERSION, 'C', 3, nullptr},  // the golden image runs everywhere
        {fpga_reg::GOLDEN_IMAGE_VERSION, 'C', 2, "HW version mismatch C/2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.revision) + " " + std::to_string(c.version) + " " + std::to_string(c.major));
        FpgaControl& fpga = build(BoardFiles().registers({{fpga_reg::FPGA_VERSION, c.version}}));
        fpga.set_boardRevision(c.revision);
        kavri::testsupport::ImageSignature signature;
        signature.major = c.major;
        const std::vector<uint8_t> image = signFpgaImage(rawFpgaImage(300), signature);
        const kavri::maint::ImageCheck check = fpga.checkFpgaImage(image.data(), image.size());
        EXPECT_EQ(check.ok(), c.refusal == nullptr);
        // boardRevCheck fails only when the FPGA reports kVersionB on a board not lettered B,
        // whatever the image.
        EXPECT_EQ(fpga.boardRevCheck(), c.version != kVersionB || c.revision == 'B');
        if (c.refusal) {
            EXPECT_EQ(check.failed, ImageCheckStep::Revision);
            EXPECT_EQ(check.text, c.refusal);
        }
    }
}

// A DAL configuration with only a Slave device gives no register device; the image check then
// refuses at the Revision step and boardRevCheck fails.
TEST_F(UpdateControlTest, WithoutRegisterDeviceNoImageFits)
{
    FpgaControl& fpga = build(BoardFiles().dal("Slave backend=memory db_path=memory_map.db\n"));
    ASSERT_FALSE(fpga.hasRegisterDevice());
    const std::vector<uint8_t> image = signFpgaImage(rawFpgaImage(300));
    EXPECT_EQ(fpga.checkFpgaImage(image.data(), image.size()).failed, ImageCheckStep::Revision);
    EXPECT_FALSE(fpga.boardRevCheck());
}

}  // namespace
