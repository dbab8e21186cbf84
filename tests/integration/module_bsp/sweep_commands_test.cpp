// The frequency and power sweep commands through module_scpi_server on the simulated module:
// every setting's answer and stash, the refusals with their codes and texts, starting and
// stopping beside the list, and what stopping restores.
#include <gtest/gtest.h>

#include "bsp_server.h"

#include <cstdint>
#include <string>

namespace bsp_server_test {
namespace {

// Each test sends SCPI text through ask() and checks the reply, which ends in +OK or carries a
// -ERR code. Where a refusal is expected, the test drains the error queue so the next check starts
// from an empty queue. Register reads through reg(), and writes through the debug register
// command, show what reached the simulated hardware: the engine run bit, the step word, the
// direction, and the CW and RF path words. Stash checks go through stashed() after setting slot 1
// is stored.
constexpr uint32_t kCwConfig = 0x2000;
constexpr uint32_t kEngineRun = 0x5038;
constexpr uint32_t kStepWord = 0x5000;
constexpr uint32_t kDirection = 0x5044;

const char* const kConflict = "-ERR -221, \"Settings conflict\"";
const char* const kOutOfRange = "-ERR -222, \"Data out of range\"";

class SweepCommands : public BspServer {
protected:
    // A failed start is a fatal failure in SetUp, so the test body does not run against a server
    // that is not up.
    void SetUp() override { ASSERT_TRUE(start()); }

    // Checks one refused message in three steps: its immediate reply, then the queued text with
    // ;+OK appended, then a second query proving the queue held exactly that one entry.
    void expectError(const std::string& message, const std::string& reply, const std::string& queue)
    {
        SCOPED_TRACE(message);
        EXPECT_EQ(ask(message), reply);
        EXPECT_EQ(ask(":SYST:ERR?"), queue + ";+OK");
        EXPECT_EQ(ask(":SYST:ERR?"), "0, no errors;+OK");
    }
    void writeReg(uint32_t address, uint32_t value)
    {
        // Address and value go as decimal text, since std::to_string prints decimal; the reply
        // must be a bare +OK.
        EXPECT_EQ(ask(":DEB:REG " + std::to_string(address) + "," + std::to_string(value)), "+OK");
    }
    // Only bit 0 of the run register counts as running; any other bits set there are ignored.
    bool engineRuns() { return reg(kEngineRun) & 1; }
};

// On a module of 8 GHz.
class SweepLimits : public SweepCommands {
protected:
    void SetUp() override
    {
        // The 'O' slot is set before SweepCommands::SetUp starts the server, so the 8G fitting is
        // already in place at start.
        module().slot('O', "8G");
        SweepCommands::SetUp();
    }
};

TEST_F(SweepCommands, EverySettingIsAnsweredAndStashed)
{
    // Each row pairs a setting with its query, the answer text, and the stash parameter with its
    // stored text. The stored text can differ from the answer: 1e-5 answers 1e-05 but is stashed
    // at full double precision.
    const struct {
        const char* setting;
        const char* query;
        const char* answer;
        const char* parameter;
        const char* stashed;
    } cases[] = {
        {":FRSW:STAR 1.5e9", ":FRSW:STAR?", "1500000000", "start_freq", "1500000000"},
        {":FRSW:STOP 2.5e9", ":FRSW:STOP?", "2500000000", "stop_freq", "2500000000"},
        {":FRSW:STEP 21", ":FRSW:STEP?", "21", "frequency_steps", "21"},
        {":FRSW:TIME 0.25", ":FRSW:TIME?", "0.25", "frequency_dwelltime", "0.25"},
        {":FRSW:DIR 1", ":FRSW:DIR?", "UPDown", "frequency_direction", "UPDown"},
        {":PRSW:STAR -12.5", ":PRSW:STAR?", "-12.5", "start_power", "-12.5"},
        {":PRSW:STOP 3.25", ":PRSW:STOP?", "3.25", "stop_power", "3.25"},
        {":PRSW:STEP 4000", ":PRSW:STEP?", "4000", "power_steps", "4000"},
        {":PRSW:TIME 1e-5", ":PRSW:TIME?", "1e-05", "power_dwelltime", "1.0000000000000001e-05"},
        {":SOUR:PRSW:DIR UPD", ":PRSW:DIR?", "UPDown", "power_direction", "UPDown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ask(c.setting), "+OK");
        EXPECT_EQ(ask(c.query), std::string(c.answer) + ";+OK");
    }
    // Only the two queries answer: the power sweep reads 1 and the frequency sweep 0, because the
    // output is on before the start.
    EXPECT_EQ(ask(":OUTP ON;:PRSW ON;:PRSW?;:FRSW?"), "1;0;+OK");
    // Storing slot 1 now captures the ten settings and the running power sweep, which the checks
    // after the loop read back.
    EXPECT_EQ(ask(":SYST:SET:STOR 1"), "+OK");
    for (const auto& c : cases) EXPECT_EQ(stashed(1, c.parameter), c.stashed) << c.setting;
    EXPECT_EQ(stashed(1, "power_sweep"), "1");
    EXPECT_EQ(stashed(1, "frequency_sweep"), "0");
    // Both directions are reset, one by name and one by number, so the recall below is seen to
    // bring UPDown back.
    EXPECT_EQ(ask(":FRSW:DIR NORM;:PRSW:DIR 0;:FRSW:DIR?;:PRSW:DIR?"), "NORMal;NORMal;+OK");
    // A recall that leaves the output off cannot start the sweep; one that switches it on can.
    expectError(":PRSW OFF;:SYST:SET:REC 1", kConflict, "Error: -221, RF output is OFF");
    // The refused start does not undo the rest of the recall: the stored direction and step count
    // are back while the power sweep stays off.
    EXPECT_EQ(ask(":FRSW:DIR?;:PRSW:STEP?;:PRSW?"), "UPDown;4000;0;+OK");
    // With the output restore mode AUTO, the same recall switches the output on and the stored
    // power sweep starts; only :PRSW? answers, hence 1.
    EXPECT_EQ(ask(":INT:OUTP:REST:MODE AUTO;:SYST:SET:REC 1;:PRSW?"), "1;+OK");
}

TEST_F(SweepCommands, RefusalsChangeNothing)
{
    // Rows cover each bound just past its edge and a count of 4294967297, which is 2^32 + 1 and
    // would read as 1 if cut to 32 bits. They also cover missing and illegal parameters, and
    // starts refused because the output is still off.
    const struct {
        const char* message;
        const char* reply;
        const char* queue;
    } cases[] = {
        {":FRSW:STAR 49999", kOutOfRange, "Error: -222, Param 0 [50000 - 4e+10]"},
        {":FRSW:STOP 40000000001", kOutOfRange, "Error: -222, Param 0 [50000 - 4e+10]"},
        {":FRSW:TIME 0", kOutOfRange, "Error: -222, Param 0 [1e-06 - 1e+06]"},
        {":PRSW:TIME 1000001", kOutOfRange, "Error: -222, Param 0 [1e-06 - 1e+06]"},
        {":FRSW:STEP 5000", kOutOfRange, "Error: -222, Param 0 [0 - 4096]"},
        {":PRSW:STEP 5000", kOutOfRange, "Error: -222, Param 0 [0 - 4096]"},
        {":PRSW:STEP 4294967297", kOutOfRange, "Error: -222, Param 0 [0 - 4096]"},
        {":PRSW:STAR -90.01", kOutOfRange, "Error: -222, Param 0 [-90.000000 - 20.000000]"},
        {":PRSW:STOP 20.01", kOutOfRange, "Error: -222, Param 0 [-90.000000 - 20.000000]"},
        {":FRSW:STAR", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
        {":PRSW:STEP", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
        {":FRSW", "-ERR -109, \"Missing parameter\"", "Error: -109, Param 0"},
        {":FRSW:DIR SIDEWAYS", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0"},
        {":PRSW:DIR 2", "-ERR -224, \"Illegal parameter value\"", "Error: -224, Param 0"},
        {":FRSW ON", kConflict, "Error: -221, RF output is OFF"},
        {":PRSW ON", kConflict, "Error: -221, RF output is OFF"},
    };
    // Every refusal is checked in turn, and the two queries after the loop confirm the defaults
    // are untouched: 1000000000 to 2000000000 in 11 steps, and -10 to 0 in 11 steps, both at 0.001
    // dwell.
    for (const auto& c : cases) expectError(c.message, c.reply, c.queue);
    EXPECT_EQ(ask(":FRSW:STAR?;:FRSW:STOP?;:FRSW:STEP?;:FRSW:TIME?;:FRSW:DIR?;:FRSW?"),
              "1000000000;2000000000;11;0.001;NORMal;0;+OK");
    EXPECT_EQ(ask(":PRSW:STAR?;:PRSW:STOP?;:PRSW:STEP?;:PRSW:TIME?;:PRSW:DIR?;:PRSW?"), "-10;0;11;0.001;NORMal;0;+OK");
}

TEST_F(SweepCommands, ListAndSweepsExcludeEachOther)
{
    EXPECT_EQ(ask(":OUTP ON;:LIST:DEF 1,1e9,0,0,0,0.001;:LIST:DEF 2,2e9,0,1,0,0.001"), "+OK");
    // The start query answers the list's own start step, 2 here, before any sweep is tried.
    EXPECT_EQ(ask(":LIST:STAR 2;:LIST ON;:LIST:STAR?"), "2;+OK");
    expectError(":FRSW ON", kConflict, "Error: -221, CONFLICT: a list already running");
    EXPECT_EQ(ask(":PRSW OFF;:LIST?"), "1;+OK") << "stopping the stopped sweep leaves the list running";
    // Once the list is off the frequency sweep may start; the start query that follows shows a
    // sweep resets the list start step to 1.
    EXPECT_EQ(ask(":LIST OFF;:FRSW ON;:FRSW?"), "1;+OK");
    EXPECT_EQ(ask(":LIST:STAR?"), "1;+OK") << "a sweep starts at its first step";
    // The two conflict texts differ: a list start during a sweep says "a list is already running",
    // while a sweep start says "a list already running".
    expectError(":LIST ON", kConflict, "Error: -221, CONFLICT: a list is already running");
    expectError(":PRSW ON", kConflict, "Error: -221, CONFLICT: a list already running");
    EXPECT_EQ(ask(":FRSW ON"), "+OK") << "already on";
    // Step 11 is the last of the default 11 steps, so it lands on the stop frequency with the
    // last-step field set to 1.
    EXPECT_EQ(ask(":LIST:DEF? 11"), "11, 2000000000.000000, 0.000000, 1, 0, 0.001;+OK")
        << "the list commands see the sweep's steps";
    EXPECT_EQ(ask(":OUTP OFF;:FRSW?"), "0;+OK") << "the output off stops the sweep";
    EXPECT_FALSE(engineRuns());
}

TEST_F(SweepCommands, RunningSweepFollowsItsParameters)
{
    EXPECT_EQ(ask(":OUTP ON;:FRSW:STEP 3;:FRSW ON"), "+OK");
    EXPECT_EQ(reg(kStepWord), 0x6002u) << "the last of 3 steps";
    // Changing the step count of a running sweep rewrites the step word at once: 5 steps give
    // 0x6004 against 0x6002 for 3, and the engine keeps running.
    EXPECT_EQ(ask(":FRSW:STEP 5"), "+OK");
    EXPECT_EQ(reg(kStepWord), 0x6004u);
    EXPECT_TRUE(engineRuns());
    EXPECT_EQ(ask(":FRSW:DIR UPD"), "+OK");
    EXPECT_EQ(reg(kDirection), 1u);
    // A level set during the frequency sweep reaches its steps: step 5 of 5 sits at the stop
    // frequency with power -3.
    EXPECT_EQ(ask(":POW -3;:LIST:DEF? 5"), "5, 2000000000.000000, -3.000000, 1, 0, 0.001;+OK");
    // The power sweep's step 1 follows a frequency set after it started, here 3e9, and begins at
    // the default start power -10.
    EXPECT_EQ(ask(":FRSW OFF;:PRSW ON;:FREQ 3e9;:LIST:DEF? 1"), "1, 3000000000.000000, -10.000000, 0, 0, 0.001;+OK");
}

// A stopped 4096-step sweep leaves a full table behind; it is the sweeps' own, so the next
// sweep and a new list replace it. A full table the user filled is never replaced.
TEST_F(SweepCommands, FullTableOfASweepIsReplacedAUsersIsNot)
{
    EXPECT_EQ(ask(":OUTP ON;:FRSW:STEP 4096;:FRSW ON;:FRSW OFF"), "+OK");
    EXPECT_EQ(ask(":FRSW ON;:FRSW?;:FRSW OFF"), "1;+OK") << "the same sweep again";
    EXPECT_EQ(ask(":PRSW:STEP 4096;:PRSW ON;:PRSW?;:PRSW OFF"), "1;+OK") << "the other sweep";
    EXPECT_EQ(ask(":LIST:DEF 1,3e9,0,0,0,0.001;:LIST:DEF? 1"), "1, 3000000000.000000, 0.000000, 0, 0, 0.001;+OK")
        << "a new list";

    // Steps 2 to 4096 are built as one message, the last with its fourth field 1, so that together
    // with step 1 the user's table is full.
    std::string fill;
    for (int step = 2; step <= 4096; ++step)
        fill += ";:LIST:DEF " + std::to_string(step) + ",2e9,0," + (step == 4096 ? "1" : "0") + ",0,0.001";
    // substr(1) drops the leading separator before the first command.
    ASSERT_EQ(ask(fill.substr(1)), "+OK");
    // The step word is zeroed so that any write by the refused starts would show as a nonzero
    // value.
    writeReg(kStepWord, 0);
    expectError(":PRSW ON", kConflict, "Error: -221, frequency list is full");
    expectError(":FRSW ON", kConflict, "Error: -221, frequency list is full");
    EXPECT_EQ(reg(kStepWord), 0u) << "nothing was written";
    EXPECT_FALSE(engineRuns());
    EXPECT_EQ(ask(":PRSW?;:FRSW?;:LIST:DEF? 1"), "0;0;1, 3000000000.000000, 0.000000, 0, 0, 0.001;+OK");
    // Once the user's list is deleted the table is free, and the power sweep starts.
    EXPECT_EQ(ask(":LIST:DEL:ALL;:PRSW ON;:PRSW?"), "1;+OK");
}

// Start and stop are held to the fitted hardware, as a list step is: on an 8 GHz module no
// step of a sweep lies above 8 GHz.
TEST_F(SweepLimits, FrequenciesWithinTheFittedHardware)
{
    const char* const limits = "Error: -222, Param 0 [50000 - 8e+09]";
    expectError(":FRSW:STOP 20e9", kOutOfRange, limits);
    expectError(":FRSW:STAR 9e9", kOutOfRange, limits);
    expectError(":FRSW:STAR 49999", kOutOfRange, limits);
    // The three refusals left the default start and stop in place.
    EXPECT_EQ(ask(":FRSW:STAR?;:FRSW:STOP?"), "1000000000;2000000000;+OK");
    // Both edges are accepted: 5e4 is the lowest start and 8e9 the fitted maximum; the steps then
    // span exactly those.
    EXPECT_EQ(ask(":FRSW:STAR 5e4;:FRSW:STOP 8e9;:OUTP ON;:FRSW ON;:FRSW?"), "1;+OK");
    EXPECT_EQ(ask(":LIST:DEF? 1;:LIST:DEF? 11"),
              "1, 50000.000000, 0.000000, 0, 0, 0.001;11, 8000000000.000000, 0.000000, 1, 0, 0.001;+OK");
}

TEST_F(SweepCommands, StoppingRestoresTheOutput)
{
    EXPECT_EQ(ask(":OUTP ON;:FREQ 3e9;:POW -5"), "+OK");
    // The CW and RF path words are captured with the output on at 3e9 and -5. Both must be
    // nonzero, so the zero written during each sweep can be told apart from a restore.
    const uint32_t cw = reg(kCwConfig);
    const uint32_t path = reg(kRfPath);
    ASSERT_NE(cw, 0u);
    ASSERT_NE(path, 0u);

    EXPECT_EQ(ask(":FRSW ON"), "+OK");
    EXPECT_TRUE(engineRuns());
    // Zeroing both words while the sweep runs means only the stop can bring the captured values
    // back.
    writeReg(kCwConfig, 0);
    writeReg(kRfPath, 0);
    EXPECT_EQ(ask(":FRSW OFF"), "+OK");
    EXPECT_FALSE(engineRuns());
    EXPECT_EQ(reg(kCwConfig), cw) << "the CW frequency again";
    EXPECT_EQ(reg(kRfPath), path) << "and the level";

    EXPECT_EQ(ask(":PRSW ON"), "+OK");
    writeReg(kCwConfig, 0);
    writeReg(kRfPath, 0);
    EXPECT_EQ(ask(":PRSW OFF"), "+OK");
    EXPECT_FALSE(engineRuns());
    EXPECT_EQ(reg(kCwConfig), 0u) << "the power sweep never moves the frequency";
    EXPECT_EQ(reg(kRfPath), path);
    // The CW frequency and level settings themselves are unchanged by both sweeps.
    EXPECT_EQ(ask(":FREQ?;:POW?"), "3000000000;-5;+OK");
}

}  // namespace
}  // namespace bsp_server_test
