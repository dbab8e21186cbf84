#include "eth_scpi_server/stop_flag.h"

#include <fcntl.h>

#include "posix/full_io.h"

namespace host_service {

StopFlag::StopFlag()
{
    kavri::makePipe(m_readEnd, m_writeEnd, O_CLOEXEC | O_NONBLOCK);
}

void StopFlag::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_requested.exchange(true)) return;
    }
    m_wake.notify_all();
    // One byte that nobody reads: the read end stays readable from now on.
    const char byte = 1;
    if (m_writeEnd) kavri::writeFully(m_writeEnd.get(), &byte, 1);
}

bool StopFlag::waitFor(std::chrono::milliseconds period) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_wake.wait_for(lock, period, [this] { return m_requested.load(); });
}

}  // namespace host_service
