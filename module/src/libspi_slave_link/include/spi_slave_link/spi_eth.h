// SpiEth: the SPI link's frame exchange over a TCP socket instead of the SPI slave port. One
// client at a time: each readBlock takes what the client sent and answers with a frame of the
// same size. Listens where every module server listens (net_bind/net_bind.h).
#pragma once

#include <netinet/in.h>

#include <cstdint>

#include "posix/unique_fd.h"

class SpiEth final {
public:
    SpiEth() = default;
    ~SpiEth();
    SpiEth(const SpiEth&) = delete;
    SpiEth& operator=(const SpiEth&) = delete;

    // Listens at the port (1-65535) with a backlog of 1; 0, or -1 after a message.
    int init(int port);

    // Waits for a client when none is connected, receives up to `size` bytes into rx (one
    // receive) and sends the `size` bytes of tx back. 0 when all were sent; -1 when the client
    // left, failed or could not take the answer (its connection is closed, and the next call
    // waits for a new client), or when no client could be accepted.
    int readBlock(uint8_t* rx, const uint8_t* tx, uint32_t size);

    // Closes the client and the listening socket.
    void deinit();

private:
    kavri::UniqueFd m_socketFd;
    kavri::UniqueFd m_clientFd;
    sockaddr_in m_serverAddr{};
};
