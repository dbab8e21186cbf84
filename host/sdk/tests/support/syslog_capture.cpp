/*
 * Takes over syslog, vsyslog and the fortified __syslog_chk: each formats its line and appends it,
 * with its priority, to one mutex-guarded list. clearSyslog empties the list, and syslogLines
 * returns it by value.
 */
#include "support/syslog_capture.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <syslog.h>

namespace {

std::mutex g_mutex;
std::vector<sdk_test::SyslogLine> g_lines;

void record(int priority, const char* format, va_list args)
{
    char text[2048];
    // A line longer than 2047 bytes is cut short, and the terminator is kept.
    std::vsnprintf(text, sizeof text, format, args);
    std::lock_guard<std::mutex> lock(g_mutex);
    // LOG_PRI keeps only the priority bits, so LOG_USER|LOG_ERR is recorded as LOG_ERR (3).
    g_lines.push_back({LOG_PRI(priority), text});
}

}  // namespace

// Every line is to reach the capture, daemon or not.
extern "C" int kavri_syslog_daemon_listens(void)
{
    return 1;
}

extern "C" void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

extern "C" void vsyslog(int priority, const char* format, va_list args)
{
    record(priority, format, args);
}

// The fortified forms, for builds that map syslog onto them.
extern "C" void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    record(priority, format, args);
    va_end(args);
}

namespace sdk_test {

void clearSyslog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

std::vector<SyslogLine> syslogLines()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_lines;
}

std::vector<SyslogLine> syslogLinesUpTo(int priority)
{
    std::vector<SyslogLine> urgent;
    // The list is copied first, so the filter runs without holding the lock.
    for (const auto& line : syslogLines())
        if (line.priority <= priority) urgent.push_back(line);
    return urgent;
}

}  // namespace sdk_test
