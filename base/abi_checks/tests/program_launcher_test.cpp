// Programs that a test starts: those of the build run with the same platform types as the
// test, through the emulator in a cross build; scripts and the build machine's own
// programs run directly; a missing program fails to start in every build.
#include "testsupport/child_process.h"
#include "testsupport/program_launcher.h"
#include "testsupport/temp_root.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kavri::testsupport::ChildOptions;
using kavri::testsupport::ChildProcess;

TEST(ProgramLauncher, OnlyProgramsOfTheBuildGoThroughTheLauncher)
{
    kavri::testsupport::TempRoot folder(false);
    ASSERT_TRUE(folder.writeFile("script.sh", "#!/bin/sh\necho script \"$1\"\n", 0755));
    const std::string script = folder.file("script.sh");

    std::vector<std::string> probe = kavri::programLauncher();
    probe.push_back(ABI_PROBE);
    EXPECT_EQ(kavri::programCommand(ABI_PROBE), probe);
    for (const std::string& direct : {script, std::string("/bin/echo"), folder.file("missing")})
        EXPECT_EQ(kavri::programCommand(direct), std::vector<std::string>{direct});
}

TEST(ProgramLauncher, EveryKindOfProgramStartsAsInANativeBuild)
{
    kavri::testsupport::TempRoot folder(false);
    ASSERT_TRUE(folder.writeFile("script.sh", "#!/bin/sh\necho script \"$1\"\n", 0755));
    const struct {
        std::string program;
        std::string output;
    } cases[] = {
        {ABI_PROBE, "time_t=8 off_t=8 pointer=" + std::to_string(sizeof(void*)) + "\n"},
        {folder.file("script.sh"), "script x\n"},
        {"/bin/echo", "x\n"},
    };
    for (const auto& c : cases) {
        ChildProcess child;
        ChildOptions options;
        options.args = {"x"};
        ASSERT_TRUE(child.start(c.program, options)) << child.errorText();
        const auto status = child.wait();
        EXPECT_TRUE(status.exited && status.code == 0) << c.program << ": " << status.describe();
        EXPECT_EQ(child.stdoutText(), c.output) << c.program;
    }

    ChildProcess missing;
    EXPECT_FALSE(missing.start(folder.file("missing")));
    EXPECT_NE(missing.errorText().find("missing"), std::string::npos) << missing.errorText();
}

}  // namespace
