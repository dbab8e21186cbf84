// Start-up settings (configuration folder, port, listening address), the orderly stop and a
// failing accept.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <optional>

#include "fixture_server.h"

namespace module_server_test {
namespace {

class StopSignals : public ::testing::TestWithParam<int> {};

TEST_P(StopSignals, EndTheServerInOrder)
{
    FixtureServer server;
    ASSERT_TRUE(server.start()) << server.errorText();
    ScpiClient idle;
    ScpiClient halfway;
    ASSERT_TRUE(server.connect(idle));
    ASSERT_TRUE(server.connect(halfway));
    ASSERT_EQ(ask(halfway, "*OPC?\n"), "1;+OK");
    ASSERT_TRUE(halfway.send(":TEST:SIZE? #6100000abc"));
    ASSERT_TRUE(server.process().signal(GetParam()));
    const ExitStatus status = server.process().wait();
    EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << server.process().stderrText();
    EXPECT_TRUE(idle.waitForClose(std::chrono::seconds(5)));
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignals, ::testing::Values(SIGTERM, SIGINT));

TEST(StartUp, ConfigurationFolderFromEnvironmentBeforeArgument)
{
    FixtureServer server;
    server.folderGiven(ModuleServer::FolderGiven::Environment);
    ASSERT_TRUE(server.start()) << server.errorText();
    EXPECT_NE(server.process().stderrText().find("[INFO]:  Base configuration path = " + server.module().folder()),
              std::string::npos);
}

TEST(StartUp, ConfigurationFolderDefaultsToConfBelowTheWorkingFolder)
{
    FixtureServer server;
    server.module().configFolder("conf");
    server.folderGiven(ModuleServer::FolderGiven::None).workingFolder(server.root().path());
    ASSERT_TRUE(server.start()) << server.errorText();
    EXPECT_NE(server.process().stderrText().find("[INFO]:  Base configuration path = ./conf"), std::string::npos);
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    EXPECT_EQ(ask(client, ":TEST:PAIR?\n"), "1,2;+OK");
}

// Configuration paths far longer than any fixed buffer are used whole.
TEST(StartUp, LongConfigurationPathIsUsedWhole)
{
    FixtureServer server;
    std::string folder = "conf";
    for (char c : std::string("abcde")) folder += "/" + std::string(220, c);
    server.module().configFolder(folder);
    server.folderGiven(ModuleServer::FolderGiven::Environment);
    ASSERT_TRUE(server.start()) << server.errorText();
    EXPECT_GT(server.module().folder().size(), 1100u);
    EXPECT_TRUE(server.module().exists("stash_started"));
    ScpiClient client;
    ASSERT_TRUE(server.connect(client));
    EXPECT_EQ(ask(client, ":TEST:PAIR?\n"), "1,2;+OK");
}

// The port comes from slot W of the device configuration; without it the server takes 5025.
TEST(StartUp, PortFromTheDeviceConfiguration)
{
    const struct {
        std::optional<uint16_t> slot;
        uint16_t listening;
    } cases[] = {{15025, 15025}, {std::nullopt, 5025}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.listening);
        FixtureServer server;
        if (c.slot)
            server.module().port(*c.slot);
        else
            server.module().withoutSlot('W');
        ASSERT_TRUE(server.start()) << server.errorText();
        EXPECT_NE(server.process().stdoutText().find("Listener on port " + std::to_string(c.listening)),
                  std::string::npos);
        ScpiClient client;
        ASSERT_TRUE(client.connect(server.address(), c.listening));
        EXPECT_EQ(ask(client, "*OPC?\n"), "1;+OK");
    }
}

struct BadSetting {
    const char* name;
    char slot;                         // the flash.inf slot the case changes
    std::optional<std::string> value;  // its value; none: left out
    std::string message;
};

// Test names in ctest show the case's name, not its bytes.
void PrintTo(const BadSetting& c, std::ostream* os)
{
    *os << c.name;
}

class BadSettings : public ::testing::TestWithParam<BadSetting> {};

TEST_P(BadSettings, EndStartUpWithStatusOne)
{
    FixtureServer server;
    if (GetParam().value)
        server.module().slot(GetParam().slot, *GetParam().value);
    else
        server.module().withoutSlot(GetParam().slot);
    const ExitStatus status = server.runToExit();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_NE(server.process().stderrText().find(GetParam().message), std::string::npos)
        << server.process().stderrText();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettings,
    ::testing::Values(BadSetting{"PortNotANumber", 'W', "50x25", "is not a port number: \"50x25\""},
                      BadSetting{"PortOutOfRange", 'W', "70000", "is not a port number: \"70000\""},
                      BadSetting{"NoAddressInSimulation", 'U', std::nullopt, "USB link address"},
                      BadSetting{"AddressNotIPv4", 'U', "module-one", "not an IPv4 address"},
                      // An address of another machine cannot be bound.
                      BadSetting{"AddressNotLocal", 'U', "192.0.2.1", "bind failed"}),
    [](const ::testing::TestParamInfo<BadSetting>& info) { return std::string(info.param.name); });

// The lowest descriptor limit that leaves exactly `free` numbers unused for a process (new
// descriptors take the lowest free number, so the open ones above the limit do not count).
rlim_t limitLeavingFree(pid_t pid, int free)
{
    std::vector<bool> open;
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) return 0;
    while (dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.') continue;
        const size_t fd = static_cast<size_t>(std::atoi(entry->d_name));
        if (fd >= open.size()) open.resize(fd + 1);
        open[fd] = true;
    }
    closedir(folder);
    rlim_t limit = 0;
    for (int unused = 0; unused < free; ++limit)
        if (limit >= open.size() || !open[limit]) ++unused;
    return limit;
}

// Out of descriptors, accept fails: the failure is logged, the clients already connected are
// served, and the waiting connection is taken once a descriptor is free again.
TEST(Accept, FailureIsLoggedAndServingGoesOn)
{
    FixtureServer server;
    ASSERT_TRUE(server.start()) << server.errorText();
    const int free = 3;
    const rlim_t fileLimit = limitLeavingFree(server.process().pid(), free);
    ASSERT_GT(fileLimit, 0u);
    const rlimit limit{fileLimit, fileLimit};
    ASSERT_EQ(prlimit(server.process().pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (int i = 0; i < free; ++i) {
        clients.push_back(std::make_unique<ScpiClient>());
        ASSERT_TRUE(server.connect(*clients.back()));
        ASSERT_EQ(ask(*clients.back(), "*OPC?\n"), "1;+OK");
    }
    ScpiClient waiting;
    ASSERT_TRUE(server.connect(waiting));  // completed by the kernel, not yet accepted
    ASSERT_TRUE(server.process().waitUntil(
        [&] { return server.process().stderrText().find("accept: Too many open files") != std::string::npos; }));
    EXPECT_EQ(ask(*clients.front(), ":TEST:PAIR?\n"), "1,2;+OK");
    clients.back()->close();
    EXPECT_EQ(ask(waiting, "*OPC?\n"), "1;+OK");
    EXPECT_TRUE(server.process().running());
}

}  // namespace
}  // namespace module_server_test
