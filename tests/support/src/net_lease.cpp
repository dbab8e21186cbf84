#include "testsupport/net_lease.h"

#include "posix/files.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <random>
#include <sys/file.h>
#include <sys/socket.h>

namespace kavri::testsupport {

// An exclusive flock on a lock file, held while the object lives.
class FileLock {
public:
    static std::unique_ptr<FileLock> tryTake(const std::string& name)
    {
        const std::string folder = "/tmp/kavri-test-locks";
        makeDirectories(folder);
        UniqueFd fd(::open((folder + "/" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!fd || ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
        return std::make_unique<FileLock>(std::move(fd));
    }

    explicit FileLock(UniqueFd fd) : m_fd(std::move(fd)) {}
    int descriptor() const { return m_fd.get(); }

private:
    UniqueFd m_fd;
};

namespace {

constexpr int kFirstSubnet = 1;
constexpr int kLastSubnet = 254;

// The product endpoints of a subnet: the host at .0.1 (SCPI, maintenance, keypad relay) and
// modules 1..4 at .(6+n).1 (SCPI on 6000+n, maintenance).
struct Endpoint {
    int c;
    uint16_t port;
    PortLease::Protocol protocol;
};
constexpr Endpoint kProductEndpoints[] = {
    {0, 5025, PortLease::Protocol::Tcp},  {0, 7502, PortLease::Protocol::Udp},  {0, 8888, PortLease::Protocol::Tcp},
    {7, 6001, PortLease::Protocol::Tcp},  {7, 7502, PortLease::Protocol::Udp},  {8, 6002, PortLease::Protocol::Tcp},
    {8, 7502, PortLease::Protocol::Udp},  {9, 6003, PortLease::Protocol::Tcp},  {9, 7502, PortLease::Protocol::Udp},
    {10, 6004, PortLease::Protocol::Tcp}, {10, 7502, PortLease::Protocol::Udp},
};

int randomBetween(int low, int high)
{
    static thread_local std::mt19937 generator(std::random_device{}());
    return std::uniform_int_distribution<int>(low, high)(generator);
}

// A port the kernel considers free on loopback now, or 0.
uint16_t freshPort(PortLease::Protocol protocol)
{
    const UniqueFd fd(
        ::socket(AF_INET, (protocol == PortLease::Protocol::Tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!fd) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    uint16_t port = 0;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    return port;
}

// True when a socket can bind the address and port now. TCP probes with SO_REUSEADDR as the
// servers do, so a connection in TIME_WAIT does not count as taken but a listener does; UDP
// probes without it, so any bound socket counts.
bool bindable(const std::string& address, uint16_t port, PortLease::Protocol protocol)
{
    const bool tcp = protocol == PortLease::Protocol::Tcp;
    const UniqueFd fd(::socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    const int on = 1;
    if (tcp && ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return false;
    return ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
}

// A simulator or another program on the subnet would make the tests' programs fail to bind,
// or answer in their place.
bool productEndpointsFree(int k)
{
    const std::string prefix = "127." + std::to_string(k) + ".";
    for (const Endpoint& endpoint : kProductEndpoints) {
        if (!bindable(prefix + std::to_string(endpoint.c) + ".1", endpoint.port, endpoint.protocol)) return false;
    }
    return true;
}

}  // namespace

SubnetLease::SubnetLease(int k, std::unique_ptr<FileLock> lock) : m_k(k), m_lock(std::move(lock)) {}
SubnetLease::~SubnetLease() = default;

std::unique_ptr<SubnetLease> SubnetLease::tryAcquire(int k)
{
    if (k < kFirstSubnet || k > kLastSubnet) return nullptr;
    auto lock = FileLock::tryTake("subnet-" + std::to_string(k));
    // Probed under the lock: a simulator takes the same lock, other programs do not.
    if (!lock || !productEndpointsFree(k)) return nullptr;
    return std::unique_ptr<SubnetLease>(new SubnetLease(k, std::move(lock)));
}

std::unique_ptr<SubnetLease> SubnetLease::acquire()
{
    // A random start keeps parallel tests from contending for the same first numbers.
    const int count = kLastSubnet - kFirstSubnet + 1;
    const int start = randomBetween(0, count - 1);
    for (int i = 0; i < count; ++i) {
        if (auto lease = tryAcquire(kFirstSubnet + (start + i) % count)) return lease;
    }
    return nullptr;
}

int SubnetLease::lockDescriptor() const
{
    return m_lock->descriptor();
}

std::string SubnetLease::address(int c, int d) const
{
    return prefix() + "." + std::to_string(c) + "." + std::to_string(d);
}

PortLease::PortLease(uint16_t port, std::unique_ptr<FileLock> lock) : m_port(port), m_lock(std::move(lock)) {}
PortLease::~PortLease() = default;

std::unique_ptr<PortLease> PortLease::acquire(Protocol protocol)
{
    for (int attempt = 0; attempt < 200; ++attempt) {
        const uint16_t port = freshPort(protocol);
        if (port == 0) continue;
        if (auto lock = FileLock::tryTake("port-" + std::to_string(port)))
            return std::unique_ptr<PortLease>(new PortLease(port, std::move(lock)));
    }
    return nullptr;
}

}  // namespace kavri::testsupport
