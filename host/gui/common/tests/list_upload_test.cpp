// EventHandler's list and pattern uploads against the fake host on a leased 127.k, which keeps
// Pulse and Pattern in real channel records under a temporary KAVRI_ROOT; warnings go to the
// program log in that root.
#include "connected_handler.h"
#include "gui_common/list_records.h"
#include "qtlog/logmanager.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;

// The micro sign is written as a Unicode escape so the unit text does not depend on how the source
// file is encoded.
constexpr char kMicro[] = "\u00b5s";

// Points owned by the test, handed over as the screens hand them.
template <typename Point>
struct Points {
    // The unique pointers keep the points alive; the raw pointers are what the handler gets, so a
    // test can set one to null while its point still stays owned.
    std::vector<std::unique_ptr<Point>> owned;
    std::vector<Point*> pointers;

    Point& add()
    {
        owned.push_back(std::make_unique<Point>());
        pointers.push_back(owned.back().get());
        // Step numbers count from 1, so the first point added gets 1.
        pointers.back()->step_number = static_cast<int>(pointers.size());
        return *pointers.back();
    }
};

Points<list_point> threeSteps()
{
    Points<list_point> list;
    for (int i = 0; i < 3; ++i) {
        list_point& point = list.add();
        point.frequency = 1 + i;
        point.freq_units = "GHz";
        point.power = -10.5;
        point.dwell_time = 1;
        point.dwell_units = "ms";
        // Only the middle step waits; the other two run on.
        point.advance = i == 1 ? "Wait" : "Run";
    }
    return list;
}

Points<pattern_point> twoPatternSteps()
{
    Points<pattern_point> pattern;
    pattern_point& first = pattern.add();
    first.on_time = 1;
    first.on_time_units = kMicro;
    first.off_time = 2;
    first.off_time_units = "ms";
    first.loops = 3;
    pattern_point& second = pattern.add();
    second.on_time = 800;
    second.on_time_units = "ns";
    second.off_time = 1.5;
    second.off_time_units = "s";
    second.loops = 1;
    return pattern;
}

// The message the host reads for a block: the block without its "\r\n".
std::string message(const QByteArray& block)
{
    // Drops the last two bytes, so it assumes that every block ends with "\r\n".
    return block.left(block.size() - 2).toStdString();
}

class UploadTest : public ConnectedHandlerTest {
protected:
    UploadTest() : ConnectedHandlerTest(1) {}

    void SetUp() override
    {
        // The logger writes into log/front_panel.log under the temporary root, which logText reads
        // back.
        ASSERT_TRUE(m_log.init(QString::fromStdString(m_root.file("log")), "front_panel"));
        ConnectedHandlerTest::SetUp();
    }

    // Pulse and Pattern as the host holds them, and the working copy in line.
    void setSwitches(bool pulse, bool pattern)
    {
        ASSERT_TRUE(m_records->setNumber(1, LDT_PULS_STAT, pulse ? 1 : 0));
        ASSERT_TRUE(m_records->setNumber(1, LDT_PATT_STAT, pattern ? 1 : 0));
        ASSERT_EQ(m_handler.revert_preset(0), 0);
    }

    std::string logText() const { return m_root.readFile("log/front_panel.log"); }
    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }

    Logger::LogManager m_log;
};

TEST_F(UploadTest, ListBlockGoesOutWholeAndMarksTheLastStep)
{
    setSwitches(false, false);
    Points<list_point> list = threeSteps();
    // The upload sets the last flag from the step's position, so the stale flag on step 1 does not
    // end the list there.
    list.pointers[0]->last = 1;  // a stale flag: the record takes the position
    const QByteArray block = listDataBlock(list.pointers);
    // "#2" says that two digits follow and give the byte count: 48 bytes of records for three list
    // steps.
    ASSERT_TRUE(block.startsWith(":LIST:DATA #248"));
    const size_t from = m_host.journal().size();
    EXPECT_EQ(m_handler.sendListDATAX(&list.pointers), 0);
    // One message: the "\r\n" after the records ended it, so the host answered.
    EXPECT_EQ(sentSince(from), std::vector<std::string>{message(block)});
    // The upload writes the last flag back into the caller's points: the third step gets 1.
    EXPECT_EQ(list.pointers[2]->last, 1);
    EXPECT_EQ(logText(), "");

    Points<pattern_point> pattern = twoPatternSteps();
    const QByteArray patternBlock = patternDataBlock(pattern.pointers);
    // Two pattern steps take 40 bytes of records.
    ASSERT_TRUE(patternBlock.startsWith(":PATT:DATA #240"));
    EXPECT_EQ(m_handler.sendPatternListDATAX(&pattern.pointers), 0);
    // The pattern block is the next message after the list block, at journal index from + 1.
    EXPECT_EQ(sentSince(from + 1), std::vector<std::string>{message(patternBlock)});
}

struct SwitchCase {
    const char* what;
    bool pattern;  // a pattern upload, else a list
    bool pulseOn;
    bool patternOn;
    std::vector<std::string> around;  // the switching, with "block" where the block goes
    double pulseAfter;
    double patternAfter;
};

TEST_F(UploadTest, PulseAndPatternAroundTheBlock)
{
    // A list upload switches off Pulse and Pattern only if Pulse is on, and afterwards switches
    // back on the ones that were on; a pattern upload with Pulse on leaves Pulse off afterwards
    // and switches Pattern on.
    const SwitchCase cases[] = {
        {"list, pulse on", false, true, false, {":PULS:STAT OFF", ":PATT:STAT OFF", "block", ":PULS:STAT ON"}, 1, 0},
        {"list, pulse off, pattern on", false, false, true, {"block"}, 0, 1},
        {"list, both on",
         false,
         true,
         true,
         {":PULS:STAT OFF", ":PATT:STAT OFF", "block", ":PULS:STAT ON", ":PATT:STAT ON"},
         1,
         1},
        {"pattern, pulse on", true, true, false, {":PULS:STAT OFF", ":PATT:STAT OFF", "block", ":PATT:STAT ON"}, 0, 1},
        {"pattern, pulse off", true, false, false, {"block"}, 0, 0},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.what);
        setSwitches(c.pulseOn, c.patternOn);
        Points<list_point> list = threeSteps();
        Points<pattern_point> pattern = twoPatternSteps();
        const QByteArray block = c.pattern ? patternDataBlock(pattern.pointers) : listDataBlock(list.pointers);
        const size_t from = m_host.journal().size();
        EXPECT_EQ(
            c.pattern ? m_handler.sendPatternListDATAX(&pattern.pointers) : m_handler.sendListDATAX(&list.pointers), 0);
        std::vector<std::string> expected = c.around;
        for (std::string& sent : expected) {
            if (sent == "block") sent = message(block);
        }
        EXPECT_EQ(sentSince(from), expected);
        // The host's records and the handler's working copy must both match the state after the
        // upload.
        EXPECT_EQ(m_records->number(1, LDT_PULS_STAT), c.pulseAfter);
        EXPECT_EQ(m_records->number(1, LDT_PATT_STAT), c.patternAfter);
        EXPECT_EQ(m_handler.channelConfigs[0].MODULATIONS.PulseMState, static_cast<OnOff>(c.pulseAfter));
        EXPECT_EQ(m_handler.channelConfigs[0].LIST.PatternState, static_cast<OnOff>(c.patternAfter));
    }
}

struct NothingCase {
    const char* what;
    std::function<int(EventHandler&)> call;
};

TEST_F(UploadTest, NullOrEmptySendsNothing)
{
    setSwitches(true, false);
    ListPoints noSteps;
    PatternPoints noPattern;
    Points<list_point> withHole = threeSteps();
    // The hole is in the middle, so the check must look at every step and not only the first.
    withHole.pointers[1] = nullptr;
    Points<pattern_point> patternWithHole = twoPatternSteps();
    patternWithHole.pointers[0] = nullptr;
    const NothingCase cases[] = {
        {"null list block", [](EventHandler& h) { return h.sendListDATAX(nullptr); }},
        {"empty list block", [&](EventHandler& h) { return h.sendListDATAX(&noSteps); }},
        {"null pattern block", [](EventHandler& h) { return h.sendPatternListDATAX(nullptr); }},
        {"empty pattern block", [&](EventHandler& h) { return h.sendPatternListDATAX(&noPattern); }},
        {"null list steps", [](EventHandler& h) { return h.sendStepsList(nullptr); }},
        {"empty list steps", [&](EventHandler& h) { return h.sendStepsList(&noSteps); }},
        {"list steps with a hole", [&](EventHandler& h) { return h.sendStepsList(&withHole.pointers); }},
        {"null pattern steps", [](EventHandler& h) { return h.sendPatternList(nullptr); }},
        {"empty pattern steps", [&](EventHandler& h) { return h.sendPatternList(&noPattern); }},
        {"pattern steps with a hole", [&](EventHandler& h) { return h.sendPatternList(&patternWithHole.pointers); }},
    };
    const size_t from = m_host.journal().size();
    for (const NothingCase& c : cases) EXPECT_EQ(c.call(m_handler), -1) << c.what;
    // Nothing is sent, not even the Pulse switching, although Pulse is on.
    EXPECT_TRUE(sentSince(from).empty());
    EXPECT_EQ(m_handler.channelConfigs[0].MODULATIONS.PulseMState, On);
    // The last flags are left as they were when the upload is refused.
    EXPECT_EQ(withHole.pointers[2]->last, 0);
    EXPECT_EQ(logText(), "") << "no log line for nothing to send";
}

struct MisfitCase {
    const char* what;
    std::function<void(list_point&)> spoil;
    const char* warning;
};

TEST_F(UploadTest, StepThatDoesNotFitSendsNothing)
{
    setSwitches(true, false);
    const MisfitCase cases[] = {
        {"negative frequency", [](list_point& p) { p.frequency = -1; },
         "Failed to send frequencies list: step 2 does not fit its record (frequency)"},
        {"dwell beyond 40 bits",
         [](list_point& p) {
             // 1099511627776 is 2 to the power 40, the first value that needs more than 40 bits.
             p.dwell_time = 1099511627776.0;
             p.dwell_units = kMicro;
         },
         "Failed to send frequencies list: step 2 does not fit its record (dwell time)"},
    };
    const size_t from = m_host.journal().size();
    for (const MisfitCase& c : cases) {
        SCOPED_TRACE(c.what);
        Points<list_point> list = threeSteps();
        c.spoil(*list.pointers[1]);
        // Step 2 does not fit, so the whole upload is refused before anything is sent, and no last
        // flag is written.
        EXPECT_EQ(m_handler.sendListDATAX(&list.pointers), -1);
        EXPECT_TRUE(logged(c.warning)) << logText();
        EXPECT_EQ(list.pointers[2]->last, 0);
    }
    Points<pattern_point> pattern = twoPatternSteps();
    // 70000 loops do not fit the pattern record's loop count.
    pattern.pointers[1]->loops = 70000;
    EXPECT_EQ(m_handler.sendPatternListDATAX(&pattern.pointers), -1);
    EXPECT_TRUE(logged("Failed to send patterns list: step 2 does not fit its record (loop count)")) << logText();

    EXPECT_TRUE(sentSince(from).empty()) << "Pulse and Pattern are not touched either";
    EXPECT_EQ(m_records->number(1, LDT_PULS_STAT), 1);
}

TEST_F(UploadTest, FailedBlockRestoresPulseAndWarns)
{
    setSwitches(true, false);
    // The host answers the list block's header with an error, so the upload fails after Pulse and
    // Pattern were already switched off.
    m_host.onHeader(":LIST:DATA", Reply::error(-221, "Settings conflict"));
    Points<list_point> list = threeSteps();
    QtMessageCapture messages;
    size_t from = m_host.journal().size();
    EXPECT_EQ(m_handler.sendListDATAX(&list.pointers), -1);
    EXPECT_TRUE(logged("WARNING")) << logText();
    EXPECT_TRUE(logged("Failed to send frequencies list")) << logText();
    // 65 bytes is the 15-character header ":LIST:DATA #248", plus 48 bytes of records, plus
    // "\r\n".
    EXPECT_TRUE(messages.contains(QtDebugMsg, "Size: 65"));
    std::vector<std::string> sent = sentSince(from);
    ASSERT_EQ(sent.size(), 4u);
    // The four messages are Pulse off, Pattern off, the block, and Pulse switched back on even
    // though the block failed.
    EXPECT_EQ(sent.back(), ":PULS:STAT ON");
    EXPECT_EQ(m_records->number(1, LDT_PULS_STAT), 1);

    // A host that never answers the block: the client's time-out, then the same restore.
    m_host.onHeader(":PATT:DATA", Reply::silence());
    Points<pattern_point> pattern = twoPatternSteps();
    from = m_host.journal().size();
    EXPECT_EQ(m_handler.sendPatternListDATAX(&pattern.pointers), -1);
    EXPECT_TRUE(logged("Failed to send patterns list")) << logText();
    sent = sentSince(from);
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.back(), ":PATT:STAT ON");
    EXPECT_EQ(m_records->number(1, LDT_PATT_STAT), 1);
}

TEST_F(UploadTest, StepByStepTexts)
{
    setSwitches(true, false);
    Points<list_point> list;
    list_point& first = list.add();
    first.frequency = 1.5;
    first.freq_units = "GHz";
    first.power = -10.5;
    first.dwell_time = 1;
    first.dwell_units = "ms";
    list_point& second = list.add();
    second.frequency = 123.4567;
    second.freq_units = "MHz";
    second.power = 0;
    second.dwell_time = 500;
    second.dwell_units = kMicro;
    second.advance = "Wait";
    list_point& third = list.add();
    third.frequency = 1000;
    third.freq_units = "Hz";
    third.power = 7.25;
    third.dwell_time = 2;
    third.dwell_units = "s";
    // The second step is refused; the steps before and after it still go out.
    m_host.onPrefix(":SOUR:LIST:DEF 2,", Reply::error(-222, "Data out of range"));
    size_t from = m_host.journal().size();
    EXPECT_EQ(m_handler.sendStepsList(&list.pointers), -1);
    // Each text is step, frequency in Hz, power, last flag, advance (1 for Wait), dwell in
    // seconds; numbers have six significant digits, so 123.4567 MHz goes out as 1.23457e+08 and
    // 500 µs as 0.0005.
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{":SOUR:LIST:DEF 1,1.5e+09,-10.5,0,0,0.001",
                                                         ":SOUR:LIST:DEF 2,1.23457e+08,0,0,1,0.0005",
                                                         ":SOUR:LIST:DEF 3,1000,7.25,1,0,2"}))
        << "a failed step does not stop the rest; Pulse is not switched";
    // The log counts steps from 0: the refused step 2 is logged as frequency 1.
    EXPECT_TRUE(logged("Failed to send frequency 1 in list")) << logText();
    EXPECT_EQ(third.last, 1);

    Points<pattern_point> pattern = twoPatternSteps();
    m_host.onPrefix(":PATT:DEF 1,", Reply::error(-222, "Data out of range"));
    from = m_host.journal().size();
    EXPECT_EQ(m_handler.sendPatternList(&pattern.pointers), -1);
    // Unlike the list steps, the pattern steps are sent with Pulse and Pattern switched off; each
    // text is step, on time and off time in seconds, loops, last flag, so 800 ns goes out as
    // 8e-07.
    EXPECT_EQ(sentSince(from),
              (std::vector<std::string>{":PULS:STAT OFF", ":PATT:STAT OFF", ":PATT:DEF 1,1e-06,0.002,3,0",
                                        ":PATT:DEF 2,8e-07,1.5,1,1", ":PATT:STAT ON"}));
    // The refused first pattern step is logged as pattern 0.
    EXPECT_TRUE(logged("Failed to send pattern 0 list")) << logText();

    // Without the error rules the host accepts every step, so both step-by-step uploads return 0.
    m_host.clearRules();
    EXPECT_EQ(m_handler.sendStepsList(&list.pointers), 0);
    EXPECT_EQ(m_handler.sendPatternList(&pattern.pointers), 0);
}

}  // namespace
