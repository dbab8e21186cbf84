// Captures syslog lines with their priority: a test program that links syslog_capture.cpp
// takes syslog(3) over for the whole process (the libraries' calls resolve to it), so tests
// see what was logged at which priority. Nothing reaches the system log.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace sdk_test {

struct SyslogLine {
    int priority;
    std::string text;
    bool operator==(const SyslogLine& other) const { return priority == other.priority && text == other.text; }
};

inline void PrintTo(const SyslogLine& line, std::ostream* os)
{
    *os << "<" << line.priority << "> \"" << line.text << "\"";
}

void clearSyslog();
std::vector<SyslogLine> syslogLines();
// The lines at `priority` or more urgent (a lower number).
std::vector<SyslogLine> syslogLinesUpTo(int priority);

}  // namespace sdk_test
