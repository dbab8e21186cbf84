// Timing seams: the product value unless KAVRI_TEST_<NAME>_MS holds a whole number of
// milliseconds; the first read decides for the whole process and is logged.
#include "sim_env/test_seam.h"

#include <gtest/gtest.h>

#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testSeamMs;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using std::chrono::milliseconds;

// The TempRoot is made before the call so the seam's log line can be read back from its syslog.
// The value 250 replaces the product value 3000, and the log line names both.
TEST(TestSeam, ValueReplacesTheProductValueAndIsLogged)
{
    TempRoot root;
    ScopedEnv seam("KAVRI_TEST_SEAM_A_MS", "250");
    EXPECT_EQ(testSeamMs("SEAM_A", milliseconds(3000)), milliseconds(250));
    EXPECT_TRUE(root.logged("test seam KAVRI_TEST_SEAM_A_MS: 250 ms instead of 3000 ms")) << root.syslogText();
}

TEST(TestSeam, FirstReadDecides)
{
    {
        // This is the first read of SEAM_B, so it fixes 40 for the rest of the process even after
        // this scope restores the variable.
        ScopedEnv seam("KAVRI_TEST_SEAM_B_MS", "40");
        EXPECT_EQ(testSeamMs("SEAM_B", milliseconds(3000)), milliseconds(40));
    }
    ScopedEnv changed("KAVRI_TEST_SEAM_B_MS", "7");
    // The variable now holds 7, but the cached first read still gives 40.
    EXPECT_EQ(testSeamMs("SEAM_B", milliseconds(3000)), milliseconds(40));
    // A seam whose variable was never set returns the product value, here 3000.
    EXPECT_EQ(testSeamMs("SEAM_UNSET", milliseconds(3000)), milliseconds(3000));
}

TEST(TestSeam, OnlyWholePositiveNumbersCount)
{
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"SEAM_EMPTY", ""}, {"SEAM_ZERO", "0"}, {"SEAM_NEGATIVE", "-5"}, {"SEAM_UNIT", "20ms"}, {"SEAM_WORD", "fast"}};
    // Each case uses a seam name of its own, because the first read of a name decides for the
    // process; a shared name would repeat the first case's result. An empty, zero, negative,
    // suffixed or word value each fall back to 1500.
    for (const Case& c : cases) {
        const std::string variable = std::string("KAVRI_TEST_") + c.name + "_MS";
        ScopedEnv seam(variable.c_str(), c.text);
        EXPECT_EQ(testSeamMs(c.name, milliseconds(1500)), milliseconds(1500)) << c.text;
    }
}

}  // namespace
