/*
 * Tests the KavriDebug logger's global settings and its outputs: standard streams, an appended
 * file, a registered callback, and the no-debug mode that every mode outside the table falls to.
 * TearDown writes the public fields (debugMethod, log_status, cb, outputFileName) straight back,
 * so each test starts from the load-time values that LoadTimeSettings checks. Log lines carry a
 * bracketed date-and-time stamp, which kStampedLine matches. Err lines carry a "[KAVRI.ERR] "
 * prefix and no stamp. Tests read the output back through the temporary folder's files, gtest's
 * stream capture or the collected callback texts.
 */
#include "instrument_sdk/KavriDebug.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <climits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace debug = OrvakElec::KavriDebug;
using kavri::testsupport::TempRoot;

// Splits on '\n' with getline, so a trailing newline adds no empty entry and a last line without
// one is still returned.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}

// Group 1 is whatever follows the stamp: a Log call given "first" yields a line whose match[1] is
// "first", with no separator after the bracket.
const std::regex kStampedLine(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\](.*))");

// Global because a registered callback is a bare function pointer with no context argument; SetUp
// empties it before each test.
std::vector<std::string> g_callbackTexts;
void collect(const char* text)
{
    g_callbackTexts.emplace_back(text);
}

// Each test starts from the load-time settings and leaves them so.
class KavriDebugTest : public ::testing::Test {
protected:
    void SetUp() override { g_callbackTexts.clear(); }
    void TearDown() override
    {
        // TearDown assigns the fields directly instead of calling SetLogFile, which empties its
        // file (as checked below), so the default log file is not touched.
        debug::debugMethod = KAVRI_DEBUG_FILE;
        debug::log_status = 1;
        debug::cb = nullptr;
        debug::outputFileName = KAVRI_DEBUG_DFLT_FILENAME;
    }

    // File mode on a log file in the temporary folder.
    std::string useLogFile()
    {
        const std::string path = m_folder.file("sdk.log");
        debug::SetLogMode(KAVRI_DEBUG_FILE);
        debug::SetLogFile(path);
        return path;
    }

    TempRoot m_folder{false};
};

TEST_F(KavriDebugTest, LoadTimeSettings)
{
    EXPECT_EQ(debug::GetLogMode(), KAVRI_DEBUG_FILE);
    EXPECT_EQ(debug::GetLogStatus(), 1);
    EXPECT_EQ(debug::cb, nullptr);
    EXPECT_EQ(debug::outputFileName, "./kavri_log.txt");
}

TEST_F(KavriDebugTest, ModesOutsideTheTableStoreNoDebug)
{
    const struct {
        int given;
        int stored;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {4, 4}, {3, 4}, {-1, 4}, {5, 4}, {INT_MIN, 4}, {INT_MAX, 4}};
    for (const auto& c : cases) {
        // Resetting to file mode first means a stored 4 must come from the mode under test, not
        // from the previous case.
        debug::SetLogMode(KAVRI_DEBUG_FILE);
        debug::SetLogMode(c.given);
        EXPECT_EQ(debug::GetLogMode(), c.stored) << "mode " << c.given;
        EXPECT_EQ(debug::debugMethod, c.stored);
    }
}

TEST_F(KavriDebugTest, NoDebugWritesNothingAnywhere)
{
    const std::string path = useLogFile();
    debug::RegisterCallback(collect);
    // Both 3 and -1 land on no-debug, where even a forced Log and an Err reach neither stream, the
    // file nor the callback.
    for (int mode : {3, -1}) {
        debug::SetLogMode(mode);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        debug::Log("hidden", true);
        debug::Err("hidden");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_EQ(kavri::testsupport::readWholeFile(path), "");
    EXPECT_TRUE(g_callbackTexts.empty());
}

TEST_F(KavriDebugTest, FileModeAppendsOneLinePerCall)
{
    // Text already in the file shows that SetLogFile truncates rather than appends to an old run's
    // log.
    ASSERT_TRUE(m_folder.writeFile("sdk.log", "older run\n"));
    const std::string path = useLogFile();
    EXPECT_EQ(kavri::testsupport::readWholeFile(path), "") << "SetLogFile empties the file";

    debug::Log("first", true);
    debug::Log("not forced", false);
    debug::Err("broken");
    // Status 0 silences Log even when forced, but Err lines are still written; a Log with false is
    // dropped even while the status is 1.
    EXPECT_EQ(debug::SetLogStatus(0), 0);
    EXPECT_EQ(debug::GetLogStatus(), 0);
    debug::Log("while off", true);
    debug::Err("still written");
    debug::SetLogStatus(1);
    debug::Log("second", true);

    const auto written = lines(kavri::testsupport::readWholeFile(path));
    // Expected order: first, broken, still written, second.
    ASSERT_EQ(written.size(), 4u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(written[0], match, kStampedLine)) << written[0];
    EXPECT_EQ(match[1], "first");
    EXPECT_EQ(written[1], "[KAVRI.ERR] broken");
    EXPECT_EQ(written[2], "[KAVRI.ERR] still written");
    ASSERT_TRUE(std::regex_match(written[3], match, kStampedLine)) << written[3];
    EXPECT_EQ(match[1], "second");
}

TEST_F(KavriDebugTest, FileThatCannotBeOpenedLosesTheLines)
{
    debug::SetLogMode(KAVRI_DEBUG_FILE);
    // The parent folders do not exist and are not created, so both lines are dropped without
    // error.
    debug::SetLogFile(m_folder.file("missing/folder/sdk.log"));
    debug::Log("lost", true);
    debug::Err("lost");
    EXPECT_FALSE(m_folder.exists("missing"));
}

TEST_F(KavriDebugTest, StandardStreamsInModeZero)
{
    // Mode zero sends Log to stdout and Err to stderr, each ending with a newline.
    debug::SetLogMode(KAVRI_DEBUG_STDOUT);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    debug::Log("ready", true);
    debug::Log("quiet", false);
    debug::Err("ready");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]ready\n)"))) << out;
    EXPECT_EQ(err, "[KAVRI.ERR] ready\n");
}

TEST_F(KavriDebugTest, CallbackModeAndItsRegistration)
{
    debug::SetLogMode(KAVRI_DEBUG_CB);
    debug::Log("dropped", true);  // no callback registered yet
    debug::RegisterCallback(collect);
    debug::RegisterCallback(nullptr);  // ignored: collect stays
    EXPECT_EQ(debug::cb, &collect);
    debug::Log("to the callback", true);
    debug::Err("failed");
    // Callback texts carry no trailing newline, unlike the stream and file output.
    ASSERT_EQ(g_callbackTexts.size(), 2u);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(g_callbackTexts[0], match, kStampedLine)) << g_callbackTexts[0];
    EXPECT_EQ(match[1], "to the callback");
    EXPECT_EQ(g_callbackTexts[1], "[KAVRI.ERR] failed");
}

TEST_F(KavriDebugTest, LinesOfConcurrentThreadsStayWhole)
{
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    const std::string path = useLogFile();
    // 200 bytes of padding make each line long enough that unserialised writes from four threads
    // would interleave inside lines; 4 × 300 = 1200 whole lines are required.
    const std::string padding(200, 'x');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &padding] {
            for (int i = 0; i < kLines; ++i) debug::Log("thread " + std::to_string(t) + " " + padding, true);
        });
    for (auto& thread : threads) thread.join();

    const auto written = lines(kavri::testsupport::readWholeFile(path));
    ASSERT_EQ(written.size(), size_t(kThreads * kLines));
    const std::regex whole(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\]thread \d x{200})");
    for (const auto& line : written) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
