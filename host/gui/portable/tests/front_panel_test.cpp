#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

namespace {

using namespace kavri::testsupport;

TEST(FrontPanel, StartsAndEnds)
{
    TempRoot root;
    ChildProcess program;
    ChildOptions options;
    options.environment = {root.environmentEntry(), "QT_QPA_PLATFORM=offscreen"};
    ASSERT_TRUE(program.start(programPath("front_panel"), options)) << program.errorText();
    const ExitStatus status = program.wait(std::chrono::seconds(60));
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << "\n" << program.stderrText();
}

}  // namespace
