/*
 * Tests FlashPrg on the simulated module inside a temporary root. It covers whole loads and
 * verifies, the stepwise load and verify used by the maintenance service, the restart order,
 * argument and device checks, storage failures, and failures injected through KAVRI_SIM_FAIL. Each
 * fixture copies the shipped module configuration into the root, opens the Master device and
 * builds a FlashPrg on the root's conf folder. Members initialise in declaration order, so root
 * must come before device and device before prg. SetUp resets the call counters that injected
 * failures are numbered by.
 */
#include "FlashPrg.h"

#include "testsupport/build_paths.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include <regaccess.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

namespace {

// The simulated module's register device.
std::unique_ptr<DalDevice> openModuleDevice(const TempRoot& root)
{
    const std::string shipped = std::string(kavri::testsupport::kSourceDir) + "/sim/module/";
    for (const char* file : {"dal_config.txt", "memory_map.db"})
        EXPECT_TRUE(root.writeFile(std::string("conf/") + file, kavri::testsupport::readWholeFile(shipped + file)));
    EXPECT_EQ(DAL_ConfigureSystem(root.file("conf/dal_config.txt").c_str()), 0);
    return std::unique_ptr<DalDevice>(DAL_Open("Master", 0));
}

std::vector<uint8_t> makeImage(size_t size, uint8_t seed)
{
    std::vector<uint8_t> image(size);
    // Byte i is seed + 7*i modulo 256, so seed 3 gives 3, 10, 17, and so on; images with different
    // seeds differ in every byte.
    for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(seed + i * 7);
    return image;
}

class FlashPrgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(device);
        FlashPrg::resetCallCounts();
    }

    // The burn loop of the maintenance service: 50 rounds of two calls.
    static int burnInSteps(FlashPrg& prg, const std::vector<uint8_t>& image, bool verify)
    {
        const auto len = static_cast<uint32_t>(image.size());
        for (int round = 0; round < 50; ++round) {
            for (int call = 0; call < 2; ++call) {
                // Only the very first of the 100 calls restarts; the rest continue the run, and
                // the first non-OK code ends the burn.
                const bool restart = round == 0 && call == 0;
                const int rc =
                    verify ? prg.image_verify(image.data(), len, restart) : prg.image_load(image.data(), len, restart);
                if (rc != FLASHPRG_OK) return rc;
            }
        }
        return FLASHPRG_OK;
    }

    TempRoot root;
    std::unique_ptr<DalDevice> device = openModuleDevice(root);
    FlashPrg prg{device.get(), root.file("conf").c_str()};
};

TEST_F(FlashPrgTest, WholeLoadIsStoredUnderTheRootAndVerifies)
{
    const auto image = makeImage(1000, 3);
    ASSERT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);
    EXPECT_EQ(FlashPrg::flashPath(), root.file("var/lib/kavri/fpga/flash.bin"));
    EXPECT_EQ(root.readFile("var/lib/kavri/fpga/flash.bin"), std::string(image.begin(), image.end()));
    EXPECT_EQ(prg.fpgaVerify(image.data(), image.size()), FLASHPRG_OK);
    // A null image with length 0 checks the flash without comparing it to an image.
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_OK);

    auto other = image;
    other[999] ^= 1;
    EXPECT_EQ(prg.fpgaVerify(other.data(), other.size()), FLASHPRG_ERR_VERIFY);
    // A 999-byte prefix of the image also fails, because the length must match.
    EXPECT_EQ(prg.fpgaVerify(image.data(), 999), FLASHPRG_ERR_VERIFY);
}

TEST_F(FlashPrgTest, VerifyWithoutImageNeedsOneCompleteIntactLoad)
{
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_ERR_VERIFY);  // never programmed
    const auto image = makeImage(300, 1);
    ASSERT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);
    // A flash that changed behind the programmer's back no longer verifies.
    ASSERT_TRUE(root.writeFile("var/lib/kavri/fpga/flash.bin", std::string(300, 'x')));
    // The length is still 300 bytes, so the change has to be found in the content.
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_ERR_VERIFY);
}

TEST_F(FlashPrgTest, StepwiseBurnAsTheMaintenanceServiceRunsIt)
{
    // 1234 bytes do not divide into 100 steps: every byte still lands once.
    const auto image = makeImage(1234, 9);
    ASSERT_EQ(burnInSteps(prg, image, false), FLASHPRG_OK);
    EXPECT_EQ(root.readFile("var/lib/kavri/fpga/flash.bin"), std::string(image.begin(), image.end()));
    EXPECT_EQ(burnInSteps(prg, image, true), FLASHPRG_OK);
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_OK);
    // Calls past the last step do nothing and succeed.
    EXPECT_EQ(prg.image_load(image.data(), image.size(), false), FLASHPRG_OK);
}

TEST_F(FlashPrgTest, StepwiseVerifyFindsADifferentImage)
{
    const auto image = makeImage(500, 2);
    ASSERT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);
    auto other = image;
    other[250] ^= 0x80;
    EXPECT_EQ(burnInSteps(prg, other, true), FLASHPRG_ERR_VERIFY);
    const auto longer = makeImage(600, 2);
    // The longer image shares its first 500 bytes with the stored one but still fails on its
    // length.
    EXPECT_EQ(burnInSteps(prg, longer, true), FLASHPRG_ERR_VERIFY);
}

TEST_F(FlashPrgTest, AnUnfinishedLoadLeavesNoValidImage)
{
    const auto image = makeImage(400, 5);
    ASSERT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);
    ASSERT_EQ(prg.image_load(image.data(), image.size(), true), FLASHPRG_OK);  // erased, 1 step of 100
    // Once a new run has started and not finished, the earlier complete load no longer verifies.
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_ERR_VERIFY);
}

TEST_F(FlashPrgTest, StepsMustFollowARestartWithTheSameImage)
{
    const auto image = makeImage(200, 4);
    const auto other = makeImage(200, 5);
    // Neither stepwise call is accepted before a restart.
    EXPECT_EQ(prg.image_load(image.data(), image.size(), false), FLASHPRG_ERR_SEQUENCE);
    EXPECT_EQ(prg.image_verify(image.data(), image.size(), false), FLASHPRG_ERR_SEQUENCE);
    ASSERT_EQ(prg.image_load(image.data(), image.size(), true), FLASHPRG_OK);
    // A continuation step that passes a different image from the restart is refused.
    EXPECT_EQ(prg.image_load(other.data(), other.size(), false), FLASHPRG_ERR_SEQUENCE);
    EXPECT_EQ(prg.image_load(image.data(), image.size(), false), FLASHPRG_ERR_SEQUENCE);  // run abandoned
}

TEST_F(FlashPrgTest, BadArgumentsAndMissingDevice)
{
    const auto image = makeImage(10, 0);
    EXPECT_EQ(prg.fpgaLoad(nullptr, 10), FLASHPRG_ERR_ARGS);
    EXPECT_EQ(prg.fpgaLoad(image.data(), 0), FLASHPRG_ERR_ARGS);
    // An image one byte over FLASHPRG_MAX_IMAGE is refused.
    EXPECT_EQ(prg.fpgaLoad(image.data(), FLASHPRG_MAX_IMAGE + 1), FLASHPRG_ERR_ARGS);
    EXPECT_EQ(prg.image_load(nullptr, 10, true), FLASHPRG_ERR_ARGS);
    EXPECT_EQ(prg.image_verify(image.data(), 0, true), FLASHPRG_ERR_ARGS);

    // A FlashPrg with neither a device nor a conf folder fails every entry point with
    // FLASHPRG_ERR_NO_DEVICE.
    FlashPrg noDevice(nullptr, nullptr);
    EXPECT_EQ(noDevice.fpgaLoad(image.data(), image.size()), FLASHPRG_ERR_NO_DEVICE);
    EXPECT_EQ(noDevice.fpgaVerify(nullptr, 0), FLASHPRG_ERR_NO_DEVICE);
    EXPECT_EQ(noDevice.image_load(image.data(), image.size(), true), FLASHPRG_ERR_NO_DEVICE);
    EXPECT_EQ(noDevice.image_verify(image.data(), image.size(), true), FLASHPRG_ERR_NO_DEVICE);
}

TEST_F(FlashPrgTest, StorageFailureIsReported)
{
    // A folder where the flash file belongs.
    ASSERT_TRUE(root.makeFolder("var/lib/kavri/fpga/flash.bin"));
    const auto image = makeImage(10, 0);
    EXPECT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_ERR_STORAGE);
    // Any failure code is accepted for the verify.
    EXPECT_NE(prg.fpgaVerify(image.data(), image.size()), FLASHPRG_OK);
}

TEST_F(FlashPrgTest, InjectedFailuresHitTheNamedCallsOnly)
{
    const auto image = makeImage(100, 8);
    // Entries are separated by commas. "fpga:load:2:-7" makes the second load call return -7, and
    // "fpga:verify:1:13" makes the first verify call return 13. "bogus" and "fpga:load:x:1" change
    // nothing, as the later successful calls show. fpgaLoad and image_load share one load count.
    ScopedEnv fail("KAVRI_SIM_FAIL", "fpga:load:2:-7,fpga:verify:1:13,bogus,fpga:load:x:1");
    EXPECT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);    // load call 1
    EXPECT_EQ(prg.fpgaVerify(image.data(), image.size()), 13);           // verify call 1
    EXPECT_EQ(prg.fpgaVerify(image.data(), image.size()), FLASHPRG_OK);  // verify call 2
    EXPECT_EQ(prg.image_load(image.data(), image.size(), true), -7);     // load call 2
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_ERR_VERIFY);          // erased by the failed load
    EXPECT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);    // load call 3
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_OK);
}

TEST_F(FlashPrgTest, InjectedFailureOnEveryCallAndAtAStep)
{
    const auto image = makeImage(100, 8);
    {
        // "*" fails every verify call with code 5.
        ScopedEnv fail("KAVRI_SIM_FAIL", "fpga:verify:*:5");
        ASSERT_EQ(prg.fpgaLoad(image.data(), image.size()), FLASHPRG_OK);
        EXPECT_EQ(prg.fpgaVerify(nullptr, 0), 5);
        EXPECT_EQ(prg.fpgaVerify(nullptr, 0), 5);
    }
    {
        ScopedEnv fail("KAVRI_SIM_FAIL", "fpga:verify");
        EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_ERR_STORAGE) << "no code: the library's own failure";
    }
    // Without this reset, the calls made earlier in this test would shift the numbering.
    FlashPrg::resetCallCounts();
    // The 37th load call is round 18, call 0 of burnInSteps. 36 steps land, then the burn stops
    // with 99 and leaves no complete load to verify.
    ScopedEnv fail("KAVRI_SIM_FAIL", "fpga:load:37:99");
    EXPECT_EQ(burnInSteps(prg, image, false), 99);
    EXPECT_EQ(prg.fpgaVerify(nullptr, 0), FLASHPRG_ERR_VERIFY);
}

}  // namespace
