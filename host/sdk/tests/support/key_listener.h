// The key listener of the keypad relay's tests: a TCP listener on an address's port 8888
// that accepts connections one at a time and keeps what each one carried.
#pragma once

#include "instrument_sdk/KeypadRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sdk_test {

using Bytes = std::vector<uint8_t>;

class KeyListener {
public:
    explicit KeyListener(const std::string& address)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(KEY_LISTENER_PORT);
        m_ok = m_fd >= 0 && ::inet_pton(AF_INET, address.c_str(), &local.sin_addr) == 1 &&
               ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 && ::listen(m_fd, 128) == 0;
        if (m_ok) m_thread = std::thread([this] { serve(); });
    }
    ~KeyListener()
    {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_ok; }

    // What the connections carried, once `count` have ended (or the bound, which only catches
    // a relay that never sends, has passed).
    std::vector<Bytes> connections(size_t count, std::chrono::milliseconds bound = std::chrono::seconds(10))
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_arrived.wait_for(lock, bound, [&] { return m_payloads.size() >= count; });
        return m_payloads;
    }

private:
    void serve()
    {
        while (!m_stop) {
            pollfd listening{m_fd, POLLIN, 0};
            if (::poll(&listening, 1, 20) <= 0) continue;
            const int client = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            Bytes payload;
            uint8_t buffer[64];
            for (;;) {
                pollfd readable{client, POLLIN, 0};
                if (::poll(&readable, 1, 5000) <= 0) break;
                const ssize_t got = ::read(client, buffer, sizeof buffer);
                if (got <= 0) break;
                payload.insert(payload.end(), buffer, buffer + got);
            }
            ::close(client);
            {
                const std::lock_guard<std::mutex> guard(m_mutex);
                m_payloads.push_back(payload);
            }
            m_arrived.notify_all();
        }
    }

    int m_fd = -1;
    bool m_ok = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Bytes> m_payloads;
};

// One connection per code, each carrying its code alone.
inline std::vector<Bytes> oneByteEach(const Bytes& codes)
{
    std::vector<Bytes> connections;
    for (uint8_t code : codes) connections.push_back(Bytes{code});
    return connections;
}

}  // namespace sdk_test
