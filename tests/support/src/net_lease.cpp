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

private:
    UniqueFd m_fd;
};

namespace {

constexpr int kFirstSubnet = 1;
constexpr int kLastSubnet = 254;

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

}  // namespace

SubnetLease::SubnetLease(int k, std::unique_ptr<FileLock> lock) : m_k(k), m_lock(std::move(lock)) {}
SubnetLease::~SubnetLease() = default;

std::unique_ptr<SubnetLease> SubnetLease::tryAcquire(int k)
{
    if (k < kFirstSubnet || k > kLastSubnet) return nullptr;
    auto lock = FileLock::tryTake("subnet-" + std::to_string(k));
    if (!lock) return nullptr;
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
