// EventHandler's command half against the fake host on a leased 127.k, which stores each
// accepted setting in real channel records under a temporary KAVRI_ROOT as the host does.
#include "connected_handler.h"

#include <QMetaObject>
#include <QPushButton>

#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace std::chrono_literals;

// Fixture that reads the handler's per-channel working copy straight from memory. In these tests
// the handler's channel 0 is checked against record 1 of m_records. Index 1 is the highest channel
// set_channel accepts.
class CommandTest : public ConnectedHandlerTest {
protected:
    CommandTest() : ConnectedHandlerTest(2) {}

    // The working copy's field of the current channel, as a number.
    double workingNumber(KavriElement element) const
    {
        // Each element's row gives its byte offset (pos) inside a channel's config struct and its
        // stored type. The field is read through memcpy, so an offset that is not aligned for
        // double or int32_t still reads correctly.
        const KavriElementData& row = KavriData::kavriMap[element];
        const char* field =
            reinterpret_cast<const char*>(&m_handler.channelConfigs[m_handler.currentChannel]) + row.pos;
        if (row.type == TYPE_DOUBLE) {
            double value = 0;
            std::memcpy(&value, field, sizeof value);
            return value;
        }
        // Fields that are not double are four bytes. A TYPE_UINT32 field is reinterpreted as
        // unsigned, so the bit pattern 0xFFFFFFFF reads as 4294967295 rather than -1.
        int32_t value = 0;
        std::memcpy(&value, field, sizeof value);
        return row.type == TYPE_UINT32 ? static_cast<uint32_t>(value) : value;
    }

    std::string workingText(KavriElement element) const
    {
        const char* field = reinterpret_cast<const char*>(&m_handler.channelConfigs[m_handler.currentChannel]) +
                            KavriData::kavriMap[element].pos;
        // strnlen caps the read at KAVRI_TEXT_SIZE, so a field that fills its buffer without a
        // terminator still yields at most that many characters.
        return std::string(field, ::strnlen(field, KAVRI_TEXT_SIZE));
    }
};

// One setter call and everything it should leave behind: the single message the host journal
// gains, the return value, and the value read back for element.
struct SetterCase {
    const char* what;
    std::function<int(EventHandler&)> call;
    const char* sent;  // the message the host received
    // Expected return of the setter, not the host's status.
    int result;
    KavriElement element;  // read back into the working copy
    // Checked when text is null. It must match both the working copy and the host record exactly.
    double number;
    // When non-null, the element is compared as text and number is ignored.
    const char* text;  // for text fields
};

// A setter the host refuses, and the value the host holds before and after.
struct RefusedCase {
    // Same shape as SetterCase without a result, because every refused setter must return -1.
    const char* what;
    std::function<int(EventHandler&)> call;
    const char* sent;
    KavriElement element;
    // The value planted in the host record before the call. The host keeps it after refusing, and
    // the working copy must end up holding it.
    double number;
    const char* text;  // for text fields
};

TEST_F(CommandTest, EverySetterSendsItsTextAndReadsBack)
{
    // The cases run in order against one handler and one host, so "DHCP toggled" depends on "DHCP
    // on" having just stored ON. Rounding is visible in the sent texts: frequency keeps three
    // decimals (1000000.0004 goes out as 1000000.000), and power keeps four (-10.123456 goes out
    // as -10.1235). Times are given in ns and sent in seconds, so 2500000 becomes 0.0025000000.
    // The two setters that send no decimals expect -1, even though the host stores the rounded
    // value (1000 and 2) and the working copy takes it.
    const SetterCase cases[] = {
        {"frequency", [](EventHandler& h) { return h.set_frequency(1000000.0004); }, ":FREQ 1000000.000", 0, LDT_FREQ,
         1000000, nullptr},
        {"power", [](EventHandler& h) { return h.set_power(-10.123456); }, ":POW -10.1235", 0, LDT_PWR, -10.1235,
         nullptr},
        {"phase", [](EventHandler& h) { return h.set_phase(12.5); }, ":PHAS 12.500", 0, LDT_PHASE, 12.5, nullptr},
        {"trigger count", [](EventHandler& h) { return h.set_trig_count(5); }, ":TRIG:COUN 5", 0, LDT_TRG_COUNT, 5,
         nullptr},
        {"trigger timer", [](EventHandler& h) { return h.set_trig_timer_time(2500000); }, ":TRIG:TIM:TIME 0.0025000000",
         0, LDT_TRG_TIMER_TIME, 2500000, nullptr},
        {"trigger delay", [](EventHandler& h) { return h.set_trig_delay(1000); }, ":TRIG:DEL 0.0000010000", 0,
         LDT_TRG_DELAY, 1000, nullptr},
        {"AM rate typed in kHz", [](EventHandler& h) { return h.set_am_freq(519.502 * 1000); },
         ":AM:INT:FREQ 519502.000", 0, LDT_AM_FREQ, 519502, nullptr},
        {"AM depth", [](EventHandler& h) { return h.set_am_depth(30.5); }, ":AM:DEPT 30.5", 0, LDT_AM_DEPT, 30.5,
         nullptr},
        {"FM rate without decimals", [](EventHandler& h) { return h.set_fm_freq(1000.4); }, ":FM:INT:FREQ 1000", -1,
         LDT_FM_FREQ, 1000, nullptr},
        {"FM deviation", [](EventHandler& h) { return h.set_fm_dev(5000); }, ":FM:DEV 5000.000", 0, LDT_FM_DEV, 5000,
         nullptr},
        {"PM rate", [](EventHandler& h) { return h.set_pm_freq(10); }, ":PM:INT:FREQ 10.000000", 0, LDT_PM_FREQ, 10,
         nullptr},
        {"PM deviation", [](EventHandler& h) { return h.set_pm_dev(45.5); }, ":PM:DEV 45.50", 0, LDT_PM_DEV, 45.5,
         nullptr},
        {"pulse rate", [](EventHandler& h) { return h.set_pulsem_freq(1000); }, ":PULS:FREQ 1000.000000000", 0,
         LDT_PULS_FREQ, 1000, nullptr},
        {"pulse width 15 ns", [](EventHandler& h) { return h.set_pulsem_width(15); }, ":PULS:WIDT 0.000000015", 0,
         LDT_PULS_WIDTH, 15, nullptr},
        {"sweep start", [](EventHandler& h) { return h.set_frsw_start(1.5e9); }, ":FRSW:STAR 1500000000.000", 0,
         LDT_FRS_START, 1.5e9, nullptr},
        {"sweep stop without decimals", [](EventHandler& h) { return h.set_frsw_stop(1.5); }, ":FRSW:STOP 2", -1,
         LDT_FRS_STOP, 2, nullptr},
        {"sweep step time", [](EventHandler& h) { return h.set_frsw_time(2000); }, ":FRSW:TIME 0.000002000", 0,
         LDT_FRS_STEP_TIME, 2000, nullptr},
        {"power sweep start", [](EventHandler& h) { return h.set_prsw_start(-5.25); }, ":PRSW:STAR -5.25", 0,
         LDT_PRS_START, -5.25, nullptr},
        {"power sweep stop", [](EventHandler& h) { return h.set_prsw_stop(3); }, ":PRSW:STOP 3.00", 0, LDT_PRS_STOP, 3,
         nullptr},
        {"power sweep step time", [](EventHandler& h) { return h.set_prsw_time(1e6); }, ":PRSW:TIME 0.001000000", 0,
         LDT_PRS_STEP_TIME, 1e6, nullptr},
        {"sweep steps 0", [](EventHandler& h) { return h.set_frsw_steps(0); }, ":FRSW:STEP 0", 0, LDT_FRS_STEPS, 0,
         nullptr},
        {"power sweep steps", [](EventHandler& h) { return h.set_prsw_steps(51); }, ":PRSW:STEP 51", 0, LDT_PRS_STEPS,
         51, nullptr},
        {"RF on", [](EventHandler& h) { return h.set_rf_onoff(On); }, ":OUTP ON", 0, LDT_RF_OUT, 1, nullptr},
        {"AM on", [](EventHandler& h) { return h.setStateAM(On); }, ":AM:STAT ON", 0, LDT_AM_STAT, 1, nullptr},
        {"FM off", [](EventHandler& h) { return h.setStateFM(Off); }, ":FM:STAT OFF", 0, LDT_FM_STAT, 0, nullptr},
        {"PM on", [](EventHandler& h) { return h.setStatePM(On); }, ":PM:STAT ON", 0, LDT_PM_STAT, 1, nullptr},
        {"pulse on", [](EventHandler& h) { return h.setStatePulseM(On); }, ":PULS:STAT ON", 0, LDT_PULS_STAT, 1,
         nullptr},
        {"sweep on", [](EventHandler& h) { return h.setStateFRSW(On); }, ":FRSW ON", 0, LDT_FRS_STAT, 1, nullptr},
        {"power sweep on", [](EventHandler& h) { return h.setStatePRSW(On); }, ":PRSW:STAT ON", 0, LDT_PRS_STAT, 1,
         nullptr},
        {"pattern on", [](EventHandler& h) { return h.setStatePatternM(On); }, ":PATT:STAT ON", 0, LDT_PATT_STAT, 1,
         nullptr},
        {"list on", [](EventHandler& h) { return h.setStateList(On); }, ":LIST:STAT ON", 0, LDT_LIST_STAT, 1, nullptr},
        {"triggered run", [](EventHandler& h) { return h.setRunMode(false); }, ":INIT:CONT OFF", 0, LDT_INIT_RUN, 0,
         nullptr},
        {"DHCP on", [](EventHandler& h) { return h.setDhcpMode(On); }, ":SYST:COMM:LAN:DHCP ON", 0, LDT_IF_DHCP, 1,
         nullptr},
        {"DHCP toggled", [](EventHandler& h) { return h.toggleDHCPMode(); }, ":SYST:COMM:LAN:DHCP OFF", 0, LDT_IF_DHCP,
         0, nullptr},
        {"AM source", [](EventHandler& h) { return h.setModSrcAM(MOD_SRC_EXTERNAL); }, ":AM:SOUR EXTernal", 0,
         LDT_AM_SRC, 0, "EXTernal"},
        {"FM source", [](EventHandler& h) { return h.setModSrcFM(MOD_SRC_EXTERNAL); }, ":FM:SOUR EXTernal", 0,
         LDT_FM_SRC, 0, "EXTernal"},
        {"pulse source", [](EventHandler& h) { return h.setModSrcPulseM(MOD_SRC_EXTERNAL); }, ":PULS:SOUR EXTernal", 0,
         LDT_PULS_SRC, 0, "EXTernal"},
        {"sweep direction", [](EventHandler& h) { return h.setDirFRSW(SWEEP_DIR_UPDOWN); }, ":FRSW:DIR UPDOWN", 0,
         LDT_FRS_DIR, 0, "UPDOWN"},
        {"power sweep direction", [](EventHandler& h) { return h.setDirPRSW(SWEEP_DIR_UPDOWN); }, ":PRSW:DIR UPDOWN", 0,
         LDT_PRS_DIR, 0, "UPDOWN"},
        {"address", [](EventHandler& h) { return h.setIP("10.0.0.5"); }, ":SYST:COMM:LAN:IPAD \"10.0.0.5\"", 0,
         LDT_IF_ADDR, 0, "10.0.0.5"},
        {"mask", [](EventHandler& h) { return h.setMask("255.255.0.0"); }, ":SYST:COMM:LAN:MASK \"255.255.0.0\"", 0,
         LDT_IF_MASK, 0, "255.255.0.0"},
        {"empty mask", [](EventHandler& h) { return h.setMask(""); }, ":SYST:COMM:LAN:MASK \"\"", 0, LDT_IF_MASK, 0,
         ""},
        {"gateway", [](EventHandler& h) { return h.setGateway("10.0.0.1"); }, ":SYST:COMM:LAN:GAT \"10.0.0.1\"", 0,
         LDT_IF_GATE, 0, "10.0.0.1"},
        {"port", [](EventHandler& h) { return h.setPort("5026"); }, ":SYST:COMM:LAN:PORT 5026", 0, LDT_IF_PORT, 0,
         "5026"},
    };
    // The journal length is taken before each call, so sentSince shows only that call's traffic,
    // and exactly one message is expected.
    for (const SetterCase& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t from = m_host.journal().size();
        EXPECT_EQ(c.call(m_handler), c.result);
        EXPECT_EQ(sentSince(from), std::vector<std::string>{c.sent});
        if (c.text) {
            EXPECT_EQ(workingText(c.element), c.text);
            EXPECT_EQ(m_records->text(1, c.element), c.text);
        } else {
            // Near-equality with the expected value, then exact equality with the record. Together
            // they show the working copy was overwritten with what the host stored, not with what
            // was asked.
            EXPECT_DOUBLE_EQ(workingNumber(c.element), c.number);
            EXPECT_EQ(workingNumber(c.element), m_records->number(1, c.element))
                << "the working copy holds the host's value";
        }
    }

    // Setters without a host command: the host refuses them (-113) and keeps its value, which
    // the working copy takes.
    const RefusedCase refused[] = {
        {"PM source", [](EventHandler& h) { return h.setModSrcPM(MOD_SRC_INTERNAL); }, ":PM:SOUR INTernal", LDT_PM_SRC,
         0, "EXTernal"},
        {"impedance 50", [](EventHandler& h) { return h.set_trig_impedance(50); }, ":TRIG:INP:IMP 50", LDT_TRG_INPT_IMP,
         10000, nullptr},
        {"impedance 10k", [](EventHandler& h) { return h.set_trig_impedance(10000); }, ":TRIG:INP:IMP 10K",
         LDT_TRG_INPT_IMP, 50, nullptr},
        {"impedance toggled",
         [](EventHandler& h) {
             // Planting 10000 in the working copy gives the toggle a known start. From 10000 it
             // sends 50.
             h.channelConfigs[0].RUNMODE.TriggerInputImpedance = 10000;
             return h.setTRGimp(true);
         },
         ":TRIG:INP:IMP 50", LDT_TRG_INPT_IMP, 10000, nullptr},
        {"impedance kept high",
         [](EventHandler& h) {
             // From the same start, passing false sends 100000.
             h.channelConfigs[0].RUNMODE.TriggerInputImpedance = 10000;
             return h.setTRGimp(false);
         },
         ":TRIG:INP:IMP 100000", LDT_TRG_INPT_IMP, 50, nullptr},
    };
    // Each refused case first plants a host value different from the one requested. A working copy
    // that ends equal to it proves the value came from the host after the refusal.
    for (const RefusedCase& c : refused) {
        SCOPED_TRACE(c.what);
        if (c.text) {
            ASSERT_TRUE(m_records->setText(1, c.element, c.text));
        } else {
            ASSERT_TRUE(m_records->setNumber(1, c.element, c.number));
        }
        // Captures Qt messages for this case only, so the -113 warning is checked per setter.
        QtMessageCapture messages;
        const size_t from = m_host.journal().size();
        EXPECT_EQ(c.call(m_handler), -1);
        EXPECT_EQ(sentSince(from), std::vector<std::string>{c.sent});
        EXPECT_TRUE(messages.contains(QtWarningMsg, "-ERR -113, \"Undefined header\""));
        if (c.text) {
            EXPECT_EQ(m_records->text(1, c.element), c.text);
            EXPECT_EQ(workingText(c.element), c.text);
        } else {
            EXPECT_EQ(m_records->number(1, c.element), c.number);
            EXPECT_EQ(workingNumber(c.element), c.number);
        }
    }
}

// printf's fixed notation, as the setters write it.
std::string fixedText(double value, int decimals)
{
    // to_chars writes no terminator, so the string is cut at written.ptr.
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

double numberOf(const std::string& text)
{
    double value = 0;
    // A text that does not parse leaves value at 0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Values the host stores a hair away from what was asked succeed; values it stores elsewhere do not.
TEST_F(CommandTest, ReadBackToleratesTheHostsConversions)
{
    // Whole ns values that the host's "text x 1e9" does not give back exactly.
    std::vector<double> inexactNs;
    // Searches ns from 1 upward for the first 12 values whose 9-decimal seconds text, parsed and
    // multiplied by 1e9, does not give back ns exactly. The ASSERT below stops the test if the
    // range holds fewer, instead of testing nothing.
    for (int ns = 1; ns <= 200000 && inexactNs.size() < 12; ++ns) {
        if (numberOf(fixedText(ns * 1e-9, 9)) * 1e9 != ns) inexactNs.push_back(ns);
    }
    ASSERT_EQ(inexactNs.size(), 12u);
    for (double ns : inexactNs) {
        EXPECT_EQ(m_handler.set_pulsem_width(ns), 0) << ns;
        // The same values scaled by 1000 exercise the sweep step time.
        EXPECT_EQ(m_handler.set_frsw_time(ns * 1000), 0) << ns;
        EXPECT_EQ(m_handler.set_trig_delay(ns), 0) << ns;
    }
    // Typed kHz rates that are a hair off their decimal text in Hz.
    std::vector<double> typedHz;
    for (int milli = 519000; milli < 530000 && typedHz.size() < 8; ++milli) {
        // Reproduces a rate typed in kHz and multiplied by 1000, as the AM case 519.502 * 1000
        // does. Only rates whose 3-decimal text parses to a different double are kept.
        const double hz = milli / 1000.0 * 1000;
        if (numberOf(fixedText(hz, 3)) != hz) typedHz.push_back(hz);
    }
    ASSERT_EQ(typedHz.size(), 8u);
    for (double hz : typedHz) {
        EXPECT_EQ(m_handler.set_am_freq(hz), 0) << hz;
        EXPECT_EQ(m_handler.set_frsw_start(hz), 0) << hz;
    }

    // Rounded to the last decimal sent: within half a unit.
    EXPECT_EQ(m_handler.set_pulsem_width(15.4), 0);
    // 15.4 ns goes out as 0.000000015, so the host stores 15. That is within half of the last sent
    // unit (0.5 ns), so the setter returns 0.
    EXPECT_DOUBLE_EQ(m_records->number(1, LDT_PULS_WIDTH), 15);
    // The timer is sent with ten decimals of seconds, a 0.1 ns step. 15.04 goes out as 15.0 and
    // 15.06 as 15.1, both within 0.05 ns.
    EXPECT_EQ(m_handler.set_trig_timer_time(15.04), 0);
    EXPECT_EQ(m_handler.set_trig_timer_time(15.06), 0) << "sent as 15.1 ns";
    // A host that keeps its old value.
    m_host.onHeader(":PULS:WIDT", Reply::error(-222, "Data out of range"));
    EXPECT_EQ(m_handler.set_pulsem_width(1e9), -1);
    EXPECT_EQ(m_handler.set_pulsem_width(15.3), 0) << "the field already held it";
    EXPECT_EQ(m_handler.set_power(-10.0), 0);
    // The host now answers OK without storing, so the record stays -10.0. -10.123456 fails, while
    // -10.005 passes, so the power check tolerates at least 0.005, well beyond half of its fourth
    // decimal.
    m_host.onHeader(":POW", Reply::ok());  // answered, not stored
    EXPECT_EQ(m_handler.set_power(-10.123456), -1);
    EXPECT_EQ(m_handler.set_power(-10.005), 0) << "within 0.01 of the stored -10.0";
}

// One press of a keyword-cycling setter called with true: the keyword it starts from and the
// keyword it must send next.
struct CycleCase {
    // The member setter under test. true cycles to the next keyword, while false sends the keyword
    // already in the working copy.
    int (EventHandler::*setter)(bool);
    const char* prefix;
    KavriElement element;
    const char* current;  // in the shared record (the working copy for the reference)
    const char* sent;
    bool refused = false;  // no host command: refused with -113
};

TEST_F(CommandTest, KeywordCyclingAndTheScreensKeyword)
{
    // The trigger source cycles EXTernal, BUS, TIMer. An empty or unlisted keyword such as SPI
    // restarts at EXTernal. The edge swaps POSitive and NEGative, with empty giving POSitive. The
    // advance swaps ONCe and STEP.
    const CycleCase cases[] = {
        {&EventHandler::setTriggerSource, ":TRIG:SOUR ", LDT_TRG_SRC, "TIMer", "EXTernal"},
        {&EventHandler::setTriggerSource, ":TRIG:SOUR ", LDT_TRG_SRC, "", "EXTernal"},
        {&EventHandler::setTriggerSource, ":TRIG:SOUR ", LDT_TRG_SRC, "SPI", "EXTernal"},
        {&EventHandler::setTriggerSource, ":TRIG:SOUR ", LDT_TRG_SRC, "EXTernal", "BUS"},
        {&EventHandler::setTriggerSource, ":TRIG:SOUR ", LDT_TRG_SRC, "BUS", "TIMer"},
        {&EventHandler::setTRGedge, ":TRIG:EDG ", LDT_TRG_EDGE, "POSitive", "NEGative"},
        {&EventHandler::setTRGedge, ":TRIG:EDG ", LDT_TRG_EDGE, "NEGative", "POSitive"},
        {&EventHandler::setTRGedge, ":TRIG:EDG ", LDT_TRG_EDGE, "", "POSitive"},
        {&EventHandler::setTRGadv, ":TRIG:ADV ", LDT_TRG_ADV, "ONCe", "STEP"},
        {&EventHandler::setTRGadv, ":TRIG:ADV ", LDT_TRG_ADV, "STEP", "ONCe"},
        {&EventHandler::setRefOscMode, ":ROSC:EXT:FREQ ", LDT_REF_OSC_MODE, "EXTernal", "INTernal", true},
        {&EventHandler::setRefOscMode, ":ROSC:EXT:FREQ ", LDT_REF_OSC_MODE, "INTernal", "EXTernal", true},
    };
    for (const CycleCase& c : cases) {
        SCOPED_TRACE(c.sent);
        // The reference oscillator cycles from the working copy, while the others cycle from the
        // shared host record. "elsewhere" is planted in the place that must not be read, so
        // reading the wrong source sends the wrong keyword.
        const bool fromWorking = c.element == LDT_REF_OSC_MODE;
        ASSERT_TRUE(m_records->setText(1, c.element, fromWorking ? "elsewhere" : c.current));
        char* working = reinterpret_cast<char*>(&m_handler.channelConfigs[0]) + KavriData::kavriMap[c.element].pos;
        std::strcpy(working, fromWorking ? c.current : "elsewhere");
        const size_t from = m_host.journal().size();
        // Member-pointer call with true, the cycling form.
        EXPECT_EQ((m_handler.*c.setter)(true), c.refused ? -1 : 0);
        EXPECT_EQ(sentSince(from), std::vector<std::string>{std::string(c.prefix) + c.sent});
        // A refused keyword leaves the host's value, which the working copy takes.
        EXPECT_EQ(workingText(c.element), c.refused ? m_records->text(1, c.element) : c.sent);
        if (c.refused) {
            EXPECT_EQ(m_records->text(1, c.element), "elsewhere");
        }
    }

    // false: the keyword the screen wrote into the working copy.
    std::strcpy(m_handler.channelConfigs[0].RUNMODE.TriggerSrc, "BUS");
    size_t from = m_host.journal().size();
    EXPECT_EQ(m_handler.setTriggerSource(false), 0);
    EXPECT_EQ(sentSince(from), std::vector<std::string>{":TRIG:SOUR BUS"});
    std::strcpy(m_handler.channelConfigs[0].RUNMODE.TrigEdge, "NEGative");
    EXPECT_EQ(m_handler.setTRGedge(false), 0);
    std::strcpy(m_handler.channelConfigs[0].RUNMODE.TriggerAdvance, "STEP");
    EXPECT_EQ(m_handler.setTRGadv(false), 0);
    // from + 1 skips the ":TRIG:SOUR BUS" message already checked above.
    EXPECT_EQ(sentSince(from + 1), (std::vector<std::string>{":TRIG:EDG NEGative", ":TRIG:ADV STEP"}));

    // A keyword that would end the command is not sent.
    from = m_host.journal().size();
    // The ';' would start a second command on the same line, so the setter returns -1 and sends
    // nothing.
    std::strcpy(m_handler.channelConfigs[0].RUNMODE.TriggerSrc, "BUS;*RST");
    EXPECT_EQ(m_handler.setTriggerSource(false), -1);
    EXPECT_TRUE(sentSince(from).empty());
}

TEST_F(CommandTest, ModulationMask)
{
    // The host holds FM alone, and revert_preset(0) brings that mask into the working copy before
    // the enables below.
    ASSERT_TRUE(m_records->setNumber(1, LDT_MODUL_CFG, MODENA_FM));
    ASSERT_EQ(m_handler.revert_preset(0), 0);
    size_t from = m_host.journal().size();

    // AM cannot join FM: nothing is sent, the conflict comes back.
    EXPECT_EQ(m_handler.set_modulation_enable(MODENA_AM, true), MODENA_FM);
    EXPECT_TRUE(sentSince(from).empty());

    EXPECT_EQ(m_handler.set_modulation_enable(MODENA_PULSE, true), 0);
    // Pulse joins FM and gives 0x22, sent as 34. Clearing FM then leaves 32, pulse alone.
    EXPECT_EQ(m_handler.channelConfigs[0].CHANNEL.modulateCfg, 0x22u);
    EXPECT_EQ(m_handler.set_modulation_enable(MODENA_FM, false), 0);
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{":MODulation:ENABle:MASK 34", ":MODulation:ENABle:MASK 32"}));

    // Disabling never tests for conflicts.
    m_handler.channelConfigs[0].CHANNEL.modulateCfg = MODENA_AM | MODENA_FM;
    from = m_host.journal().size();
    EXPECT_EQ(m_handler.set_modulation_enable(MODENA_AM, false), 0);
    EXPECT_EQ(sentSince(from), std::vector<std::string>{":MODulation:ENABle:MASK 2"});

    // A conflicting bit the host already holds reads as done.
    ASSERT_TRUE(m_records->setNumber(1, LDT_MODUL_CFG, MODENA_AM | MODENA_FM));
    // The working copy holds 2 (FM), which conflicts with AM. Because the host record already
    // holds AM | FM, the call returns 0 and the working copy becomes 3.
    EXPECT_EQ(m_handler.set_modulation_enable(MODENA_AM, true), 0);
    EXPECT_EQ(m_handler.channelConfigs[0].CHANNEL.modulateCfg, 3u);

    // A refused mask is not "no conflict".
    ASSERT_TRUE(m_records->setNumber(1, LDT_MODUL_CFG, 0));
    ASSERT_EQ(m_handler.revert_preset(0), 0);
    // The host refuses the mask with -200. The call returns kMaskNotApplied rather than 0, and the
    // working copy keeps 0.
    m_host.onHeader(":MODulation:ENABle:MASK", Reply::error(-200, "Execution error"));
    EXPECT_EQ(m_handler.set_modulation_enable(MODENA_PM, true), EventHandler::kMaskNotApplied);
    EXPECT_EQ(m_handler.channelConfigs[0].CHANNEL.modulateCfg, 0u);
}

struct SendCase {
    const char* what;
    std::function<int(EventHandler&)> call;
    const char* sent;
};

TEST_F(CommandTest, CommandsWithoutReadBackGiveTheHostsAnswer)
{
    // The expected texts show that commands without an argument are still sent with a trailing
    // space after the header.
    const SendCase cases[] = {
        {"trigger", [](EventHandler& h) { return h.setTrigger(); }, "*TRG "},
        {"reset", [](EventHandler& h) { return h.set_sys_rst(); }, "*RST "},
        {"module update", [](EventHandler& h) { return h.sendGuiSoftUpdate(); }, ":GUI:UPD:SOFT "},
        {"recall", [](EventHandler& h) { return h.setRecallPath("0"); }, ":SYST:SET:REC 0"},
        {"store", [](EventHandler& h) { return h.setStorePath("Preset-1.JSON"); }, ":SYST:SET:STOR Preset-1.JSON"},
        {"clear", [](EventHandler& h) { return h.setClearPath("5"); }, ":SYST:SET:CLE 5"},
        {"target", [](EventHandler& h) { return h.setTarget("2"); }, ":SYST:SET:TARG 2"},
        {"restore auto", [](EventHandler& h) { return h.set_power_on_restore(true); }, ":OUTPut:RESTore:MODE AUTO"},
        {"restore manual", [](EventHandler& h) { return h.set_power_on_restore(false); },
         ":OUTPut:RESTore:MODE MANUAL"},
    };
    // The same list runs twice: first with the host accepting everything, then with a prefix rule
    // refusing all headers. The return value is exactly the host's verdict each time.
    for (const bool refused : {false, true}) {
        // An empty prefix matches every header, so each case in the second pass is refused with
        // -222.
        if (refused) m_host.onPrefix("", Reply::error(-222, "Data out of range"));
        QtMessageCapture messages;
        for (const SendCase& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (refused ? " refused" : ""));
            const size_t from = m_host.journal().size();
            EXPECT_EQ(c.call(m_handler), refused ? -1 : 0);
            EXPECT_EQ(sentSince(from), std::vector<std::string>{c.sent});
        }
        // The write-failure warning appears only in the refusing pass.
        EXPECT_EQ(messages.contains(QtWarningMsg, "[SCPI] write failed: -ERR -222, \"Data out of range\""), refused);
    }
}

TEST_F(CommandTest, SplicedTextsThatWouldEndTheCommandAreNotSent)
{
    // Every setter that splices caller text into a command.
    const std::function<int(EventHandler&, const std::string&)> setters[] = {
        [](EventHandler& h, const std::string& t) { return h.setRecallPath(t); },
        [](EventHandler& h, const std::string& t) { return h.setStorePath(t); },
        [](EventHandler& h, const std::string& t) { return h.setClearPath(t); },
        [](EventHandler& h, const std::string& t) { return h.setTarget(t); },
        [](EventHandler& h, const std::string& t) { return h.setIP(t); },
        [](EventHandler& h, const std::string& t) { return h.setMask(t); },
        [](EventHandler& h, const std::string& t) { return h.setGateway(t); },
        [](EventHandler& h, const std::string& t) { return h.setPort(t); },
    };
    // Each text holds a byte that would end, split, query or corrupt the command: ';', '?', a
    // quote, CR, LF, NUL or other control bytes. The two-argument constructor keeps the NUL, which
    // a literal would cut off.
    const std::string refused[] = {"1;*RST", "1?", "a\"b", "1\r", "1\n:OUTP ON", std::string("1\0", 2), "\x1b", "\x7f"};
    const size_t from = m_host.journal().size();
    for (const auto& setter : setters) {
        for (const std::string& text : refused) EXPECT_EQ(setter(m_handler, text), -1) << text;
    }
    // All 64 calls return -1 with nothing sent.
    EXPECT_TRUE(sentSince(from).empty());

    // The send path itself sends a text holding "?" as a query.
    m_host.onPrefix(":SYST:SET:TARG", Reply::values({"7"}));
    // kavriScpiTrans itself does no such filtering. An argument holding '?' is sent as a query,
    // and the reply replaces the argument.
    std::string argument = "a?b";
    EXPECT_EQ(m_handler.kavriScpiTrans(":SYST:SET:TARG ", argument), 0);
    EXPECT_EQ(argument, "7") << "a write would have kept the argument";
    EXPECT_EQ(sentSince(from), std::vector<std::string>{":SYST:SET:TARG a?b"});
}

struct CleanCase {
    const char* raw;
    const char* trimmed;
    const char* cleaned;
};

TEST(ReplyText, TrimAndClean)
{
    // trim removes leading and trailing spaces, tabs, CR and LF. cleanResponse also keeps only the
    // text before the first ';' outside quotes, maps a lone "+OK" to empty, and keeps a space that
    // sat before the ';'. An "ERR" inside a word is left as text.
    const CleanCase cases[] = {
        {"  1.5;2\r\n", "1.5;2", "1.5"},
        {";", ";", ""},
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"a;b;c", "a;b;c", "a"},
        {";+OK", ";+OK", ""},
        {"\tX Y\n", "X Y", "X Y"},
        {"1.5 ;", "1.5 ;", "1.5 "},
        {"+OK", "+OK", ""},
        {" \"a;b\";+OK\r\n", "\"a;b\";+OK", "\"a;b\""},
        {"A-ERRB;+OK", "A-ERRB;+OK", "A-ERRB"},
    };
    for (const CleanCase& c : cases) {
        EXPECT_EQ(trim(c.raw), c.trimmed) << c.raw;
        EXPECT_EQ(cleanResponse(c.raw), c.cleaned) << c.raw;
    }
}

TEST_F(CommandTest, QueriesAndTheArchitectureText)
{
    // A query reply is cleaned before it replaces the argument, so "1.5;2" with its padding
    // arrives as "1.5", which is also logged at debug level.
    m_host.onHeader(":MEAS?", Reply::raw("  1.5;2\r\n"));
    std::string value = "old";
    QtMessageCapture messages;
    EXPECT_EQ(m_handler.kavriScpiTrans(":MEAS? ", value), 0);
    EXPECT_EQ(value, "1.5");
    EXPECT_TRUE(messages.contains(QtDebugMsg, "1.5"));

    m_host.onHeader(":INT:INF:DEV:ARCH?", Reply::values({"ZRX6535P,20000,1,usb,6505,6b1e,portable"}));
    EXPECT_EQ(m_handler.getModelInternalInf(), "ZRX6535P,20000,1,usb,6505,6b1e,portable");
    // An empty, whitespace-only or bare "+OK" reply, or an error, all fall back to
    // kDefaultArchitecture instead of an empty text.
    for (const Reply& reply : {Reply::raw(";\r\n"), Reply::raw(";+OK\r\n"), Reply::raw(" \t;\r\n"),
                               Reply::error(-113, "Undefined header")}) {
        m_host.onHeader(":INT:INF:DEV:ARCH?", reply);
        EXPECT_EQ(m_handler.getModelInternalInf(), EventHandler::kDefaultArchitecture);
    }
    // sentSince(0) covers the whole journal, and the last message must be the architecture query.
    EXPECT_EQ(sentSince(0).back(), ":INT:INF:DEV:ARCH? ");
}

// A prepared block goes out as it is, whatever bytes it holds.
TEST_F(CommandTest, BlocksGoOutWhole)
{
    // "#216" is an IEEE 488.2 definite-length block header: one length digit, 2, announcing 16
    // data bytes.
    QByteArray block(":LIST:DATA #216");
    block.append(QByteArray(16, '\n'));  // bytes that would end a text command
    block.append("\r\n");
    // The journal records the message without the final CR LF, so the expected text drops those
    // two bytes.
    const std::string message = block.left(block.size() - 2).toStdString();
    QtMessageCapture messages;
    const size_t from = m_host.journal().size();
    EXPECT_EQ(m_handler.kavriScpiTransData(block), 0);
    // The rule is added only after the first send, so the first block is accepted and the second
    // refused. Both still go out in full.
    m_host.onHeader(":LIST:DATA", Reply::error(-222, "Data out of range"));
    EXPECT_EQ(m_handler.kavriScpiTransData(block), -1);
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{message, message}));
    // The logged size is the whole block: 15 header bytes, 16 data bytes and CR LF make 33.
    EXPECT_TRUE(messages.contains(QtDebugMsg, "Size: 33"));
    EXPECT_TRUE(messages.contains(QtWarningMsg, "[SCPI] bytearray write failed: -ERR -222"));
}

TEST_F(CommandTest, SilentHostEndsInTheClientsTimeOut)
{
    // The host never answers, so the setter returns -1 only after the client gives up waiting.
    m_host.onHeader(":FREQ", Reply::silence());
    EXPECT_EQ(m_handler.set_frequency(3e9), -1);
    m_host.clearRules();
    // After clearRules the same command succeeds, and the host has seen at least two connections.
    EXPECT_EQ(m_handler.set_frequency(3e9), 0) << "the next command goes out on a fresh connection";
    EXPECT_GE(m_host.connections(), 2);
}

TEST_F(CommandTest, ChannelSelection)
{
    const size_t from = m_host.journal().size();
    // Index 2 is out of range: nothing is sent and the current channel stays 0.
    EXPECT_EQ(m_handler.set_channel(2), -1);
    EXPECT_EQ(m_handler.currentChannel, 0u);
    EXPECT_TRUE(sentSince(from).empty());
    // Selecting index 1 goes out as ":INST:SEL 2", one above the index.
    EXPECT_EQ(m_handler.set_channel(1), 0);
    EXPECT_EQ(m_handler.currentChannel, 1u);
    m_host.selectChannel(2);
    EXPECT_EQ(m_handler.set_frequency(3e9), 0);
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{":INST:SEL 2", ":FREQ 3000000000.000"}));
    // Only channel 1's working copy takes the new frequency. Channel 0 keeps 1e9.
    EXPECT_EQ(m_handler.channelConfigs[1].ANALOGOUTPUT.Frequency, 3e9);
    EXPECT_EQ(m_handler.channelConfigs[0].ANALOGOUTPUT.Frequency, 1e9);
}

// A click while a command waits starts another command: it goes out after the first and its
// setter returns first.
TEST_F(CommandTest, ClickDuringAWaitNests)
{
    // The inner command fails while the outer one succeeds: each wait takes its own end.
    m_host.onHeader(":SYST:SET:STOR", Reply::error(-222, "Data out of range"));
    // The click handler runs a second setter while the first is still waiting for the host.
    QPushButton button;
    std::vector<std::string> returned;
    // Starts at 1, a value neither setter returns, so the check proves the click ran.
    int storeResult = 1;
    QObject::connect(&button, &QPushButton::clicked, [&] {
        storeResult = m_handler.setStorePath("1");
        returned.push_back("store");
    });
    // Queued before the frequency command exists, so it runs inside that command's wait.
    QMetaObject::invokeMethod(&button, "click", Qt::QueuedConnection);
    const size_t from = m_host.journal().size();
    EXPECT_EQ(m_handler.set_frequency(2e9), 0);
    returned.push_back("frequency");
    EXPECT_EQ(storeResult, -1);
    // The store returned before the frequency, yet went out after it. Its -1 did not leak into the
    // outer 0.
    EXPECT_EQ(returned, (std::vector<std::string>{"store", "frequency"}));
    EXPECT_EQ(sentSince(from), (std::vector<std::string>{":FREQ 2000000000.000", ":SYST:SET:STOR 1"}));
}

}  // namespace
