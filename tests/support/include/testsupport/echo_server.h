// A trivial line-echo server on loopback for round-trip benchmarks: it sends every byte back
// to its one client, the cheapest server a round trip can meet (the ceiling of a measurement).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace kavri::testsupport {

class EchoServer {
public:
    // Listens on 127.0.0.1:port and serves the first client that connects.
    explicit EchoServer(uint16_t port);
    ~EchoServer();
    EchoServer(const EchoServer&) = delete;
    EchoServer& operator=(const EchoServer&) = delete;
    bool ok() const { return m_ok; }

private:
    void serve();

    int m_listen = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace kavri::testsupport
