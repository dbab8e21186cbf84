// The keypad chip driver against a scripted chip (every transfer recorded, answers and
// failures scripted) and against the simulated TCA8418 on the I2C bus.
#include "tca8418.h"
#include "tca8418_internal.h"

#include "posix/files.h"
#include "sim_board/tca8418_model.h"
#include "sim_env/sim_fail.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"
#include "wiringPiI2C.h"
#include "wiringpi/sim_i2c_bus.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using kavri::sim_board::I2cDevice;
using kavri::sim_board::Tca8418Model;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using kavri::wiringpi_sim::attachI2cDevice;

// One recorded register access. Equality compares kind, register and value, so comparing two logs
// checks the order and direction of every transfer as well as the bytes.
struct Transfer {
    char kind;  // 'r' read (value: the answer) or 'w' write (value: the byte written)
    int reg;
    int value;
    bool operator==(const Transfer& other) const
    {
        return kind == other.kind && reg == other.reg && value == other.value;
    }
};

// Lets gtest print a mismatched transfer in hex, e.g. wr(0x1D, 0x3F) as "w 0x1d 0x3f". std::dec is
// restored so later output on the same stream is decimal again.
std::ostream& operator<<(std::ostream& out, const Transfer& t)
{
    return out << t.kind << std::hex << " 0x" << t.reg << " 0x" << t.value << std::dec;
}

Transfer rd(int reg, int answer)
{
    return {'r', reg, answer};
}
Transfer wr(int reg, int value)
{
    return {'w', reg, value};
}

// Reads answer what was scripted for their register, in turn, then 0; a negative answer
// fails that read. The n-th write can be made to fail.
class ScriptedChip final : public I2cDevice {
public:
    // Replaces any answers still queued for the register rather than appending to them, so a later
    // script call overrides an earlier one.
    void script(uint8_t reg, std::vector<int> answers) { m_answers[reg].assign(answers.begin(), answers.end()); }
    // Writes are counted from 1, and only the write with that number fails. With the default of 0
    // no write fails, because the count is incremented before it is compared.
    void failWrite(int number, int result = -1)
    {
        m_failingWrite = number;
        m_writeFailure = result;
    }

    // Pops the next scripted answer for the register, or answers 0 once none are left. A negative
    // scripted answer is returned as the failure and is logged like any other answer.
    int readRegister(uint8_t reg) override
    {
        std::deque<int>& answers = m_answers[reg];
        const int answer = answers.empty() ? 0 : answers.front();
        if (!answers.empty()) answers.pop_front();
        m_log.push_back(rd(reg, answer));
        return answer;
    }
    // Every write is logged, including one that fails. For example, after failWrite(3, -5) the
    // third write returns -5 and all other writes return 0.
    int writeRegister(uint8_t reg, uint8_t value) override
    {
        m_log.push_back(wr(reg, value));
        return ++m_writes == m_failingWrite ? m_writeFailure : 0;
    }

    // Keeps only the writes from the log, in the order they were made.
    std::vector<Transfer> writes() const
    {
        std::vector<Transfer> writes;
        for (const Transfer& t : m_log)
            if (t.kind == 'w') writes.push_back(t);
        return writes;
    }
    // True if any read or write in the log used this register.
    bool touched(int reg) const
    {
        for (const Transfer& t : m_log)
            if (t.reg == reg) return true;
        return false;
    }

    // Public so a test can compare the whole log, reads included, against an expected sequence.
    std::vector<Transfer> m_log;

private:
    std::map<uint8_t, std::deque<int>> m_answers;
    int m_writes = 0;
    int m_failingWrite = 0;
    int m_writeFailure = -1;
};

// What one service call gave; out-parameters start at kUntouched.
constexpr int kUntouched = 77;
// kUntouched (77) tells apart an out-parameter the driver never wrote from one it set to 0.
struct Report {
    int result;
    int row = kUntouched;
    int col = kUntouched;
    int state = kUntouched;
    bool operator==(const Report& other) const
    {
        return result == other.result && row == other.row && col == other.col && state == other.state;
    }
};

std::ostream& operator<<(std::ostream& out, const Report& r)
{
    return out << "{result " << r.result << ", row " << r.row << ", col " << r.col << ", state " << r.state << "}";
}

// A key report, an encoder report (state untouched) and no report.
Report key(int row, int col, int state)
{
    return {0, row, col, state};
}
// An encoder report puts row 0 and column 8 or 9, and leaves state unwritten.
Report step(int col)
{
    return {0, 0, col, kUntouched};
}
// No report: only the result is set, and every out-parameter stays at kUntouched.
Report nothing(int result)
{
    return {result};
}

// The chip's registers and bits, written out so that a wrong header constant shows.
constexpr int kCfg = 0x01, kIntStat = 0x02, kKeyEventA = 0x04, kGpioIntStat1 = 0x11, kGpioIntStat2 = 0x12,
              kGpioIntStat3 = 0x13, kGpioDatStat3 = 0x16, kGpioIntLvl3 = 0x28;
// Bits of the interrupt status register: key event, GPI (encoder) event and FIFO overflow.
constexpr int kKeyInt = 0x01, kGpiInt = 0x02, kOverflowInt = 0x08;

class Tca8418Driver : public ::testing::Test {
protected:
    // Tests that do not call newChip run against m_chip.
    void SetUp() override { useChip(m_chip); }
    // Detaches the chip from the address so that no later test finds it, then closes the
    // descriptor.
    void TearDown() override
    {
        attachI2cDevice(TCA8418_I2C_ADDR, nullptr);
        ::close(m_fd);
    }
    // The descriptor is opened only once and stays valid as new chips are attached. The driver's
    // encoder counts (wordCount) and the i2c failure counters are reset, so each chip starts from
    // zero.
    void useChip(std::shared_ptr<I2cDevice> chip)
    {
        attachI2cDevice(TCA8418_I2C_ADDR, std::move(chip));
        if (m_fd < 0) m_fd = wiringPiI2CSetup(TCA8418_I2C_ADDR);
        ASSERT_GT(m_fd, 0);
        wordCount = WISE_COUNT_DT{};
        kavri::resetSimFailureCounts("i2c");
    }
    // A fresh scripted chip on the bus.
    std::shared_ptr<ScriptedChip> newChip()
    {
        auto chip = std::make_shared<ScriptedChip>();
        useChip(chip);
        return chip;
    }
    // A fresh chip with an encoder interrupt from the bank-3 inputs `bank3` pending.
    std::shared_ptr<ScriptedChip> encoderInterrupt(int bank3, int inputs)
    {
        // Scripts one call's worth of GPI status, bank-3 status and input levels. The level
        // register is left unscripted, so it answers 0 unless the test scripts it.
        auto chip = newChip();
        chip->script(kIntStat, {kGpiInt});
        chip->script(kGpioIntStat3, {bank3});
        chip->script(kGpioDatStat3, {inputs});
        return chip;
    }
    // Report{0} sets only the result, so row, col and state start at kUntouched. The handler is
    // called with 0 as its second argument, and its return value overwrites the result.
    Report service()
    {
        Report report{0};
        report.result = tca8418_irq_handler(m_fd, 0, &report.row, &report.col, &report.state);
        return report;
    }

    TempRoot m_root;
    ScopedEnv m_noFailures{"KAVRI_SIM_FAIL", nullptr};
    std::shared_ptr<ScriptedChip> m_chip = std::make_shared<ScriptedChip>();
    int m_fd = -1;
};

// With the full matrix, exactly these nine writes are made, in this order, and no register is read
// at all.
TEST_F(Tca8418Driver, ConfigurationWritesTheMatrixAndTheEncoderInputsInOrder)
{
    EXPECT_EQ(tca8418_configure(m_fd, TCA8418_MAX_ROWS, TCA8418_MAX_COLS), 0);
    EXPECT_EQ(m_chip->m_log,
              (std::vector<Transfer>{wr(kCfg, 0x3B), wr(0x1D, 0x3F), wr(0x1E, 0xFF), wr(0x1F, 0x00), wr(0x29, 0x3F),
                                     wr(0x2A, 0xFF), wr(0x2B, 0x00), wr(0x25, 0x00), wr(0x1C, 0x03)}));
}

// A failure on the first write returns -19 and stops the configuration. A failure on a later write
// (here the third, register 30 = 0x1E) still gives a negative result, but the remaining writes are
// made. The printed register and value are decimal: 59 is 0x3B.
TEST_F(Tca8418Driver, ConfigurationStopsOnlyWhenItsFirstWriteFails)
{
    m_chip->failWrite(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tca8418_configure(m_fd, 6, 10), -19);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tca8418_write_byte failed, reg: 1, val: 59, error: -1\n");
    EXPECT_EQ(m_chip->m_log.size(), 1u) << "nothing is written after the first write failed";

    const auto third = newChip();
    third->failWrite(3, -5);
    testing::internal::CaptureStdout();
    EXPECT_LT(tca8418_configure(m_fd, 6, 10), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tca8418_write_byte failed, reg: 30, val: 255, error: -5\n");
    EXPECT_EQ(third->writes().size(), 9u) << "every write is still made";
}

// Bit 7 of an event gives state 0x80 (press) or 0 (release), and the low seven bits give key
// number n. The expected positions follow row (n-1)/10 and column (n-1)%10. For example, 0xB9 is n
// = 57, so 56 gives row 5, column 6.
TEST_F(Tca8418Driver, KeyEventsDecodeToRowColumnAndState)
{
    struct Case {
        int event;
        Report expected;
    };
    const Case cases[] = {
        {0x81, key(0, 0, 0x80)},  // key 1 pressed
        {0x0A, key(0, 9, 0)},     // key 10 released
        {0xB9, key(5, 6, 0x80)},  // key 57 pressed: the encoder's push button
        {0x0B, key(1, 0, 0)},     // key 11 released
        {0xD0, key(7, 9, 0x80)},  // key 80, the last one
    };
    // Each case uses a fresh chip. The second queued event (0x81) is never read, which shows that
    // only one event is read per call.
    for (const Case& c : cases) {
        const auto chip = newChip();
        chip->script(kIntStat, {kKeyInt});
        chip->script(kKeyEventA, {c.event, 0x81});
        EXPECT_EQ(service(), c.expected) << "event " << c.event;
        // The status is read, then one event, then cleared by writing 0xFF back to it.
        EXPECT_EQ(chip->m_log,
                  (std::vector<Transfer>{rd(kIntStat, kKeyInt), rd(kKeyEventA, c.event), wr(kIntStat, 0xFF)}))
            << "one event read per call, then the clear; event " << c.event;
    }
}

// Each call reads its own status and takes the next event. 0x0C is key 12, so 11 gives row 1,
// column 1, released.
TEST_F(Tca8418Driver, EachKeyEventIsReportedByItsOwnCallInOrder)
{
    m_chip->script(kIntStat, {kKeyInt, kKeyInt});
    m_chip->script(kKeyEventA, {0x81, 0x0C});
    EXPECT_EQ(service(), key(0, 0, 0x80)) << "press of key 1";
    EXPECT_EQ(service(), key(1, 1, 0)) << "release of key 12";
}

// With key and GPI both pending, the key is reported and the encoder is not looked at. The next
// call sees GPI alone and reports the step (A fired, A high and B low, giving column 8).
TEST_F(Tca8418Driver, AKeyReportWaitsForNoEncoderStepAndTheStepComesNext)
{
    m_chip->script(kIntStat, {kKeyInt | kGpiInt, kGpiInt});
    m_chip->script(kKeyEventA, {0x81});
    m_chip->script(kGpioIntStat3, {0x01});
    m_chip->script(kGpioDatStat3, {0x01});
    EXPECT_EQ(service(), key(0, 0, 0x80));
    EXPECT_FALSE(m_chip->touched(kGpioIntStat3)) << "the encoder's status stays unread behind a key";
    EXPECT_EQ(service(), step(8));
}

// The expected steps follow this rule. When A fired, unequal levels give 8 and equal levels give
// 9. When B fired, equal levels give 8 and unequal levels give 9. Direction 1 goes with the
// increment_Clock_wise_counter count and column 8; direction 2 goes with the other count and
// column 9.
TEST_F(Tca8418Driver, EncoderStepsFollowTheInputThatFiredAndTheOtherLevel)
{
    struct Case {
        int bank3;   // the input that interrupted: 1 A, 2 B
        int inputs;  // bit 0 A, bit 1 B
        Report expected;
        uint8_t direction;
    };
    const Case cases[] = {
        {0x01, 0x01, step(8), 1},  // A 1, B 0
        {0x01, 0x03, step(9), 2},  // A 1, B 1
        {0x02, 0x02, step(9), 2},  // A 0, B 1
        {0x02, 0x03, step(8), 1},  // A 1, B 1
    };
    for (const Case& c : cases) {
        const auto chip = encoderInterrupt(c.bank3, c.inputs);
        // The level register is written back XORed with the bits that fired: 0x02 ^ 0x01 = 0x03
        // and 0x02 ^ 0x02 = 0x00. This write happens before the input levels are read.
        chip->script(kGpioIntLvl3, {0x02});
        EXPECT_EQ(service(), c.expected) << "bank 3 " << c.bank3 << ", inputs " << c.inputs;
        EXPECT_EQ(chip->m_log, (std::vector<Transfer>{rd(kIntStat, kGpiInt), rd(kGpioIntStat1, 0), rd(kGpioIntStat2, 0),
                                                      rd(kGpioIntStat3, c.bank3), rd(kGpioIntLvl3, 0x02),
                                                      wr(kGpioIntLvl3, 0x02 ^ c.bank3), rd(kGpioDatStat3, c.inputs),
                                                      wr(kIntStat, 0xFF)}));
        // Each case starts with wordCount zeroed by useChip, so each count is exactly 0 or 1.
        EXPECT_EQ(wordCount.direction, c.direction);
        EXPECT_EQ(wordCount.increment_Clock_wise_counter, c.direction == 1 ? 1u : 0u);
        EXPECT_EQ(wordCount.increment_counter_Clock_wise_counter, c.direction == 2 ? 1u : 0u);
    }
}

// If both inputs fired (0x03) or neither did, the call reports nothing with result 0. The level
// register is still written back (0x00 ^ 0x03 = 0x03 and 0x02 ^ 0x00 = 0x02), the input levels are
// not read, and the direction left by an earlier step is kept.
TEST_F(Tca8418Driver, BothOrNoEncoderInputsReportNothingEvenAfterAStep)
{
    struct Case {
        int bank3;
        int levels;
        int levelsWritten;
    };
    for (const Case& c : {Case{0x03, 0x00, 0x03}, Case{0x00, 0x02, 0x02}}) {
        for (uint8_t direction : {0, 1}) {
            const auto chip = encoderInterrupt(c.bank3, 0x03);
            // Set after useChip's reset so that it stands for a step already taken.
            wordCount.direction = direction;
            chip->script(kGpioIntLvl3, {c.levels});
            EXPECT_EQ(service(), nothing(0)) << "bank 3 " << c.bank3 << ", last direction " << int(direction);
            EXPECT_EQ(chip->writes(), (std::vector<Transfer>{wr(kGpioIntLvl3, c.levelsWritten), wr(kIntStat, 0xFF)}));
            EXPECT_FALSE(chip->touched(kGpioDatStat3)) << "no step ran";
            EXPECT_EQ(wordCount.direction, direction);
        }
    }
}

// A status of 0 or a failed status read gives -1. Only the status is read, and no clear is
// written.
TEST_F(Tca8418Driver, NoStatusMeansNoReportAndNoClear)
{
    for (int status : {0, -1}) {
        const auto chip = newChip();
        chip->script(kIntStat, {status});
        EXPECT_EQ(service(), nothing(-1)) << "status " << status;
        EXPECT_EQ(chip->m_log, (std::vector<Transfer>{rd(kIntStat, status)})) << "status " << status;
    }
}

// A failed event read returns its error and sets row and col to -1, leaving state alone. The
// status is still cleared, and the pending encoder is not serviced. The printed register 4 is
// decimal.
TEST_F(Tca8418Driver, AFailedEventReadMarksThePositionAndClears)
{
    m_chip->script(kIntStat, {kKeyInt | kGpiInt});
    m_chip->script(kKeyEventA, {-5});
    testing::internal::CaptureStdout();
    EXPECT_EQ(service(), (Report{-5, -1, -1, kUntouched}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tca8418_read_byte failed, reg: 4, error: -5\nunable to read REG_KEY_EVENT_A\n");
    EXPECT_EQ(m_chip->writes(), (std::vector<Transfer>{wr(kIntStat, 0xFF)}));
    EXPECT_FALSE(m_chip->touched(kGpioIntStat3));
}

// An empty FIFO (0x00) is silent. Key numbers 0, 81 and 127 are printed and dropped. Every case
// returns -1 and still clears the status.
TEST_F(Tca8418Driver, AnEmptyFifoOrAKeyNumberOutsideTheMatrixReportsNothing)
{
    struct Case {
        int event;
        const char* printed;
    };
    const Case cases[] = {
        {0x00, ""},
        {0x80, "tca8418: key event 0x80 dropped: key number 0 is outside 1..80\n"},
        {0x51, "tca8418: key event 0x51 dropped: key number 81 is outside 1..80\n"},
        {0xFF, "tca8418: key event 0xff dropped: key number 127 is outside 1..80\n"},
    };
    for (const Case& c : cases) {
        const auto chip = newChip();
        chip->script(kIntStat, {kKeyInt});
        chip->script(kKeyEventA, {c.event, 0x81});
        testing::internal::CaptureStdout();
        EXPECT_EQ(service(), nothing(-1)) << "event " << c.event;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(chip->writes(), (std::vector<Transfer>{wr(kIntStat, 0xFF)})) << "the status is still cleared";
    }

    // With the encoder pending too, its step is the report.
    const auto chip = encoderInterrupt(0x01, 0x01);
    chip->script(kIntStat, {kKeyInt | kGpiInt});
    EXPECT_EQ(service(), step(8));
}

// The overflow bit without the key bit is enough to make the driver read an event.
TEST_F(Tca8418Driver, AnOverflowAloneStillReadsOneEvent)
{
    m_chip->script(kIntStat, {kOverflowInt});
    m_chip->script(kKeyEventA, {0x81});
    EXPECT_EQ(service(), key(0, 0, 0x80));
}

// The only write, the clear, fails. The failure is printed, but the key report is still returned
// with result 0.
TEST_F(Tca8418Driver, AFailedClearIsPrintedAndTheReportStands)
{
    m_chip->script(kIntStat, {kKeyInt});
    m_chip->script(kKeyEventA, {0x81});
    m_chip->failWrite(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(service(), key(0, 0, 0x80));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tca8418_write_byte failed, reg: 2, val: 255, error: -1\nunable to clear REG_INT_STAT\n");
}

// A failed input-level read leaves both levels low, and so equal. A failed bank-3 status read
// gives no step. A failed level read gives a step but skips the write-back, whereas the other two
// cases still write the levels.
TEST_F(Tca8418Driver, FailedEncoderReadsGiveNoStepOrCountAsBothInputsLow)
{
    struct Case {
        int failing;  // the register whose read fails
        int bank3;
        Report expected;
        bool levelsWritten;
    };
    const Case cases[] = {
        {kGpioDatStat3, 0x01, step(9), true},     // A equals B: counter-clockwise
        {kGpioDatStat3, 0x02, step(8), true},     // B equals A: clockwise
        {kGpioIntStat3, 0x01, nothing(0), true},  // no status, no step
        {kGpioIntLvl3, 0x01, step(8), false},     // the levels are not written back unread
    };
    for (const Case& c : cases) {
        const auto chip = encoderInterrupt(c.bank3, 0x01);
        // Replaces the answer encoderInterrupt queued for that register with a single failed read.
        chip->script(uint8_t(c.failing), {-1});
        testing::internal::CaptureStdout();
        EXPECT_EQ(service(), c.expected) << "failing read of " << c.failing;
        // Only checks that the printed failure names the register in decimal, e.g. "reg: 22" for
        // 0x16.
        EXPECT_NE(
            testing::internal::GetCapturedStdout().find("tca8418_read_byte failed, reg: " + std::to_string(c.failing)),
            std::string::npos);
        bool levelsWritten = false;
        for (const Transfer& t : chip->writes()) levelsWritten |= t.reg == kGpioIntLvl3;
        EXPECT_EQ(levelsWritten, c.levelsWritten) << "failing read of " << c.failing;
    }
}

// The driver on the simulated chip, serviced as the relay does: a call while the chip's
// line is asserted.
class Tca8418DriverOnTheChip : public Tca8418Driver {
protected:
    // Does not call the base SetUp, so m_chip is never attached. The model is configured with the
    // full matrix before each test.
    void SetUp() override
    {
        useChip(m_model);
        ASSERT_EQ(tca8418_configure(m_fd, TCA8418_MAX_ROWS, TCA8418_MAX_COLS), 0);
    }
    // Calls the handler while the model's line stays asserted. The 40-call cap ends the loop if
    // the line never drops.
    std::vector<Report> serviceWhileAsserted()
    {
        std::vector<Report> reports;
        while (m_model->interruptAsserted() && reports.size() < 40) reports.push_back(service());
        return reports;
    }

    std::shared_ptr<Tca8418Model> m_model = std::make_shared<Tca8418Model>();
};

// Four pieces of work give four edges and four reports, in the order they happened. The clockwise
// turn is reported as column 8.
TEST_F(Tca8418DriverOnTheChip, EveryEventGetsItsOwnInterruptInOrder)
{
    m_model->pressKey(1);
    m_model->pressKey(12);
    m_model->releaseKey(12);
    m_model->turnEncoder(true);
    EXPECT_EQ(serviceWhileAsserted(), (std::vector<Report>{key(0, 0, 0x80), key(1, 1, 0x80), key(1, 1, 0), step(8)}));
    EXPECT_EQ(m_model->interruptEdges(), 4u) << "the chip raised its line again for each piece of work left";
    EXPECT_EQ(m_model->peek(kIntStat), 0);
}

TEST_F(Tca8418DriverOnTheChip, StepsThatComeTogetherAreEachReportedInOrder)
{
    struct Case {
        bool clockwise;
        int steps;
    };
    // Each case queues several steps at once, and each step is reported by its own call: clockwise
    // in column 8, counter-clockwise in column 9.
    const Case cases[] = {{true, 4}, {true, 3}, {false, 3}, {false, 5}, {true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.clockwise ? "cw " : "ccw ") << c.steps);
        ASSERT_TRUE(m_model->turnEncoder(c.clockwise, c.steps));
        EXPECT_EQ(serviceWhileAsserted(), std::vector<Report>(size_t(c.steps), step(c.clockwise ? 8 : 9)));
        EXPECT_EQ(m_model->peek(kIntStat), 0);
    }
}

// Eleven presses into the FIFO drop the oldest one, key 1. The remaining ten are keys 2 to 8 (row
// 0, columns 1 to 7) and keys 11 to 13 (row 1, columns 0 to 2), with the overflow bit set next to
// the key bit.
TEST_F(Tca8418DriverOnTheChip, AnOverflowKeepsTheNewestTenEvents)
{
    for (int key : {1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13}) m_model->pressKey(key);
    std::vector<Report> expected;
    for (int column : {1, 2, 3, 4, 5, 6, 7}) expected.push_back(key(0, column, 0x80));
    for (int column : {0, 1, 2}) expected.push_back(key(1, column, 0x80));
    EXPECT_EQ(m_model->peek(kIntStat), kKeyInt | kOverflowInt);
    EXPECT_EQ(serviceWhileAsserted(), expected);
}

TEST_F(Tca8418DriverOnTheChip, AFailedReadInTheMiddleOfTheFifoLosesNoEvent)
{
    // With the failure set here, the second call fails with -1 and marks the position. Keys 2 and
    // 3 still follow in the next two calls, so the failed read lost no event. The counts are reset
    // so the failure is counted from this point.
    ScopedEnv failures("KAVRI_SIM_FAIL", "i2c:34/04:2");
    kavri::resetSimFailureCounts("i2c");
    for (int key : {1, 2, 3}) m_model->pressKey(key);
    EXPECT_EQ(serviceWhileAsserted(),
              (std::vector<Report>{key(0, 0, 0x80), Report{-1, -1, -1, kUntouched}, key(0, 1, 0x80), key(0, 2, 0x80)}));
}

// The relay's view: each call starts from row, column and state 0; a code is queued for a
// press or an encoder step.
std::vector<int> relayCodes(int fd, const TempRoot& root)
{
    // The first call is always made. Later calls are made only while the chip's registers file
    // still shows "int low", with at most 40 calls.
    std::vector<int> codes;
    for (int call = 0; call < 40; ++call) {
        if (call > 0 && root.readFile("var/lib/kavri-sim/i2c/34/registers").find("int low\n") == std::string::npos)
            break;
        int row = 0, col = 0, state = 0;
        // Failed calls and positions marked -1 are skipped.
        if (tca8418_irq_handler(fd, 0, &row, &col, &state) < 0 || row < 0 || col < 0) continue;
        // A code is kept for any press, and for any event in column 8 or 9 whatever its state. The
        // code is (col << 4) + row in one byte: key 57 (row 5, column 6) gives 96 + 5 = 101, a
        // clockwise step gives 128, a counter-clockwise step gives 144, and key 1 gives 0.
        if (state == KEY_EVENT_VALUE || col == 8 || col == 9) codes.push_back(((col << 4) + row) & 0xFF);
    }
    return codes;
}

TEST(Tca8418DriverControlFile, KeysAndEncoderDrivenFromOutsideGiveTheRelaysCodes)
{
    TempRoot root;
    ScopedEnv noFailures("KAVRI_SIM_FAIL", nullptr);
    kavri::wiringpi_sim::resetI2cBus();
    const int fd = wiringPiI2CSetup(TCA8418_I2C_ADDR);
    ASSERT_GT(fd, 0);
    ASSERT_EQ(tca8418_configure(fd, TCA8418_MAX_ROWS, TCA8418_MAX_COLS), 0);
    const std::string control = root.file("var/lib/kavri-sim/i2c/34/control");

    // The release of key 1 adds no code, so these four lines give three codes.
    ASSERT_TRUE(kavri::appendWhole(control, "press 1\nrelease 1\npress 57\nturn cw\n").ok());
    std::vector<int> codes = relayCodes(fd, root);
    ASSERT_TRUE(kavri::appendWhole(control, "turn ccw\n").ok());
    std::vector<int> more = relayCodes(fd, root);
    codes.insert(codes.end(), more.begin(), more.end());
    EXPECT_EQ(codes, (std::vector<int>{KEY_7, KEY_ENC_ENTER, KEY_ENC_UP, KEY_ENC_DOWN}));
    // Several steps in one line: each one its code, in order.
    ASSERT_TRUE(kavri::appendWhole(control, "turn cw 4\nturn ccw 3\n").ok());
    more = relayCodes(fd, root);
    EXPECT_EQ(more, (std::vector<int>{KEY_ENC_UP, KEY_ENC_UP, KEY_ENC_UP, KEY_ENC_UP, KEY_ENC_DOWN, KEY_ENC_DOWN,
                                      KEY_ENC_DOWN}));
    // Pins the key names to the values that the code formula gives.
    EXPECT_EQ(KEY_7, 0);
    EXPECT_EQ(KEY_ENC_ENTER, 101);
    EXPECT_EQ(KEY_ENC_UP, 128);
    EXPECT_EQ(KEY_ENC_DOWN, 144);

    // Detaches the address and closes the descriptor, as the fixture's TearDown does for the other
    // tests.
    attachI2cDevice(TCA8418_I2C_ADDR, nullptr);
    ::close(fd);
}

}  // namespace
