// The pulse and pattern commands through module_scpi_server on the simulated module: the pulse
// settings and the engine registers they give, pattern steps and blocks in and out, starting
// and stopping against each other and the frequency list, what is stashed, and every refusal
// with its code and queue text.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace bsp_server_test {
namespace {

// The step word packs the step's zero-based index in bits 0 to 11, its repetitions from bit 12 and
// a last-step flag in bit 28: step 3 of three with 3 repetitions reads 0x10003002.
constexpr uint32_t kStepWord = 0x4000;
// Each on or off time spans two 32-bit registers, low word first, counted in 8 ns engine clocks;
// clocks() joins each pair.
constexpr uint32_t kOnLow = 0x4004;
constexpr uint32_t kOnHigh = 0x4008;
constexpr uint32_t kOffLow = 0x400C;
constexpr uint32_t kOffHigh = 0x4010;
constexpr uint32_t kEngine = 0x4014;  // bit 0 runs, bit 1 external source

// One step as a pattern block carries it; the field order here is the byte order recordsOf writes,
// which differs from the on-then-off parameter order of :PATT:DEF.
struct Record {
    uint16_t step;  // from 1
    uint16_t repetitions;
    uint64_t offNs;
    uint64_t onNs;
};

// One pattern record as the host's GUI builds it: 20 little-endian bytes.
std::string recordsOf(const std::vector<Record>& records)
{
    std::string bytes;
    for (const Record& r : records) {
        // Each field is written least significant byte first in 2, 2, 8 and 8 bytes, so a record
        // is 20 bytes and three records make the 60 that BlocksInAndOut checks.
        const uint64_t fields[] = {r.step, r.repetitions, r.offNs, r.onNs};
        const size_t sizes[] = {2, 2, 8, 8};
        for (int f = 0; f < 4; ++f)
            for (size_t i = 0; i < sizes[f]; ++i) bytes += static_cast<char>(fields[f] >> (8 * i));
    }
    return bytes;
}

// The module reads a time as nanoseconds * 1e-9 s and writes it back truncated: some values
// come back one lower (248 ns as 247).
uint64_t surviving(uint64_t ns)
{
    while (static_cast<uint64_t>(static_cast<double>(ns) * 1e-9 / 1e-9) != ns) ++ns;
    // Returns ns itself when its round trip through seconds already gives it back, else the first
    // larger value that does, so an expected read-back equals what was sent.
    return ns;
}

// `count` steps of 1 us on and about 2 us per step number off, with times the read-back keeps.
std::vector<Record> steps(uint32_t count)
{
    std::vector<Record> records;
    // Step i+1 repeats i+1 times with 2000*(i+1) ns off, raised to a surviving value; step 2047
    // has 4094000 ns off, read back as 0.004094 s.
    for (uint32_t i = 0; i < count; ++i)
        records.push_back(
            Record{static_cast<uint16_t>(i + 1), static_cast<uint16_t>(i + 1), surviving(2000ull * (i + 1)), 1000});
    return records;
}

class PulsePatternCommands : public BspServer {
protected:
    // A failed start is a fatal assertion, so the test body does not run against a server that is
    // not up.
    void SetUp() override { ASSERT_TRUE(start()); }

    // The data query's block bytes.
    std::string patternData() { return blockAnswer(":PATT:DATA?"); }
    // Every settings conflict answers -221 to the command, and the queue holds the same code
    // followed by the given reason.
    void expectConflict(const std::string& message, const std::string& queue)
    {
        expectError(message, "-ERR -221, \"Settings conflict\"", "Error: -221, " + queue);
    }
    // The high register is shifted up 32 bits and ORed with the low one, so a count such as
    // 62500000000 clocks spans both halves.
    uint64_t clocks(uint32_t low, uint32_t high) { return uint64_t{reg(high)} << 32 | reg(low); }
};

TEST_F(PulsePatternCommands, PulseSettingsReachTheEngineWhenItStarts)
{
    // The defaults are off, internal, 1 kHz and 100 us: 125000 clocks of period, of which 12500
    // are on.
    EXPECT_EQ(ask(":PULS?;:PULS:SOUR?;:PULS:FREQ?;:PULS:WIDT?"), "0;INTernal;1000;0.0001;+OK");
    EXPECT_EQ(ask(":PULS:SOUR EXT;:PULS:SOUR?"), "EXTernal;+OK");
    EXPECT_EQ(reg(kEngine), 0u) << "a stopped pulse only stores its source";

    // A pulse cannot start before the output is on; the queue text is compared with the module's
    // exact wording.
    expectConflict(":PULS ON", "RF ouput is OFF");
    EXPECT_EQ(ask(":OUTP ON;:PULS ON;:PULS?"), "1;+OK");
    // 3 is bit 0 for running plus bit 1 for the external source stored while stopped.
    EXPECT_EQ(reg(kEngine), 3u);
    EXPECT_EQ(reg(kStepWord), 0x10001000u) << "step 1, one repetition, last";
    // 100 us over 8 ns is 12500 clocks on; the 1 ms period is 125000 clocks, leaving 112500 off.
    EXPECT_EQ(clocks(kOnLow, kOnHigh), 12500u);
    EXPECT_EQ(clocks(kOffLow, kOffHigh), 112500u);

    // While it runs, every change goes to the engine at once.
    EXPECT_EQ(ask(":PULS:FREQ 2e3;:PULS:WIDT 50e-6;:PULS:SOUR INT"), "+OK");
    // At 2 kHz the period is 62500 clocks; 50 us is 6250 on, so 56250 off.
    EXPECT_EQ(clocks(kOnLow, kOnHigh), 6250u);
    EXPECT_EQ(clocks(kOffLow, kOffHigh), 56250u);
    // Switching back to the internal source clears bit 1 while the run bit stays set.
    EXPECT_EQ(reg(kEngine), 1u);
    EXPECT_EQ(ask(":PULS:FREQ?;:PULS:WIDT?"), "2000;5e-05;+OK");

    // A width not shorter than the period: refused while it runs, stored while it is stopped,
    // refused again at the start.
    expectConflict(":PULS:WIDT 500e-6", "pulse width must be shorter than the pulse period");
    // 20 kHz makes the period 50 us, equal to the 50 us width, so a frequency change is refused by
    // the same rule.
    expectConflict(":PULS:FREQ 20e3", "pulse width must be shorter than the pulse period");
    EXPECT_EQ(ask(":PULS:FREQ?;:PULS:WIDT?"), "2000;5e-05;+OK");
    EXPECT_EQ(clocks(kOffLow, kOffHigh), 56250u);
    // Once stopped, a 1 ms width against the 500 us period is kept without a check, and the engine
    // register drops to zero.
    EXPECT_EQ(ask(":PULS OFF;:PULS:WIDT 1e-3;:PULS:WIDT?"), "0.001;+OK");
    EXPECT_EQ(reg(kEngine), 0u);
    // The start checks the stored pair and the pulse stays off.
    expectConflict(":PULS ON", "pulse width must be shorter than the pulse period");
    EXPECT_EQ(ask(":PULS?"), "0;+OK");
}

// Each case is tried three ways so the width-against-period check holds whichever command
// completes the pair.
TEST_F(PulsePatternCommands, APulsePlaysThePeriodAskedForToTheNearestClock)
{
    // The period and the width each become whole engine clocks (8 ns, halves up); the off time
    // is their difference and must be one clock at least.
    const struct {
        const char* frequency;
        const char* width;
        const char* answers;  // frequency and width queries once taken; null: refused
        // Expected on and off clocks, read only when answers is set.
        uint64_t on;
        uint64_t off;
    } cases[] = {
        {"1e3", "100e-6", "1000;0.0001", 12500, 112500},
        {"62.5e6", "8e-9", "62500000;8e-09", 1, 1},
        {"25e6", "2.0e-8", "25000000;2e-08", 3, 2},  // a width of 2.5 clocks in a period of 5
        {"1e6", "9.9e-7", "1000000;9.9e-07", 124, 1},
        {"1e-3", "500", "0.001;500", 62500000000, 62500000000},
        {"62.5e6", "1.2e-8", nullptr, 0, 0},   // 1.5 clocks take the whole period of 2
        {"1e6", "9.99996e-7", nullptr, 0, 0},  // 124.9995 clocks of a period of 125
    };
    // The output stays on through every case so each start can be taken.
    ASSERT_EQ(ask(":OUTP ON"), "+OK");
    for (const auto& c : cases) {
        const std::string f = c.frequency;
        const std::string w = c.width;
        const struct {
            const char* what;
            std::string setup;
            std::string last;
        } ways[] = {
            {"set while stopped, then started", ":PULS OFF;:PULS:FREQ " + f + ";:PULS:WIDT " + w, ":PULS ON"},
            {"width last, while it runs", ":PULS OFF;:PULS:FREQ " + f + ";:PULS:WIDT 8e-9;:PULS ON", ":PULS:WIDT " + w},
            {"frequency last, while it runs", ":PULS OFF;:PULS:WIDT " + w + ";:PULS:FREQ 1e-3;:PULS ON",
             ":PULS:FREQ " + f},
        };
        // Setting the width to 8e-9 or the frequency to 1e-3 first lets the pulse run on a pair
        // these cases allow, so only the last command decides.
        for (const auto& way : ways) {
            SCOPED_TRACE(f + " Hz, " + w + " s: " + way.what);
            ASSERT_EQ(ask(way.setup), "+OK");
            // Snapshot of the answers and registers before the last command, compared only when
            // that command is refused.
            const std::string before = ask(":PULS?;:PULS:FREQ?;:PULS:WIDT?");
            const uint64_t on = clocks(kOnLow, kOnHigh);
            const uint64_t off = clocks(kOffLow, kOffHigh);
            if (!c.answers) {
                expectConflict(way.last, "pulse width must be shorter than the pulse period");
                // For the first way this state is stopped with the refused pair already stored,
                // since a stopped pulse keeps values a start refuses.
                EXPECT_EQ(ask(":PULS?;:PULS:FREQ?;:PULS:WIDT?"), before) << "a refused command changes nothing";
                EXPECT_EQ(clocks(kOnLow, kOnHigh), on);
                EXPECT_EQ(clocks(kOffLow, kOffHigh), off);
                continue;
            }
            EXPECT_EQ(ask(way.last), "+OK");
            EXPECT_EQ(ask(":PULS?;:PULS:FREQ?;:PULS:WIDT?"), std::string("1;") + c.answers + ";+OK");
            EXPECT_EQ(clocks(kOnLow, kOnHigh), c.on);
            EXPECT_EQ(clocks(kOffLow, kOffHigh), c.off);
            // No case sets the source, so it stays internal and only the run bit is set.
            EXPECT_EQ(reg(kEngine), 1u);
        }
    }
}

TEST_F(PulsePatternCommands, PulseParameterRefusals)
{
    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } cases[] = {
        {":PULS:FREQ 0", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0.001000 - 62500000.000000]"},
        {":PULS:FREQ 62.6e6", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [0.001000 - 62500000.000000]"},
        {":PULS:WIDT 1e-9", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [8e-09 - 1000]"},
        {":PULS:WIDT", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
        {":PULS:FREQ", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
        {":PULS:SOUR BUS", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0"},
        {":PULS MAYBE", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0"},
        {":PATT", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
    };
    // The queue texts give the ranges: frequency 0.001 Hz to 62.5 MHz, width 8 ns to 1000 s, both
    // counted as parameter 0.
    for (const auto& c : cases) expectError(c.message, c.reply, c.queue);
    // None of the refused commands changed the defaults.
    EXPECT_EQ(ask(":PULS:FREQ?;:PULS:WIDT?;:PULS:SOUR?"), "1000;0.0001;INTernal;+OK");
}

TEST_F(PulsePatternCommands, PulseSettingsThroughAStoredSetup)
{
    // The store happens while the pulse runs from the external source at 2 kHz and 50 us.
    EXPECT_EQ(ask(":PULS:FREQ 2e3;:PULS:WIDT 50e-6;:PULS:SOUR EXT;:OUTP ON;:PULS ON;:SYST:SET:STOR 1"), "+OK");
    EXPECT_EQ(stashed(1, "pulse_frequency"), "2000");
    // The stash keeps 17 significant digits of the double nearest 50 us, while the width query
    // answers 5e-05.
    EXPECT_EQ(stashed(1, "pulse_width"), "5.0000000000000002e-05");
    EXPECT_EQ(stashed(1, "pulse_source"), "EXTernal");
    EXPECT_EQ(stashed(1, "pulse_state"), "1");
    // A refused change is not stashed.
    expectConflict(":PULS:WIDT 1e-3", "pulse width must be shorter than the pulse period");
    EXPECT_EQ(ask(":SYST:SET:STOR 2"), "+OK");
    EXPECT_EQ(stashed(2, "pulse_width"), "5.0000000000000002e-05");

    // The recall may switch the output on, so the pulse can start.
    EXPECT_EQ(ask(":PULS OFF;:PULS:FREQ 5e3;:PULS:SOUR INT;:INT:OUTP:REST:MODE AUTO"), "+OK");
    // Recalling setup 1 brings back 2 kHz, 50 us, the external source and the running state; the
    // AUTO restore mode lets the output return, which the pulse needs.
    EXPECT_EQ(ask(":SYST:SET:REC 1"), "+OK");
    EXPECT_EQ(ask(":PULS?;:PULS:SOUR?;:PULS:FREQ?;:PULS:WIDT?"), "1;EXTernal;2000;5e-05;+OK");
    // Run plus external again, with the clocks of 2 kHz and 50 us.
    EXPECT_EQ(reg(kEngine), 3u);
    EXPECT_EQ(clocks(kOnLow, kOnHigh), 6250u);
    EXPECT_EQ(clocks(kOffLow, kOffHigh), 56250u);
}

TEST_F(PulsePatternCommands, StepsAreDefinedInOrderAndReadBack)
{
    // Before any step exists, reading step 1 fails with -200.
    expectError(":PATT:DEF? 1", "-ERR -200, \"Execution error\"", "Error: -200, Failed to retrieve step 1 data");
    // Steps 1 to 10, each 1 us on, 2 us off and 3 repetitions; step 10 alone carries the last
    // flag.
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(ask(":PATT:DEF " + std::to_string(i) + ",1e-6,2e-6,3," + (i == 10 ? "1" : "0")), "+OK") << i;
    // Index 9 and 3 repetitions with bit 28 set.
    EXPECT_EQ(reg(kStepWord), 0x10003009u) << "the step flagged last wrote the list";
    EXPECT_EQ(ask(":PATT:DEF? 10"), "10, 1e-06, 2e-06, 3, 1;+OK");
    // After ten steps, 12 would leave a gap; 11 is taken as the next number and 1 restarts the
    // list.
    expectConflict(":PATT:DEF 12,1e-6,2e-6,3,0", "non-sequential step number");
    EXPECT_EQ(ask(":PATT:DEF 11,5e-6,6e-6,7,1"), "+OK") << "step 11 appends";
    EXPECT_EQ(ask(":PATT:DEF? 11"), "11, 5e-06, 6e-06, 7, 1;+OK");
    expectError(":PATT:DEF? 12", "-ERR -200, \"Execution error\"", "Error: -200, Failed to retrieve step 12 data");
    EXPECT_EQ(ask(":PATT:DEF 1,4e-6,8e-6,2,1"), "+OK") << "step 1 starts a new list";
    // The read-back truncates: 4 us and 8 us come back one nanosecond short.
    const std::string one = recordsOf({{1, 2, 7999, 3999}});
    EXPECT_EQ(patternData(), one);
    expectError(":PATT:DEF? 2", "-ERR -200, \"Execution error\"", "Error: -200, Failed to retrieve step 2 data");

    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } refusals[] = {
        {":PATT:DEF 0,1e-6,1e-6,1,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 2048]"},
        {":PATT:DEF 2049,1e-6,1e-6,1,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 2048]"},
        {":PATT:DEF 1,-1e-6,1e-6,1,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 1 [0 - 10000]"},
        {":PATT:DEF 1,1e-6,2e4,1,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 2 [0 - 10000]"},
        {":PATT:DEF 1,1e-6,1e-6,0,1", "-ERR -222, \"Data out of range\"", "Error: -222, Param 3 [1 - 65535]"},
        {":PATT:DEF 1,1e-6,1e-6,1", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 4"},
        {":PATT:DEF? 0", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 2048]"},
        {":PATT:DEL 2049", "-ERR -222, \"Data out of range\"", "Error: -222, Param 0 [1 - 2048]"},
        {":PATT:DEL 5", "-ERR -600, \"User request\"", "Error: -600, step 5 not defined"},
    };
    // The refusals give step 1 to 2048, on and off 0 to 10000 s, repetitions 1 to 65535 and
    // parameters counted from 0; deleting an undefined step answers -600.
    for (const auto& c : refusals) expectError(c.message, c.reply, c.queue);
    EXPECT_EQ(patternData(), one) << "nothing changed";
}

TEST_F(PulsePatternCommands, BlocksInAndOut)
{
    EXPECT_EQ(ask(":PATT:DATA?"), "#10;+OK") << "an empty list answers an empty block";
    const std::string three = recordsOf(steps(3));
    EXPECT_EQ(ask(":PATT:DATA " + blockOf(three)), "+OK");
    const std::string out = patternData();
    // Three records of 20 bytes each.
    EXPECT_EQ(out.size(), 60u);
    EXPECT_EQ(out, three);
    EXPECT_EQ(reg(kStepWord), 0x10003002u) << "the third step reached the engine, flagged last";
    // Step 2 reads back 1 us on, 4 us off, 2 repetitions and not last.
    EXPECT_EQ(ask(":PATT:DEF? 2"), "2, 1e-06, 4e-06, 2, 0;+OK");

    EXPECT_EQ(ask(":PATT:DATA " + blockOf(three.substr(0, 19))), "+OK") << "shorter than one record";
    // A block too short for a record is answered +OK yet leaves the earlier pattern in place.
    EXPECT_EQ(patternData(), three);

    // Step 0 and steps out of order are skipped; the rest is stored, a tail is dropped.
    const std::string mixed = recordsOf({{1, 9, 8, 8}, {0, 1, 8, 8}, {7, 1, 8, 8}, {2, 4, 16, 16}}) + "tail";
    EXPECT_EQ(ask(":PATT:DATA " + blockOf(mixed)), "+OK");
    // Step 7 is dropped because it does not follow step 1, and the following record, step 2, still
    // does.
    EXPECT_EQ(patternData(), recordsOf({{1, 9, 8, 8}, {2, 4, 16, 16}}));

    // The read-back truncates: 31 ns comes back as 30 ns.
    EXPECT_EQ(ask(":PATT:DATA " + blockOf(recordsOf({{1, 1, 31, 31}}))), "+OK");
    EXPECT_EQ(patternData(), recordsOf({{1, 1, 30, 30}}));

    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } refusals[] = {
        {":PATT:DATA", "-ERR -109, \"Missing parameter\"", "Error: -109, Parsing failed"},
        {":PATT:DATA #10", "-ERR -200, \"Execution error\"", "Error: -200, Parsing failed"},
        {":PATT:DATA 12", "-ERR -104, \"Data type error\"", "Error: -104, Parsing failed"},
    };
    // An absent parameter, an empty block and a plain number each fail at parsing with a code of
    // their own.
    for (const auto& c : refusals) expectError(c.message, c.reply, c.queue);
    EXPECT_EQ(patternData(), recordsOf({{1, 1, 30, 30}}));
}

TEST_F(PulsePatternCommands, BlockAndFileStepsTakeTheRangesOfTheStepDefinition)
{
    constexpr uint64_t kLongest = 10000000000000ull;  // 1e4 s in ns
    // The first record of every case, with times that read back unchanged.
    const Record fine{1, 1, surviving(2000), surviving(1000)};
    // Each case is the second step, after a good one: a partial load would leave the first.
    const struct {
        const char* what;
        Record second;
        const char* refusal;  // the queue text; null: taken
    } cases[] = {
        {"times 0", {2, 1, 0, 0}, nullptr},
        {"times 1e4 s, 65535 repetitions", {2, 65535, kLongest, kLongest}, nullptr},
        {"0 repetitions", {2, 0, fine.offNs, fine.onNs}, "step 2 repetitions out of range [1 - 65535]"},
        {"on 1 ns past 1e4 s", {2, 1, fine.offNs, kLongest + 1}, "step 2 on time out of range [0 - 10000]"},
        {"off 1 ns past 1e4 s", {2, 1, kLongest + 1, fine.onNs}, "step 2 off time out of range [0 - 10000]"},
        {"20000 s on, 5e9 s off, 0 repetitions",
         {2, 0, 5000000000ull * 1000000000ull, 20000ull * 1000000000ull},
         "step 2 on time out of range [0 - 10000]"},
        {"the longest off time a record holds",
         {2, 1, UINT64_MAX, fine.onNs},
         "step 2 off time out of range [0 - 10000]"},
    };
    // Each load starts from three good steps, so a refused load must leave exactly these bytes.
    const std::string before = recordsOf(steps(3));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = recordsOf({fine, c.second});
        // The same two records go to a pattern file, which the load command names without its
        // extension.
        ASSERT_TRUE(module().writeFile("case.plist", bytes));
        const struct {
            const char* how;
            std::string message;
            const char* reply;
            const char* code;
        } loads[] = {
            {"block", ":PATT:DATA " + blockOf(bytes), "-ERR -222, \"Data out of range\"", "Error: -222, "},
            {"file", ":SYST:FILE:LOAD:PATT case", "-ERR -600, \"User request\"", "Error: -600, "},
        };
        for (const auto& load : loads) {
            SCOPED_TRACE(load.how);
            ASSERT_EQ(ask(":PATT:DATA " + blockOf(before)), "+OK");
            // The step word after the reload; a refused load must not change it.
            const uint32_t word = reg(kStepWord);
            if (!c.refusal) {
                EXPECT_EQ(ask(load.message), "+OK");
                EXPECT_EQ(patternData(), bytes);
                // Index 1 and the last flag with the second step's repetitions: 65535 gives
                // 0x1FFFF001.
                EXPECT_EQ(reg(kStepWord), 0x10000001u | uint32_t{c.second.repetitions} << 12);
                continue;
            }
            // Block refusals answer -222 and file refusals -600 with the same step text; where on,
            // off and repetitions are all out of range, the on time is named.
            expectError(load.message, load.reply, load.code + std::string(c.refusal));
            EXPECT_EQ(patternData(), before) << "the pattern stays as it was";
            EXPECT_EQ(reg(kStepWord), word);
        }
    }
}

TEST_F(PulsePatternCommands, AFullPatternIsReported)
{
    // 2048 steps fill every index from 0 to 0x7FF.
    const std::string full = recordsOf(steps(2048));
    EXPECT_EQ(ask(":PATT:DATA " + blockOf(full)), "+OK");
    EXPECT_EQ(patternData(), full);
    EXPECT_EQ(reg(kStepWord), 0x10000000u | 2048u << 12 | 0x7FF) << "index 0x7FF, 2048 repetitions, last";

    // With the list full neither a block nor a step definition is taken, not even step 1, which
    // otherwise restarts the list.
    expectConflict(":PATT:DATA " + blockOf(recordsOf(steps(1))), "pattern list is full");
    expectConflict(":PATT:DEF 1,1e-6,1e-6,1,1", "pattern list is full");
    EXPECT_EQ(ask(":OUTP ON"), "+OK");
    // A pulse start with the list full is refused and leaves the pattern as it was.
    expectConflict(":PULS ON", "CONFLICT. enable/disable failed");
    EXPECT_EQ(ask(":PULS?"), "0;+OK");
    EXPECT_EQ(reg(kEngine), 0u) << "the old list does not play for the pulse";
    EXPECT_EQ(patternData(), full);

    EXPECT_EQ(ask(":PATT ON;:PATT?"), "1;+OK") << "the pattern itself plays";
    EXPECT_EQ(ask(":PATT OFF;:PATT:DEL 2048"), "+OK");
    EXPECT_EQ(ask(":PATT:DEF? 2047"), "2047, 1e-06, 0.004094, 2047, 1;+OK") << "the step before took the mark";
    // Deleting every step empties the block answer.
    EXPECT_EQ(ask(":PATT:DEL:ALL;:PATT:DATA?"), "#10;+OK");
}

TEST_F(PulsePatternCommands, StartingAndStopping)
{
    // A start needs a list first, then the output on.
    expectConflict(":PATT ON", "no list defined");
    EXPECT_EQ(ask(":PATT:DATA " + blockOf(recordsOf(steps(3)))), "+OK");
    expectConflict(":PATT ON", "RF output disabled");
    EXPECT_EQ(ask(":OUTP ON;:PATT ON;:PATT?"), "1;+OK");
    EXPECT_EQ(reg(kEngine) & 1, 1u);
    EXPECT_EQ(ask(":PATT ON"), "+OK") << "already on";

    // While the pattern runs, starting the pulse or the frequency list is refused.
    expectConflict(":PULS ON", "Conflict: a list is already running");
    // Defining a frequency list entry is still taken; only starting it conflicts.
    EXPECT_EQ(ask(":LIST:DEF 1,1e9,0,1,0,0.001"), "+OK");
    expectConflict(":LIST ON", "CONFLICT: a list is already running");
    // The engine stopped behind the pattern's back.
    EXPECT_EQ(ask(":DEB:REG " + std::to_string(kEngine) + ",0"), "+OK");
    // With the run bit cleared from outside, stopping the pattern is refused; writing 1 back lets
    // the stop go through.
    expectConflict(":PATT OFF", "CONFLICT: enable/disable failed");
    EXPECT_EQ(ask(":DEB:REG " + std::to_string(kEngine) + ",1"), "+OK");
    EXPECT_EQ(ask(":PATT OFF;:PATT?"), "0;+OK");
    EXPECT_EQ(reg(kEngine) & 1, 0u);

    EXPECT_EQ(ask(":PULS ON"), "+OK");
    // Stopping the stopped pattern is no conflict and leaves the pulse running.
    EXPECT_EQ(ask(":PATT OFF;:PULS?"), "1;+OK");
    // While the pulse uses the engine, a new pattern block is refused.
    expectConflict(":PATT:DATA " + blockOf(recordsOf(steps(2))), "CONFLICT: a different list is running");
    // Deleting all steps leaves the pulse running.
    EXPECT_EQ(ask(":PATT:DEL:ALL;:PATT:DATA?;:PULS?"), "#10;1;+OK");
    EXPECT_EQ(reg(kEngine) & 1, 1u);
    // With the steps deleted there is nothing to start, even while the pulse runs.
    expectConflict(":PATT ON", "no list defined");
    EXPECT_EQ(ask(":OUTP OFF;:PULS?"), "0;+OK") << "the output off stops the pulse";
    EXPECT_EQ(reg(kEngine) & 1, 0u);
}

}  // namespace
}  // namespace bsp_server_test
