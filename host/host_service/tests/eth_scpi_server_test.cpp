// The SCPI TCP server's start and stop in-process, on loopback, with the readiness file in a
// temporary root: the file names the port bound and only exists once the server listens; a
// stop request ends the loop and closes every client.
#include "eth_scpi_server/eth_scpi_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "eth_scpi_server/stop_flag.h"
#include "posix/unique_fd.h"
#include "testsupport/child_process.h"
#include "testsupport/scpi_client.h"
#include "testsupport/temp_root.h"

namespace {

using namespace host_service;
using namespace std::chrono_literals;
using kavri::testsupport::pollUntil;
using kavri::testsupport::ScpiClient;
using kavri::testsupport::TempRoot;

constexpr const char* kReadyFile = "run/kavri/scpi-ready";

TEST(EthScpiServer, ReadinessNamesThePortBoundAndStopEndsTheLoop)
{
    TempRoot root;
    // A stale file is planted first, so clear_scpi_ready has to remove it before the server runs.
    ASSERT_TRUE(root.writeFile(kReadyFile, "4711\n"));
    clear_scpi_ready();
    EXPECT_FALSE(root.exists(kReadyFile));

    StopFlag stop;
    ASSERT_TRUE(stop.valid());
    EthScpiServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;  // any free port: the file must name the one bound
    // The server runs on its own thread while this one polls for the readiness file for up to 10
    // s.
    auto served = std::async(std::launch::async, [&] { return eth_scpi_server(options, stop); });
    std::string text;
    ASSERT_TRUE(pollUntil(
        [&] {
            text = root.readFile(kReadyFile);
            return !text.empty();
        },
        10s));
    // The newline at the end shows the whole number was written, not a partial port.
    ASSERT_EQ(text.back(), '\n');
    const unsigned long port = std::strtoul(text.c_str(), nullptr, 10);
    ASSERT_GT(port, 0u) << text;
    ScpiClient client;
    ASSERT_TRUE(client.connect("127.0.0.1", static_cast<uint16_t>(port))) << client.errorText();
    // The server's log shows the client was accepted, so the close check below covers a live
    // client.
    ASSERT_TRUE(pollUntil([&] { return root.logged("New client "); }, 10s));

    stop.request();
    // A requested stop makes eth_scpi_server return true.
    EXPECT_TRUE(served.get());
    EXPECT_TRUE(client.waitForClose(10s));
    EXPECT_TRUE(root.logged("SCPI server listening on port " + std::to_string(port)));
}

TEST(EthScpiServer, TakenPortEndsTheServerWithoutReadiness)
{
    TempRoot root;
    // The holder binds loopback port 0 so the kernel picks a free port, listens on it, and
    // getsockname reads the port back; the server is then pointed at that taken port.
    kavri::UniqueFd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    ASSERT_EQ(::listen(holder.get(), 1), 0);
    socklen_t size = sizeof local;
    ASSERT_EQ(::getsockname(holder.get(), reinterpret_cast<sockaddr*>(&local), &size), 0);

    StopFlag stop;
    EthScpiServerOptions options;
    options.address = "127.0.0.1";
    options.port = ntohs(local.sin_port);
    EXPECT_FALSE(eth_scpi_server(options, stop));
    EXPECT_FALSE(root.exists(kReadyFile));
    EXPECT_FALSE(root.logged("SCPI server listening"));
}

TEST(EthScpiServer, PortZeroFromTheSettingsServesTheDefaultWithALogLine)
{
    TempRoot root;
    // A nonzero port is served as given with no log line; 0 falls back to kDefaultScpiPort and
    // logs it.
    EXPECT_EQ(scpiPortToServe(6001), 6001);
    EXPECT_FALSE(root.logged("No SCPI port"));
    EXPECT_EQ(scpiPortToServe(0), kDefaultScpiPort);
    EXPECT_TRUE(root.logged("No SCPI port in the settings: serving on port 5025"));
}

TEST(StopFlag, WakesWaitersAndSelectOnce)
{
    StopFlag stop;
    ASSERT_TRUE(stop.valid());
    EXPECT_FALSE(stop.waitFor(0ms));
    // The waiter would block for an hour, so it passes only if request wakes it; the second
    // request checks that repeating it is harmless.
    auto waiter = std::async(std::launch::async, [&] { return stop.waitFor(std::chrono::hours(1)); });
    stop.request();
    stop.request();
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(stop.requested());
    fd_set readSet;
    FD_ZERO(&readSet);
    FD_SET(stop.fd(), &readSet);
    timeval none{0, 0};
    // With a zero timeout, select returning 1 shows the stop descriptor is already readable.
    EXPECT_EQ(::select(stop.fd() + 1, &readSet, nullptr, nullptr, &none), 1);
}

}  // namespace
