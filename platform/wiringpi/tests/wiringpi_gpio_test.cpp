// WiringPi's pins on the simulated board: modes and levels in the state files, the trace of
// every write, and interrupt handlers called once per edge of their kind, on their own thread,
// for edges written by this process or by another one.
#include "wiringPi.h"

#include "board_pins.h"
#include "wiringpi/sim_gpio.h"

#include "sim_board/board_state.h"
#include "testsupport/child_process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using kavri::testsupport::ChildProcess;
using kavri::testsupport::pollUntil;
using kavri::testsupport::programPath;
using kavri::testsupport::TempRoot;

constexpr std::chrono::seconds kBound{10};

struct Calls {
    std::mutex mutex;
    int count = 0;
    std::vector<std::thread::id> threads;
};
Calls g_calls;

void onEdge()
{
    const std::lock_guard<std::mutex> guard(g_calls.mutex);
    ++g_calls.count;
    g_calls.threads.push_back(std::this_thread::get_id());
}

int calls()
{
    const std::lock_guard<std::mutex> guard(g_calls.mutex);
    return g_calls.count;
}

class WiringPiGpio : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::lock_guard<std::mutex> guard(g_calls.mutex);
        g_calls.count = 0;
        g_calls.threads.clear();
    }
    void TearDown() override { kavri::wiringpi_sim::resetInterrupts(); }

    // Runs kavri_hwsim on this root; its exit status (-1 when it did not end), its messages.
    int hwsim(const std::vector<std::string>& args, std::string* messages = nullptr)
    {
        ChildProcess tool;
        kavri::testsupport::ChildOptions options;
        options.args = args;
        options.environment = {m_root.environmentEntry()};
        if (!tool.start(programPath("kavri_hwsim"), options)) return -1;
        const auto status = tool.wait(kBound);
        if (messages) *messages = tool.stderrText();
        return status.exited ? status.code : -1;
    }

    // Waits until the handler has run `count` times.
    static bool reached(int count)
    {
        return pollUntil([count] { return calls() >= count; }, kBound);
    }

    TempRoot m_root;
};

TEST_F(WiringPiGpio, ModesAndLevelsLiveInThePinFiles)
{
    EXPECT_EQ(digitalRead(22), HIGH) << "an input nobody drives is pulled up";
    pinMode(16, OUTPUT);
    digitalWrite(16, LOW);
    EXPECT_EQ(digitalRead(16), LOW);
    EXPECT_EQ(m_root.readFile("var/lib/kavri-sim/gpio/16"), "out 0 1\n");
    digitalWrite(16, 7);
    EXPECT_EQ(digitalRead(16), HIGH) << "any non-zero value is high";

    for (int pin : {-1, 32, 1000}) {
        EXPECT_EQ(digitalRead(pin), -1) << pin;
        digitalWrite(pin, LOW);  // ignored, never a crash
        EXPECT_EQ(wiringPiISR(pin, INT_EDGE_BOTH, onEdge), -1) << pin;
    }
    EXPECT_EQ(wiringPiISR(22, INT_EDGE_SETUP, onEdge), -1);
    EXPECT_EQ(wiringPiISR(22, 9, onEdge), -1);
    EXPECT_EQ(wiringPiISR(22, INT_EDGE_BOTH, nullptr), -1);

    ASSERT_TRUE(m_root.writeFile("var/lib/kavri-sim/gpio/5", "sideways\n"));
    EXPECT_EQ(digitalRead(5), -1) << "a malformed pin file reads as a failure";
}

TEST_F(WiringPiGpio, EveryWriteIsTracedInOrder)
{
    pinMode(11, OUTPUT);
    pinMode(27, OUTPUT);
    pinMode(16, OUTPUT);
    for (int level : {LOW, HIGH}) {
        digitalWrite(11, HIGH);
        digitalWrite(27, HIGH);
        digitalWrite(16, level);
    }
    const std::vector<std::string> expected = {"pin 11H", "pin 27H", "pin 16L", "pin 11H", "pin 27H", "pin 16H"};
    EXPECT_EQ(kavri::sim_board::readTraceEvents(), expected);
    const std::string trace = m_root.readFile("var/log/kavri-board.log");
    EXPECT_NE(trace.find("."), std::string::npos) << "each line starts with its monotonic time stamp";
}

TEST_F(WiringPiGpio, TheHandlerRunsOncePerEdgeOfItsKindOnItsOwnThread)
{
    // From high: L L H H L gives two falling edges and one rising edge; the repeated levels
    // are no edges.
    struct Case {
        int kind;
        int expected;
        int closing;  // what the closing high and low add
    };
    const Case cases[] = {{INT_EDGE_FALLING, 2, 1}, {INT_EDGE_RISING, 1, 1}, {INT_EDGE_BOTH, 3, 2}};
    int pin = 3;
    for (const Case& c : cases) {
        SetUp();
        ++pin;
        ASSERT_EQ(wiringPiISR(pin, c.kind, onEdge), 0);
        for (int level : {LOW, LOW, HIGH, HIGH, LOW}) digitalWrite(pin, level);
        ASSERT_TRUE(reached(c.expected)) << c.kind << ": " << calls();
        // Edges are served in order: once those of the closing high and low have been, every
        // edge before them has been too, so the count is final.
        digitalWrite(pin, HIGH);
        digitalWrite(pin, LOW);
        ASSERT_TRUE(reached(c.expected + c.closing)) << c.kind;
        EXPECT_EQ(calls(), c.expected + c.closing) << c.kind;
        const std::lock_guard<std::mutex> guard(g_calls.mutex);
        for (const std::thread::id& id : g_calls.threads) EXPECT_NE(id, std::this_thread::get_id());
    }
}

TEST_F(WiringPiGpio, AnEdgeWrittenByAnotherProcessCallsTheHandlerOnce)
{
    ASSERT_EQ(wiringPiISR(22, INT_EDGE_FALLING, onEdge), 0);
    std::string messages;
    for (const char* level : {"low", "low", "high", "1"})
        EXPECT_EQ(hwsim({"pin", "22", level}, &messages), 0) << messages;
    ASSERT_TRUE(reached(1));
    EXPECT_EQ(digitalRead(22), HIGH);
    digitalWrite(22, LOW);  // the second falling edge, this time from here
    ASSERT_TRUE(reached(2));
    EXPECT_EQ(calls(), 2);

    pinMode(16, OUTPUT);
    EXPECT_EQ(hwsim({"pin", "16", "high"}, &messages), 1) << "an output is the program's to drive";
    EXPECT_NE(messages.find("output"), std::string::npos) << messages;
}

TEST_F(WiringPiGpio, LocksSerialiseTheirHolders)
{
    int inside = 0;
    int most = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                piLock(1);
                most = std::max(most, ++inside);
                --inside;
                piUnlock(1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(most, 1);
    piLock(7);  // keys outside 0..3 are ignored
    piUnlock(7);
}

// The board build's table (its calls reach a GPIO chip only on the boards).
TEST(WiringPiBoardPins, WiringPiNumbersNameTheHeaderLines)
{
    const std::pair<int, int> known[] = {{0, 17},  {2, 27}, {6, 25}, {7, 4},   {11, 7},  {15, 14},
                                         {16, 15}, {21, 5}, {22, 6}, {26, 12}, {27, 16}, {31, 1}};
    for (const auto& pin : known) EXPECT_EQ(boardGpioLine(pin.first), pin.second) << pin.first;
    std::set<int> lines;
    for (int pin = 0; pin < 32; ++pin) lines.insert(boardGpioLine(pin));
    EXPECT_EQ(lines.size(), 32u) << "no two pins share a line";
    EXPECT_EQ(boardGpioLine(-1), -1);
    EXPECT_EQ(boardGpioLine(32), -1);
}

}  // namespace
