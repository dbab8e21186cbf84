/*
 * Exercises BITManager through its public calls: registration into the separate PBIT, CBIT and
 * IBIT tables up to MAX_TESTS_PER_BIT, setting and reading results by name and index, running the
 * tests that are in auto mode, CBIT round robin, the class-wide enable switch, the CBIT thread and
 * the singleton. Each fixture case gets its own TempRoot, whose log the cases inspect with
 * root.logged, and a manager built with period 0, so no thread runs behind the assertions. Test
 * functions append their names to a journal vector, which shows which tests ran and in what order.
 */
#include "BITManager.h"

#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using kavri::testsupport::TempRoot;

namespace {

// A test with a name and no test function; the run cases expect the runners to skip it even when
// autoMode is set.
Test_t passiveTest(const char* name)
{
    Test_t test;
    test.testName = name;
    return test;
}

// A test that appends its name to a journal and reports a pass.
Test_t journalTest(const char* name, std::vector<std::string>& journal)
{
    Test_t test;
    test.testName = name;
    test.autoMode = true;
    // The journal is captured by reference, so it must outlive every run of the manager that holds
    // this test.
    test.testFunction = [name, &journal](void* record) {
        journal.push_back(name);
        // The status set on the record is what getTestResult later reports as the result, as the
        // BIT_PASS check in the run case shows.
        static_cast<TestRecord_t*>(record)->status = BIT_PASS;
        return 17;  // ignored by the manager
    };
    return test;
}

// Members are built in declaration order, so root exists before the manager is constructed and is
// destroyed after it.
class BitManagerTest : public ::testing::Test {
protected:
    TempRoot root;
    // A period of 0 spawns no CBIT thread, so the cases drive runCBITs by hand.
    BITManager bit{0};
};

// registerTest answers the new index, counting from 0 in each table.
TEST_F(BitManagerTest, RegisteredTestStartsNotPerformed)
{
    EXPECT_EQ(bit.registerTest(PBIT, passiveTest("Calibration")), 0);
    EXPECT_EQ(bit.registerTest(PBIT, passiveTest("FPGA_Version")), 1);
    bitReport_t report;
    ASSERT_TRUE(bit.getTestResult(PBIT, 1, report));
    EXPECT_STREQ(report.testName, "FPGA_Version");
    EXPECT_EQ(report.result, BIT_NOT_PERFORMED);
    EXPECT_EQ(report.errorCode, 0);
    EXPECT_EQ(bit.getTestsNumber(PBIT), 2);
    EXPECT_EQ(bit.getTestsNumber(CBIT), 0);
}

// names holds ten entries, so the inner loop assumes MAX_TESTS_PER_BIT is at most 10; a refused
// registration leaves the full table, including its last entry, unchanged.
TEST_F(BitManagerTest, EleventhRegistrationFailsAndNamesTheTable)
{
    static const char* const names[] = {"t0", "t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "t9"};
    for (eBitType type : {PBIT, CBIT, IBIT}) {
        for (int i = 0; i < MAX_TESTS_PER_BIT; ++i) ASSERT_EQ(bit.registerTest(type, passiveTest(names[i])), i);
        EXPECT_EQ(bit.registerTest(type, passiveTest("eleventh")), -1);
        EXPECT_TRUE(root.logged(std::string("Error: Maximum number of tests reached for ") +
                                BITManager::getBitTypeName(type) + "!"));
        EXPECT_EQ(bit.getTestsNumber(type), MAX_TESTS_PER_BIT);
        bitReport_t report;
        ASSERT_TRUE(bit.getTestResult(type, 9, report));
        EXPECT_STREQ(report.testName, "t9");
    }
}

TEST_F(BitManagerTest, InvalidTypesAreRefusedEverywhere)
{
    // Casting values that name none of the three enumerators checks that every entry point refuses
    // them rather than indexing a table.
    const auto bad = static_cast<eBitType>(3);
    EXPECT_EQ(bit.registerTest(bad, passiveTest("x")), -1);
    EXPECT_TRUE(root.logged("Error: Invalid BIT type!"));
    EXPECT_EQ(bit.registerTest(static_cast<eBitType>(-1), passiveTest("x")), -1);
    EXPECT_FALSE(bit.setTestResult(bad, "x", 1, 1));
    EXPECT_EQ(bit.getTestsNumber(bad), 0);
    bitReport_t report;
    EXPECT_FALSE(bit.getTestResult(bad, 0, report));
    EXPECT_STREQ(BITManager::getBitTypeName(bad), "Unknown");
    bit.setRunningMode(bad, "x", true);  // nothing to do, no crash
}

// Results are found by exact, case-sensitive name inside the one table given; the PBIT entry with
// the same name keeps its initial state, and a null name is refused.
TEST_F(BitManagerTest, ResultGoesToTheNamedTableOnlyAndNamesMatchExactly)
{
    bit.registerTest(PBIT, passiveTest(MODULES_TEST));
    bit.registerTest(CBIT, passiveTest(FAN_TEST));
    bit.registerTest(CBIT, passiveTest(MODULES_TEST));
    EXPECT_TRUE(bit.setTestResult(CBIT, "MODULES test", 1, 12));
    EXPECT_FALSE(bit.setTestResult(CBIT, "modules test", 0, 0));
    EXPECT_FALSE(bit.setTestResult(CBIT, nullptr, 0, 0));

    bitReport_t report;
    ASSERT_TRUE(bit.getTestResult(CBIT, 1, report));
    EXPECT_EQ(report.result, 1);
    EXPECT_EQ(report.errorCode, 12);
    ASSERT_TRUE(bit.getTestResult(PBIT, 0, report));
    EXPECT_EQ(report.result, BIT_NOT_PERFORMED);
    EXPECT_EQ(report.errorCode, 0);
}

// Duplicate names are accepted at registration; setTestResult updates only the lower index.
TEST_F(BitManagerTest, FirstOfTwoEqualNamesGetsTheResult)
{
    bit.registerTest(IBIT, passiveTest("twice"));
    bit.registerTest(IBIT, passiveTest("twice"));
    EXPECT_TRUE(bit.setTestResult(IBIT, "twice", BIT_FAIL, 4));
    bitReport_t first, second;
    ASSERT_TRUE(bit.getTestResult(IBIT, 0, first));
    ASSERT_TRUE(bit.getTestResult(IBIT, 1, second));
    EXPECT_EQ(first.errorCode, 4);
    EXPECT_EQ(second.result, BIT_NOT_PERFORMED);
}

// On an index out of range the report is left as the caller filled it, so prefilled values survive
// a failed lookup.
TEST_F(BitManagerTest, ReportIsUntouchedForAnIndexOutsideTheTable)
{
    bit.registerTest(PBIT, passiveTest("only"));
    bitReport_t report;
    report.testName = "before";
    report.result = 42;
    report.errorCode = 43;
    EXPECT_FALSE(bit.getTestResult(PBIT, 1, report));
    EXPECT_FALSE(bit.getTestResult(PBIT, -1, report));
    EXPECT_STREQ(report.testName, "before");
    EXPECT_EQ(report.result, 42);
    EXPECT_EQ(report.errorCode, 43);
}

// getTestName answers "Unknown" for a null record, an index outside the table, and a type outside
// the enumerators.
TEST_F(BitManagerTest, TestNameOfARecord)
{
    bit.registerTest(IBIT, passiveTest("zero"));
    bit.registerTest(IBIT, passiveTest("one"));
    TestRecord_t record;
    record.testType = IBIT;
    record.testIndex = 1;
    EXPECT_STREQ(bit.getTestName(&record), "one");
    EXPECT_STREQ(bit.getTestName(nullptr), "Unknown");
    record.testIndex = 2;
    EXPECT_STREQ(bit.getTestName(&record), "Unknown");
    record.testIndex = -1;
    EXPECT_STREQ(bit.getTestName(&record), "Unknown");
    record.testType = 3;
    record.testIndex = 0;
    EXPECT_STREQ(bit.getTestName(&record), "Unknown");
}

// The same manager is reused for both types, but each type has its own table, so indices 0 to 3
// refer to this pass's four registrations.
TEST_F(BitManagerTest, RunSkipsTestsWithoutAutoModeOrFunction)
{
    std::vector<std::string> journal;
    for (eBitType type : {PBIT, IBIT}) {
        journal.clear();
        Test_t manual = journalTest("manual", journal);
        manual.autoMode = false;
        bit.registerTest(type, journalTest("first", journal));
        bit.registerTest(type, manual);
        Test_t empty = passiveTest("empty");
        empty.autoMode = true;
        bit.registerTest(type, empty);
        bit.registerTest(type, journalTest("last", journal));
        // Picks the runner that matches the table under test.
        type == PBIT ? bit.runPBITs() : bit.runIBITs();
        EXPECT_EQ(journal, (std::vector<std::string>{"first", "last"}));
        bitReport_t report;
        ASSERT_TRUE(bit.getTestResult(type, 3, report));
        EXPECT_EQ(report.result, BIT_PASS);
        ASSERT_TRUE(bit.getTestResult(type, 1, report));
        EXPECT_EQ(report.result, BIT_NOT_PERFORMED);
    }
}

// setRunningMode switches auto mode by name, so a skipped test runs on the next call.
TEST_F(BitManagerTest, SetRunningModeMakesATestRunnable)
{
    std::vector<std::string> journal;
    Test_t manual = journalTest("manual", journal);
    manual.autoMode = false;
    bit.registerTest(IBIT, manual);
    bit.runIBITs();
    EXPECT_TRUE(journal.empty());
    bit.setRunningMode(IBIT, "manual", true);
    bit.runIBITs();
    EXPECT_EQ(journal, std::vector<std::string>{"manual"});
}

// The record passes on Test_t.object; this case only finishes if running a test function does not
// block setTestResult on the same manager.
TEST_F(BitManagerTest, TestFunctionMayCallTheManager)
{
    Test_t test;
    test.testName = "self";
    test.autoMode = true;
    test.object = &bit;
    test.testFunction = [](void* record) {
        auto* rec = static_cast<TestRecord_t*>(record);
        auto* manager = static_cast<BITManager*>(rec->object);
        manager->setTestResult(PBIT, "self", BIT_FAIL, 9);
        return 0;
    };
    bit.registerTest(PBIT, test);
    bit.runPBITs();
    bitReport_t report;
    ASSERT_TRUE(bit.getTestResult(PBIT, 0, report));
    EXPECT_EQ(report.result, BIT_FAIL);
    EXPECT_EQ(report.errorCode, 9);
}

// Each runCBITs call runs one runnable test and moves past B, which has no function: five calls
// give A, C, A, C, A.
TEST_F(BitManagerTest, CbitRoundRobinSkipsTestsThatCannotRun)
{
    std::vector<std::string> journal;
    bit.runCBITs();  // empty table: nothing
    bit.registerTest(CBIT, journalTest("A", journal));
    bit.registerTest(CBIT, passiveTest("B"));
    bit.registerTest(CBIT, journalTest("C", journal));
    for (int i = 0; i < 5; ++i) bit.runCBITs();
    EXPECT_EQ(journal, (std::vector<std::string>{"A", "C", "A", "C", "A"}));
}

// With no runnable test a call runs nothing; once manual is enabled, the very next call runs it.
TEST_F(BitManagerTest, CbitWithoutRunnableTestRunsNothing)
{
    std::vector<std::string> journal;
    Test_t manual = journalTest("manual", journal);
    manual.autoMode = false;
    bit.registerTest(CBIT, manual);
    bit.registerTest(CBIT, passiveTest("B"));
    bit.runCBITs();
    bit.runCBITs();
    EXPECT_TRUE(journal.empty());
    bit.setRunningMode(CBIT, "manual", true);
    bit.runCBITs();
    EXPECT_EQ(journal, std::vector<std::string>{"manual"});
}

// The switch is set through the class, not the instance, so it is turned back on before the
// journal check, leaving later cases enabled.
TEST_F(BitManagerTest, DisabledManagerRunsNoTestFunction)
{
    std::vector<std::string> journal;
    bit.registerTest(PBIT, journalTest("p", journal));
    bit.registerTest(IBIT, journalTest("i", journal));
    bit.registerTest(CBIT, journalTest("c", journal));
    BITManager::enableBITManager(false);
    EXPECT_FALSE(BITManager::isEnabled());
    bit.runPBITs();
    bit.runIBITs();
    bit.runCBITs();
    EXPECT_TRUE(bit.setTestResult(PBIT, "p", BIT_FAIL, 1));  // results still work
    BITManager::enableBITManager(true);
    EXPECT_TRUE(journal.empty());
    bit.runIBITs();
    EXPECT_EQ(journal, std::vector<std::string>{"i"});
}

// A period below one logs a message and starts no thread, and stop is then a harmless no-op.
TEST(BitManagerThread, PeriodBelowOneSpawnsNoThread)
{
    TempRoot root;
    BITManager bit(0);
    EXPECT_FALSE(bit.cbitThreadRunning());
    EXPECT_TRUE(root.logged("CBIT thread not spawned"));
    bit.stop();  // nothing to stop
}

// Stopping twice must be harmless; the second part uses period 1 to get real periodic runs.
TEST(BitManagerThread, CbitThreadRunsTestsAndStopsAtOnce)
{
    // A 30 s period: stop must wake the thread, not wait for the period to end.
    BITManager bit(CBIT_PERIOD);
    ASSERT_TRUE(bit.cbitThreadRunning());
    bit.stop();
    EXPECT_FALSE(bit.cbitThreadRunning());
    bit.stop();

    std::mutex mutex;
    std::condition_variable ran;
    int runs = 0;
    BITManager periodic(1);
    Test_t test;
    test.testName = "tick";
    test.autoMode = true;
    test.testFunction = [&](void*) {
        std::lock_guard<std::mutex> lock(mutex);
        ++runs;
        ran.notify_all();
        return 0;
    };
    periodic.registerTest(CBIT, test);
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both spurious wakeups and runs already reaching 2 before the wait
        // starts.
        ran.wait(lock, [&] { return runs >= 2; });
    }
    periodic.stop();
    const int after = runs;
    EXPECT_GE(after, 2);
    // Reading runs without the lock is only sound because stop has joined the thread.
    EXPECT_EQ(runs, after);  // joined: no run after stop
}

TEST(BitManagerThread, DestructorJoinsTheThread)
{
    auto bit = std::make_unique<BITManager>(CBIT_PERIOD);
    ASSERT_TRUE(bit->cbitThreadRunning());
    // Destroying the manager must stop and join the thread without waiting out the period.
    bit.reset();  // must not hang for the period nor leave a thread behind
    SUCCEED();
}

// The first getInstance call fixes the period; a later period is ignored and the same pointer
// comes back.
TEST(BitManagerSingleton, FirstPeriodHoldsAndNeverNull)
{
    BITManager* first = BITManager::getInstance(0);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->cbitThreadRunning());
    BITManager* second = BITManager::getInstance(CBIT_PERIOD);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(second->cbitThreadRunning());
}

}  // namespace
