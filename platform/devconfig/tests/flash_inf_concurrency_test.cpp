// Two processes change different flash.inf letters at the same time, one through the
// codec (as module_udp_service does) and one through DeviceConfig (as module_scpi_server
// does); neither change may be lost, and every read meanwhile sees a whole file.
#include "DeviceConfig.h"
#include "devconfig/flash_inf.h"

#include "test_files.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

pid_t spawnWriter(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    std::string program = FLASH_INF_WRITER;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (std::string& arg : copies)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    return pid;
}

TEST(FlashInfConcurrency, TwoProcessesLoseNoChange)
{
    constexpr int kRounds = 200;
    TempFolder folder;
    const std::string path = folder.file("flash.inf");
    devconfig::FlashInfTable initial = devconfig::emptyFlashInf();
    devconfig::setFlashInfValue(initial, 'A', "192.168.1.20");
    devconfig::setFlashInfValue(initial, 'S', "INST581642");
    devconfig::setFlashInfValue(initial, 'U', "127.0.7.1");
    ASSERT_EQ(devconfig::writeFlashInf(path, initial), 1);

    const std::string rounds = std::to_string(kRounds);
    std::vector<pid_t> writers = {
        spawnWriter({"codec", path, "O", rounds}),
        spawnWriter({"config", path, std::to_string(KEY_PORT), rounds}),
    };
    ASSERT_GT(writers[0], 0);
    ASSERT_GT(writers[1], 0);

    size_t reads = 0;
    size_t badReads = 0;
    std::vector<int> statuses;
    while (statuses.size() < writers.size()) {
        devconfig::FlashInfTable table;
        size_t malformed = 0;
        ++reads;
        if (devconfig::readFlashInf(path, table, nullptr, &malformed) != 1 || malformed != 0 ||
            !devconfig::flashInfValue(table, 'A') || !devconfig::flashInfValue(table, 'S') ||
            !devconfig::flashInfValue(table, 'U'))
            ++badReads;
        for (pid_t& pid : writers) {
            int status = 0;
            if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
                statuses.push_back(status);
                pid = 0;
            }
        }
    }
    for (int status : statuses) {
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(badReads, 0u) << "of " << reads << " reads";

    devconfig::FlashInfTable final;
    ASSERT_EQ(devconfig::readFlashInf(path, final), 1);
    EXPECT_STREQ(devconfig::flashInfValue(final, 'O'), ("O-" + rounds).c_str());
    EXPECT_STREQ(devconfig::flashInfValue(final, 'W'), ("W-" + rounds).c_str());
    EXPECT_STREQ(devconfig::flashInfValue(final, 'A'), "192.168.1.20");
    EXPECT_STREQ(devconfig::flashInfValue(final, 'S'), "INST581642");
    EXPECT_STREQ(devconfig::flashInfValue(final, 'U'), "127.0.7.1");
}

}  // namespace
