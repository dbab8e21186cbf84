// Setups of a Scpi_Kavrix instance in a temporary KAVRI_ROOT holding the simulated host's
// factory setups and network script, with scripted modules (FakeModule) on a leased 127.k:
// store, recall and its push, clear, validation, the boot setup and the network refresh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datakavri/setup_push.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/ChannelElements.h"
#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ModuleReadBack.h"
#include "instrument_sdk/NetConfigLine.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "support/settings_store.h"
#include "support/stub_device.h"
#include "support/two_module_kavrix.h"
#include "testsupport/child_process.h"
#include "testsupport/fake_module.h"
#include "testsupport/net_lease.h"
#include "testsupport/scoped_env.h"
#include "testsupport/sdk_test_host.h"
#include "testsupport/temp_root.h"

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::Kavri;

// What one recall sends each live module, in order: the header, the text written into the
// record before the store and the value that goes on the wire.
struct PushedElement {
    // The tag picks the record element that write() fills with `stored`; `stored` and `sent`
    // differ where the recall sends the record's own formatting, e.g. "2e10" goes out as
    // "20000000000" and "0.000001" as "1e-06".
    KavriElement tag;
    const char* header;
    const char* stored;
    const char* sent;
};

// clang-format off
const PushedElement kPushTable[] = {
    {LDT_INIT_RUN, ":INITiate:CONTinuous", "ON", "ON"},
    {LDT_TRG_SRC, ":TRIGger:SOURce", "BUS", "BUS"},
    {LDT_TRG_EDGE, ":TRIGger:EDGe", "NEGative", "NEGative"},
    {LDT_TRG_ADV, ":TRIGger:ADVance", "STEP", "STEP"},
    {LDT_TRG_COUNT, ":TRIGger:COUNt", "7", "7"},
    {LDT_TRG_DELAY, ":TRIGger:DELay", "0.000001", "1e-06"},
    {LDT_TRG_TIMER_TIME, ":TRIGger:TIMer:TIME", "0.5", "0.5"},
    {LDT_FREQ, ":FREQuency", "2e10", "20000000000"},
    {LDT_PWR, ":POWer", "-80", "-80"},
    {LDT_PHASE, ":PHASe", "12.5", "12.5"},
    {LDT_REF_OSC_FREQ, ":ROSCillator:OUTP:FREQuency", "100e6", "100e6"},
    {LDT_AM_SRC, ":AM:SOURce", "EXTernal", "EXTernal"},
    {LDT_AM_FREQ, ":AM:INTernal:FREQuency", "2000", "2000"},
    {LDT_AM_DEPT, ":AM:DEPTh", "40", "40"},
    {LDT_FM_SRC, ":FM:SOURce", "INTernal", "INTernal"},
    {LDT_FM_FREQ, ":FM:INTernal:FREQuency", "3000", "3000"},
    {LDT_FM_DEV, ":FM:DEViation", "5000", "5000"},
    {LDT_PM_FREQ, ":PM:INTernal:FREQuency", "4000", "4000"},
    {LDT_PM_DEV, ":PM:DEViation", "20", "20"},
    {LDT_PULS_SRC, ":PULSe:SOURce", "INTernal", "INTernal"},
    {LDT_PULS_FREQ, ":PULSe:FREQuency", "1000", "1000"},
    {LDT_PULS_WIDTH, ":PULSe:WIDTh", "0.0001", "0.0001"},
    {LDT_FRS_START, ":FRSWeep:STARt", "1e9", "1000000000"},
    {LDT_FRS_STOP, ":FRSWeep:STOP", "2e9", "2000000000"},
    {LDT_FRS_STEPS, ":FRSWeep:STEPs", "11", "11"},
    {LDT_FRS_STEP_TIME, ":FRSWeep:TIME", "0.001", "0.001"},
    {LDT_FRS_DIR, ":FRSWeep:DIRection", "UPDOWN", "UPDOWN"},
    {LDT_PRS_START, ":PRSWeep:STARt", "-10", "-10"},
    {LDT_PRS_STOP, ":PRSWeep:STOP", "0", "0"},
    {LDT_PRS_STEPS, ":PRSWeep:STEPs", "5", "5"},
    {LDT_PRS_STEP_TIME, ":PRSWeep:TIME", "0.002", "0.002"},
    {LDT_PRS_DIR, ":PRSWeep:DIRection", "NORMAL", "NORMAL"},
    {LDT_RF_OUT, ":OUTPut", "ON", "ON"},
    {LDT_AM_STAT, ":AM", "ON", "ON"},
    {LDT_FM_STAT, ":FM", "OFF", "OFF"},
    {LDT_PM_STAT, ":PM", "ON", "ON"},
    {LDT_PULS_STAT, ":PULSe", "OFF", "OFF"},
    {LDT_FRS_STAT, ":FRSWeep", "ON", "ON"},
    {LDT_PRS_STAT, ":PRSWeep", "OFF", "OFF"},
};
// clang-format on

std::vector<std::string> pushedLines()
{
    // The lines are built in table order, because the recall test compares a module's messages to
    // this whole vector.
    std::vector<std::string> lines;
    // Each line is the header, one space, the sent text and CRLF, e.g. ":TRIGger:DELay 1e-06\r\n".
    for (const PushedElement& e : kPushTable) lines.push_back(std::string(e.header) + " " + e.sent + "\r\n");
    return lines;
}

using NoOptionsDevice = sdk_test::StubDevice;

// The fixture uses the base's `modules` (module n is at index n - 1), `root` and `kavrix`; the
// helpers below read and write the records through the public Scpi_Kavrix calls.
class Setups : public sdk_test::TwoModuleKavrix {
protected:
    // An instance with two modules (those started are live) and the factory setup loaded.
    void load(std::initializer_list<int> started = {1, 2}, int result = ERR_OK)
    {
        // A module started before the instance is built answers during the wait and the load; a
        // module left out of `started` stays down and is not live.
        for (int n : started) ASSERT_TRUE(modules[n - 1]->start());
        // Each load builds a new instance, so a test that calls load again starts from fresh
        // records.
        kavrix = std::make_unique<Scpi_Kavrix>();
        kavrix->setNumberofChannels(2);
        kavrix->wait_for_channels_ready(2, 2);
        // Setup 0 is the factory setup; `result` lets a caller expect ERR_FAILED when a live
        // module refuses elements of the push.
        ASSERT_EQ(kavrix->load_database(0), result);
    }

    // The messages module n received since `from` connections, one per connection.
    std::vector<std::string> receivedSince(int n, size_t from) const
    {
        // received() holds one message per connection, in arrival order.
        const std::vector<std::string> all = modules[n - 1]->received();
        // A `from` at or past the end yields an empty list instead of a reversed iterator range;
        // callers pass 1 to skip the message that comes before the load's push.
        return from < all.size() ? std::vector<std::string>(all.begin() + from, all.end()) : std::vector<std::string>{};
    }

    std::string text(int ch, KavriElement element) const
    {
        // The value is formatted into a 64-byte buffer.
        char buffer[64] = {};
        const uint8_t* record = kavrix->get_channelDB(ch);
        // The record is read raw, and kavriMap gives the element's place and type in it.
        if (record == nullptr || !format_element_value(record, KavriData::kavriMap[element], buffer, sizeof buffer))
            return "<none>";
        return buffer;
    }
    void write(int ch, KavriElement element, const std::string& value)
    {
        // The length passed counts the terminating NUL; the element number is streamed into the
        // failure message.
        ASSERT_EQ(kavrix->update_db(ch, element, value.c_str(), value.size() + 1), ERR_OK) << element;
    }
    std::string record(int ch) const
    {
        // The whole KAVRI_CONFIG is copied as bytes, so a test can prove that a record did not
        // change at all.
        return std::string(reinterpret_cast<const char*>(kavrix->get_channelDB(ch)), sizeof(KAVRI_CONFIG));
    }
    static std::string preset(int ch, int index)
    {
        // The path is relative to the temporary root, e.g. preset(2, 3) is
        // "home/kavri/orvak/preset/2/preset-3.json".
        return "home/kavri/orvak/preset/" + std::to_string(ch) + "/preset-" + std::to_string(index) + ".json";
    }
    std::optional<KAVRI_CONFIG> loadFile(const std::string& relative) const
    {
        // The struct is zeroed first, so fields the file does not set read as 0.
        KAVRI_CONFIG cfg;
        std::memset(&cfg, 0, sizeof cfg);
        // A nonzero return from init_cmd_config means the file did not load, and the result is
        // empty.
        if (KavriData().init_cmd_config(root.file(relative).c_str(), &cfg) != 0) return std::nullopt;
        return cfg;
    }
};

TEST_F(Setups, RecallPushesEachLiveModuleItsRecordInTwoPasses)
{
    // Both modules are started, so the factory push reaches each of them.
    load();
    // The factory setup went out at the load: the same 39 headers.
    std::vector<std::string> atLoad = receivedSince(1, 1);
    // The load pushed exactly one line per table row.
    ASSERT_EQ(atLoad.size(), std::size(kPushTable));
    for (size_t i = 0; i < atLoad.size(); ++i)
        EXPECT_EQ(atLoad[i].rfind(std::string(kPushTable[i].header) + " ", 0), 0u) << atLoad[i];

    // With the restore flag on, the store keeps the live RF output ON, which the expected ":OUTPut
    // ON" line needs.
    kavrix->set_powerOnRestore(true);
    for (int ch : {1, 2})
        for (const PushedElement& e : kPushTable) write(ch, e.tag, e.stored);
    // Setup 1 now holds the table's values for both channels.
    ASSERT_EQ(kavrix->database_store(1), ERR_OK);
    // These writes after the store give the recall something to undo; the State write shows that
    // the State is not taken from the file.
    write(1, LDT_FREQ, "3e9");
    write(2, LDT_CHAN_STAT, "OFF");
    // The message counts before the recall, so that only the recall's own lines are compared.
    const size_t before[] = {modules[0]->received().size(), modules[1]->received().size()};

    EXPECT_EQ(kavrix->database_recall(1), ERR_OK);
    for (int n : {1, 2}) {
        SCOPED_TRACE("module " + std::to_string(n));
        // Each live module gets the 39 lines in exactly table order and nothing else.
        EXPECT_EQ(receivedSince(n, before[n - 1]), pushedLines());
        // The recall keeps the State: only the live flag writes it.
        EXPECT_EQ(text(n, LDT_CHAN_STAT), n == 1 ? "ON" : "OFF");
        // The recall marks both records with the recalled setup number.
        EXPECT_EQ(text(n, LDT_SETUP_NO), "1");
    }
    // The stored "2e10" reads back in the record's formatting.
    EXPECT_EQ(text(1, LDT_FREQ), "20000000000");
    // The log line for the table's last header shows the push ran to its end.
    EXPECT_TRUE(root.loggedLine("command :PRSWeep sent: OK"));
}

TEST_F(Setups, ARefusedElementTakesTheModulesValueAndThePassGoesOnButTheRecallFails)
{
    // Module 1 refuses two elements; only the FREQuency query is given a value to tell.
    modules[0]->answer(":FREQuency", "-ERR -222, \"Data out of range\"\r\n");
    modules[0]->answer(":FREQuency?", "2500000000;+OK\r\n");
    modules[0]->answer(":POWer", "-ERR -222, \"Data out of range\"\r\n");
    // Only module 1 is live, and its refusals make the load return ERR_FAILED.
    load({1}, ERR_FAILED);
    // Each refused element is followed by its query.
    const std::vector<std::string> heard = receivedSince(1, 1);
    // Two more messages than rows: one query after each refused element.
    ASSERT_EQ(heard.size(), std::size(kPushTable) + 2);
    // FREQuency is row 7 (counting from 0) and its query follows it at index 8; POWer, row 8,
    // shifts to index 9, so its query lands at index 10.
    EXPECT_EQ(heard[8], ":FREQuency?\r\n");
    EXPECT_EQ(heard[10], ":POWer?\r\n");
    EXPECT_TRUE(root.loggedLine("command :FREQuency sent: -ERR -222, \"Data out of range\""));
    // The value the module tells replaces the refused one in the record.
    EXPECT_TRUE(root.loggedLine("Mod 1: :FREQuency read back: 2500000000"));
    // POWer's query has no scripted value, so the record keeps its text and the log says so.
    EXPECT_TRUE(root.loggedLine("Recall: Mod 1, :POWer refused and not read back"));
    // PHASe comes after both refusals, so its OK shows that the pass went on.
    EXPECT_TRUE(root.loggedLine("command :PHASe sent: OK"));
    EXPECT_TRUE(root.loggedLine("Recall: Mod 1 refused 2 element(s) of setup 0"));
    // The record holds the module's value, not the factory's "1e9".
    EXPECT_EQ(text(1, LDT_FREQ), "2500000000");
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "ON");
}

TEST_F(Setups, AModuleThatIsNotLiveKeepsItsRecordFailsTheRecallAndIsReadBackWhenItAnswers)
{
    // Only module 1 is started, so module 2 misses the start-up push.
    load({1});
    // The start-up recall filled its record all the same, and left it to be read back.
    EXPECT_EQ(text(2, LDT_FREQ), "1000000000");
    // Module 2 is marked for a read-back; module 1 took the push, so it needs none.
    EXPECT_TRUE(kavrix->readBackPending(2));
    EXPECT_FALSE(kavrix->readBackPending(1));

    ASSERT_TRUE(modules[1]->start());  // up now, but not live for the link
    // The record is changed and copied, so the recall can be shown to leave it byte for byte.
    write(2, LDT_FREQ, "3e9");
    const std::string record2 = record(2);
    // Recalling while a module is not live fails the whole recall, yet the live module is still
    // pushed.
    EXPECT_EQ(kavrix->database_recall(0), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("Recall: Mod 2 not live, its record kept"));
    // Module 2 was up but got no connection: the recall only talks to live modules.
    EXPECT_EQ(modules[1]->connections(), 0u);
    // Module 1's messages after the load's first one and its 39-line push are exactly one more
    // push.
    EXPECT_EQ(receivedSince(1, 1 + std::size(kPushTable)).size(), std::size(kPushTable));
    EXPECT_EQ(record(2), record2);
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "ON");
    EXPECT_EQ(text(2, LDT_CHAN_STAT), "OFF");

    // The poll it answers reads back every element it tells, the list state among them.
    modules[1]->answer(":FREQuency?", "2500000000;+OK\r\n").answer(":LIST?", "1;+OK\r\n");
    // This poll reaches module 2, which now answers, so it becomes live and the pending read-back
    // runs.
    kavrix->getTempKavriXForAlltheChannel(2);
    EXPECT_FALSE(kavrix->readBackPending(2));
    EXPECT_EQ(text(2, LDT_CHAN_STAT), "ON");
    EXPECT_EQ(text(2, LDT_FREQ), "2500000000");
    EXPECT_EQ(text(2, LDT_LIST_STAT), "ON");
    const std::vector<std::string> heard = modules[1]->received();
    // One temperature query, then one message per read-back query.
    EXPECT_EQ(heard.size(), 1 + OrvakElec::Kavri::moduleReadBackQueries().size());
    // The fake module tells two values; its bare "+OK" to the other queries tells nothing.
    EXPECT_TRUE(root.loggedLine("Mod 2 answers again: 2 element(s) read back, " +
                                std::to_string(OrvakElec::Kavri::moduleReadBackQueries().size() - 2) + " not told"));
    // Read back once.
    kavrix->getTempKavriXForAlltheChannel(2);
    // The second poll adds only the temperature query, because the read-back is no longer pending.
    EXPECT_EQ(modules[1]->received().size(), heard.size() + 1);
}

// Records the RF path switches.
class RfPathDevice : public sdk_test::StubDevice {
public:
    // Only RF output switches are journaled, and every call returns 0.
    int SetChannelSwitch(uint32_t channel, ChannelSwitch which, OnOff state) override
    {
        if (which == ChannelSwitch::RFOutput)
            m_journal.push_back("channel " + std::to_string(channel) + (state == On ? " output on" : " output off"));
        return 0;
    }
    std::vector<std::string> m_journal;
};

TEST_F(Setups, AReadBackWaitsForTheRunningMessageAndTheRfPathFollowsIt)
{
    sdk_test::processSettingsRecord();  // the instance gets a parser
    load({1});
    // Without the parser the lease below could not be taken.
    ASSERT_NE(kavrix->p_scpi_parser, nullptr);
    RfPathDevice device;
    // The cast passes the stub through the device-manager interface the instance calls.
    kavrix->setDevicePtr(static_cast<IKavriDeviceManager*>(&device));
    ASSERT_TRUE(kavrix->readBackPending(2));
    // Module 2 will report its output on, so the read-back must turn its RF path on.
    modules[1]->answer(":OUTPut?", "1;+OK\r\n");
    ASSERT_TRUE(modules[1]->start());

    // A client's message holds the parser: the poll asks the temperatures, and their record
    // writes and the read-back wait for the message to end.
    ScpiFrontEnd& frontEnd = *kavrix->p_scpi_parser->frontEnd();
    // Owner 42 stands for a client whose message is running.
    frontEnd.scpi_lease_acquire(42);
    // The poll runs on its own thread, because it blocks until the lease is released.
    std::thread poll([this] { kavrix->getTempKavriXForAlltheChannel(2); });
    // The poll is parked once it waits on the lease; the wait gives up after 10 seconds.
    EXPECT_TRUE(pollUntil([&] { return frontEnd.leaseWaiters() == 1; }, std::chrono::seconds(10)));
    // While parked, at most the temperature query has gone out, and no switch has moved.
    EXPECT_LE(modules[1]->received().size(), 1u);
    EXPECT_TRUE(device.m_journal.empty());
    // Releasing the lease lets the waiting poll finish its record writes and the read-back.
    frontEnd.scpi_lease_release(42);
    poll.join();

    // After the release the whole read-back follows the temperature query.
    EXPECT_EQ(modules[1]->received().size(), 1 + OrvakElec::Kavri::moduleReadBackQueries().size());
    EXPECT_EQ(text(2, LDT_RF_OUT), "ON");
    // The read-back of ":OUTPut? 1" switches channel 2's RF output on exactly once.
    EXPECT_EQ(device.m_journal, (std::vector<std::string>{"channel 2 output on"}));
    // Owner -1: the poll gave the lease back after using it.
    EXPECT_EQ(frontEnd.leaseOwner(), -1);
}

TEST_F(Setups, ThePollOfTheLeaseHolderLeavesTheReadBackQueued)
{
    sdk_test::processSettingsRecord();  // the instance gets a parser
    load({1});
    ASSERT_NE(kavrix->p_scpi_parser, nullptr);
    ASSERT_TRUE(kavrix->readBackPending(2));
    ASSERT_TRUE(modules[1]->start());

    // A handler of the running message polls on the thread that holds the parser: the
    // read-back would wait for itself, so it is not run and stays due.
    ScpiFrontEnd& frontEnd = *kavrix->p_scpi_parser->frontEnd();
    // Here the lease is taken on the thread that polls next.
    frontEnd.scpi_lease_acquire(42);
    // The poll runs on the lease holder's thread, so the read-back is skipped instead of waiting
    // on itself.
    kavrix->getTempKavriXForAlltheChannel(2);
    // Module 2 answered the temperature query, so it is live while its read-back stays due.
    EXPECT_TRUE(kavrix->isLive(2));
    EXPECT_TRUE(kavrix->readBackPending(2));
    EXPECT_EQ(modules[1]->received(), std::vector<std::string>{":SYST:TEMP?\r\n"});
    EXPECT_TRUE(root.loggedLine("runBetweenMessages: called by the parser lease's holder (owner 42), not run"));
    // Skipping the read-back leaves the lease with its holder.
    EXPECT_EQ(frontEnd.leaseOwner(), 42);
    frontEnd.scpi_lease_release(42);

    // The next poll reads it back.
    kavrix->getTempKavriXForAlltheChannel(2);
    EXPECT_FALSE(kavrix->readBackPending(2));
    // Two temperature queries, one per poll, and the whole read-back from the second poll.
    EXPECT_EQ(modules[1]->received().size(), 2 + OrvakElec::Kavri::moduleReadBackQueries().size());
}

TEST_F(Setups, ASecondCallerBetweenMessagesWaitsForTheFirst)
{
    sdk_test::processSettingsRecord();
    load();
    ASSERT_NE(kavrix->p_scpi_parser, nullptr);
    ScpiParser& parser = *kavrix->p_scpi_parser;
    ScpiFrontEnd& frontEnd = *parser.frontEnd();

    // The flags are read and written only under `mutex`; `changed` signals each step between the
    // threads.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstInside = false;
    bool firstMayEnd = false;
    bool firstEnded = false;
    bool secondRan = false;
    bool secondSawFirstEnded = false;
    // The first caller keeps the between-messages slot until the main thread sets firstMayEnd.
    std::thread first([&] {
        parser.runBetweenMessages([&] {
            std::unique_lock<std::mutex> lock(mutex);
            firstInside = true;
            changed.notify_all();
            changed.wait(lock, [&] { return firstMayEnd; });
            firstEnded = true;
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The second caller is started only once the first is inside, so their order is fixed.
        changed.wait(lock, [&] { return firstInside; });
    }
    std::thread second([&] {
        parser.runBetweenMessages([&] {
            const std::lock_guard<std::mutex> lock(mutex);
            secondRan = true;
            secondSawFirstEnded = firstEnded;
        });
    });
    // The second caller counts as queued once it waits on the parser lease; the check gives up
    // after 30 seconds.
    const bool waited = pollUntil([&] { return frontEnd.leaseWaiters() == 1; }, std::chrono::seconds(30));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        // While the first caller holds the slot, the second has not run.
        EXPECT_FALSE(secondRan);
        firstMayEnd = true;
    }
    // The first caller is freed only after the check, so it cannot end early.
    changed.notify_all();
    first.join();
    second.join();
    EXPECT_TRUE(waited);
    EXPECT_TRUE(secondRan);
    // The second ran after the first had ended, not alongside it.
    EXPECT_TRUE(secondSawFirstEnded);
    // Both callers gave the lease back.
    EXPECT_EQ(frontEnd.leaseOwner(), -1);
}

TEST_F(Setups, StoreKeepsTheLiveOutputAndMarksTheSetup)
{
    load();
    write(1, LDT_RF_OUT, "ON");
    write(2, LDT_RF_OUT, "ON");
    // The restore flag is off after a load, so a store writes the RF output as Off.
    ASSERT_FALSE(kavrix->get_powerOnRestore());
    EXPECT_EQ(kavrix->database_store(2), ERR_OK);
    for (int ch : {1, 2}) {
        SCOPED_TRACE("channel " + std::to_string(ch));
        const std::optional<KAVRI_CONFIG> stored = loadFile(preset(ch, 2));
        ASSERT_TRUE(stored.has_value());
        // The file holds Off while the live record keeps ON.
        EXPECT_EQ(stored->ANALOGOUTPUT.RfOutput, Off);
        EXPECT_EQ(stored->CHANNEL.SetupNo, 2);
        EXPECT_EQ(text(ch, LDT_RF_OUT), "ON");
        EXPECT_EQ(text(ch, LDT_SETUP_NO), "2");
    }
    // With the restore flag on, setup 3 keeps the live RF output, ON.
    kavrix->set_powerOnRestore(true);
    EXPECT_EQ(kavrix->database_store(3), ERR_OK);
    EXPECT_EQ(loadFile(preset(1, 3))->ANALOGOUTPUT.RfOutput, On);

    // Setup 0 is the factory's; indices outside 1..5 name no setup.
    for (int index : {0, 6, -1}) EXPECT_EQ(kavrix->database_store(index), ERR_WRONG_PARAMETERS) << index;
    EXPECT_FALSE(root.exists(preset(1, 0)));
    EXPECT_FALSE(root.exists(preset(1, 6)));

    // A channel whose file cannot be written fails the whole store: nothing of it is kept,
    // and the records keep the setup number they had.
    ASSERT_TRUE(root.makeFolder(preset(2, 4) + "/in-the-way"));
    // The store fails as a whole, and channel 1's setup 4 is not kept either.
    EXPECT_EQ(kavrix->database_store(4), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("Store failed: Mod 2, Index 4"));
    EXPECT_TRUE(root.loggedLine("Setup 4 not stored: the previous one stays"));
    EXPECT_FALSE(root.exists(preset(1, 4)));
    // Only setups 2 and 3 remain for channel 1.
    EXPECT_EQ(kavri::testsupport::folderNames(root.file("home/kavri/orvak/preset/1")),
              (std::set<std::string>{"preset-2.json", "preset-3.json"}));
    // The setup number stays 3, the last successful store.
    EXPECT_EQ(text(1, LDT_SETUP_NO), "3");
}

TEST_F(Setups, AFileThatDoesNotLoadLeavesItsChannelAloneAndUnpushed)
{
    // A JSON text padded with 1100 KiB of spaces, large only through its padding.
    const std::string oversized = "{\"Version\":\"1.0.0\",\"KavriData\":{}," + std::string(1100 * 1024, ' ') + "}";
    const struct {
        const char* name;
        std::function<bool(const TempRoot&)> damage;
    } cases[] = {
        {"missing", [](const TempRoot&) { return true; }},
        {"damaged", [](const TempRoot& r) { return r.writeFile(preset(2, 3), "{\"Version\":\"1.0.0\",\"Kav"); }},
        {"foreign", [](const TempRoot& r) { return r.writeFile(preset(2, 3), "{\"setup\":[1,2,3]}"); }},
        {"oversized", [&](const TempRoot& r) { return r.writeFile(preset(2, 3), oversized); }},
        {"a folder", [](const TempRoot& r) { return r.makeFolder(preset(2, 3)); }},
    };
    load();
    // Setup 3 is stored for both channels before any damage, and channel 1's file is kept for the
    // final check.
    ASSERT_EQ(kavrix->database_store(3), ERR_OK);
    const std::string stored1 = root.readFile(preset(1, 3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(root.file(preset(2, 3)).c_str());
        ::rmdir(root.file(preset(2, 3)).c_str());
        ASSERT_TRUE(c.damage(root));
        // The frequencies are changed after the store, so a recall that loaded a record would show
        // it.
        write(1, LDT_FREQ, "3e9");
        write(2, LDT_FREQ, "4e9");
        const std::string record2 = record(2);
        const size_t before[] = {modules[0]->received().size(), modules[1]->received().size()};

        EXPECT_EQ(kavrix->database_recall(3), ERR_FAILED);
        EXPECT_TRUE(root.loggedLine("Recall failed: Mod 2, Index 3"));
        // Module 1 still gets its whole push, because only channel 2's file is bad.
        EXPECT_EQ(receivedSince(1, before[0]).size(), std::size(kPushTable));
        // Module 2 is sent nothing.
        EXPECT_TRUE(receivedSince(2, before[1]).empty());
        // Channel 1 goes back to its stored factory frequency.
        EXPECT_EQ(text(1, LDT_FREQ), "1000000000");
        // Channel 2's record is left byte for byte.
        EXPECT_EQ(record(2), record2);
    }
    // The failed recalls never touch channel 1's stored file.
    EXPECT_EQ(root.readFile(preset(1, 3)), stored1);
}

TEST_F(Setups, OnlyPlainWordsArePushedAsText)
{
    load();
    const struct {
        KavriElement tag;
        const char* text;
        bool pushed;
    } cases[] = {
        {LDT_TRG_SRC, "BUS;:SYST:REST", false}, {LDT_TRG_EDGE, "POS\r\n:SYST:REST", false},
        {LDT_TRG_ADV, "\"STEP\"", false},       {LDT_AM_SRC, "EXT ernal", false},
        {LDT_FM_SRC, "#12ab", false},           {LDT_PULS_SRC, "", false},
        {LDT_FRS_DIR, "UPDOWN", true},          {LDT_REF_OSC_FREQ, "1.5e+8", true},
    };
    // All cases write channel 1, and the single pass below checks them together.
    for (const auto& c : cases) write(1, c.tag, c.text);
    const size_t before = modules[0]->received().size();
    kavrix->scpi_cmds_pass(1, eSendPri1);
    const std::vector<std::string> sent = receivedSince(1, before);
    for (const auto& c : cases) {
        // setupPushRow gives the header that the push uses for the tag.
        const SetupPushRow* push = setupPushRow(c.tag);
        ASSERT_NE(push, nullptr);
        const std::string header = push->header;
        SCOPED_TRACE(header);
        const bool found = std::any_of(sent.begin(), sent.end(),
                                       [&](const std::string& line) { return line.rfind(header + " ", 0) == 0; });
        EXPECT_EQ(found, c.pushed);
        if (!c.pushed) {
            // Each held-back text is logged with its header.
            EXPECT_TRUE(root.loggedLine("command " + header + " not sent: the stored text is not one SCPI word"));
        }
    }
    // The table has 39 rows, so 39 - 7 - 6 = 26 lines: the six rejected texts are missing, and
    // seven more rows are not part of this pass.
    EXPECT_EQ(sent.size(), std::size(kPushTable) - 7 - 6);
    // In each line the first ';', '"', '#' or newline is its final '\n', so no line carries a
    // second command.
    for (const std::string& line : sent) EXPECT_EQ(line.find_first_of(";\"#\n"), line.size() - 1) << line;
}

TEST_F(Setups, ClearAndValidationWorkOnFiles)
{
    // No data base is loaded; the clears and validations below work on the files alone.
    kavrix = std::make_unique<Scpi_Kavrix>();
    kavrix->setNumberofChannels(2);
    // Clearing works without a data base; a setup never stored is cleared silently.
    EXPECT_EQ(kavrix->database_clear(5), ERR_OK);
    EXPECT_FALSE(root.logged("Deleted"));
    EXPECT_FALSE(root.logged("Clear failed"));
    // Setup 0 cannot be cleared, and its factory file stays.
    EXPECT_EQ(kavrix->database_clear(0), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("Cannot delete factory default databse 0"));
    EXPECT_TRUE(root.exists("home/kavri/orvak/json/ch1.json"));

    // Files holding only "{}" are enough for validation, which looks only for the files.
    ASSERT_TRUE(root.writeFile(preset(1, 4), "{}"));
    ASSERT_TRUE(root.writeFile(preset(2, 4), "{}"));
    EXPECT_EQ(kavrix->validate_DB_files(4), ERR_OK);
    EXPECT_EQ(kavrix->database_clear(4), ERR_OK);
    // Each deleted file is logged with its full path.
    EXPECT_TRUE(root.loggedLine("Deleted: " + root.file(preset(2, 4))));
    EXPECT_FALSE(root.exists(preset(1, 4)));

    // A folder with content at the path cannot be deleted, and the clear fails.
    ASSERT_TRUE(root.makeFolder(preset(2, 2) + "/in-the-way"));
    EXPECT_EQ(kavrix->database_clear(2), ERR_FAILED);
    // The failure line gives the path followed by a reason in parentheses.
    EXPECT_TRUE(root.logged("Clear failed: " + root.file(preset(2, 2)) + " ("));

    // Out-of-range indices fail without writing to the log.
    const std::string before = root.syslogText();
    for (int index : {6, -1, 200}) EXPECT_EQ(kavrix->validate_DB_files(index), ERR_FAILED) << index;
    EXPECT_EQ(root.syslogText(), before);
    EXPECT_EQ(kavrix->validate_DB_files(0), ERR_OK);
    // After its clear, setup 4 is missing, and the first channel without a file is logged.
    EXPECT_EQ(kavrix->validate_DB_files(4), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("Validation Failed: Config 4 missing for Module 1"));
    EXPECT_EQ(kavrix->validate_DB_files(2), ERR_FAILED);  // a folder is not a setup
    ::unlink(root.file("home/kavri/orvak/json/ch2.json").c_str());
    EXPECT_EQ(kavrix->validate_DB_files(0), ERR_FAILED);
    EXPECT_TRUE(root.loggedLine("Validation Failed: Config 0 missing for Module 2"));
}

TEST_F(Setups, AMissingBootSetupLoadsTheFactorySetupAndKeepsTheStoredIndex)
{
    EEPROM_DEVICE_SETTINGS* settings = sdk_test::processSettingsRecord();
    CPersistentData* store = CPersistentData::GetInstance();
    // Boot setup 3 is persisted before the instance is built.
    ASSERT_TRUE(store->persistSettings([](EEPROM_DEVICE_SETTINGS& s) { s.bootDBConfig = 3; }));
    // Only channel 1 gets setup 3, a copy of its factory file, so validation of setup 3 fails on
    // channel 2.
    ASSERT_TRUE(root.writeFile(preset(1, 3), root.readFile("home/kavri/orvak/json/ch1.json")));
    ASSERT_TRUE(modules[0]->start());
    kavrix = std::make_unique<Scpi_Kavrix>();
    NoOptionsDevice device;
    kavrix->setDevicePtr(static_cast<IKavriDeviceManager*>(&device));
    kavrix->setNumberofChannels(2);
    kavrix->wait_for_channels_ready(2, 2);

    // The load still succeeds, because it falls back to setup 0.
    EXPECT_EQ(kavrix->load_database(settings->bootDBConfig), ERR_OK);
    EXPECT_TRUE(root.loggedLine("Validation Failed: Config 3 missing for Module 2"));
    EXPECT_TRUE(root.loggedLine("Boot setup 3 not usable, loading factory setup 0"));
    // Setup 0 is in force while the persisted boot setup stays 3.
    EXPECT_EQ(kavrix->getDefaultBootCfg(), 0);
    EXPECT_EQ(kavrix->get_bootDBConfig(), 3);
    EXPECT_EQ(store->lastPersisted().bootDBConfig, 3);
    EXPECT_EQ(text(1, LDT_SETUP_NO), "0");

    // A later persist for another reason keeps 3.
    ASSERT_TRUE(store->persistSettings([](EEPROM_DEVICE_SETTINGS& s) { s.dhcpEnabled ^= 1; }));
    EXPECT_EQ(store->lastPersisted().bootDBConfig, 3);

    // Setting the boot setup writes it through and puts it in force.
    EXPECT_EQ(kavrix->set_bootDBConfig(5, true), ERR_OK);
    EXPECT_EQ(store->lastPersisted().bootDBConfig, 5);
    EXPECT_EQ(kavrix->get_bootDBConfig(), 5);
    EXPECT_EQ(kavrix->getDefaultBootCfg(), 5);
    // Out-of-range indices fail and persist nothing.
    for (int index : {6, -1}) EXPECT_EQ(kavrix->set_bootDBConfig(index, true), ERR_FAILED) << index;
    EXPECT_EQ(store->lastPersisted().bootDBConfig, 5);
    {
        // Inside this block the simulated EEPROM write fails, and the boot setup is not stored.
        const ScopedEnv failing("KAVRI_SIM_FAIL", "eeprom:write");
        EXPECT_EQ(kavrix->set_bootDBConfig(2, true), ERR_FAILED);
        EXPECT_TRUE(root.loggedLine("Boot setup 2 not stored"));
    }
    // The failed write leaves the persisted boot setup at 5.
    EXPECT_EQ(store->lastPersisted().bootDBConfig, 5);
}

TEST_F(Setups, ARecallKeepsTheLimitsOfTheDeviceAndItsOptions)
{
    // The maximum frequencies and minimum powers that the device sets, in records, lists and
    // sweeps.
    const KavriElement deviceLimits[] = {LDT_FREQ_MAX, LDT_LIST_FREQ_MAX, LDT_FRS_START_MAX, LDT_FRS_STOP_MAX,
                                         LDT_PWR_MIN,  LDT_LIST_PWR_MIN,  LDT_PRS_START_MIN, LDT_PRS_STOP_MIN};
    load();
    const std::optional<KAVRI_CONFIG> factory = loadFile("home/kavri/orvak/json/ch1.json");
    ASSERT_TRUE(factory.has_value());
    // A setup stored under other device limits (another option set, another model).
    for (KavriElement tag : deviceLimits) write(1, tag, "-30");
    ASSERT_EQ(kavrix->database_store(2), ERR_OK);
    // The live limits move to -90 after the store; each recall must keep them.
    for (KavriElement tag : deviceLimits) write(1, tag, "-90");

    // Both a user setup and the factory setup keep the device limits.
    for (int index : {2, 0}) {
        SCOPED_TRACE("setup " + std::to_string(index));
        // PWR_MAX is changed before each recall, so its value afterwards must come from the setup.
        write(1, LDT_PWR_MAX, "5");
        EXPECT_EQ(kavrix->database_recall(index), ERR_OK);
        for (KavriElement tag : deviceLimits) EXPECT_EQ(text(1, tag), "-90") << tag;
        // Limits the device does not set still come with the setup.
        char factoryMaximum[64] = {};
        // The factory file's struct is formatted the same way as a live record to give the
        // expected maximum.
        ASSERT_TRUE(format_element_value(reinterpret_cast<const uint8_t*>(&*factory), KavriData::kavriMap[LDT_PWR_MAX],
                                         factoryMaximum, sizeof factoryMaximum));
        EXPECT_EQ(text(1, LDT_PWR_MAX), factoryMaximum);
    }
}

// The State tells which modules answer: the setup files never set it, at the start-up or later.
TEST_F(Setups, TheStateFollowsTheModulesNotTheSetupAtStartUpAndInARecall)
{
    // Only module 1 answers at the store.
    load({1});
    // Setup 1 holds the opposite of what answers.
    write(1, LDT_CHAN_STAT, "OFF");
    write(2, LDT_CHAN_STAT, "ON");
    ASSERT_EQ(kavrix->database_store(1), ERR_OK);
    // Channel 2's file holds On, so a later load that kept it would show ON.
    ASSERT_EQ(loadFile(preset(2, 1))->CHANNEL.State, On);

    // A start-up with setup 1 as its boot setup and module 2 absent.
    kavrix = std::make_unique<Scpi_Kavrix>();
    kavrix->setNumberofChannels(2);
    kavrix->wait_for_channels_ready(2, 2);
    ASSERT_EQ(kavrix->load_database(1), ERR_OK);
    // The States follow which modules answer, not the file.
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "ON");
    EXPECT_EQ(text(2, LDT_CHAN_STAT), "OFF");

    EXPECT_EQ(kavrix->database_recall(1), ERR_FAILED);  // module 2 is not live
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "ON");
    EXPECT_EQ(text(2, LDT_CHAN_STAT), "OFF");
    // Later only the live flag writes it.
    kavrix->setLive(1, false);
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "OFF");
    kavrix->setLive(1, true);
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "ON");
}

// Clients' recalls (under the parser lease, as the handler runs them) while the temperature
// thread polls and flips the live flags and the charger supervision writes the battery: the
// records are written from every thread, and a ThreadSanitizer build (KAVRI_TSAN) reports any
// access that is not ordered.
TEST_F(Setups, ARecallBesideThePollAndTheChargerTouchesNoRecordUnordered)
{
    sdk_test::processSettingsRecord();  // the instance gets a parser
    load({1});
    ASSERT_NE(kavrix->p_scpi_parser, nullptr);
    ScpiFrontEnd& frontEnd = *kavrix->p_scpi_parser->frontEnd();
    // Both counters are atomic because the two threads and the main thread share them.
    std::atomic<bool> stop{false};
    std::atomic<int> polls{0};
    // Module 2 stays down, and setLive(2, true) after each poll keeps its live flag flipping.
    std::thread poll([&] {
        // Module 1 answers (its temperature goes into its record); module 2 refuses the connection.
        while (!stop) {
            kavrix->getTempKavriXForAlltheChannel(2);
            kavrix->setLive(2, true);
            ++polls;
        }
    });
    std::thread charger([&] {
        // The charger walks through 0 to 100 percent and wraps, writing the battery state until
        // stopped.
        for (int percent = 0; !stop; percent = (percent + 1) % 101) kavrix->update_battery_status(percent, 1);
    });
    // At least 10 recalls, then more until three polls have run, for up to 1000 rounds.
    for (int i = 0; i < 1000 && (i < 10 || polls < 3); ++i) {
        frontEnd.scpi_lease_acquire(42);
        // The recall runs under the lease as a client's handler would; its result is ignored,
        // since module 2 is not live.
        kavrix->database_recall(0);
        frontEnd.scpi_lease_release(42);
    }
    // The flag ends both loops, and the joins wait for their last writes.
    stop = true;
    poll.join();
    charger.join();
    // The recalls may have held the lease at every poll, which then kept its temperature for
    // the next one: the first poll with the lease free writes it.
    kavrix->getTempKavriXForAlltheChannel(2);
    EXPECT_EQ(text(1, LDT_CHAN_STAT), "ON");
    // The record holds the temperature that module 1 reported.
    EXPECT_EQ(text(1, LDT_TEMP), "40");
}

// ---- Network configuration refresh ----

TEST(NetConfigLine, SixWordsOrNothing)
{
    const struct {
        const char* output;
        bool parsed;
    } cases[] = {
        {"Static eth0 10.0.0.5 255.255.255.0 10.0.0.1 02:00:00:00:00:01\n", true},
        {"  Dynamic\teth0 10.0.0.5 255.255.255.0 10.0.0.1 02:00:00:00:00:01\r\n", true},
        {"Static eth0 10.0.0.5 255.255.255.0 10.0.0.1", false},
        {"Static eth0 10.0.0.5 255.255.255.0 10.0.0.1 02:00:00:00:00:01 extra", false},
        {"", false},
        {"\n", false},
        {"Static eth0 10.0.0.5 255.255.255.0 10.0.0.1 0123456789012345678901234567890123", false},
        {"Static eth\x01 10.0.0.5 255.255.255.0 10.0.0.1 02:00:00:00:00:01", false},
        {"Static eth\xc3\xa9 10.0.0.5 255.255.255.0 10.0.0.1 02:00:00:00:00:01", false},
    };
    for (const auto& c : cases) {
        NetConfigLine line;
        // The sentinel shows that a failed parse leaves the line as it was.
        line.type = "untouched";
        EXPECT_EQ(parseNetConfigLine(c.output, line), c.parsed) << c.output;
        if (!c.parsed) {
            EXPECT_EQ(line.type, "untouched");
        }
    }
    NetConfigLine line;
    // A 31-character first word is still accepted; the type takes it whole and the MAC is the
    // sixth word.
    ASSERT_TRUE(parseNetConfigLine(std::string(31, 'a') + " b c d e f", line));
    EXPECT_EQ(line.type, std::string(31, 'a'));
    EXPECT_EQ(line.mac, "f");
}

class NetworkRefresh : public Setups {
protected:
    void SetUp() override
    {
        Setups::SetUp();
        // The port and DNS values are set before the load, because its own refresh copies them
        // into the records.
        settings = sdk_test::processSettingsRecord();
        std::snprintf(settings->scpiPort, sizeof settings->scpiPort, "%s", "5025");
        std::snprintf(settings->dns1, sizeof settings->dns1, "%s", "10.0.0.53");
        std::snprintf(settings->dns2, sizeof settings->dns2, "%s", "10.0.0.54");
        // No module is started; the refresh needs none.
        load({});
    }
    // The text is written where the simulated network script reads its output line.
    bool answer(const std::string& line) { return root.writeFile("var/lib/kavri-sim/net/get_net_config", line); }
    // The nine LAN elements of record ch, in the order they are written.
    std::vector<std::string> lan(int ch) const
    {
        std::vector<std::string> texts;
        for (KavriElement e : {LDT_IF_DHCP, LDT_IF_NAME, LDT_IF_ADDR, LDT_IF_MASK, LDT_IF_GATE, LDT_IF_MAC, LDT_IF_PORT,
                               LDT_IF_DNS1, LDT_IF_DNS2})
            texts.push_back(text(ch, e));
        return texts;
    }
    EEPROM_DEVICE_SETTINGS* settings = nullptr;
};

TEST_F(NetworkRefresh, TheScriptsLineGoesIntoEveryRecordWhole)
{
    // The load's own refresh: the simulated script's default line.
    const std::string host = subnet->prefix() + ".0.1";
    const std::vector<std::string> defaults = {
        "OFF",  "eth0",      host,       "255.255.255.0", subnet->prefix() + ".0.254", "02:00:00:00:00:01",
        "5025", "10.0.0.53", "10.0.0.54"};
    EXPECT_EQ(lan(1), defaults);
    EXPECT_EQ(lan(2), defaults);
    EXPECT_EQ(kavrix->getScpiPort(), 5025);

    // "Dynamic" shows as DHCP ON in the records.
    ASSERT_TRUE(answer("Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff\n"));
    EXPECT_EQ(kavrix->network_if_detect(), ERR_OK);
    const std::vector<std::string> dynamic = {
        "ON", "wlan0", "10.1.2.3", "255.255.0.0", "10.1.0.1", "aa:bb:cc:dd:ee:ff", "5025", "10.0.0.53", "10.0.0.54"};
    EXPECT_EQ(lan(1), dynamic);
    EXPECT_EQ(lan(2), dynamic);
    // The live network configuration in the persistent data takes the same line.
    const sNetCfg_t* live = CPersistentData::GetInstance()->getNetIfConfig();
    EXPECT_STREQ(live->addr, "10.1.2.3");
    EXPECT_STREQ(live->nic, "wlan0");
    EXPECT_TRUE(live->dhcp);
    EXPECT_TRUE(root.loggedLine(
        "[Kavri Service]: Network configuration: Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff"));

    // A "NoLink" line is still taken whole: DHCP OFF and all addresses zero.
    ASSERT_TRUE(answer("NoLink eth0 0.0.0.0 0.0.0.0 0.0.0.0 02:00:00:00:00:01\n"));
    EXPECT_EQ(kavrix->network_if_detect(), ERR_OK);
    EXPECT_TRUE(root.loggedLine("NO LINK detected!."));
    EXPECT_EQ(lan(2)[0], "OFF");
    EXPECT_EQ(lan(2)[2], "0.0.0.0");
    // `live` points into the persistent data, so it shows this refresh's result.
    EXPECT_FALSE(live->dhcp);
}

TEST_F(NetworkRefresh, ABadAnswerChangesNothingButThePort)
{
    ASSERT_TRUE(answer("Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff\n"));
    ASSERT_EQ(kavrix->network_if_detect(), ERR_OK);
    // The good values that every bad line must leave untouched.
    const std::vector<std::string> before = lan(1);
    const sNetCfg_t liveBefore = *CPersistentData::GetInstance()->getNetIfConfig();
    const struct {
        const char* name;
        std::string line;
        const char* failure;
    } cases[] = {
        {"five words", "Static eth1 10.9.9.9 255.0.0.0 10.9.9.1\n", nullptr},
        {"seven words", "Static eth1 10.9.9.9 255.0.0.0 10.9.9.1 02:00:00:00:00:09 more\n", nullptr},
        {"a word over 31", "Static " + std::string(32, 'e') + " 10.9.9.9 255.0.0.0 10.9.9.1 m\n", nullptr},
        {"empty", "", nullptr},
        {"longer than a line", std::string(300, 'x'), nullptr},
        {"script fails", "Static eth1 10.9.9.9 255.0.0.0 10.9.9.1 02:00:00:00:00:09\n", "script:mx_get_net_config.sh"},
    };
    // Each case sets a new port, from 6001 to 6006, before its refresh.
    int port = 6000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(answer(c.line));
        std::snprintf(settings->scpiPort, sizeof settings->scpiPort, "%d", ++port);
        // Only the last case makes the simulated script fail; the others hand back bad lines.
        const ScopedEnv failing("KAVRI_SIM_FAIL", c.failure);
        EXPECT_EQ(kavrix->network_if_detect(), ERR_FAILED);
        // The port is taken even when the refresh fails.
        EXPECT_EQ(kavrix->getScpiPort(), port);
        EXPECT_EQ(lan(1), before);
        EXPECT_EQ(lan(2), before);
        // The live configuration is compared byte for byte with the copy taken before.
        EXPECT_EQ(std::memcmp(CPersistentData::GetInstance()->getNetIfConfig(), &liveBefore, sizeof liveBefore), 0);
    }
    EXPECT_TRUE(root.logged("[Kavri Service]: Invalid network configuration response: Static eth1 10.9.9.9"));
    // An unusable port text gives port 0; the refresh's result is not checked here.
    std::snprintf(settings->scpiPort, sizeof settings->scpiPort, "%s", "none");
    kavrix->network_if_detect();
    EXPECT_EQ(kavrix->getScpiPort(), 0);
}

TEST_F(NetworkRefresh, EachBadWordKeepsThePreviousValueAndIsLogged)
{
    ASSERT_TRUE(answer("Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff\n"));
    ASSERT_EQ(kavrix->network_if_detect(), ERR_OK);
    const std::vector<std::string> good = lan(1);
    const struct {
        const char* line;
        size_t kept;  // the LAN element that keeps its value
        const char* logged;
    } cases[] = {
        {"Static eth0;reboot 10.1.2.9 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff", 1,
         "Invalid network interface \"eth0;reboot\" ignored, previous value kept"},
        {"Static eth1 1.2.3.4;reboot 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff", 2,
         "Invalid network address \"1.2.3.4;reboot\" ignored, previous value kept"},
        {"Static eth1 10.1.2.9 255.0.255.0 10.1.0.1 aa:bb:cc:dd:ee:ff", 3,
         "Invalid network mask \"255.0.255.0\" ignored, previous value kept"},
        {"Static eth1 10.1.2.9 255.255.0.0 x aa:bb:cc:dd:ee:ff", 4,
         "Invalid network gateway \"x\" ignored, previous value kept"},
        {"Static eth1 10.1.2.9 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee", 5,
         "Invalid network MAC address \"aa:bb:cc:dd:ee\" ignored, previous value kept"},
    };
    // The next line's values: "Static" gives OFF, and the port and DNS stay as before.
    const std::vector<std::string> next = {"OFF",   "eth1",  "10.1.2.9", "255.255.0.0", "10.1.0.1", "aa:bb:cc:dd:ee:ff",
                                           good[6], good[7], good[8]};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Start each case from the good values.
        ASSERT_TRUE(answer("Dynamic wlan0 10.1.2.3 255.255.0.0 10.1.0.1 aa:bb:cc:dd:ee:ff\n"));
        ASSERT_EQ(kavrix->network_if_detect(), ERR_OK);
        ASSERT_TRUE(answer(std::string(c.line) + "\n"));
        EXPECT_EQ(kavrix->network_if_detect(), ERR_OK);
        std::vector<std::string> expected = next;
        // Only the rejected word's element keeps its previous value; the refresh still succeeds.
        expected[c.kept] = good[c.kept];
        EXPECT_EQ(lan(1), expected);
        EXPECT_EQ(lan(2), expected);
        EXPECT_TRUE(root.logged(c.logged));
    }
    const sNetCfg_t* live = CPersistentData::GetInstance()->getNetIfConfig();
    // After the last case the MAC is still the previous one while the gateway came from the line.
    EXPECT_STREQ(live->mac, "aa:bb:cc:dd:ee:ff");
    EXPECT_STREQ(live->gw, "10.1.0.1");
}

}  // namespace
