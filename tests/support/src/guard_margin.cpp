/*
 * Logs waits that came close to their bound. A line naming the running test, what was awaited and
 * both times is appended to guard-margins.log in the parent of the build's bin folder.
 */
#include "testsupport/guard_margin.h"

#include "testsupport/build_paths.h"

#include "posix/unique_fd.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace kavri::testsupport {

namespace {

// The test ctest runs in this process ("--gtest_filter=Suite.Name"), or the program's name.
std::string runningTest()
{
    // cmdline holds the arguments separated by NUL bytes, so the filter value ends at the next
    // NUL.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string filter = "--gtest_filter=";
    size_t at = line.find(filter);
    if (at != std::string::npos) {
        at += filter.size();
        return line.substr(at, line.find('\0', at) - at);
    }
    return line.substr(0, line.find('\0'));
}

}  // namespace

void noteWaitMargin(const char* what, std::chrono::steady_clock::duration took, std::chrono::milliseconds bound)
{
    // Logs only when the wait took at least a third of its bound: with a 300 ms bound, 100 ms is
    // logged and 99 ms is not. A bound of zero or less logs nothing.
    if (bound.count() <= 0 || took * 3 < bound) return;
    const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, " %lld ms of %lld ms\n", static_cast<long long>(tookMs),
                  static_cast<long long>(bound.count()));
    const std::string line = runningTest() + ": " + what + numbers;
    const std::string path = std::string(kBuildBinDir) + "/../guard-margins.log";
    const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    // If the log cannot be opened, the line is skipped without error.
    if (!fd) return;
    // One write in append mode, so lines of tests running side by side never mix.
    const ssize_t wrote = ::write(fd.get(), line.data(), line.size());
    (void)wrote;
}

}  // namespace kavri::testsupport
