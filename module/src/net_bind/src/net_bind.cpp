#include "net_bind/net_bind.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "DeviceConfig.h"
#include "sim_env/sim_env.h"

namespace module_net {

bool listening_address(std::string& address)
{
    address.clear();
    if (!kavri::simulationMode()) return true;
    const char* text = DeviceConfig::getInstance()->getValue(KEY_UIP);
    in_addr parsed{};
    if (text == nullptr || inet_pton(AF_INET, text, &parsed) != 1) {
        std::fprintf(stderr,
                     "[ERROR]: simulation listens on the USB link address of the device configuration, "
                     "which is %s%s%s\n",
                     text ? "not an IPv4 address: \"" : "not set", text ? text : "", text ? "\"" : "");
        return false;
    }
    address = text;
    return true;
}

int open_listener(const std::string& address, uint16_t port, int backlog, ListenStep& failedStep)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!address.empty() && inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) {
        failedStep = ListenStep::Address;
        errno = EINVAL;
        return -1;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        failedStep = ListenStep::Socket;
        return -1;
    }
    const int on = 1;
    failedStep = ListenStep::None;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        failedStep = ListenStep::Option;
    else if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        failedStep = ListenStep::Bind;
    else if (::listen(fd, backlog) != 0)
        failedStep = ListenStep::Listen;
    if (failedStep == ListenStep::None) return fd;
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

bool send_all(int fd, const void* bytes, size_t length)
{
    const auto* next = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        const ssize_t sent = ::send(fd, next, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        next += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace module_net
