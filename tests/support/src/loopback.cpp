/*
 * Helpers the loopback test clients share: the time left to a deadline, and turning a host into a
 * loopback socket address.
 */
#include "loopback.h"

#include "sim_env/sim_env.h"

#include <arpa/inet.h>

namespace kavri::testsupport::detail {

int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

bool loopbackAddress(const std::string& host, sockaddr_in& address, std::string& error)
{
    // Only "localhost" is translated, and other names fail inet_pton. destinationAllowed runs
    // first, so its reason is the one reported.
    const std::string dotted = host == "localhost" ? "127.0.0.1" : host;
    if (!destinationAllowed(dotted, &error)) return false;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, dotted.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + host;
        return false;
    }
    // Any 127.x.x.x address is accepted.
    if ((ntohl(address.sin_addr.s_addr) >> 24) != 127) {
        error = "test clients reach only loopback: " + host;
        return false;
    }
    return true;
}

}  // namespace kavri::testsupport::detail
