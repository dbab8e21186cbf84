// The backup file of the device settings, on real files below a temporary KAVRI_ROOT.
#include "instrument_sdk/NullEeprom.h"

#include "testsupport/child_process.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using kavri::testsupport::ChildOptions;
using kavri::testsupport::ChildProcess;
using kavri::testsupport::folderNames;
using kavri::testsupport::TempRoot;
using Bytes = std::vector<uint8_t>;

// Path below the temporary root. TempRoot's readFile, exists and writeFile resolve it there, and
// the tests expect NullEeprom to save to the same place.
constexpr const char* kFile = "home/kavri/orvak/config/flash.ini";

// Copies the characters one for one. std::string keeps its length, so zero bytes read back from
// the file survive the comparison.
Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

// Each test gets a fresh TempRoot. fileBytes reads what NullEeprom saved back from disk, not from
// the store's memory.
class NullEepromTest : public ::testing::Test {
protected:
    Bytes fileBytes() const { return bytesOf(m_root.readFile(kFile)); }

    TempRoot m_root;
};

TEST_F(NullEepromTest, MissingFileIsAnEmptyImage)
{
    NullEeprom store;
    ASSERT_TRUE(store.init());
    EXPECT_EQ(store.size(), 0u);
    EXPECT_TRUE(m_root.exists("home/kavri/orvak/config")) << "the folders are made";
    EXPECT_FALSE(m_root.exists(kFile)) << "loading creates no file";

    // A read beyond the image fails. The message shows offset+length against the current image
    // size, here 0+1024 > 0.
    Bytes buffer(1024);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.read(0, buffer.data(), buffer.size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "NullEeprom::read OOB 0+1024 > 0\n");

    Bytes blob(1024);
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i);
    // Writing past the end grows the image to offset + length (0 + 1024 here), and the saved file
    // holds the whole image.
    ASSERT_TRUE(store.write(0, blob.data(), blob.size()));
    EXPECT_EQ(store.size(), 1024u);
    EXPECT_EQ(fileBytes(), blob);
    // A lock file stays beside the data after a save. The failed-save test expects exactly these
    // two names in the folder.
    EXPECT_TRUE(m_root.exists("home/kavri/orvak/config/flash.ini.lock"));
}

TEST_F(NullEepromTest, SmallWriteIntoAnEmptyImageZeroFillsTheGap)
{
    NullEeprom store;
    ASSERT_TRUE(store.init());
    const Bytes four = {0xA1, 0xA2, 0xA3, 0xA4};
    // Offset 10 with 4 bytes gives a 14-byte image: bytes 0..9 are zero and bytes 10..13 are the
    // data.
    ASSERT_TRUE(store.write(10, four.data(), four.size()));
    Bytes expected(10, 0);
    expected.insert(expected.end(), four.begin(), four.end());
    EXPECT_EQ(fileBytes(), expected);

    Bytes middle(6);
    // 8 + 6 ends exactly at 14, so the read is allowed and returns two fill zeros, then the data.
    ASSERT_TRUE(store.read(8, middle.data(), middle.size()));
    EXPECT_EQ(middle, (Bytes{0, 0, 0xA1, 0xA2, 0xA3, 0xA4}));
    testing::internal::CaptureStderr();
    // 8 + 7 = 15 is one byte past 14 and is refused. The huge offset 0xFFFFFFFF with length 2 must
    // be refused too, and its message prints the offset in full.
    EXPECT_FALSE(store.read(8, middle.data(), 7));
    EXPECT_FALSE(store.read(0xFFFFFFFF, middle.data(), 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NullEeprom::read OOB 8+7 > 14\nNullEeprom::read OOB 4294967295+2 > 14\n");
    // Null buffers are refused for both read and write.
    EXPECT_FALSE(store.read(0, nullptr, 1));
    EXPECT_FALSE(store.write(0, nullptr, 1));
}

TEST_F(NullEepromTest, BlobWrittenOverShortAndLongerFiles)
{
    const struct {
        const char* what;
        size_t existing;
        size_t expectedSize;
    } cases[] = {
        {"short file", 100, 1024},
        {"longer file keeps its tail", 2000, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string old(c.existing, '\0');
        // The old content cycles through a..z, so a kept tail can be told apart from the 0x3C blob
        // and from zero fill.
        for (size_t i = 0; i < old.size(); ++i) old[i] = char('a' + i % 26);
        ASSERT_TRUE(m_root.writeFile(kFile, old));

        NullEeprom store;
        ASSERT_TRUE(store.init());
        // init loads the whole existing file, so the image size equals the file size.
        ASSERT_EQ(store.size(), c.existing);
        Bytes loaded(c.existing);
        ASSERT_TRUE(store.read(0, loaded.data(), loaded.size()));
        EXPECT_EQ(loaded, bytesOf(old));

        const Bytes blob(1024, 0x3C);
        ASSERT_TRUE(store.write(0, blob.data(), blob.size()));
        const Bytes now = fileBytes();
        ASSERT_EQ(now.size(), c.expectedSize);
        EXPECT_EQ(Bytes(now.begin(), now.begin() + 1024), blob);
        // The bytes after the blob are the old text from offset min(1024, existing). That is
        // nothing for the 100-byte file, which becomes exactly 1024 bytes, and old bytes
        // 1024..1999 for the 2000-byte file.
        EXPECT_EQ(std::string(now.begin() + 1024, now.end()), old.substr(std::min<size_t>(1024, c.existing)));
    }
}

TEST_F(NullEepromTest, WrongThingsAtThePathMakeInitFail)
{
    {
        ASSERT_TRUE(m_root.makeFolder(kFile));
        NullEeprom store;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(store.init());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "NullEeprom fopen: Is a directory\n");
        EXPECT_EQ(store.size(), 0u);
    }
    // The store created after `other` uses `other`'s root, as the expected message built with
    // other.file shows.
    TempRoot other;
    ASSERT_TRUE(other.writeFile("home/kavri/orvak/config", "a file where the folder belongs"));
    NullEeprom store;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.init());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NullEeprom: " + other.file("home/kavri/orvak/config") + " exists but not a directory\n");
    const Bytes blob(4, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.write(0, blob.data(), blob.size()));
    // Only discards the captured text. The check is that the write fails and the file blocking the
    // folder stays unchanged.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(other.readFile("home/kavri/orvak/config"), "a file where the folder belongs");
}

TEST_F(NullEepromTest, WithoutASimulationRootThereIsNoPath)
{
    kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    NullEeprom store;
    const Bytes blob(4, 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store.init());
    EXPECT_FALSE(store.write(0, blob.data(), blob.size()));
    // Without KAVRI_ROOT, both init and write report the bad path. write resolves the path again
    // after the failed init, so the message appears twice.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "NullEeprom: bad path\nNullEeprom: bad path\n");
}

TEST_F(NullEepromTest, FailedSaveLeavesThePreviousFileWhole)
{
    const std::string previous(1024, 'P');
    ASSERT_TRUE(m_root.writeFile(kFile, previous));
    ChildProcess writer;
    ChildOptions options;
    // The child saves 1024 bytes of 0x51 with files limited to 512 bytes, so the save cannot
    // complete and the child exits with 1.
    options.args = {"limited", "0x51", "512"};
    ASSERT_TRUE(writer.start(NULL_EEPROM_WRITER, options)) << writer.errorText();
    const auto status = writer.wait();
    EXPECT_TRUE(status.exited && status.code == 1) << status.describe();
    EXPECT_EQ(writer.stderrText(), "NullEeprom fwrite: File too large\n");
    EXPECT_EQ(m_root.readFile(kFile), previous);
    // The old 1024 'P' bytes survive, and only the data and lock names remain, so nothing partial
    // is left beside them.
    EXPECT_EQ(folderNames(m_root.file("home/kavri/orvak/config")),
              (std::set<std::string>{"flash.ini", "flash.ini.lock"}))
        << "no temporary file is left";
}

TEST_F(NullEepromTest, TwoProcessesSavingAtOnceNeverLeaveATornFile)
{
    constexpr const char* kRounds = "150";
    ChildOptions first;
    first.args = {"rounds", "0x10", kRounds};
    ChildOptions second;
    // Each child saves 150 times. One steps through 0x10..0x17 and the other through 0x80..0x87,
    // so the two never write the same byte.
    second.args = {"rounds", "0x80", kRounds};
    ChildProcess a;
    ChildProcess b;
    ASSERT_TRUE(a.start(NULL_EEPROM_WRITER, first)) << a.errorText();
    ASSERT_TRUE(b.start(NULL_EEPROM_WRITER, second)) << b.errorText();

    size_t reads = 0;
    size_t torn = 0;
    std::string example;
    while (a.running() || b.running()) {
        if (!m_root.exists(kFile)) continue;  // not written yet; once there it is only ever replaced
        const std::string text = m_root.readFile(kFile);
        ++reads;
        // A whole save is 1024 copies of one byte. Any other size, or a second byte value, means a
        // partial or mixed file was seen.
        if (text.size() != 1024 || text.find_first_not_of(text[0]) != std::string::npos) {
            ++torn;
            example = std::to_string(text.size()) + " bytes";
        }
    }
    for (ChildProcess* writer : {&a, &b}) {
        const auto status = writer->wait();
        EXPECT_TRUE(status.exited && status.code == 0) << status.describe() << ": " << writer->stderrText();
    }
    EXPECT_EQ(torn, 0u) << "of " << reads << " reads, e.g. " << example;
    const std::string last = m_root.readFile(kFile);
    ASSERT_EQ(last.size(), 1024u);
    EXPECT_EQ(last.find_first_not_of(last[0]), std::string::npos);
}

}  // namespace
