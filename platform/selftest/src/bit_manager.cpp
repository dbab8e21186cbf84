/*
 * Keeps three fixed tables of self tests (power-on, continuous and initiated), each pairing a
 * registered test with its result record. Registration, result updates and reads work on the
 * tables under m_bitMutex. The run operations copy a test under that lock, then call its function
 * after releasing it, passing a pointer to the live record. Continuous tests run one per call,
 * round robin, from a thread that waits its period on a condition variable between calls; stop
 * sets the stop flag and wakes it so it ends at once. The atomic enable switch is checked when the
 * manager is built and before each test is run.
 */
#include "BITManager.h"

#include "sim_env/sim_env.h"

#include <cstring>
#include <syslog.h>
#include <system_error>

std::atomic<bool> BITManager::m_enabled{true};

namespace {
const char* const kTypeNames[BIT_TYPE_COUNT] = {"PBIT", "CBIT", "IBIT"};
}

// A function-local static, built once on the first call even when threads race. The period given
// by later calls is ignored.
BITManager* BITManager::getInstance(int periodSec)
{
    static BITManager instance(periodSec);
    return &instance;
}

BITManager::BITManager(int periodSec) : m_cbitPeriod(periodSec)
{
    for (int type = 0; type < BIT_TYPE_COUNT; ++type) m_bitTypes[type].typeName = kTypeNames[type];

    // With a period below 1 or the switch off, no thread is made and m_threadStarted stays false,
    // so stop does nothing.
    if (periodSec < 1 || !m_enabled) {
        kavri::syslogMirror(LOG_INFO, "CBIT thread not spawned");
        return;
    }
    // If the thread cannot be created, std::thread throws std::system_error, and the manager then
    // runs with no CBIT thread.
    try {
        m_cbitThreadId = std::thread([this] { runPeriodicThread(this); });
        m_threadStarted = true;
    } catch (const std::system_error&) {
        kavri::syslogMirror(LOG_ERR, "Failed to create thread");
    }
}

BITManager::~BITManager()
{
    // The thread uses this object, so it is ended and joined before the members go away.
    stop();
}

int BITManager::registerTest(eBitType type, Test_t test)
{
    if (!validType(type)) {
        kavri::syslogMirror(LOG_ERR, "Error: Invalid BIT type!");
        return -1;
    }
    std::lock_guard<std::mutex> lock(m_bitMutex);
    BITType_t& table = m_bitTypes[type];
    if (table.testCount >= MAX_TESTS_PER_BIT) {
        kavri::syslogMirror(LOG_ERR, "Error: Maximum number of tests reached for %s!", table.typeName);
        return -1;
    }
    const int index = table.testCount;
    // The record is set up before the test is moved into the table, since test.object is read from
    // the argument.
    TestRecord_t& record = table.testRecords[index];
    record.testType = type;
    record.testIndex = index;
    record.status = BIT_NOT_PERFORMED;
    record.errorCode = 0;
    record.object = test.object;
    // Appending under the lock makes the index equal testCount at the moment of the call, so
    // indexes are unique and dense.
    table.testTable[index] = std::move(test);
    ++table.testCount;
    return index;
}

namespace {
// Index of the first test of the table with that name, or -1.
int findByName(const BITType_t& table, const char* name)
{
    // A null name matches nothing, and rows registered without a name are skipped.
    if (!name) return -1;
    for (int i = 0; i < table.testCount; ++i) {
        const char* registered = table.testTable[i].testName;
        if (registered && std::strcmp(registered, name) == 0) return i;
    }
    return -1;
}

bool runnable(const Test_t& test)
{
    // The run operations call a test only when it is in auto mode and has a function; other tests
    // keep their record as set.
    return test.autoMode && static_cast<bool>(test.testFunction);
}
}  // namespace

bool BITManager::setTestResult(eBitType type, const char* name, int status, int errorCode)
{
    if (!validType(type)) return false;
    std::lock_guard<std::mutex> lock(m_bitMutex);
    BITType_t& table = m_bitTypes[type];
    const int index = findByName(table, name);
    if (index < 0) return false;
    table.testRecords[index].status = status;
    table.testRecords[index].errorCode = errorCode;
    return true;
}

void BITManager::setRunningMode(eBitType type, const char* name, bool autoMode)
{
    if (!validType(type)) return;
    std::lock_guard<std::mutex> lock(m_bitMutex);
    BITType_t& table = m_bitTypes[type];
    const int index = findByName(table, name);
    if (index >= 0) table.testTable[index].autoMode = autoMode;
}

void BITManager::runTable(eBitType type)
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(m_bitMutex);
        // The count is taken once, so tests registered while the table runs wait for the next run.
        count = m_bitTypes[type].testCount;
    }
    for (int i = 0; i < count; ++i) {
        // Turning the switch off stops the remaining tests of this run.
        if (!m_enabled) return;
        Test_t test;
        TestRecord_t* record = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_bitMutex);
            // The copy lets the function run with the lock released, so it can call setTestResult
            // or other locking methods. The record pointer stays valid because the tables are
            // fixed arrays inside the manager.
            test = m_bitTypes[type].testTable[i];
            record = &m_bitTypes[type].testRecords[i];
        }
        if (runnable(test)) test.testFunction(record);
    }
}

void BITManager::runPBITs()
{
    runTable(PBIT);
}

void BITManager::runIBITs()
{
    runTable(IBIT);
}

void BITManager::runCBITs()
{
    if (!m_enabled) return;
    Test_t chosen;
    TestRecord_t* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_bitMutex);
        BITType_t& table = m_bitTypes[CBIT];
        if (table.testCount == 0) return;
        // At most testCount tries, so a table with no runnable test still ends the loop. For
        // example, with three tests, the cursor at 1, test 1 not runnable and test 2 runnable:
        // index 1 is skipped, index 2 is chosen, and the cursor wraps to 0.
        for (int tried = 0; tried < table.testCount; ++tried) {
            const int index = m_cbitCurrentTest;
            m_cbitCurrentTest = (m_cbitCurrentTest + 1) % table.testCount;
            if (runnable(table.testTable[index])) {
                chosen = table.testTable[index];
                record = &table.testRecords[index];
                break;
            }
        }
    }
    // record is still null when no runnable test was found.
    if (record) chosen.testFunction(record);
}

void* BITManager::runPeriodicThread(void* manager)
{
    auto* self = static_cast<BITManager*>(manager);
    // A CBIT test runs as soon as the thread starts, then once after each period.
    while (!self->m_stopThread) {
        self->runCBITs();
        std::unique_lock<std::mutex> lock(self->m_wakeMutex);
        // The predicate is checked under m_wakeMutex, and stop sets the flag under the same mutex.
        // A stop is therefore seen either before the wait or through the wake, and is not lost
        // between them.
        self->m_wake.wait_for(lock, std::chrono::seconds(self->m_cbitPeriod),
                              [self] { return self->m_stopThread.load(); });
    }
    return nullptr;
}

void BITManager::stop()
{
    // Repeated calls, and calls on a manager with no thread, return at once.
    if (!m_threadStarted) return;
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stopThread = true;
    }
    m_wake.notify_all();
    if (m_cbitThreadId.joinable()) m_cbitThreadId.join();
    m_threadStarted = false;
}

int BITManager::getTestsNumber(eBitType type)
{
    if (!validType(type)) return 0;
    std::lock_guard<std::mutex> lock(m_bitMutex);
    return m_bitTypes[type].testCount;
}

bool BITManager::getTestResult(eBitType type, int index, bitReport_t& report)
{
    if (!validType(type)) return false;
    std::lock_guard<std::mutex> lock(m_bitMutex);
    const BITType_t& table = m_bitTypes[type];
    // Indexes past testCount are refused even though the array is larger.
    if (index < 0 || index >= table.testCount) return false;
    report.testName = table.testTable[index].testName;
    report.result = table.testRecords[index].status;
    report.errorCode = table.testRecords[index].errorCode;
    return true;
}

const char* BITManager::getTestName(const TestRecord_t* record)
{
    // A null record, or one whose type or index is out of range, gives "Unknown".
    if (!record || !validType(record->testType)) return "Unknown";
    std::lock_guard<std::mutex> lock(m_bitMutex);
    const BITType_t& table = m_bitTypes[record->testType];
    if (record->testIndex < 0 || record->testIndex >= table.testCount) return "Unknown";
    return table.testTable[record->testIndex].testName;
}

const char* BITManager::getBitTypeName(eBitType type)
{
    // Reads only the constant name table, so no lock is taken.
    return validType(type) ? kTypeNames[type] : "Unknown";
}
