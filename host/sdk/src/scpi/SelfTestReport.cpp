/*
 * Collects the host's built-in test results, turns the failed ones into one bounded report, and
 * sends one message to the modules at once. readBitTables copies each of the three tables through
 * the manager. selfTestReport writes one "table,name,Fail,code;" entry per failure, then a failure
 * count, kept below 1024 bytes. askEveryModule starts one task per module, up to
 * KAVRI_MAX_MODULES, and returns a future for each. A task that cannot start yields a future
 * already holding a failure, so callers read every entry the same way.
 */
#include "instrument_sdk/SelfTestReport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <system_error>

#include "instrument_sdk/Scpi_Kavrix.h"
#include "sim_env/sim_fail.h"

namespace OrvakElec::Kavri {

namespace {

constexpr size_t kReportSize = 1024;  // terminator included
constexpr size_t kEntrySize = 128;
constexpr size_t kSummarySize = 32;
constexpr const char* kTableNames[BIT_TYPE_COUNT] = {"PBIT", "CBIT", "IBIT"};
constexpr const char* kOverflow = ";Buffer_Overflow";

std::string formatted(size_t size, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string formatted(size_t size, const char* format, ...)
{
    std::string text(size, '\0');
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text.data(), size, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length it wanted, so this clamps it: with size 32, a 40-character
    // result keeps 31 characters, and a negative return leaves the text empty.
    text.resize(length < 0 ? 0 : std::min(static_cast<size_t>(length), size - 1));
    return text;
}

}  // namespace

BitTables readBitTables(BITManager& manager)
{
    BitTables tables;
    for (int type = 0; type < BIT_TYPE_COUNT; ++type) {
        const auto table = static_cast<eBitType>(type);
        const int count = manager.getTestsNumber(table);
        for (int index = 0; index < count; ++index) {
            bitReport_t report;
            // A result the manager cannot read is left out, so positions in a table need not match
            // test indexes.
            if (manager.getTestResult(table, index, report)) tables[type].push_back(report);
        }
    }
    return tables;
}

std::string selfTestReport(const BitTables& tables)
{
    std::string text;
    size_t used = 0;
    int failures = 0;
    for (int type = 0; type < BIT_TYPE_COUNT; ++type) {
        for (const bitReport_t& report : tables[type]) {
            if (report.result != BIT_FAIL) continue;
            ++failures;
            const std::string entry =
                formatted(kEntrySize, "%s,%s,%s,%d;", kTableNames[type],
                          report.testName != nullptr ? report.testName : "", "Fail", report.errorCode);
            // The strict "<" leaves room for the terminator: with 1000 used, a 30-character entry
            // overflows.
            if (used + entry.size() < kReportSize) {
                text += entry;
                used += entry.size();
                continue;
            }
            // Full: this table ends here; a later failed test marks the overflow once more.
            text += kOverflow;
            // Counting the budget as spent also drops the summary below.
            used = kReportSize;
            break;
        }
    }
    const std::string summary = formatted(kSummarySize, "%d Failures", failures);
    if (used + summary.size() < kReportSize) text += summary;
    // Overflow markers added past the budget can exceed 1023 characters, so the text is cut back
    // here.
    if (text.size() > kReportSize - 1) text.resize(kReportSize - 1);
    return text;
}

std::vector<Pending> askEveryModule(Scpi_Kavrix& kavrix, const std::string& message)
{
    const int modules = std::min(kavrix.getNumberofChannels(), KAVRI_MAX_MODULES);
    std::vector<Pending> pending(static_cast<size_t>(std::max(modules, 0)));
    for (int i = 0; i < modules; ++i) {
        Pending& record = pending[static_cast<size_t>(i)];
        // Records keep the zero-based index, while askModule takes the one-based channel.
        record.ch = i;
        const int channel = i + 1;
        Scpi_Kavrix* manager = &kavrix;
        try {
            if (kavri::simFailure("thread", "module_task"))
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            record.fut = std::async(std::launch::async,
                                    [message, manager, channel] { return manager->askModule(channel, message); });
        } catch (const std::system_error&) {
            std::promise<ModuleReply> refused;
            refused.set_value(ModuleReply::failed(LinkFailure::TaskNotStarted));
            record.fut = refused.get_future();
        }
    }
    return pending;
}

}  // namespace OrvakElec::Kavri
