// EventHandler's state half over real channel records in a temporary KAVRI_ROOT, with the
// fake host where a client is wanted, and the program log in that root.
#include "gui_common/handlerscpi.h"

#include "gui_common/scpi_client.h"
#include "qtlog/logmanager.h"
#include "testsupport/channel_records.h"
#include "testsupport/fake_host.h"
#include "testsupport/qt_test.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <QThread>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

// A root with the program log, the fake host and KAVRI_MODULE_SUBNET pointing at it.
class StateTest : public ::testing::Test {
protected:
    // Each assertion stops the test when the fixture's root, log or fake host could not be set up,
    // because every test here reads the log under that root or expects the handler to find the
    // host.
    void SetUp() override
    {
        ASSERT_TRUE(m_root.valid());
        // The log goes into the root's log directory under the name front_panel, which logText
        // reads back as log/front_panel.log.
        ASSERT_TRUE(m_log.init(QString::fromStdString(m_root.file("log")), "front_panel"));
        ASSERT_TRUE(m_host.listening()) << m_host.errorText();
    }

    // Returns the whole log text; tests search it for an expected line rather than comparing it
    // whole.
    std::string logText() const { return m_root.readFile("log/front_panel.log"); }

    // Builds shared records for that many channels; a failure is reported with the creator's error
    // text through a nonfatal EXPECT, and the caller then gets null.
    std::unique_ptr<ChannelRecords> records(uint32_t channels)
    {
        std::string error;
        auto made = ChannelRecords::create(channels, &error);
        EXPECT_NE(made, nullptr) << error;
        return made;
    }

    TempRoot m_root;
    Logger::LogManager m_log;
    FakeHost m_host;
    // Declared after m_host because its initializer calls m_host.subnet(); members are built in
    // declaration order, so moving this line above m_host would read a host not yet constructed.
    ScopedEnv m_subnet{"KAVRI_MODULE_SUBNET", m_host.subnet()};
};

// One size of the shared object and what InitChannels must make of it: the channel count it
// reports, whether working copies and a client exist, and the log line expected.
struct SizeCase {
    size_t bytes;  // 0: no object at all
    uint32_t count;
    // Whether channelConfigs, the working copies, are made.
    bool working;
    // Whether a SCPI client is made.
    bool client;
    const char* logged;  // the "invalid input" line, or null
};

// The sizes are counted in 1816-byte records, the amount compared per record below. 1816 and 7264
// give 1 and 4 channels, and 2*1816+1000 gives 2 because the partial tail is dropped. 9080 is 5
// records and is refused although the count still reads 5. A bare 1000 bytes gives count 0, and no
// object at all reports 1 channel yet makes nothing.
TEST_F(StateTest, ObjectSizeDecidesChannelsCopiesAndClient)
{
    const SizeCase cases[] = {
        {1816, 1, true, true, nullptr},
        {7264, 4, true, true, nullptr},
        {2 * 1816 + 1000, 2, true, true, nullptr},
        {9080, 5, false, true, "init_channel: invalid input kdshmem, channel_no = 5"},
        {1000, 0, false, false, "init_channel: invalid input kdshmem, channel_no = 0"},
        {0, 1, false, false, "init_channel: invalid input kdshmem, channel_no = 1"},
    };
    for (const SizeCase& c : cases) {
        // Tags every failure inside the loop with the byte size of the case.
        SCOPED_TRACE(c.bytes);
        // A fresh root and a re-initialised log for each case, so one case's log lines cannot
        // satisfy or spoil the next case's log checks, including the empty-log check for accepted
        // sizes.
        TempRoot root;  // each size in a root of its own
        ASSERT_TRUE(m_log.init(QString::fromStdString(root.file("log")), "front_panel"));
        std::unique_ptr<ChannelRecords> shared;
        // Zero bytes means no object is created, the one case where sharedConfigs must stay null.
        if (c.bytes != 0) {
            shared = ChannelRecords::createRaw(c.bytes);
            ASSERT_NE(shared, nullptr);
            // Whole records get a port; a partial one is only zeros.
            for (uint32_t channel = 1; channel <= shared->channels(); ++channel)
                ASSERT_TRUE(shared->setText(channel, LDT_IF_PORT, "5025"));
        }
        {
            // The handler lives in its own block, so it is destroyed before this case's root goes
            // out of scope.
            EventHandler handler;
            handler.InitChannels();
            EXPECT_EQ(handler.channelCount, c.count);
            EXPECT_EQ(handler.channelConfigs != nullptr, c.working);
            EXPECT_EQ(handler.scpiClient != nullptr, c.client);
            // sharedConfigs is set whenever an object exists, even for the sizes that are refused.
            EXPECT_EQ(handler.sharedConfigs != nullptr, c.bytes != 0);
            // When working copies exist, the last one must equal its shared record byte for byte
            // over the 1816 bytes of a record.
            if (c.working)
                EXPECT_EQ(std::memcmp(&handler.channelConfigs[c.count - 1], &handler.sharedConfigs[c.count - 1], 1816),
                          0);
            const std::string log = root.readFile("log/front_panel.log");
            if (c.logged) {
                EXPECT_NE(log.find(c.logged), std::string::npos) << log;
                // A refused size logs both the line naming the channel count and the general
                // failure banner, whose text is matched exactly as the handler writes it.
                EXPECT_NE(log.find("*************Channels initializarion failure **********"), std::string::npos)
                    << log;
            } else {
                EXPECT_EQ(log, "");
            }
            // revert_preset(0) returns 0 only when working copies exist, and -1 otherwise.
            EXPECT_EQ(handler.revert_preset(0), c.working ? 0 : -1);
        }
    }
}

// Each refused text must leave the handler without a client. Host commands then return -1, and the
// model query falls back to kDefaultArchitecture. The refused texts are one out of range, one not
// a number, zero, a negative, a leading space, a trailing letter and an empty text.
TEST_F(StateTest, PortMustBeAWholeDecimalOneTo65535)
{
    auto shared = records(1);
    const char* refused[] = {"70000", "x", "0", "-1", " 5025", "5025x", ""};
    for (const char* port : refused) {
        SCOPED_TRACE(port);
        // The same record is rewritten for each case, and a new handler is built so its
        // InitChannels sees only this port text.
        ASSERT_TRUE(shared->setText(1, LDT_IF_PORT, port));
        EventHandler handler;
        handler.InitChannels();
        EXPECT_EQ(handler.scpiClient, nullptr);
        EXPECT_EQ(handler.set_frequency(2e9), -1);
        EXPECT_EQ(handler.setStorePath("1"), -1);
        EXPECT_EQ(handler.getModelInternalInf(), EventHandler::kDefaultArchitecture);
        // The log quotes the refused text, so the empty case looks for a pair of empty quotes.
        EXPECT_NE(logText().find("the port \"" + std::string(port) + "\" is not 1-65535"), std::string::npos);
    }
    // After all the refused ports, the fake host has seen no connection and no message, so a
    // refusal happens before any attempt to connect.
    EXPECT_TRUE(m_host.journal().empty()) << "nothing was sent";
    EXPECT_EQ(m_host.connections(), 0);

    // With a valid port restored, the same record does give a client that connects and whose
    // thread runs.
    ASSERT_TRUE(shared->setText(1, LDT_IF_PORT, "5025"));
    EventHandler handler;
    handler.InitChannels();
    ASSERT_NE(handler.scpiClient, nullptr);
    // waitFor polls until the client reports itself connected rather than checking only once.
    EXPECT_TRUE(waitFor([&] { return handler.scpiClient->isConnected(); }));
    EXPECT_EQ(handler.scpiThread->isRunning(), true);
}

// A modulation bit to turn on, the mask of the modulations already on, and what canModulate
// returns: 0 when there is no conflict, otherwise the conflicting bits or -1.
struct ModulateCase {
    uint32_t bit;
    uint32_t mask;
    int conflict;
};

TEST_F(StateTest, ModulationRules)
{
    // FM against 0x03 gives the conflicting 0x01, but against 0x02 it gives 0. PM on an empty mask
    // gives -1. With bit 0, the mask alone is judged, so 0xA1 yields 0xA0 while 0x22 passes.
    const ModulateCase cases[] = {
        {MODENA_FM, 0x03, 0x01},
        {MODENA_FM, 0x02, 0},
        {MODENA_FRSW, 0x0A, 0},
        {MODENA_PULSE, 0xA0, 0x80},
        {MODENA_PM, 0, -1},
        {MODENA_LIST, 0x20, 0},
        {0, 0x22, 0},
        {0, 0xA1, 0xA0},
        {MODENA_AM, 0x03, 0x02},
        {MODENA_PM, 0x06, 0x02},
        {MODENA_PRSW, 0x58, 0x48},
        {0, 0x0C, 0},
        {0, 0x06, 0x04},
        {MODENA_PATTERN, 0xC0, 0x40},
        {0x300, 0x300, 0},
    };
    // A single handler without InitChannels serves every case, so canModulate needs no channel
    // records.
    EventHandler handler;
    for (const ModulateCase& c : cases)
        EXPECT_EQ(handler.canModulate(c.bit, c.mask), c.conflict) << std::hex << c.bit << " in " << c.mask;
}

// In channel 1's record, FM and list are on; in channel 2's record, pulse is on.
TEST_F(StateTest, ModulationsOnComeFromTheWorkingCopy)
{
    auto shared = records(2);
    ASSERT_TRUE(shared->setNumber(1, LDT_FM_STAT, 1));
    ASSERT_TRUE(shared->setNumber(1, LDT_LIST_STAT, 1));
    ASSERT_TRUE(shared->setNumber(2, LDT_PULS_STAT, 1));
    EventHandler handler;
    // There are no working copies before InitChannels, so nothing can be on.
    EXPECT_EQ(handler.isModulationsOn(), 0u) << "no working copies yet";
    handler.InitChannels();
    // The argument-free form reports the mask last built for the current channel, and none has
    // been built yet; isModulationsOn builds it, giving 0x42 for FM and list.
    EXPECT_EQ(handler.getModulationsState(), 0u) << "nothing built yet";
    EXPECT_EQ(handler.isModulationsOn(), 0x42u);
    EXPECT_EQ(handler.getModulationsState(), 0x42u);

    // Only On counts; the shared record is not looked at.
    handler.channelConfigs[0].MODULATIONS.AMState = static_cast<OnOff>(2);
    handler.channelConfigs[0].LIST.PatternState = On;
    ASSERT_TRUE(shared->setNumber(1, LDT_PM_STAT, 1));
    EXPECT_EQ(handler.isModulationsOn(), 0xC2u);

    // For index 1, no mask has been built yet, so the first read gives 0. Building it gives 0x20
    // for pulse, while index 0 keeps its 0xC2.
    handler.currentChannel = 1;
    EXPECT_EQ(handler.getModulationsState(), 0u);
    EXPECT_EQ(handler.isModulationsOn(), 0x20u);
    EXPECT_EQ(handler.getModulationsState(0), 0xC2u);
    EXPECT_EQ(handler.getModulationsState(1), 0x20u);
    // Indexes past the two channels give 0.
    EXPECT_EQ(handler.getModulationsState(2), 0u) << "no third channel";
    EXPECT_EQ(handler.getModulationsState(4), 0u);
}

TEST_F(StateTest, RevertRefreshAndDisconnectedChannels)
{
    // Channels 2 and 3 are marked as off in their shared records, which gives the disconnected
    // bitmask 0x6: bits 1 and 2, with channel 1 as bit 0.
    auto shared = records(3);
    ASSERT_TRUE(shared->setNumber(2, LDT_CHAN_STAT, 0));
    ASSERT_TRUE(shared->setNumber(3, LDT_CHAN_STAT, 0));
    EventHandler handler;
    // With no records there is nothing to report, so the mask is 0.
    EXPECT_EQ(handler.getDisconnectedChannels(), 0u) << "no records, nothing to report";
    handler.InitChannels();
    EXPECT_EQ(handler.getDisconnectedChannels(), 0x6u);

    // The shared frequencies change after the copies were made, and the working copies keep 1e9
    // until a revert or refresh copies them.
    ASSERT_TRUE(shared->setNumber(1, LDT_FREQ, 3e9));
    ASSERT_TRUE(shared->setNumber(2, LDT_FREQ, 4e9));
    // -1, 3 and 100 are all outside indexes 0..2; revert_preset still returns 0 but copies
    // nothing.
    for (int channel : {-1, 3, 100}) EXPECT_EQ(handler.revert_preset(channel), 0) << channel;
    EXPECT_EQ(handler.channelConfigs[0].ANALOGOUTPUT.Frequency, 1e9);
    EXPECT_EQ(handler.channelConfigs[1].ANALOGOUTPUT.Frequency, 1e9);
    // Only index 1's record is copied, so channel 2 takes 4e9 while channel 1 keeps 1e9.
    EXPECT_EQ(handler.revert_preset(1), 0);
    EXPECT_EQ(handler.channelConfigs[0].ANALOGOUTPUT.Frequency, 1e9);
    EXPECT_EQ(handler.channelConfigs[1].ANALOGOUTPUT.Frequency, 4e9);
    // refresh brings index 0, the current channel here, up to the shared 3e9.
    handler.refresh();
    EXPECT_EQ(handler.channelConfigs[0].ANALOGOUTPUT.Frequency, 3e9);
}

// The current channel's record is reloaded whole when the host changed it, and only then: a
// text the panel keeps in its working copy alone survives until the host writes the record.
TEST_F(StateTest, ReloadOnlyWhenTheHostChangedTheCurrentRecord)
{
    auto shared = records(2);
    EventHandler handler;
    // With no records there is nothing to reload, so the result is false.
    EXPECT_FALSE(handler.reloadIfChanged()) << "no records";
    handler.InitChannels();
    ASSERT_NE(handler.channelConfigs, nullptr);
    // Right after InitChannels the copies match the records, so there is no reload.
    EXPECT_FALSE(handler.reloadIfChanged());

    // ListDefines is held in the working copy only, so it shows whether a reload overwrote the
    // copy.
    std::strcpy(handler.channelConfigs[0].LIST.ListDefines, "mylist");
    ASSERT_TRUE(shared->setNumber(2, LDT_RF_OUT, 1));
    // A change to channel 2's record does not count while index 0 is current, and the panel's own
    // text survives.
    EXPECT_FALSE(handler.reloadIfChanged()) << "another channel's record";
    EXPECT_STREQ(handler.channelConfigs[0].LIST.ListDefines, "mylist");

    ASSERT_TRUE(shared->setNumber(1, LDT_RF_OUT, 1));
    ASSERT_TRUE(shared->setNumber(1, LDT_FM_STAT, 1));
    // One reload takes both changes and replaces the whole copy, which clears ListDefines.
    EXPECT_TRUE(handler.reloadIfChanged());
    EXPECT_EQ(handler.channelConfigs[0].ANALOGOUTPUT.RfOutput, On);
    EXPECT_STREQ(handler.channelConfigs[0].LIST.ListDefines, "");
    EXPECT_EQ(handler.getModulationsState(), 0x2u) << "the running modulations follow the record";
    // The change has been taken, so a second call finds nothing new.
    EXPECT_FALSE(handler.reloadIfChanged());

    // After a revert the record counts as copied.
    ASSERT_TRUE(shared->setNumber(1, LDT_FREQ, 3e9));
    // A revert copies the record and marks it as seen, so no reload follows it.
    EXPECT_EQ(handler.revert_preset(0), 0);
    EXPECT_FALSE(handler.reloadIfChanged());
    EXPECT_EQ(handler.channelConfigs[0].ANALOGOUTPUT.Frequency, 3e9);

    // Channel 2's RF change was never taken while index 0 was current, so moving to index 1 makes
    // it reload.
    handler.currentChannel = 1;
    EXPECT_TRUE(handler.reloadIfChanged());
    EXPECT_EQ(handler.channelConfigs[1].ANALOGOUTPUT.RfOutput, On);
}

TEST_F(StateTest, ReadsOfTheCurrentChannel)
{
    auto shared = records(2);
    const std::pair<KavriElement, const char*> texts[] = {
        {LDT_MANUFACT, "X"},       {LDT_INF_MODEL, "M"},       {LDT_INF_SERIAL, "S"},     {LDT_FIRM, "F"},
        {LDT_IF_ADDR, "10.0.0.5"}, {LDT_IF_MASK, "255.0.0.0"}, {LDT_IF_GATE, "10.0.0.1"}, {LDT_OPT, "MOD,PLS"},
    };
    // All the texts go into channel 2's record, which the handler reads at index 1.
    for (const auto& [element, text] : texts) ASSERT_TRUE(shared->setText(2, element, text));
    ASSERT_TRUE(shared->setNumber(2, LDT_IF_DHCP, 1));
    ASSERT_TRUE(shared->setNumber(2, LDT_TEMP, 41.25));
    ASSERT_TRUE(shared->setNumber(2, LDT_BATT, 65535));
    ASSERT_TRUE(shared->setNumber(2, LDT_CURRENT_STATUS, -3));

    EventHandler handler;
    // Without records, the address reads as empty and the battery reads as "0".
    EXPECT_EQ(handler.getIP(), "") << "no records";
    EXPECT_EQ(handler.get_sys_bat(), "0");
    handler.InitChannels();
    handler.currentChannel = 1;
    // The host changes its record after the copies were made.
    ASSERT_TRUE(shared->setText(2, LDT_INF_MODEL, "ZRX6535P"));

    EXPECT_EQ(handler.getIP(), "10.0.0.5");
    EXPECT_EQ(handler.getMask(), "255.0.0.0");
    EXPECT_EQ(handler.getGateway(), "10.0.0.1");
    EXPECT_EQ(handler.getPort(), "5025");
    EXPECT_EQ(handler.getDhcpMode(), On);
    EXPECT_EQ(handler.get_sys_identification(), "X ZRX6535P S F");
    EXPECT_EQ(handler.getSysModel(), "M") << "the working copy's model";
    EXPECT_EQ(handler.get_sys_opt(), "MOD,PLS");
    EXPECT_EQ(handler.get_sys_ip(), "10.0.0.5");
    EXPECT_EQ(handler.get_sys_mask(), "255.0.0.0");
    EXPECT_EQ(handler.set_sys_scpi(), 0);

    // get_sys_temp reads the shared temperature, prints it with six decimals and brings the
    // current channel's working copy up to date. The battery and current status reads show 65535
    // and -3, while index 0 keeps its 35.5.
    ASSERT_TRUE(shared->setNumber(2, LDT_TEMP, 42.5));
    EXPECT_EQ(handler.get_sys_temp(), "42.500000");
    EXPECT_EQ(handler.channelConfigs[1].SYSTEM.Temperature, 42.5);
    EXPECT_EQ(handler.get_sys_bat(), "65535");
    EXPECT_EQ(handler.channelConfigs[1].SYSTEM.CurrentStatus, -3);
    EXPECT_EQ(handler.channelConfigs[0].SYSTEM.Temperature, 35.5) << "other channels stay";
}

// The host may be caught mid-write: a text without its terminator is read up to its 32 bytes
// and lands terminated in the working copy.
TEST_F(StateTest, UnterminatedSharedTextsStayInsideTheirField)
{
    auto shared = records(1);
    ASSERT_TRUE(shared->setText(1, LDT_IF_MASK, "255.255.255.0"));
    // A second mapping of the same object, opened for writing, lets the test put in 32 bytes with
    // no terminator, which setText would not write.
    kavri::ChannelRecordsMap writer =
        kavri::ChannelRecordsMap::openForWriting(kavri::ChannelRecordsObject::standard(), shared->size());
    ASSERT_TRUE(writer.mapped());
    char* record = static_cast<char*>(writer.data());
    // kavriMap[...].pos is the field's byte offset within a record; the address and options fields
    // are filled completely.
    std::memset(record + KavriData::kavriMap[LDT_IF_ADDR].pos, 'A', 32);
    std::memset(record + KavriData::kavriMap[LDT_OPT].pos, 'O', 32);

    EventHandler handler;
    handler.InitChannels();
    // All 32 'A's come back, and reading stops at the field's end, so the mask stored after it is
    // not joined on.
    EXPECT_EQ(handler.getIP(), std::string(32, 'A'));
    EXPECT_EQ(handler.getMask(), "255.255.255.0") << "the next field is not read into it";
    // Options keep 31 'O's, because the copy into the working field leaves room for a terminator.
    EXPECT_EQ(handler.get_sys_opt(), std::string(31, 'O'));
    EXPECT_EQ(std::string(handler.channelConfigs[0].SYSTEM.Options), std::string(31, 'O'));
    // The identification has no 'A' in it, so the address field does not run into it.
    EXPECT_EQ(handler.get_sys_identification().find('A'), std::string::npos);
}

// A member that refreshes one field, the element it copies, the value put into the shared record,
// and the value the working copy must end with.
struct RefreshCase {
    void (EventHandler::*refresh)();
    KavriElement element;
    double shared;
    double working;  // what the working copy holds afterwards
};

TEST_F(StateTest, FieldRefreshersCopyOneField)
{
    // Most values arrive unchanged. For the trigger impedance, 50 and 10000 are kept, while 100000
    // and 0 both land as 10000.
    const RefreshCase cases[] = {
        {&EventHandler::get_frequency, LDT_FREQ, 2.5e9, 2.5e9},
        {&EventHandler::get_frequency_def, LDT_FREQ_DEFLT, 3e9, 3e9},
        {&EventHandler::get_frequency_max, LDT_FREQ_MAX, 6e9, 6e9},
        {&EventHandler::get_frequency_min, LDT_FREQ_MIN, 9e3, 9e3},
        {&EventHandler::get_power, LDT_PWR, -7.5, -7.5},
        {&EventHandler::get_power_def, LDT_PWR_DEFLT, -1, -1},
        {&EventHandler::get_power_max, LDT_PWR_MAX, 15, 15},
        {&EventHandler::get_power_min, LDT_PWR_MIN, -30, -30},
        {&EventHandler::get_phase, LDT_PHASE, 90, 90},
        {&EventHandler::get_trig_count, LDT_TRG_COUNT, 7, 7},
        {&EventHandler::get_trig_delay, LDT_TRG_DELAY, 1500, 1500},
        {&EventHandler::get_trig_timer_time, LDT_TRG_TIMER_TIME, 2e6, 2e6},
        {&EventHandler::get_trig_impedance, LDT_TRG_INPT_IMP, 50, 50},
        {&EventHandler::get_trig_impedance, LDT_TRG_INPT_IMP, 100000, 10000},
        {&EventHandler::get_trig_impedance, LDT_TRG_INPT_IMP, 0, 10000},
        {&EventHandler::get_trig_impedance, LDT_TRG_INPT_IMP, 10000, 10000},
        {&EventHandler::get_am_freq, LDT_AM_FREQ, 2e3, 2e3},
        {&EventHandler::get_am_depth, LDT_AM_DEPT, 30, 30},
        {&EventHandler::get_fm_freq, LDT_FM_FREQ, 3e3, 3e3},
        {&EventHandler::get_fm_dev, LDT_FM_DEV, 5e3, 5e3},
        {&EventHandler::get_pm_freq, LDT_PM_FREQ, 4e3, 4e3},
        {&EventHandler::get_pm_dev, LDT_PM_DEV, 45, 45},
        {&EventHandler::get_pulsem_freq, LDT_PULS_FREQ, 5e3, 5e3},
        {&EventHandler::get_pulsem_width, LDT_PULS_WIDTH, 250, 250},
        {&EventHandler::get_frsw_start, LDT_FRS_START, 1.5e9, 1.5e9},
        {&EventHandler::get_frsw_stop, LDT_FRS_STOP, 2.5e9, 2.5e9},
        {&EventHandler::get_frsw_steps, LDT_FRS_STEPS, 201, 201},
        {&EventHandler::get_frsw_time, LDT_FRS_STEP_TIME, 3e6, 3e6},
        {&EventHandler::get_prsw_start, LDT_PRS_START, -15, -15},
        {&EventHandler::get_prsw_stop, LDT_PRS_STOP, 5, 5},
        {&EventHandler::get_prsw_steps, LDT_PRS_STEPS, 21, 21},
        {&EventHandler::get_prsw_time, LDT_PRS_STEP_TIME, 4e6, 4e6},
    };
    auto shared = records(1);
    EventHandler handler;
    handler.InitChannels();
    // A snapshot taken before the refreshers, used at the end to show that none of them touched
    // the SYSTEM part.
    const KAVRI_CONFIG before = handler.channelConfigs[0];
    for (const RefreshCase& c : cases) {
        // Every case runs on the same handler and record, so each refresher must copy only its own
        // field.
        ASSERT_TRUE(shared->setNumber(1, c.element, c.shared)) << c.element;
        (handler.*c.refresh)();
        // The working field is read at the offset the table gives for the shared record, as a
        // double or a 32-bit integer. uint32 fields are read unsigned, so a large count is not
        // taken as negative.
        const KavriElementData& row = KavriData::kavriMap[c.element];
        double working = 0;
        const char* field = reinterpret_cast<const char*>(&handler.channelConfigs[0]) + row.pos;
        if (row.type == TYPE_DOUBLE) {
            std::memcpy(&working, field, sizeof working);
        } else {
            int32_t whole = 0;
            std::memcpy(&whole, field, sizeof whole);
            working = row.type == TYPE_UINT32 ? static_cast<uint32_t>(whole) : whole;
        }
        EXPECT_EQ(working, c.working) << c.element;
    }
    // The sweep step counts stay counts.
    EXPECT_EQ(handler.channelConfigs[0].MODULATIONS.FRSWeepSteps, 201u);
    EXPECT_EQ(handler.channelConfigs[0].MODULATIONS.PRSWeepSteps, 21u);
    EXPECT_EQ(std::memcmp(&handler.channelConfigs[0].SYSTEM, &before.SYSTEM, sizeof before.SYSTEM), 0);
}

}  // namespace
