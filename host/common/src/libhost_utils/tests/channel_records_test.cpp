/*
 * Tests how ChannelRecordsMap opens, sizes and maps the channel-records object, both as a file
 * below the test root and as a POSIX shared-memory object. openForWriting sets the size and mode
 * 0644. openForReading maps whatever is there and counts whole records of kChannelRecordSize
 * bytes, which the expectations fix at 1816. Failures report the step (Open or Map) and the errno,
 * and remove drops the name while existing mappings stay usable.
 */
#include "host_utils/channel_records.h"

#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kavri::ChannelRecordsMap;
using kavri::ChannelRecordsObject;
using kavri::kChannelRecordSize;
using Step = kavri::ChannelRecordsMap::Step;

// Path of the standard object, relative to the test root.
constexpr const char* kObjectFile = "dev/shm/kavriData";

mode_t permissionBits(const std::string& path)
{
    struct stat info {};
    // 07777 keeps the set-id and sticky bits along with the permissions. A failed stat gives 0,
    // which fails any mode check.
    return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Restores the process umask at the end of the scope.
class ScopedUmask {
public:
    // umask returns the mask it replaces, and the destructor puts that mask back.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

class ChannelRecordsFile : public ::testing::Test {
protected:
    kavri::testsupport::TempRoot m_root;
    // This is initialised after m_root only because m_root is declared first, and the path depends
    // on it.
    std::string m_path = m_root.file(kObjectFile);
};

TEST_F(ChannelRecordsFile, TheSimulationObjectIsAFileBelowTheRoot)
{
    const ChannelRecordsObject object = ChannelRecordsObject::standard();
    EXPECT_FALSE(object.isPosixObject());
    EXPECT_EQ(object.name(), m_path);
}

// Whatever the umask and whatever an earlier run left, the object ends up 0644.
TEST_F(ChannelRecordsFile, WriterLeavesMode0644)
{
    struct Case {
        mode_t umask;
        int existingMode;  // -1: no object yet
    };
    // The object is unlinked first, so a case without one really starts empty. A umask of 077
    // alone would give 0600, and an old 0600 or 0666 file would keep its mode, so 0644 in every
    // case shows the writer sets the mode itself.
    for (const Case& c : {Case{022, -1}, Case{0, -1}, Case{077, -1}, Case{022, 0666}, Case{0, 0600}}) {
        ::unlink(m_path.c_str());
        if (c.existingMode >= 0) {
            ASSERT_TRUE(m_root.writeFile(kObjectFile, "old", static_cast<unsigned>(c.existingMode)));
        }
        ScopedUmask mask(c.umask);
        const ChannelRecordsMap map =
            ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 2 * kChannelRecordSize);
        ASSERT_TRUE(map.mapped()) << std::strerror(map.error());
        EXPECT_EQ(permissionBits(m_path), 0644u) << "umask " << c.umask << ", existing " << c.existingMode;
    }
}

TEST_F(ChannelRecordsFile, WriterSizesTheObjectAndKeepsTheOldBytes)
{
    std::string old(3000, '\0');
    // A repeating a-to-z pattern makes any moved or lost byte show.
    for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>('a' + i % 26);
    ASSERT_TRUE(m_root.writeFile(kObjectFile, old));

    {
        // 3632 bytes is two records. The 3000 old bytes stay at the start, and the 632 added bytes
        // read as zero.
        const ChannelRecordsMap grown = ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 3632);
        ASSERT_TRUE(grown.mapped());
        EXPECT_EQ(grown.size(), 3632u);
        EXPECT_EQ(grown.channels(), 2u);
        const char* bytes = static_cast<const char*>(grown.data());
        EXPECT_EQ(std::string(bytes, old.size()), old);
        EXPECT_EQ(std::string(bytes + old.size(), 3632 - old.size()), std::string(3632 - old.size(), '\0'));
    }
    // This runs after the first map is gone. Shrinking to 1816 truncates the file itself, not just
    // the mapping.
    const ChannelRecordsMap shrunk = ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 1816);
    ASSERT_TRUE(shrunk.mapped());
    EXPECT_EQ(std::string(static_cast<const char*>(shrunk.data()), 1816), old.substr(0, 1816));
    EXPECT_EQ(m_root.readFile(kObjectFile).size(), 1816u);
}

TEST_F(ChannelRecordsFile, ReaderCountsWholeRecordsOnly)
{
    struct Case {
        size_t bytes;
        uint32_t channels;
    };
    // channels is bytes divided by 1816, rounded down: 9080 gives 5, 3000 gives 1 with 1184 left
    // over, and 1000 gives 0. size still reports every byte.
    for (const Case& c : {Case{1816, 1}, Case{3632, 2}, Case{7264, 4}, Case{9080, 5}, Case{1000, 0}, Case{3000, 1}}) {
        ASSERT_TRUE(m_root.writeFile(kObjectFile, std::string(c.bytes, 'x')));
        const ChannelRecordsMap map = ChannelRecordsMap::openForReading(ChannelRecordsObject::standard());
        ASSERT_TRUE(map.mapped()) << c.bytes;
        EXPECT_EQ(map.size(), c.bytes);
        EXPECT_EQ(map.channels(), c.channels) << c.bytes;
    }
}

// Both sides map the same bytes: what the writer stores in record 2 the reader sees at 1816.
TEST_F(ChannelRecordsFile, ReaderSeesTheWritersStores)
{
    const ChannelRecordsMap writer = ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 3632);
    ASSERT_TRUE(writer.mapped());
    const ChannelRecordsMap reader = ChannelRecordsMap::openForReading(ChannelRecordsObject::standard());
    ASSERT_TRUE(reader.mapped());
    ASSERT_EQ(reader.channels(), 2u);
    // Seven bytes include the terminating NUL. The reader sees them through its own mapping
    // without any sync call.
    std::memcpy(static_cast<char*>(writer.data()) + kChannelRecordSize, "second", 7);
    EXPECT_STREQ(static_cast<const char*>(reader.data()) + kChannelRecordSize, "second");
}

TEST_F(ChannelRecordsFile, FailuresNameTheirStep)
{
    const ChannelRecordsMap missing = ChannelRecordsMap::openForReading(ChannelRecordsObject::standard());
    EXPECT_FALSE(missing.mapped());
    EXPECT_EQ(missing.failedStep(), Step::Open);
    EXPECT_EQ(missing.error(), ENOENT);

    // An empty object opens but cannot be mapped, so the failure is at Map and data is null.
    ASSERT_TRUE(m_root.writeFile(kObjectFile, ""));
    const ChannelRecordsMap empty = ChannelRecordsMap::openForReading(ChannelRecordsObject::standard());
    EXPECT_EQ(empty.failedStep(), Step::Map);
    EXPECT_EQ(empty.data(), nullptr);

    // A folder where the object is expected.
    ASSERT_TRUE(ChannelRecordsObject::standard().remove());
    // The remove above took the empty file away so a folder can take its name. A folder then fails
    // at Open for reading and writing alike.
    ASSERT_TRUE(m_root.makeFolder(kObjectFile));
    EXPECT_EQ(ChannelRecordsMap::openForReading(ChannelRecordsObject::standard()).failedStep(), Step::Open);
    EXPECT_EQ(ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 1816).failedStep(), Step::Open);
}

TEST_F(ChannelRecordsFile, WithoutARootThereIsNoObject)
{
    // With KAVRI_ROOT unset there is no name, and both opens fail at Open with ENOENT.
    kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    EXPECT_EQ(ChannelRecordsObject::standard().name(), "");
    for (const ChannelRecordsMap& map : {ChannelRecordsMap::openForReading(ChannelRecordsObject::standard()),
                                         ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 1816)}) {
        EXPECT_EQ(map.failedStep(), Step::Open);
        EXPECT_EQ(map.error(), ENOENT);
    }
}

TEST_F(ChannelRecordsFile, RemoveTakesTheNameAndKeepsTheMapping)
{
    const ChannelRecordsMap writer = ChannelRecordsMap::openForWriting(ChannelRecordsObject::standard(), 1816);
    ASSERT_TRUE(writer.mapped());
    EXPECT_TRUE(ChannelRecordsObject::standard().remove());
    EXPECT_FALSE(m_root.exists(kObjectFile));
    // The mapping is still writable after its name is gone.
    static_cast<char*>(writer.data())[0] = 1;
    EXPECT_TRUE(ChannelRecordsObject::standard().remove()) << "a missing object counts as removed";
}

// The board build's road: a POSIX shared-memory object, here under a name of this test only.
TEST(ChannelRecordsPosixObject, WriterReaderModeAndRemoval)
{
    static std::atomic<int> serial{0};
    // The process id plus a counter keeps this name apart from other runs and from other tests in
    // this process.
    const std::string name = "/kavri-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    const ChannelRecordsObject object = ChannelRecordsObject::posixObject(name);
    ASSERT_TRUE(object.isPosixObject());

    {
        // An object left with wider permissions is narrowed.
        const int old = ::shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        // O_EXCL makes the open fail if an object with this name is already there.
        ASSERT_GE(old, 0) << std::strerror(errno);
        ASSERT_EQ(::fchmod(old, 0666), 0);
        ::close(old);
    }
    {
        const ChannelRecordsMap writer = ChannelRecordsMap::openForWriting(object, 2 * kChannelRecordSize);
        ASSERT_TRUE(writer.mapped()) << std::strerror(writer.error());
        std::memcpy(static_cast<char*>(writer.data()) + kChannelRecordSize, "two", 4);

        const int fd = ::shm_open(name.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat info {};
        ASSERT_EQ(::fstat(fd, &info), 0);
        ::close(fd);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
        // The size matches two records of 1816 bytes.
        EXPECT_EQ(info.st_size, 3632);

        const ChannelRecordsMap reader = ChannelRecordsMap::openForReading(object);
        ASSERT_TRUE(reader.mapped());
        EXPECT_EQ(reader.channels(), 2u);
        EXPECT_STREQ(static_cast<const char*>(reader.data()) + kChannelRecordSize, "two");
    }
    // Both mappings were released at the end of the block above. After the name is removed,
    // opening finds nothing.
    EXPECT_TRUE(object.remove());
    const ChannelRecordsMap gone = ChannelRecordsMap::openForReading(object);
    EXPECT_EQ(gone.failedStep(), Step::Open);
    EXPECT_EQ(gone.error(), ENOENT);
}

}  // namespace
