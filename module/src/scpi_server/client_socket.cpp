/*
 * Switches keepalive on for one socket, with one setsockopt call per option; each option that
 * fails is logged with its name and the system error, and the answer is false if any failed.
 */
#include "client_socket.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace module_server {

bool configure_client_socket(int fd)
{
    const struct {
        int level;
        int name;
        int value;
        const char* text;
    } options[] = {
        {SOL_SOCKET, SO_KEEPALIVE, 1, "SO_KEEPALIVE"},
        {IPPROTO_TCP, TCP_KEEPIDLE, kClientKeepalive.idleSeconds, "TCP_KEEPIDLE"},
        {IPPROTO_TCP, TCP_KEEPINTVL, kClientKeepalive.intervalSeconds, "TCP_KEEPINTVL"},
        {IPPROTO_TCP, TCP_KEEPCNT, kClientKeepalive.probes, "TCP_KEEPCNT"},
    };
    bool ok = true;
    // Every option is tried even after an earlier one fails, so one refused option still leaves
    // the others set.
    for (const auto& option : options) {
        if (setsockopt(fd, option.level, option.name, &option.value, sizeof option.value) != 0) {
            std::fprintf(stderr, "setsockopt(%s) on socket %d failed: %s\n", option.text, fd, std::strerror(errno));
            ok = false;
        }
    }
    return ok;
}

}  // namespace module_server
