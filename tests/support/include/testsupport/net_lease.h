// Private loopback subnets and ports, unique across concurrently running test processes.
// A lease holds an flock on /tmp/kavri-test-locks/<kind>-<n>.lock until it is destroyed,
// so a crashed test frees its lease with its process. run-simulator.sh takes the same lock
// for its subnet, and a subnet is leased only when its product endpoints are free, so tests
// keep off the subnets of running simulators and of other programs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kavri::testsupport {

class FileLock;

// A "127.k" subnet (k in 1..254) for KAVRI_MODULE_SUBNET.
class SubnetLease {
public:
    // The next free subnet, or an empty pointer when all are taken.
    static std::unique_ptr<SubnetLease> acquire();
    // Exactly subnet k, or an empty pointer when another lease or a simulator holds it, or a
    // socket holds one of its product endpoints (host at .0.1 on TCP 5025 and 8888 and UDP
    // 7502, module n at .(6+n).1 on TCP 6000+n and UDP 7502, n = 1..4).
    static std::unique_ptr<SubnetLease> tryAcquire(int k);
    ~SubnetLease();

    int k() const { return m_k; }
    // "127.k": the value for KAVRI_MODULE_SUBNET.
    std::string prefix() const { return "127." + std::to_string(m_k); }
    // "127.k.c.d"
    std::string address(int c, int d) const;
    // The locked descriptor, to hand to a child that runs on this subnet (run-simulator.sh
    // takes the lock through it instead of finding the subnet held).
    int lockDescriptor() const;

private:
    SubnetLease(int k, std::unique_ptr<FileLock> lock);
    int m_k;
    std::unique_ptr<FileLock> m_lock;
};

// A loopback TCP or UDP port that was free when leased and that no other lease holds.
class PortLease {
public:
    enum class Protocol {
        Tcp,
        Udp
    };
    static std::unique_ptr<PortLease> acquire(Protocol protocol = Protocol::Tcp);
    ~PortLease();
    uint16_t port() const { return m_port; }

private:
    PortLease(uint16_t port, std::unique_ptr<FileLock> lock);
    uint16_t m_port;
    std::unique_ptr<FileLock> m_lock;
};

}  // namespace kavri::testsupport
