// The front_panel program: offscreen, in a temporary root, against the fake host on a leased
// 127.k. It connects at the record's port, waits for records written after its start, and
// ends with status 0 on SIGTERM.
#include "testsupport/channel_records.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_host.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

// The condition is checked before each sleep, so a condition that is already true returns at once.
// Between checks the loop sleeps 20 ms, and it gives up with false once the deadline has passed: a
// 60 s bound means about 3000 checks at most.
bool pollUntil(const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class FrontPanelProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        ASSERT_TRUE(m_host.listening()) << m_host.errorText();
        // Qt's offscreen plugin keeps a few bytes to its exit; nothing of ours is suppressed.
        ASSERT_TRUE(m_root.writeFile("lsan.supp", "leak:libqoffscreen.so\n"));
    }

    void start()
    {
        ChildOptions options;
        // The child gets only these variables: the temporary root, the offscreen Qt platform, the
        // fake host's subnet, and the leak-sanitizer suppression file written in SetUp.
        options.environment = {m_root.environmentEntry(), "QT_QPA_PLATFORM=offscreen",
                               "KAVRI_MODULE_SUBNET=" + m_host.subnet(),
                               "LSAN_OPTIONS=suppressions=" + m_root.file("lsan.supp")};
        // On failure, the reason from ChildProcess is printed.
        ASSERT_TRUE(m_program.start(programPath("front_panel"), options)) << m_program.errorText();
    }

    void writeRecords()
    {
        std::string error;
        m_records = ChannelRecords::create(1, &error);
        ASSERT_NE(m_records, nullptr) << error;
    }

    bool logged(const std::string& text) const
    {
        return m_root.readFile("home/kavri/orvak/log/front_panel.log").find(text) != std::string::npos;
    }

    void stopWithStatusZero()
    {
        // After SIGTERM the test waits up to 60 s. It passes only if the program exited by itself
        // with code 0, not if it was ended by the signal.
        ASSERT_TRUE(m_program.signal(SIGTERM));
        const ExitStatus status = m_program.wait(60s);
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << "\n" << m_program.stderrText();
    }

    TempRoot m_root;
    FakeHost m_host;
    std::unique_ptr<ChannelRecords> m_records;
    ChildProcess m_program;
};

TEST_F(FrontPanelProgram, ConnectsToTheHostAndEndsOnSigterm)
{
    writeRecords();
    start();
    // Stderr is printed on failure, since the log may not exist if start-up broke early.
    ASSERT_TRUE(pollUntil([&] { return m_host.connections() >= 1; }, 60s)) << m_program.stderrText();
    EXPECT_TRUE(pollUntil([&] { return logged("start Portable GUI application"); }, 10s));
    EXPECT_TRUE(m_program.running());
    stopWithStatusZero();
}

TEST_F(FrontPanelProgram, WaitsForRecordsWrittenAfterItsStart)
{
    start();
    // Before records exist, the program logs the missing records, opens no connection and keeps
    // running.
    ASSERT_TRUE(pollUntil([&] { return logged("no channel records"); }, 60s)) << m_program.stderrText();
    EXPECT_EQ(m_host.connections(), 0);
    EXPECT_TRUE(m_program.running());
    // Records are written only after the program is already waiting, so the connection that
    // follows proves it polls for them.
    writeRecords();
    ASSERT_TRUE(pollUntil([&] { return m_host.connections() >= 1; }, 60s)) << m_program.stderrText();
    stopWithStatusZero();
}

TEST_F(FrontPanelProgram, RefusesToStartWithoutRoot)
{
    ChildOptions options;
    // KAVRI_ROOT is present but empty and no subnet is given. The program must exit by itself with
    // status 1.
    options.environment = {"KAVRI_ROOT=", "QT_QPA_PLATFORM=offscreen"};
    ASSERT_TRUE(m_program.start(programPath("front_panel"), options)) << m_program.errorText();
    const ExitStatus status = m_program.wait(60s);
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
}

}  // namespace
