// Built-in-test manager ("libselftest"), one per process, used by the RF module and the host.
//
// Three tables of at most MAX_TESTS_PER_BIT tests: PBIT (power-on, run by runPBITs), CBIT
// (continuous, one test per period on the manager's own thread, round robin) and IBIT
// (initiated, run by runIBITs). Each test has a result record that its test function fills
// when the manager runs it, or that other code sets by name with setTestResult.
//
// Test functions run outside the manager's lock, on a copy of the test, so they may call the
// manager. Test names are kept as pointers and compared exactly (case matters); they must
// outlive the manager (string literals).
//
// Enable switch (m_enabled, default on): while it is off, no test function is run (PBIT,
// IBIT and CBIT alike) and a manager built then starts no CBIT thread; registration and
// results work as usual.
//
// Log lines go to syslog (and $KAVRI_ROOT/var/log/syslog when KAVRI_ROOT is set).
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

constexpr int MAX_TESTS_PER_BIT = 10;
constexpr int CBIT_PERIOD = 30;  // seconds; what every caller passes to getInstance

inline constexpr const char* EEPROM_TEST = "EEPROM test";
inline constexpr const char* MODULES_TEST = "MODULES test";  // a PBIT and a CBIT test
inline constexpr const char* FAN_TEST = "FAN test";
inline constexpr const char* TEMP_TEST = "TEMP test";

enum eBitType : int {
    PBIT = 0,
    CBIT = 1,
    IBIT = 2,
    BIT_TYPE_COUNT = 3,
    BIT_TYPE_PBIT = PBIT,
    BIT_TYPE_CBIT = CBIT,
    BIT_TYPE_IBIT = IBIT,
};

enum eTestStatus : int {
    BIT_PASS = 0,
    BIT_FAIL = 1,
    BIT_IN_PROGRESS = 2,
    BIT_NOT_PERFORMED = 3,
};

// Result record of one registered test; a test function gets the live record to fill.
struct TestRecord_t {
    int testType = 0;
    int testIndex = 0;
    int status = 0;
    int errorCode = 0;
    void* object = nullptr;
};

// A test as registered (copied into the table).
struct Test_t {
    const char* testName = nullptr;
    std::function<int(void*)> testFunction;  // called with the TestRecord_t*; may be empty
    void* object = nullptr;
    bool autoMode = false;  // run by the run* operations only when true
};

struct bitReport_t {
    const char* testName = nullptr;
    int result = 0;
    int errorCode = 0;
};

struct BITType_t {
    const char* typeName = nullptr;
    Test_t testTable[MAX_TESTS_PER_BIT];
    TestRecord_t testRecords[MAX_TESTS_PER_BIT];
    int testCount = 0;
};

class BITManager {
public:
    // The process-wide manager, built by the first call with its CBIT period in seconds
    // (below 1: no CBIT thread); later calls ignore the period. Never null.
    static BITManager* getInstance(int periodSec);

    // A manager of its own (the process uses getInstance; separate managers serve tests).
    explicit BITManager(int periodSec);
    ~BITManager();
    BITManager(const BITManager&) = delete;
    BITManager& operator=(const BITManager&) = delete;
    BITManager(BITManager&&) = delete;
    BITManager& operator=(BITManager&&) = delete;

    // Process-wide enable switch (see the top of this file).
    static std::atomic<bool> m_enabled;
    static void enableBITManager(bool enable) { m_enabled = enable; }
    static bool isEnabled() { return m_enabled; }

    // Appends the test; its index, or -1 for an invalid type or a full table.
    int registerTest(eBitType type, Test_t test);
    // Sets status and error code of the first test of the table with that name.
    bool setTestResult(eBitType type, const char* name, int status, int errorCode);
    void setRunningMode(eBitType type, const char* name, bool autoMode);

    void runPBITs();
    void runIBITs();
    // Runs the next runnable CBIT test (one per call).
    void runCBITs();
    // Body of the CBIT thread; `manager` is the BITManager. Returns null.
    static void* runPeriodicThread(void* manager);
    // Ends and joins the CBIT thread; it wakes at once, not at the end of its period.
    void stop();
    bool cbitThreadRunning() const { return m_threadStarted; }

    int getTestsNumber(eBitType type);
    // False (report untouched) for an invalid type or index.
    bool getTestResult(eBitType type, int index, bitReport_t& report);
    const char* getTestName(const TestRecord_t* record);
    static const char* getBitTypeName(eBitType type);

private:
    static bool validType(int type) { return type >= 0 && type < BIT_TYPE_COUNT; }
    void runTable(eBitType type);

    std::mutex m_bitMutex;
    BITType_t m_bitTypes[BIT_TYPE_COUNT];
    int m_cbitCurrentTest = 0;
    std::atomic<bool> m_stopThread{false};
    bool m_threadStarted = false;
    int m_cbitPeriod = 0;
    std::thread m_cbitThreadId;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};
