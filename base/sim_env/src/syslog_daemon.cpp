// Whether a syslog daemon takes lines: kept apart from the mirror so that a test program can
// define kavri_syslog_daemon_listens itself (its definition then takes this one's place).
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>

#include "posix/unique_fd.h"

namespace {

bool daemonAnswersAtDevLog()
{
    const kavri::UniqueFd probe(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!probe) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
    return ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

extern "C" int kavri_syslog_daemon_listens(void)
{
    // Asked again after a while, so a daemon that starts later is used.
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> nextProbe{0};
    static std::atomic<bool> listens{false};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    if (now >= nextProbe.load()) {
        listens = daemonAnswersAtDevLog();
        nextProbe = now + std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(30)).count();
    }
    return listens ? 1 : 0;
}
