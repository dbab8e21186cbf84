// The setup actions against the fake host on a leased 127.k, over two real channel records in a
// temporary KAVRI_ROOT that the test changes behind the working copies' back.
#include "gui_common/system_ops.h"

#include "connected_handler.h"

#include <QLineEdit>
#include <QWidget>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;

// Fixture with two channels and a shown window whose line edit holds focus at the start, so a
// later focus check can tell whether an action moved focus to m_parent.
class SetupActionTest : public ConnectedHandlerTest {
protected:
    // The 2 given to the base fixture is the channel count that SetUp checks on the handler.
    SetupActionTest() : ConnectedHandlerTest(2) {}

    void SetUp() override
    {
        ConnectedHandlerTest::SetUp();
        // Both checks are assertions: a wrong channel count or a focus that never reached m_edit
        // would make every later focus and inLine check meaningless.
        ASSERT_EQ(m_handler.channelCount, 2u);
        m_window.show();
        m_edit->setFocus();
        ASSERT_EQ(m_window.focusWidget(), m_edit);
    }

    // The host's records move on (as after a recall) and channel 2 is the GUI's.
    void hostRecordsChange(double hz)
    {
        // Records are numbered from 1: record 1 backs channel 0 and record 2 backs channel 1. The
        // two frequencies differ, so a copy of the wrong record cannot compare equal. Selecting
        // channel 1 lets a test see whether an action resets the selection to 0.
        ASSERT_TRUE(m_records->setNumber(1, LDT_FREQ, hz));
        ASSERT_TRUE(m_records->setNumber(2, LDT_FREQ, hz + 1));
        m_handler.currentChannel = 1;
    }

    // True when channel's working copy matches the host's record byte for byte. The channel is
    // zero-based and the record one-based.
    bool inLine(uint32_t channel) const
    {
        // Compares the whole struct with memcmp, so a difference in any field, not only LDT_FREQ,
        // makes the copy out of line.
        const KAVRI_CONFIG shared = m_records->record(channel + 1);
        return std::memcmp(&m_handler.channelConfigs[channel], &shared, sizeof shared) == 0;
    }

    QWidget m_window;
    // Parent handed to each action. The tests expect focus to end on it after an action the host
    // accepts, and to stay on m_edit otherwise.
    QWidget* m_parent = new QWidget(&m_window);
    QLineEdit* m_edit = new QLineEdit(&m_window);
};

TEST_F(SetupActionTest, PresetRevertsEveryCopyWhateverTheHostSays)
{
    // Two passes on one fixture. The second pass moves the records to 3e9, so the copies that the
    // first preset put in line are out of line again before the second preset. The silent rule is
    // added only in the last pass, so it never affects the first.
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent ? "host silent" : "host answers");
        if (silent) m_host.onHeader(":SYST:SET:REC", Reply::silence());
        hostRecordsChange(silent ? 3e9 : 2e9);
        m_edit->setFocus();
        ASSERT_FALSE(inLine(0));
        // Taking the journal size before the action makes sentSince return only what this action
        // sent.
        const size_t from = m_host.journal().size();
        // Preset goes out as a recall of setup 0 and reloads both copies, whether the host answers
        // or stays silent.
        doPreset(&m_handler, m_parent, static_cast<int>(m_handler.channelCount));
        EXPECT_EQ(sentSince(from), std::vector<std::string>{":SYST:SET:REC 0"});
        EXPECT_TRUE(inLine(0));
        EXPECT_TRUE(inLine(1));
        EXPECT_EQ(m_handler.currentChannel, 0u);
        EXPECT_EQ(m_window.focusWidget(), m_parent);
    }
}

TEST_F(SetupActionTest, RecallRefusedChangesNothing)
{
    hostRecordsChange(2e9);
    // Error -222 makes the host refuse the recall. doRecall must then return false and leave the
    // copies, the selected channel and the focus exactly as they were.
    m_host.onHeader(":SYST:SET:REC", Reply::error(-222, "Data out of range"));
    size_t from = m_host.journal().size();
    EXPECT_FALSE(doRecall(&m_handler, m_parent, 2, "9"));
    EXPECT_EQ(sentSince(from), std::vector<std::string>{":SYST:SET:REC 9"});
    EXPECT_FALSE(inLine(0));
    EXPECT_FALSE(inLine(1));
    EXPECT_EQ(m_handler.currentChannel, 1u);
    EXPECT_EQ(m_window.focusWidget(), m_edit);

    // With the rules cleared the host accepts. The same recall then reloads both copies, selects
    // channel 0 and moves focus to the parent.
    m_host.clearRules();
    from = m_host.journal().size();
    EXPECT_TRUE(doRecall(&m_handler, m_parent, 2, "3"));
    EXPECT_EQ(sentSince(from), std::vector<std::string>{":SYST:SET:REC 3"});
    EXPECT_TRUE(inLine(0));
    EXPECT_TRUE(inLine(1));
    EXPECT_EQ(m_handler.currentChannel, 0u);
    EXPECT_EQ(m_window.focusWidget(), m_parent);
}

TEST_F(SetupActionTest, NoChannelsStillSelectsChannelZero)
{
    hostRecordsChange(2e9);
    // A channel count of 0 reloads no copy, but the selection still resets to channel 0.
    doPreset(&m_handler, m_parent, 0);
    EXPECT_FALSE(inLine(0));
    EXPECT_FALSE(inLine(1));
    EXPECT_EQ(m_handler.currentChannel, 0u);

    m_handler.currentChannel = 1;
    // Channel 1 is selected again so that the recall's reset to 0 is visible. With a count of 0 it
    // still reports success.
    EXPECT_TRUE(doRecall(&m_handler, m_parent, 0, "1"));
    EXPECT_FALSE(inLine(0));
    EXPECT_EQ(m_handler.currentChannel, 0u);
}

TEST_F(SetupActionTest, StoreAndEraseLeaveTheCopies)
{
    hostRecordsChange(2e9);
    size_t from = m_host.journal().size();
    // Store and erase send their commands and move focus, but they reload no copy and keep the
    // selected channel, as the checks below show.
    EXPECT_TRUE(doStore(&m_handler, m_parent, "2"));
    EXPECT_EQ(m_window.focusWidget(), m_parent);
    m_edit->setFocus();
    EXPECT_TRUE(doErase(&m_handler, m_parent, "5"));
    EXPECT_EQ(m_window.focusWidget(), m_parent);
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{":SYST:SET:STOR 2", ":SYST:SET:CLE 5"}));
    EXPECT_FALSE(inLine(0));
    EXPECT_FALSE(inLine(1));
    EXPECT_EQ(m_handler.currentChannel, 1u);

    // A prefix rule refuses both STOR and CLE. Each action must then report failure, and focus
    // stays on the edit.
    m_host.onPrefix(":SYST:SET", Reply::error(-222, "Data out of range"));
    m_edit->setFocus();
    EXPECT_FALSE(doStore(&m_handler, m_parent, "6"));
    EXPECT_FALSE(doErase(&m_handler, m_parent, "6"));
    EXPECT_EQ(m_window.focusWidget(), m_edit);
}

TEST_F(SetupActionTest, NamesThatWouldEndTheCommandSendNothing)
{
    hostRecordsChange(2e9);
    const size_t from = m_host.journal().size();
    // A semicolon, a newline or a quote in the name could end or split the command. Each of these
    // nine calls must be refused before anything reaches the host.
    for (const QString& name : {QString("1;*RST"), QString("1\n:OUTP ON"), QString("\"1\"")}) {
        EXPECT_FALSE(doRecall(&m_handler, m_parent, 2, name));
        EXPECT_FALSE(doStore(&m_handler, m_parent, name));
        EXPECT_FALSE(doErase(&m_handler, m_parent, name));
    }
    EXPECT_TRUE(sentSince(from).empty());
    EXPECT_FALSE(inLine(0));
    EXPECT_EQ(m_handler.currentChannel, 1u);
    EXPECT_EQ(m_window.focusWidget(), m_edit);

    // Without a handler there is nothing to command.
    doPreset(nullptr, m_parent, 2);
    // doPreset returns nothing, so its null-handler case shows only in the empty journal checked
    // below.
    EXPECT_FALSE(doRecall(nullptr, m_parent, 2, "1"));
    EXPECT_FALSE(doStore(nullptr, m_parent, "1"));
    EXPECT_FALSE(doErase(nullptr, m_parent, "1"));
    EXPECT_TRUE(sentSince(from).empty());
}

}  // namespace
