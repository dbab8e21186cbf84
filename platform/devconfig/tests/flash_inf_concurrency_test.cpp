// Two processes change different flash.inf letters at the same time, one through the
// codec (as module_udp_service does) and one through DeviceConfig (as module_scpi_server
// does); neither change may be lost, and every read meanwhile sees a whole file.
#include "DeviceConfig.h"
#include "devconfig/flash_inf.h"

#include "testsupport/child_process.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using kavri::testsupport::ChildOptions;
using kavri::testsupport::ChildProcess;

// Wraps the helper's command-line arguments in ChildOptions, leaving the other options at their
// defaults.
ChildOptions writerArgs(std::vector<std::string> args)
{
    ChildOptions options;
    options.args = std::move(args);
    return options;
}

TEST(FlashInfConcurrency, TwoProcessesLoseNoChange)
{
    constexpr int kRounds = 200;
    kavri::testsupport::TempRoot folder(false);
    const std::string path = folder.file("flash.inf");
    // A, S and U are never written by the children, so every read must still find them.
    devconfig::FlashInfTable initial = devconfig::emptyFlashInf();
    devconfig::setFlashInfValue(initial, 'A', "192.168.1.20");
    devconfig::setFlashInfValue(initial, 'S', "INST581642");
    devconfig::setFlashInfValue(initial, 'U', "127.0.7.1");
    ASSERT_EQ(devconfig::writeFlashInf(path, initial), 1);

    const std::string rounds = std::to_string(kRounds);
    ChildProcess codecWriter;
    ChildProcess configWriter;
    // O is passed as a letter, while the other writer gets KEY_PORT as a number, which maps to W.
    ASSERT_TRUE(codecWriter.start(FLASH_INF_WRITER, writerArgs({"codec", path, "O", rounds})))
        << codecWriter.errorText();
    ASSERT_TRUE(configWriter.start(FLASH_INF_WRITER, writerArgs({"config", path, std::to_string(KEY_PORT), rounds})))
        << configWriter.errorText();

    size_t reads = 0;
    size_t badReads = 0;
    // The parent keeps reading until both children end. A read of a half-written file would show
    // malformed lines or lose A, S or U, and is counted as bad.
    while (codecWriter.running() || configWriter.running()) {
        devconfig::FlashInfTable table;
        size_t malformed = 0;
        ++reads;
        if (devconfig::readFlashInf(path, table, nullptr, &malformed) != 1 || malformed != 0 ||
            !devconfig::flashInfValue(table, 'A') || !devconfig::flashInfValue(table, 'S') ||
            !devconfig::flashInfValue(table, 'U'))
            ++badReads;
    }
    for (ChildProcess* writer : {&codecWriter, &configWriter}) {
        const auto status = writer->wait();
        // Each child must exit normally with code 0; otherwise its status and stderr are shown.
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << ": " << writer->stderrText();
    }
    EXPECT_EQ(badReads, 0u) << "of " << reads << " reads";

    devconfig::FlashInfTable final;
    ASSERT_EQ(devconfig::readFlashInf(path, final), 1);
    // Each writer's last value must be present; a merge based on a stale read by the other writer
    // would have put back an earlier round's value.
    EXPECT_STREQ(devconfig::flashInfValue(final, 'O'), ("O-" + rounds).c_str());
    EXPECT_STREQ(devconfig::flashInfValue(final, 'W'), ("W-" + rounds).c_str());
    EXPECT_STREQ(devconfig::flashInfValue(final, 'A'), "192.168.1.20");
    EXPECT_STREQ(devconfig::flashInfValue(final, 'S'), "INST581642");
    EXPECT_STREQ(devconfig::flashInfValue(final, 'U'), "127.0.7.1");
}

}  // namespace
