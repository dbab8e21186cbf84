// The bench and second-line connection handlers on the simulated bench board (expanders 20, 21,
// 24; the SPI multiplexer with the fan-speed device): the multiplexer's address per channel,
// the RF output, trigger source, termination and modulation routing with their expander
// transfers in order, refusals that touch nothing, and failing expanders that are reported and
// never written after a failed read.
#include "instrument_sdk/KavriConnBenchtop.h"
#include "instrument_sdk/KavriConnQtw4000.h"
#include "instrument_sdk/KavriDebug.h"

#include "sim_board/board_state.h"
#include "sim_board/hwsim.h"
#include "sim_board/spi_lines.h"
#include "support/syslog_capture.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringpi/sim_i2c_bus.h"

#include <syslog.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace debug = OrvakElec::KavriDebug;
using namespace OrvakElec::Kavri;
using kavri::sim_board::BoardProfile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using sdk_test::SyslogLine;
using Events = std::vector<std::string>;

// Filled by collectDebug through the debug callback; SetUp clears it so each test sees only its
// own lines.
std::vector<std::string> g_debugLines;
// Drops everything up to and including the first ']', so "[t]X started" is kept as "X started"; a
// line with no ']' is kept whole.
void collectDebug(const char* text)
{
    const std::string line = text;
    // Without the time stamp.
    const size_t end = line.find(']');
    g_debugLines.push_back(end == std::string::npos ? line : line.substr(end + 1));
}

// Formats a value as at least two lowercase hex digits, zero padded, as the trace and the hwsim
// register command show it: 5 gives "05", 0xfb gives "fb".
std::string hex2(unsigned value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02x", value);
    return text;
}

// Fixture for the bench-profile simulated board. Each test starts from a reset I2C bus, output
// ports, an empty syslog capture and debug output routed into g_debugLines.
class BenchBoard : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Asserted so that a failed profile write stops the test before its body runs, since every
        // hwsim command and trace reading depends on the bench profile.
        ASSERT_TRUE(kavri::sim_board::writeBoardProfile(BoardProfile::Bench));
        kavri::wiringpi_sim::resetI2cBus();
        // Every port an output, so a port read gives its latch.
        for (const char* expander : {"20", "21", "24"})
            for (const char* direction : {"00", "01"}) hwsim({"reg", expander, direction, "0"});
        // Cleared after the register writes above, so errors() holds only what the test's own
        // calls log.
        sdk_test::clearSyslog();
        g_debugLines.clear();
        // Callback mode with collectDebug registered is what sends debug lines into g_debugLines.
        // TearDown puts the file mode back and drops the callback, so no later test calls into
        // this collector.
        debug::SetLogMode(KAVRI_DEBUG_CB);
        debug::RegisterCallback(collectDebug);
    }
    void TearDown() override
    {
        debug::debugMethod = KAVRI_DEBUG_FILE;
        debug::cb = nullptr;
        // Back to no profile and a fresh bus, so a following test does not inherit the bench
        // expanders or any fault.
        kavri::sim_board::writeBoardProfile(BoardProfile::None);
        kavri::wiringpi_sim::resetI2cBus();
    }

    // Runs one hwsim command and fails the test on a nonzero exit, showing stderr. As a gtest
    // fatal assertion inside a helper, it ends only this helper, so the caller goes on.
    static void hwsim(const std::vector<std::string>& args)
    {
        std::string out, err;
        ASSERT_EQ(kavri::sim_board::runHwsim(args, out, err), 0) << err;
    }
    // An expander port's latch (OLATA 14, OLATB 15).
    static void setLatch(const std::string& expander, const std::string& latch, unsigned value)
    {
        hwsim({"reg", expander, latch, "0x" + hex2(value)});
    }
    // Reads a register back through hwsim and parses the output as hex. EXPECT is used because an
    // ASSERT cannot sit in a function returning a value, and stoul throws if the output holds no
    // hex digit.
    static unsigned latch(const std::string& expander, const std::string& latch)
    {
        std::string out, err;
        EXPECT_EQ(kavri::sim_board::runHwsim({"reg", expander, latch}, out, err), 0) << err;
        return static_cast<unsigned>(std::stoul(out, nullptr, 16));
    }
    // Sets port A's latch (register 14) on all three expanders, so whichever one the code under
    // test reads returns this value.
    static void setPortALatches(unsigned value)
    {
        for (const char* expander : {"20", "21", "24"}) setLatch(expander, "14", value);
    }
    // Always clears the faults first, so cases do not accumulate them, and an empty text leaves
    // none set. The rest is split on single spaces after "fault set": "refuse 20 13 write" becomes
    // fault, set, refuse, 20, 13, write.
    static void fault(const std::string& text)
    {
        hwsim({"fault", "clear"});
        if (!text.empty()) {
            std::vector<std::string> args = {"fault", "set"};
            size_t from = 0;
            // Each pass takes the word up to the next space; two spaces in a row would pass an
            // empty word.
            while (from <= text.size()) {
                const size_t space = text.find(' ', from);
                args.push_back(text.substr(from, space == std::string::npos ? std::string::npos : space - from));
                if (space == std::string::npos) break;
                from = space + 1;
            }
            hwsim(args);
        }
    }
    // Deleting the trace file makes i2c() and pins() report only events that happen after this
    // call.
    static void clearTrace() { ::unlink(kavri::sim_board::tracePath().c_str()); }
    static Events i2c() { return kavri::sim_board::readTraceEvents("i2c"); }
    static Events pins() { return kavri::sim_board::readTraceEvents("pin"); }
    static std::vector<SyslogLine> errors() { return sdk_test::syslogLinesUpTo(LOG_ERR); }

    // Sets the installed count before the channel. SetCommChannel takes its argument by reference,
    // so it receives this by-value parameter.
    static void select(IDeviceConnectionHandler& handler, int installed, uint32_t channel)
    {
        handler.SetNumDevices(installed);
        handler.SetCommChannel(channel);
    }

    TempRoot m_root;
    // ScopedEnv with nullptr for KAVRI_SIM_FAIL; when the variable is absent, simFailure answers
    // false for every area and detail.
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
};

// ---- both handlers: the multiplexer ----

template <typename Handler>
struct HandlerTraits;
// The exact first debug line each handler's constructor emits once collectDebug has cut the time
// stamp. The construction test compares the whole line list against it.
template <>
struct HandlerTraits<KavriConnBenchtop> {
    static constexpr const char* constructorLine = "KavriConnBenchtop::KavriConnBenchtop constructor is start @@";
};
template <>
struct HandlerTraits<KavriConnQtw4000> {
    static constexpr const char* constructorLine = "KavriConnQtw4000::KavriConnQtw4000 constructor is start @@";
};

template <typename Handler>
class BothHandlers : public BenchBoard {};
using HandlerTypes = ::testing::Types<KavriConnBenchtop, KavriConnQtw4000>;
// Every TYPED_TEST below runs once for the bench handler and once for the second-line handler,
// with TypeParam set to each in turn.
TYPED_TEST_SUITE(BothHandlers, HandlerTypes);

TYPED_TEST(BothHandlers, ConstructionIsLoggedAndTouchesNoLine)
{
    {
        // The inner scope ends the handler's life before the trace checks, so neither construction
        // nor destruction may drive a pin or make an I2C transfer.
        TypeParam handler;
        EXPECT_EQ(g_debugLines, std::vector<std::string>{HandlerTraits<TypeParam>::constructorLine});
        EXPECT_FALSE(handler.Connected());
        EXPECT_EQ(handler.spi_cs_fd, nullptr);
    }
    EXPECT_TRUE(this->pins().empty());
    EXPECT_TRUE(this->i2c().empty());
}

TYPED_TEST(BothHandlers, MultiplexerAddressFollowsTheSelectedChannel)
{
    TypeParam handler;
    // The address pins appear as outputs only after this set-up, and the loop below relies on
    // that.
    ASSERT_EQ(handler.ConfigChannelSPI(0, 0), 0);
    EXPECT_EQ(this->pins(), (Events{"7L", "21L", "6L"})) << "the address pins set up low; the enable untouched";
    for (int pin : {7, 21, 6}) {
        const auto state = kavri::sim_board::loadPin(pin);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->mode, kavri::sim_board::PinMode::Output) << pin;
    }

    struct Case {
        uint32_t channel;
        Events address;  // pins 7, 21, 6
        bool fanSpeed;   // the transfer reaches the fan-speed device
    };
    const Events common = {"7H", "21H", "6H"};
    // Only channels 4 and 5 get an address of their own. Channels 0 to 3, 6 and 7, and the
    // out-of-range 1000, all leave the three pins high.
    const std::vector<Case> cases = {
        {5, {"7H", "21L", "6H"}, false},
        {4, {"7L", "21L", "6H"}, true},
        {0, common, false},
        {1, common, false},
        {2, common, false},
        {3, common, false},
        {6, common, false},
        {7, common, false},
        {1000, common, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        this->clearTrace();
        // fanFrames() counts every frame the fan-speed device has received, not just those since
        // the trace was cleared, so the count is compared against a snapshot.
        const size_t framesBefore = kavri::sim_board::fanFrames().size();
        uint32_t channel = c.channel;
        handler.SetCommChannel(channel);
        // The same buffer is sent and received. Its last byte is what lastFanCode reports after
        // the channel 4 case, the only case that reaches the device.
        uint8_t frame[3] = {0x00, 0x00, 0x2a};
        ASSERT_EQ(handler.DataTransfer(frame, frame, sizeof frame), 0);
        Events expected = c.address;
        // Every transfer, on any channel, drives the address pins in the order 7, 21, 6 and then
        // pulses pin 11 low and high around the data.
        expected.insert(expected.end(), {"11L", "11H"});
        EXPECT_EQ(this->pins(), expected);
        EXPECT_EQ(kavri::sim_board::fanFrames().size(), framesBefore + (c.fanSpeed ? 1 : 0));
    }
    EXPECT_EQ(kavri::sim_board::lastFanCode(), 0x2a);
}

// ---- the bench handler's routing ----

TEST_F(BenchBoard, RFOutputDrivesTheLineOfTheChannelForTheInstalledCount)
{
    // One row per installed count and channel; the mask is the bit the test expects on the given
    // port register of expander 20.
    struct Case {
        int installed;
        uint32_t channel;
        const char* reg;  // expander 0's port register; null: the channel has no line
        unsigned mask;
    };
    // Example: with 3 installed, channel 1 drives register 12 bit 0x20, so value 1 from 0x00
    // writes 20 and value 0 from 0xff writes df. With two installed, channels 3 and 4 have no
    // line. Counts 0, 5 and -1 and channels 0 and 5 have none at all, yet the call still answers
    // 0.
    const std::vector<Case> cases = {{1, 1, "13", 0x40}, {1, 2, "13", 0x40}, {1, 3, "13", 0x40}, {1, 4, "13", 0x40},
                                     {2, 1, "13", 0x10}, {2, 2, "13", 0x40}, {2, 3, nullptr, 0}, {2, 4, nullptr, 0},
                                     {3, 1, "12", 0x20}, {3, 2, "13", 0x01}, {3, 3, "13", 0x10}, {3, 4, "13", 0x40},
                                     {4, 1, "12", 0x20}, {4, 2, "13", 0x01}, {4, 3, "13", 0x10}, {4, 4, "13", 0x40},
                                     {0, 1, nullptr, 0}, {5, 1, nullptr, 0}, {4, 0, nullptr, 0}, {4, 5, nullptr, 0},
                                     {-1, 1, nullptr, 0}};
    // One handler serves every row; select sets both the count and the channel before each call.
    KavriConnBenchtop handler;
    for (const Case& c : cases) {
        for (int value : {1, 0}) {
            SCOPED_TRACE(std::to_string(c.installed) + " installed, channel " + std::to_string(c.channel) + ", value " +
                         std::to_string(value));
            // The other bits of the port are kept.
            const unsigned before = value ? 0x00 : 0xff;
            // Both latches get the start value because the row's register may be either port.
            // Starting from 0x00 for on and 0xff for off makes a change to any other bit show up
            // in the write.
            setLatch("20", "14", before);
            setLatch("20", "15", before);
            clearTrace();
            select(handler, c.installed, c.channel);
            EXPECT_EQ(handler.SetRFOutput(value), 0);
            if (!c.reg) {
                EXPECT_TRUE(i2c().empty());
                continue;
            }
            // The expected write is one read-modify-write of the single bit: set for 1, cleared
            // for 0.
            const unsigned after = value ? before | c.mask : before & ~c.mask;
            EXPECT_EQ(i2c(), (Events{std::string("20 ") + c.reg + " r " + hex2(before),
                                     std::string("20 ") + c.reg + " w " + hex2(after)}));
        }
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BenchBoard, RFOutputOnAFailingExpanderAnswersMinusOneAndNeverWritesBlind)
{
    struct Case {
        const char* fault;
        Events transfers;
        bool logged;
    };
    // For 3 installed and channel 2 the register is 13 with mask 0x01. A refused write still
    // follows its read, and a refused read stops before any write. An absent expander shows no
    // transfer and logs nothing, yet the call still answers -1.
    const std::vector<Case> cases = {
        {"refuse 20 13 write", {"20 13 r 00", "20 13 w refused"}, true},
        {"refuse 20 13 read", {"20 13 r refused"}, true},
        {"refuse 20", {"20 13 r refused"}, true},
        {"absent 20", {}, false},
    };
    KavriConnBenchtop handler;
    select(handler, 3, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        fault(c.fault);
        clearTrace();
        // Cleared per case, so each case's expectation sees only its own log line.
        sdk_test::clearSyslog();
        EXPECT_EQ(handler.SetRFOutput(1), -1);
        EXPECT_EQ(i2c(), c.transfers);
        if (c.logged) {
            EXPECT_EQ(errors(),
                      (std::vector<SyslogLine>{{LOG_ERR, "SetRFOutput: failed to set RF output for channel 2"}}));
        } else {
            EXPECT_TRUE(errors().empty());
        }
    }
}

TEST_F(BenchBoard, TriggerSourceDrivesTheCouplingLineAndReassertsTheTermination)
{
    struct Case {
        int installed;
        uint32_t channel;
        uint8_t coupling;
        uint32_t impedance;
        unsigned latches;  // port A of the three expanders before
        Events transfers;
    };
    // Each row expects the coupling line's read-modify-write, when the channel has one, followed
    // by the termination bit written again on expander 20 register 12 from the stored impedance:
    // bit 0x01, 0x02, 0x04 or 0x08 for channels 1 to 4. Example: one module, channel 2, impedance
    // 1 and latches 0x00 give only "20 12 w 02".
    const std::vector<Case> cases = {
        // one module: channel 1's line is expander 2 bit 0x04; the others have none
        {1, 1, 0, 0, 0xff, {"24 12 r ff", "24 12 w fb", "20 12 r ff", "20 12 w fe"}},
        {1, 2, 4, 1, 0x00, {"20 12 r 00", "20 12 w 02"}},
        {1, 3, 2, 1, 0x00, {"20 12 r 00", "20 12 w 04"}},
        {1, 4, 1, 0, 0xff, {"20 12 r ff", "20 12 w f7"}},
        // two modules
        {2, 1, 1, 0, 0xff, {"24 12 r ff", "24 12 w fd", "20 12 r ff", "20 12 w fe"}},
        {2, 2, 0, 0, 0x00, {"24 12 r 00", "24 12 w 04", "20 12 r 00", "20 12 w 00"}},
        {2, 2, 4, 1, 0xff, {"24 12 r ff", "24 12 w fb", "20 12 r ff", "20 12 w ff"}},
        // three and four modules share a row; channel 2's line is on expander 1
        {4, 2, 0, 1, 0x00, {"21 12 r 00", "21 12 w 01", "20 12 r 00", "20 12 w 02"}},
        {4, 2, 1, 0, 0xff, {"21 12 r ff", "21 12 w fe", "20 12 r ff", "20 12 w fd"}},
        {3, 3, 2, 0, 0xff, {"24 12 r ff", "24 12 w fd", "20 12 r ff", "20 12 w fb"}},
        {3, 4, 3, 0, 0xff, {"24 12 r ff", "24 12 w fb", "20 12 r ff", "20 12 w f7"}},
        {4, 4, 2, 0, 0x00, {"24 12 r 00", "24 12 w 04", "20 12 r 00", "20 12 w 00"}},
        // any other count uses the three-or-four row
        {0, 1, 4, 0, 0xff, {"24 12 r ff", "24 12 w fe", "20 12 r ff", "20 12 w fe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.installed) + " installed, channel " + std::to_string(c.channel) + ", coupling " +
                     std::to_string(c.coupling));
        // A new handler per row, so no impedance stored by an earlier row reaches this one.
        KavriConnBenchtop handler;
        select(handler, c.installed, c.channel);
        uint32_t impedance = c.impedance;
        // The impedance is stored before the latches are set and the trace is cleared. Its own
        // transfers are therefore not in the expectation; only its reassertion by setTrgSrc is.
        ASSERT_EQ(handler.setTrgImp(impedance), 0);
        setPortALatches(c.latches);
        clearTrace();
        EXPECT_EQ(handler.setTrgSrc(c.coupling), 0);
        EXPECT_EQ(i2c(), c.transfers);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BenchBoard, TriggerSourceRefusesBadCouplingAndChannelWithoutATransfer)
{
    struct Case {
        uint32_t channel;
        uint8_t coupling;
    };
    KavriConnBenchtop handler;
    // Couplings above 4 and channels 0 and 5 are refused before any transfer and without a log
    // line.
    for (const Case& c : std::vector<Case>{{1, 5}, {1, 255}, {0, 0}, {5, 0}}) {
        SCOPED_TRACE(std::to_string(c.channel) + ", coupling " + std::to_string(c.coupling));
        clearTrace();
        select(handler, 4, c.channel);
        EXPECT_EQ(handler.setTrgSrc(c.coupling), -1);
        EXPECT_TRUE(i2c().empty());
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BenchBoard, TriggerSourceOnAFailingExpanderIsReportedAndTheOtherWritesStay)
{
    // With four installed, channel 1's coupling line is on expander 24. Whatever happens there,
    // the termination write on expander 20 still follows, and the call answers -1 with one log
    // line.
    const std::vector<std::pair<const char*, Events>> cases = {
        {"refuse 24", {"24 12 r refused", "20 12 r ff", "20 12 w fe"}},
        {"absent 24", {"20 12 r ff", "20 12 w fe"}},
        {"refuse 24 12 write", {"24 12 r ff", "24 12 w refused", "20 12 r ff", "20 12 w fe"}},
    };
    KavriConnBenchtop handler;
    select(handler, 4, 1);
    for (const auto& [text, transfers] : cases) {
        SCOPED_TRACE(text);
        fault(text);
        setPortALatches(0xff);
        clearTrace();
        sdk_test::clearSyslog();
        EXPECT_EQ(handler.setTrgSrc(4), -1);
        EXPECT_EQ(i2c(), transfers);
        EXPECT_EQ(errors(),
                  (std::vector<SyslogLine>{{LOG_ERR, "setTrgSrc: failed to set trigger source for channel 1"}}));
    }
}

TEST_F(BenchBoard, ImpedanceSetsTheTerminationBitOfTheChannel)
{
    struct Case {
        uint32_t channel;
        unsigned bit;
    };
    // Channels above the four terminations fall back to channel 1's bit.
    const std::vector<Case> cases = {{1, 0x01}, {2, 0x02}, {3, 0x04}, {4, 0x08}, {5, 0x01}, {16, 0x01}};
    KavriConnBenchtop handler;
    for (const Case& c : cases) {
        for (uint32_t value : {1u, 0u}) {
            SCOPED_TRACE("channel " + std::to_string(c.channel) + ", value " + std::to_string(value));
            // For 1 the register starts at 0x00 and only the bit is set; for 0 it starts at 0xff
            // and only the bit is cleared, so channel 3 writes fb.
            const unsigned before = value ? 0x00 : 0xff;
            setLatch("20", "14", before);
            clearTrace();
            select(handler, 4, c.channel);
            uint32_t impedance = value;
            EXPECT_EQ(handler.setTrgImp(impedance), 0);
            EXPECT_EQ(i2c(), (Events{"20 12 r " + hex2(before), "20 12 w " + hex2(value ? c.bit : 0xff & ~c.bit)}));
            // Starts at 7, a value neither case stores, so the check proves that getTrgImp wrote
            // it.
            uint32_t stored = 7;
            EXPECT_EQ(handler.getTrgImp(stored), 0);
            EXPECT_EQ(stored, value);
        }
    }
    // Outside the memory nothing is stored and nothing written.
    for (uint32_t channel : {0u, 17u}) {
        SCOPED_TRACE(channel);
        clearTrace();
        // Channels 0 and 17 lie just outside the accepted 1 to 16, and both set and get answer -1
        // there.
        select(handler, 4, channel);
        uint32_t impedance = 1;
        EXPECT_EQ(handler.setTrgImp(impedance), -1);
        EXPECT_TRUE(i2c().empty());
        EXPECT_EQ(handler.getTrgImp(impedance), -1);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BenchBoard, ImpedanceOnAFailingExpanderAnswersMinusOneButIsStored)
{
    // The bool says whether the case logs; an absent expander answers -1 without a log line.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"refuse 20 12 write", true}, {"refuse 20 12 read", true}, {"absent 20", false}};
    // The trace is cleared only once, so the check after the loop sees all three cases in order:
    // the refused write after its read, then the refused read with no write, then nothing for the
    // absent expander.
    clearTrace();
    for (const auto& [text, logged] : cases) {
        SCOPED_TRACE(text);
        // A new handler per case, so the stored 1 checked below can only come from this case's
        // call.
        KavriConnBenchtop handler;
        select(handler, 4, 3);
        fault(text);
        sdk_test::clearSyslog();
        uint32_t impedance = 1;
        EXPECT_EQ(handler.setTrgImp(impedance), -1);
        uint32_t stored = 0;
        EXPECT_EQ(handler.getTrgImp(stored), 0);
        EXPECT_EQ(stored, 1u);
        if (logged) {
            EXPECT_EQ(errors(),
                      (std::vector<SyslogLine>{{LOG_ERR, "setTrgImp: failed to set trigger impedance for channel 3"}}));
        } else {
            EXPECT_TRUE(errors().empty());
        }
    }
    hwsim({"fault", "clear"});
    EXPECT_EQ(i2c(), (Events{"20 12 r 00", "20 12 w refused", "20 12 r refused"})) << "no write after the failed read";
}

TEST_F(BenchBoard, ModulationSourceRunsTheSlotsRelaySequenceInOrder)
{
    // Distinct patterns on the two ports the sequence touches, so the trace shows that only the
    // relay bits change and the rest are kept.
    setLatch("21", "14", 0x5a);
    setLatch("20", "15", 0xa5);
    clearTrace();
    KavriConnBenchtop handler(1);
    select(handler, 4, 1);
    // Modulation 0 with state 1 on channel 1 of four installed; in the trace below, each step is a
    // read and then a write of one port.
    EXPECT_EQ(handler.setModSrc(0, 1), 0);
    // First phase: expander 1 port A, expander 0 port B, the strobe 0x80 after the relay delay;
    // second phase likewise with strobe 0x08.
    const Events enableAmOnSlot1 = {
        "21 12 r 5a", "21 12 w 1a", "21 12 r 1a", "21 12 w 3a", "20 13 r a5", "20 13 w 05", "20 13 r 05",
        "20 13 w 85", "21 12 r 3a", "21 12 w 22", "20 13 r 85", "20 13 w 85", "20 13 r 85", "20 13 w 8d",
    };
    EXPECT_EQ(i2c(), enableAmOnSlot1);
    // The last two debug lines show that the call ran from its start to its end, with nothing
    // logged after it.
    EXPECT_EQ(g_debugLines.back(), "KavriConnBenchtop::setModSrc end");
    EXPECT_EQ(g_debugLines.at(g_debugLines.size() - 2), "KavriConnBenchtop::setModSrc started");

    // A modulation above pulse counts as AM, a channel outside 1..4 as channel 1.
    for (const auto& [channel, modulation] : std::vector<std::pair<uint32_t, uint32_t>>{{1, 7}, {0, 3}, {9, 0}}) {
        SCOPED_TRACE(std::to_string(channel) + ", modulation " + std::to_string(modulation));
        setLatch("21", "14", 0x5a);
        setLatch("20", "15", 0xa5);
        clearTrace();
        select(handler, 4, channel);
        // Each pair must give exactly the same transfers as AM on channel 1.
        EXPECT_EQ(handler.setModSrc(modulation, 1), 0);
        EXPECT_EQ(i2c(), enableAmOnSlot1);
    }
    EXPECT_TRUE(errors().empty());
}

TEST_F(BenchBoard, ModulationSourceTakesTheSlotOfTheInstalledCount)
{
    struct Case {
        int installed;
        uint32_t channel;
        uint32_t modulation;
        uint32_t state;
        Events transfers;  // from expander 1 port A 0x00 and expander 0 port B 0x00
    };
    // Pulse on slot 4 (any channel of one module, channel 2 of two): one phase.
    const Events pulseOnSlot4 = {"21 12 r 00", "21 12 w 00", "21 12 r 00", "21 12 w 40", "20 13 r 00",
                                 "20 13 w 00", "20 13 r 00", "20 13 w 20", "20 13 r 20", "20 13 w a0"};
    // Removing the source from slot 4 ends in the second relay group (strobe 0x08).
    const Events disableSlot4 = {"21 12 r 00", "21 12 w 00", "21 12 r 00", "21 12 w 40", "20 13 r 00", "20 13 w 00",
                                 "20 13 r 00", "20 13 w 20", "20 13 r 20", "20 13 w a0", "21 12 r 40", "21 12 w 40",
                                 "21 12 r 40", "21 12 w 48", "20 13 r a0", "20 13 w a0", "20 13 r a0", "20 13 w a8"};
    // FM on slot 3 (channel 1 of two modules, channel 3 of three).
    const Events fmOnSlot3 = {"21 12 r 00", "21 12 w 00", "20 13 r 00", "20 13 w 00", "20 13 r 00", "20 13 w 20",
                              "20 13 r 20", "20 13 w a0", "21 12 r 00", "21 12 w 00", "20 13 r a0", "20 13 w a0",
                              "20 13 r a0", "20 13 w a2", "20 13 r a2", "20 13 w aa"};
    // Each row starts from zeroed latches. The events depend on the slot that the installed count
    // and channel map to, not on the channel number itself.
    const std::vector<Case> cases = {
        {1, 1, 2, 1, pulseOnSlot4}, {1, 3, 2, 1, pulseOnSlot4}, {2, 2, 2, 1, pulseOnSlot4}, {1, 2, 0, 0, disableSlot4},
        {4, 4, 1, 0, disableSlot4}, {2, 1, 1, 1, fmOnSlot3},    {3, 3, 1, 1, fmOnSlot3},
    };
    // One handler for all rows, with select setting the count and channel before each.
    KavriConnBenchtop handler(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.installed) + " installed, channel " + std::to_string(c.channel) +
                     ", modulation " + std::to_string(c.modulation) + ", state " + std::to_string(c.state));
        setLatch("21", "14", 0x00);
        setLatch("20", "15", 0x00);
        clearTrace();
        select(handler, c.installed, c.channel);
        EXPECT_EQ(handler.setModSrc(c.modulation, c.state), 0);
        EXPECT_EQ(i2c(), c.transfers);
    }
}

TEST_F(BenchBoard, EverySlotsSequencesLeaveTheirRelayLines)
{
    // Four modules: channel n sits in slot n. The lines each sequence leaves in expander 1
    // port A and expander 0 port B, from all lines low and from all lines high.
    struct Case {
        uint32_t slot;
        uint32_t modulation;
        uint32_t state;
        unsigned fromLow[2];
        unsigned fromHigh[2];
    };
    // Each row gives the expected final values of expander 21 port A and expander 20 port B.
    // Example: slot 4, modulation 0, state 1 from low leaves 0x10 and 0x0a.
    const std::vector<Case> cases = {
        {1, 0, 1, {0x20, 0x88}, {0xa7, 0xdd}}, {1, 0, 0, {0x20, 0x80}, {0xbf, 0xdf}},
        {1, 1, 1, {0x00, 0x88}, {0x87, 0xdd}}, {1, 1, 0, {0x20, 0x80}, {0xbf, 0xdf}},
        {1, 2, 1, {0x00, 0x80}, {0x9f, 0xdf}}, {1, 2, 0, {0x20, 0x80}, {0xbf, 0xdf}},
        {2, 0, 1, {0x70, 0x88}, {0xf7, 0xdd}}, {2, 0, 0, {0x60, 0x80}, {0xff, 0xdf}},
        {2, 1, 1, {0x50, 0x88}, {0xd7, 0xdd}}, {2, 1, 0, {0x60, 0x80}, {0xff, 0xdf}},
        {2, 2, 1, {0x40, 0x80}, {0xdf, 0xdf}}, {2, 2, 0, {0x60, 0x80}, {0xff, 0xdf}},
        {3, 0, 1, {0x20, 0xaa}, {0xa7, 0xff}}, {3, 0, 0, {0x20, 0xa0}, {0xbf, 0xff}},
        {3, 1, 1, {0x00, 0xaa}, {0x87, 0xff}}, {3, 1, 0, {0x20, 0xa0}, {0xbf, 0xff}},
        {3, 2, 1, {0x00, 0xa0}, {0x9f, 0xff}}, {3, 2, 0, {0x20, 0xa0}, {0xbf, 0xff}},
        {4, 0, 1, {0x10, 0x0a}, {0xf7, 0xff}}, {4, 0, 0, {0x48, 0xa8}, {0xcf, 0xfd}},
        {4, 1, 1, {0x50, 0xaa}, {0xd7, 0xff}}, {4, 1, 0, {0x48, 0xa8}, {0xcf, 0xfd}},
        {4, 2, 1, {0x40, 0xa0}, {0xdf, 0xff}}, {4, 2, 0, {0x48, 0xa8}, {0xcf, 0xfd}},
    };
    KavriConnBenchtop handler(1);
    for (const Case& c : cases) {
        for (const bool high : {false, true}) {
            SCOPED_TRACE("slot " + std::to_string(c.slot) + ", modulation " + std::to_string(c.modulation) +
                         ", state " + std::to_string(c.state) + (high ? ", from high" : ", from low"));
            setLatch("21", "14", high ? 0xff : 0x00);
            setLatch("20", "15", high ? 0xff : 0x00);
            // With four installed, the channel and the slot are the same number.
            select(handler, 4, c.slot);
            EXPECT_EQ(handler.setModSrc(c.modulation, c.state), 0);
            const unsigned* expected = high ? c.fromHigh : c.fromLow;
            // The final latches are read back directly, so this test needs no trace.
            EXPECT_EQ(latch("21", "14"), expected[0]);
            EXPECT_EQ(latch("20", "15"), expected[1]);
        }
    }
}

TEST_F(BenchBoard, ModulationSourceOnAFailingExpanderRunsTheWholeSequenceAndAnswersMinusOne)
{
    // All of expander 21 is refused. Its reads fail and none of its writes is attempted, while
    // expander 20's steps run in full.
    hwsim({"fault", "set", "refuse", "21"});
    setLatch("20", "15", 0xa5);
    clearTrace();
    KavriConnBenchtop handler(1);
    select(handler, 4, 1);
    // The whole sequence still runs; the failure shows only in the answer -1 and in one log line.
    EXPECT_EQ(handler.setModSrc(0, 1), -1);
    const Events expected = {"21 12 r refused", "21 12 r refused", "20 13 r a5",      "20 13 w 05",
                             "20 13 r 05",      "20 13 w 85",      "21 12 r refused", "20 13 r 85",
                             "20 13 w 85",      "20 13 r 85",      "20 13 w 8d"};
    EXPECT_EQ(i2c(), expected);
    EXPECT_EQ(errors(), (std::vector<SyslogLine>{
                            {LOG_ERR, "setModSrc: failed to apply modulation source sequence for channel 1"}}));
}

// ---- the second line's handler ----

TEST_F(BenchBoard, SecondLineHandlerRoutesNothing)
{
    // The second-line handler answers every routing call with 0 but touches no pin or expander.
    KavriConnQtw4000 handler;
    select(handler, 4, 2);
    clearTrace();
    EXPECT_EQ(handler.SetRFOutput(1), 0);
    EXPECT_EQ(handler.setTrgSrc(1), 0);
    EXPECT_EQ(handler.setModSrc(0, 1), 0);
    uint32_t impedance = 1;
    EXPECT_EQ(handler.setTrgImp(impedance), 0);
    uint32_t stored = 0;
    // The impedance set above reads back even though nothing was written to the board.
    EXPECT_EQ(handler.getTrgImp(stored), 0);
    EXPECT_EQ(stored, 1u);
    EXPECT_TRUE(i2c().empty());
    EXPECT_TRUE(pins().empty());
    EXPECT_TRUE(errors().empty());
}

}  // namespace
