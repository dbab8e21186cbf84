// The device settings store over the simulated CAT25640 on channel 5 and the backup file in
// a temporary KAVRI_ROOT: reconciliation of the two copies, persisting, the blob format and
// the factory record.
#include "BITManager.h"
#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/EEPROM_CAT25.h"
#include "instrument_sdk/SimCat25640.h"
#include "instrument_sdk/SimSpiBus.h"

#include "sim_env/sim_fail.h"
#include "support/settings_bench.h"
#include "support/settings_fixtures.h"
#include "support/syslog_capture.h"
#include "support/test_connection.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <syslog.h>
#include <vector>

namespace {

using namespace OrvakElec::Kavri;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;
using sdk_test::Bench;
using sdk_test::Bytes;
using sdk_test::kBackupFile;
using sdk_test::kOtherChannel;
using sdk_test::RecordingPeripheral;
using sdk_test::SyslogLine;
using sdk_test::TestConnection;
using sdk_test::text;

// Starts from an all-zero record so that padding and unused text bytes are fixed; the tests
// compare whole records byte for byte, and leftover stack bytes would make the same settings
// compare unequal.
EEPROM_DEVICE_SETTINGS record(const char* model, const char* serial, uint8_t numDevices = 2)
{
    EEPROM_DEVICE_SETTINGS r;
    std::memset(&r, 0, sizeof r);
    std::strncpy(r.modelName, model, SETTINGS_TEXT_MAX);
    std::strncpy(r.serialNum, serial, SETTINGS_TEXT_MAX);
    std::strncpy(r.hostName, "bench-7", SETTINGS_TEXT_MAX);
    r.numDevices = numDevices;
    r.options = 0x081E;
    r.maxCwFreq = INT64_C(20000000000);
    return r;
}

// Gives the exact image the store writes for record r at this version and generation; the tests
// use it as the expected EEPROM content, file content and live blob.
Bytes signedBlob(const EEPROM_DEVICE_SETTINGS& r, uint16_t version, uint32_t generation)
{
    uint8_t raw[TOTAL_BLOB_SIZE];
    buildSettingsBlob(raw, r, version, generation);
    return Bytes(raw, raw + TOTAL_BLOB_SIZE);
}

// Builds an unsigned image: the raw record, then zeros, with no signing header. A smaller size
// makes a short file; for example, 600 gives the 552 record bytes and 48 zeros. Below
// DEVICE_SETTINGS_SIZE, only that many record bytes are copied.
Bytes legacyBlob(const EEPROM_DEVICE_SETTINGS& r, size_t size = TOTAL_BLOB_SIZE)
{
    Bytes raw(size, 0);
    std::memcpy(raw.data(), &r, std::min(size, DEVICE_SETTINGS_SIZE));
    return raw;
}

// Compares records as raw bytes rather than field by field, so a difference in padding is still
// seen.
Bytes recordBytes(const EEPROM_DEVICE_SETTINGS& r)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    return Bytes(bytes, bytes + DEVICE_SETTINGS_SIZE);
}

// Clamps the length, so asking for more bytes than exist returns the whole vector instead of
// reading past its end.
Bytes prefix(const Bytes& bytes, size_t length)
{
    return Bytes(bytes.begin(), bytes.begin() + std::min(length, bytes.size()));
}

// Returns 0 when stat fails, for example when no file exists. Comparing inodes before and after
// shows whether the backup file was replaced by a new file or left alone.
ino_t inodeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Finds the PBIT entry named EEPROM_TEST and returns its result. It returns -1 when no such test
// is registered or none of them reports a result.
int eepromTestStatus()
{
    BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
    for (int i = 0; i < bit->getTestsNumber(PBIT); ++i) {
        bitReport_t report;
        if (bit->getTestResult(PBIT, i, report) && std::strcmp(report.testName, EEPROM_TEST) == 0) return report.result;
    }
    return -1;
}

class SettingsStoreTest : public ::testing::Test {
protected:
    // BITManager is a process-wide instance, so EEPROM_TEST is registered once for the whole
    // suite. Registration only happens when the test is absent, so a second registration never
    // occurs if the device model already added it.
    static void SetUpTestSuite()
    {
        // The device model registers the test the store reports into.
        BITManager* bit = BITManager::getInstance(CBIT_PERIOD);
        bool found = false;
        for (int i = 0; i < bit->getTestsNumber(PBIT); ++i) {
            bitReport_t report;
            if (bit->getTestResult(PBIT, i, report) && std::strcmp(report.testName, EEPROM_TEST) == 0) found = true;
        }
        if (!found) {
            Test_t test;
            test.testName = EEPROM_TEST;
            bit->registerTest(PBIT, test);
        }
    }

    // Refills the option table before every test, because some tests change entries and later
    // tests expect the portable defaults.
    void SetUp() override { sdk_test::portableOptions(m_options); }

    optEntry_t m_options[16];
};

// Independent bitwise CRC-32 (IEEE 802.3), to check the blob against.
uint32_t referenceCrc(const uint8_t* data, size_t length)
{
    // This is the reflected form: start with all ones, shift right, and invert at the end. The
    // expression 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
    // polynomial is XORed in without a branch.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t le32(const Bytes& b, size_t at)
{
    // Reads a little-endian value. The top byte is widened to uint32_t before the shift by 24
    // because a promoted int cannot hold a byte of 0x80 or more moved into its sign bit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

TEST_F(SettingsStoreTest, BlobCarriesRecordZeroFillAndSignedHeader)
{
    EEPROM_DEVICE_SETTINGS r = record("ZR6391P", "SN-1");
    // Byte 346 sits in padding, so no field setter can reach it. The blob must still carry 0xA5
    // there unchanged.
    reinterpret_cast<uint8_t*>(&r)[346] = 0xA5;  // padding is carried as it is
    const Bytes blob = signedBlob(r, 1, 0x01020304);
    // Layout check: 552 record bytes, then 458 zeros up to offset 1010. Next come the marker
    // "MXSH", version 1 as 01 00, and generation 0x01020304 stored as 04 03 02 01. That ends at
    // 1020, where the CRC of the first 1020 bytes fills the last 4 of the 1024.
    ASSERT_EQ(blob.size(), 1024u);
    EXPECT_EQ(prefix(blob, 552), recordBytes(r));
    EXPECT_EQ(Bytes(blob.begin() + 552, blob.begin() + 1010), Bytes(458, 0));
    EXPECT_EQ(Bytes(blob.begin() + 1010, blob.begin() + 1020), (Bytes{'M', 'X', 'S', 'H', 1, 0, 4, 3, 2, 1}));
    EXPECT_EQ(le32(blob, 1020), referenceCrc(blob.data(), 1020));

    // readSigningHeader works on a fixed-size raw array, so the vector is copied into one first.
    uint8_t raw[TOTAL_BLOB_SIZE];
    std::memcpy(raw, blob.data(), sizeof raw);
    const SigningHeader header = readSigningHeader(raw);
    EXPECT_EQ(header.marker, SIGNING_MARKER);
    EXPECT_EQ(header.structVersion, 1);
    EXPECT_EQ(header.generation, 0x01020304u);
    EXPECT_EQ(header.crc32, referenceCrc(blob.data(), 1020));
}

// Version 2 still classifies as VERIFIED, so classification does not reject a newer version. A
// model must match a table row exactly: "ZR6391" is only a prefix of "ZR6391P", and a lower-case
// name does not match.
TEST_F(SettingsStoreTest, ClassifiesByMarkerChecksumAndModel)
{
    const EEPROM_DEVICE_SETTINGS known = record("ZR6391P-14", "SN-1");
    // Byte 1021 lies inside the stored CRC, so the record is intact but the checksum no longer
    // agrees.
    Bytes badCrc = signedBlob(known, 1, 3);
    badCrc[1021] ^= 0x01;
    Bytes changedRecord = signedBlob(known, 1, 3);
    // Byte 40 lies inside the record, which was signed before the change. The stored CRC therefore
    // no longer covers these bytes.
    changedRecord[40] ^= 0x01;
    Bytes unterminated = legacyBlob(known);
    // Writes SETTINGS_TEXT_SIZE bytes of 'Z' from offset 2. This case needs the model field to be
    // left with no terminator inside it.
    std::memset(unterminated.data() + 2, 'Z', SETTINGS_TEXT_SIZE);
    const struct {
        const char* what;
        Bytes blob;
        DataState state;
    } cases[] = {
        {"signed, known model", signedBlob(known, 1, 3), VERIFIED},
        {"signed, newer version", signedBlob(known, 2, 3), VERIFIED},
        {"wrong CRC field", badCrc, INVALID},
        {"record changed after signing", changedRecord, INVALID},
        {"signed, unknown model", signedBlob(record("ZR9999", "SN-1"), 1, 3), INVALID},
        {"model differs in case", signedBlob(record("zr6391p", "SN-1"), 1, 3), INVALID},
        {"model is a prefix of a row", legacyBlob(record("ZR6391", "SN-1")), INVALID},
        {"legacy, known model", legacyBlob(known), LEGACY_VALID},
        {"legacy, unknown model", legacyBlob(record("ZR9999", "SN-1")), INVALID},
        {"model field without terminator", unterminated, INVALID},
        {"blank chip", Bytes(TOTAL_BLOB_SIZE, 0xFF), INVALID},
        {"all zero", Bytes(TOTAL_BLOB_SIZE, 0), INVALID},
    };
    // Each case is copied into a fixed array because classifyBlob reads a full TOTAL_BLOB_SIZE
    // buffer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t raw[TOTAL_BLOB_SIZE];
        std::memcpy(raw, c.blob.data(), sizeof raw);
        EXPECT_EQ(classifyBlob(raw, sdk_test::kModels), c.state);
    }
}

// Matching is exact. A trailing space, a different case, a prefix or a null name all give nullptr.
TEST_F(SettingsStoreTest, FindModelMatchesExactBytesUpToTheNullRow)
{
    Bench bench;
    EXPECT_EQ(bench.store->findModel("ZR6391P"), &sdk_test::kModels[0]);
    EXPECT_EQ(bench.store->findModel("ZR6391P-14"), &sdk_test::kModels[1]);
    EXPECT_EQ(bench.store->findModel("ZR6391"), nullptr);
    EXPECT_EQ(bench.store->findModel("ZR6391P "), nullptr);
    EXPECT_EQ(bench.store->findModel("zr6391p"), nullptr);
    EXPECT_EQ(bench.store->findModel(nullptr), nullptr);
    // Rows after the end row are never looked at.
    const sDevArch_t table[] = {{"A", 0, 1, 0, 0, 0, 0}, {nullptr, 0, 0, 0, 0, 0, 0}, {"B", 0, 1, 0, 0, 0, 0}};
    CPersistentData shortTable(bench.handler.get(), table);
    EXPECT_EQ(shortTable.findModel("B"), nullptr);
    // A store built with no table at all finds nothing.
    CPersistentData noTable(bench.handler.get(), nullptr);
    EXPECT_EQ(noTable.findModel("A"), nullptr);
}

// The test's own walk of the models table.
const sDevArch_t* rowOf(const char* model)
{
    for (const sDevArch_t& row : sdk_test::kModels)
        if (row.model && std::strcmp(row.model, model) == 0) return &row;
    return nullptr;
}

// Missing places no file. Content writes the given bytes. Folder puts a directory at the backup
// path, so opening the file as a file fails.
enum class FileKind {
    Missing,
    Content,
    Folder
};

// The bytes are empty for Missing and Folder. The size and tail checks in the reconcile loop rely
// on that, since max(1024, 0) gives 1024.
struct StoredFile {
    FileKind kind = FileKind::Missing;
    Bytes bytes;
};
StoredFile missing()
{
    return {};
}
StoredFile fileOf(Bytes bytes)
{
    return {FileKind::Content, std::move(bytes)};
}
StoredFile folder()
{
    return {FileKind::Folder, {}};
}

// The generations in the table show the rules. Verified copies keep their generation, and a
// differing file is rewritten with the EEPROM's generation 5. A version-2 EEPROM at generation 7
// comes back as version 1 at generation 8. Anything rebuilt from a legacy, factory or empty record
// starts at generation 1.
TEST_F(SettingsStoreTest, ReadDataReconcilesEveryRowOfTheTable)
{
    const EEPROM_DEVICE_SETTINGS a = record("ZR6391P", "SN-A");
    const EEPROM_DEVICE_SETTINGS b = record("ZR6391P-14", "SN-B", 3);
    const EEPROM_DEVICE_SETTINGS d = record("ZR6391P", sdk_test::kDefaultSerial);
    EEPROM_DEVICE_SETTINGS aElse = a;  // same serial, other settings
    aElse.bootDBConfig = 4;
    EEPROM_DEVICE_SETTINGS unknown = record("ZR9999", "SN-U");

    // The factory record, as a blob with generation 1.
    TestConnection idle{simSpiPortsOn(std::make_shared<SimSpiBus>())};
    CPersistentData factory(&idle, sdk_test::kModels);
    factory.setFactoryDefault(&sdk_test::kDefaults, m_options, 16);
    const EEPROM_DEVICE_SETTINGS factoryRecord = *factory.getSettings();
    // The record expected when both copies are invalid and no defaults are given: every byte zero.
    EEPROM_DEVICE_SETTINGS zero;
    std::memset(&zero, 0, sizeof zero);

    // One flipped bit at byte 100, inside the signed record, turns a verified blob into one that
    // fails its CRC.
    Bytes corrupt = signedBlob(a, 1, 5);
    corrupt[100] ^= 0x40;
    // The bytes past 1024 follow i*7 truncated to a byte; for example, 1025*7 = 7175 = 0x1C07
    // gives 0x07. This pattern shows whether a rewrite of the first 1024 bytes keeps the tail.
    Bytes longFile = legacyBlob(b);
    longFile.resize(2000);
    for (size_t i = TOTAL_BLOB_SIZE; i < longFile.size(); ++i) longFile[i] = uint8_t(i * 7);

    // The same warning appears whenever the EEPROM copy is unusable and the file is read instead.
    const std::string restoring = "[CPersistentData] EEPROM invalid, restoring from backup file";
    // Each row describes the starting state and the expected outcome. The live blob is also the
    // blob expected wherever a copy is written.
    const struct {
        const char* what;
        Bytes eeprom;  // empty: a blank chip
        // A failure spec handed to the bench; for example, "eeprom:transfer" makes EEPROM
        // transfers fail.
        const char* failures;
        StoredFile file;
        bool withDefaults;
        Bytes result;  // the live blob
        bool eepromWritten;
        bool fileWritten;
        // Only lines at LOG_WARNING or more severe are compared, so INFO lines can change without
        // breaking this table.
        std::vector<SyslogLine> urgent;  // every LOG_WARNING and LOG_ERR line
        int eepromTest;
        // clang-format off
    } cases[] = {
        // what; EEPROM; failures; file; defaults; live blob; EEPROM written; file written; warnings; "EEPROM test"
        {"both verified and equal",
         signedBlob(a, 1, 5), nullptr, fileOf(signedBlob(a, 1, 5)), true,
         signedBlob(a, 1, 5), false, false, {}, BIT_PASS},
        {"both verified, file differs with a higher generation",
         signedBlob(a, 1, 5), nullptr, fileOf(signedBlob(b, 1, 9)), true,
         signedBlob(a, 1, 5), false, true,
         {{LOG_ERR, "[CPersistentData] EEPROM and file both VERIFIED but differ - keeping EEPROM, investigate"}},
         BIT_PASS},
        {"eeprom verified, file missing",
         signedBlob(a, 1, 5), nullptr, missing(), true,
         signedBlob(a, 1, 5), false, true, {}, BIT_PASS},
        {"eeprom verified, file legacy",
         signedBlob(a, 1, 5), nullptr, fileOf(legacyBlob(b)), true,
         signedBlob(a, 1, 5), false, true, {}, BIT_PASS},
        {"eeprom verified, file corrupt",
         signedBlob(a, 1, 5), nullptr, fileOf(corrupt), true,
         signedBlob(a, 1, 5), false, true, {}, BIT_PASS},
        {"eeprom version 2 is downgraded",
         signedBlob(a, 2, 7), nullptr, fileOf(signedBlob(b, 1, 9)), true,
         signedBlob(a, 1, 8), true, true,
         {{LOG_WARNING, "[CPersistentData] EEPROM data version (2) is newer than this firmware (1) - "
                        "downgrading, newer fields discarded"}},
         BIT_PASS},
        {"blank eeprom, file verified",
         {}, nullptr, fileOf(signedBlob(b, 1, 9)), true,
         signedBlob(b, 1, 9), true, false, {{LOG_WARNING, restoring}}, BIT_PASS},
        {"eeprom not answering, file verified",
         signedBlob(a, 1, 5), "eeprom:transfer", fileOf(signedBlob(b, 1, 9)), true,
         signedBlob(b, 1, 9), false, false,
         {{LOG_WARNING, restoring}, {LOG_ERR, "[CPersistentData] readData: EEPROM repair write/verify FAILED"}},
         BIT_FAIL},
        {"eeprom wrong CRC, file legacy",
         corrupt, nullptr, fileOf(legacyBlob(b)), true,
         signedBlob(b, 1, 1), true, true, {{LOG_WARNING, restoring}}, BIT_PASS},
        {"blank eeprom, legacy file of 600 bytes",
         {}, nullptr, fileOf(legacyBlob(b, 600)), true,
         signedBlob(b, 1, 1), true, true, {{LOG_WARNING, restoring}}, BIT_PASS},
        {"first start: factory defaults",
         {}, nullptr, missing(), true,
         signedBlob(factoryRecord, 1, 1), true, true, {}, BIT_PASS},
        {"eeprom with an unknown model, no file",
         signedBlob(unknown, 1, 4), nullptr, missing(), true,
         signedBlob(factoryRecord, 1, 1), true, true, {}, BIT_PASS},
        {"both invalid, no defaults: the empty record",
         {}, nullptr, fileOf(Bytes(10, 0x33)), false,
         signedBlob(zero, 1, 1), true, true, {{LOG_ERR, "setFactoryDefault invalid parameters: no defaults"}}, BIT_PASS},
        {"eeprom legacy, file verified",
         legacyBlob(a), nullptr, fileOf(signedBlob(b, 1, 9)), true,
         signedBlob(b, 1, 9), true, false,
         {{LOG_ERR, "[CPersistentData] Unexpected: EEPROM legacy but file VERIFIED - using file, investigate"}},
         BIT_PASS},
        {"eeprom legacy, file missing",
         legacyBlob(a), nullptr, missing(), true,
         signedBlob(a, 1, 1), true, true, {}, BIT_PASS},
        {"both legacy: eeprom real, file default serial",
         legacyBlob(a), nullptr, fileOf(legacyBlob(d)), true,
         signedBlob(a, 1, 1), true, true, {}, BIT_PASS},
        {"both legacy: eeprom default, file real serial",
         legacyBlob(d), nullptr, fileOf(legacyBlob(b)), true,
         signedBlob(b, 1, 1), true, true,
         {{LOG_WARNING, "[CPersistentData] EEPROM had default serial, backup file had a real serial - using backup file"}},
         BIT_PASS},
        {"both legacy: real and different serials",
         legacyBlob(a), nullptr, fileOf(legacyBlob(b)), true,
         signedBlob(a, 1, 1), true, true,
         {{LOG_ERR, "[CPersistentData] EEPROM and backup file both have real, DIFFERENT serials - keeping EEPROM "
                    "(SN-A), backup had (SN-B) - "}},
         BIT_PASS},
        {"both legacy: same real serial",
         legacyBlob(a), nullptr, fileOf(legacyBlob(aElse)), true,
         signedBlob(a, 1, 1), true, true, {}, BIT_PASS},
        {"both legacy without defaults: every serial is real",
         legacyBlob(d), nullptr, fileOf(legacyBlob(b)), false,
         signedBlob(d, 1, 1), true, true,
         {{LOG_ERR, "[CPersistentData] EEPROM and backup file both have real, DIFFERENT serials - keeping EEPROM "
                    "(0000000), backup had (SN-B) - "}},
         BIT_PASS},
        {"both legacy with equal default serials",
         legacyBlob(d), nullptr, fileOf(legacyBlob(d)), true,
         signedBlob(d, 1, 1), true, true, {}, BIT_PASS},
        {"eeprom verified, 2000-byte file: the tail is kept",
         signedBlob(a, 1, 5), nullptr, fileOf(longFile), true,
         signedBlob(a, 1, 5), false, true, {}, BIT_PASS},
        {"eeprom verified, a folder in place of the file",
         signedBlob(a, 1, 5), nullptr, folder(), true,
         signedBlob(a, 1, 5), false, true,
         {{LOG_ERR, "readFSBackup NullEeprom::init() failed"},
          {LOG_ERR, "writeFSBackup NullEeprom::init() failed"},
          {LOG_ERR, "[CPersistentData] readData: backup file repair write FAILED"}},
         BIT_PASS},
    };
    // clang-format on

    for (const auto& c : cases) {
        // A fresh bench per case keeps EEPROM contents, files, logs and write counts from leaking
        // between rows.
        SCOPED_TRACE(c.what);
        Bench bench(c.eeprom, c.failures);
        if (c.file.kind == FileKind::Content) {
            ASSERT_TRUE(bench.putFile(c.file.bytes));
        }
        if (c.file.kind == FileKind::Folder) {
            ASSERT_TRUE(bench.root.makeFolder(kBackupFile));
        }
        // Snapshots taken before readData show whether either copy was touched.
        const Bytes eepromBefore = bench.eeprom();
        const ino_t fileInode = inodeOf(bench.filePath());

        // readData is given no defaults in the rows that test falling back to the empty record.
        const sDevArch_t* row = bench.store->readData(c.withDefaults ? &sdk_test::kDefaults : nullptr, m_options, 16);

        // The last persisted record must equal the live blob's record exactly, including a channel
        // count outside the valid range.
        EEPROM_DEVICE_SETTINGS expected;
        std::memcpy(&expected, c.result.data(), sizeof expected);
        EXPECT_EQ(recordBytes(bench.store->lastPersisted()), recordBytes(expected));
        // The live settings read a channel count of 0 or above 4 as 1; for example, 5 reads as 1.
        // The persisted copy keeps the stored value.
        if (expected.numDevices == 0 || expected.numDevices > 4) expected.numDevices = 1;
        EXPECT_EQ(recordBytes(*bench.store->getSettings()), recordBytes(expected));
        EXPECT_EQ(bench.store->structVersion(), 1);
        // The generation sits at offset 1016: the marker takes 1010–1013 and the version
        // 1014–1015.
        EXPECT_EQ(bench.store->generation(), le32(c.result, 1016));
        // readData returns the table row of the model it settled on.
        EXPECT_EQ(row, rowOf(expected.modelName));

        // The EEPROM must hold the live blob when it was written and otherwise be exactly as
        // before. The write counter catches a rewrite of identical bytes.
        EXPECT_EQ(bench.eeprom(), c.eepromWritten ? c.result : eepromBefore);
        EXPECT_EQ(bench.eepromWrites() > 0, c.eepromWritten);
        // When a directory stands at the backup path, the only check is that it is still there.
        if (c.file.kind == FileKind::Folder) {
            EXPECT_TRUE(bench.root.exists(kBackupFile));
        } else if (c.fileWritten) {
            // Only the first 1024 bytes are replaced. A 2000-byte file stays 2000 bytes with its
            // tail intact. A 600-byte file becomes 1024 bytes with nothing after the blob.
            const Bytes file = bench.file();
            EXPECT_EQ(prefix(file, TOTAL_BLOB_SIZE), c.result);
            const size_t expectedSize = std::max(TOTAL_BLOB_SIZE, c.file.bytes.size());
            ASSERT_EQ(file.size(), expectedSize);
            // The min keeps the start of the tail inside files shorter than 1024 bytes, where the
            // expected tail is empty.
            EXPECT_EQ(Bytes(file.begin() + TOTAL_BLOB_SIZE, file.end()),
                      Bytes(c.file.bytes.begin() + std::min(TOTAL_BLOB_SIZE, c.file.bytes.size()), c.file.bytes.end()));
        } else {
            // An unwritten file keeps both its bytes and its inode. For a missing file, both sides
            // are empty and the inode stays 0.
            EXPECT_EQ(bench.file(), c.file.bytes);
            EXPECT_EQ(inodeOf(bench.filePath()), fileInode);  // not replaced
        }
        EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_WARNING), c.urgent);
        // The EEPROM test fails only when the EEPROM could not be repaired. A file that cannot be
        // written does not fail it.
        EXPECT_EQ(eepromTestStatus(), c.eepromTest);
        // After reconciling, the bus is left on kOtherChannel rather than on the EEPROM's channel.
        EXPECT_EQ(bench.channel(), kOtherChannel);
    }
}

// With a verified EEPROM and no file, the INFO lines name each step in this order and end with the
// chosen model.
TEST_F(SettingsStoreTest, ReadDataLogsItsSteps)
{
    Bench bench(signedBlob(record("ZR6391P", "SN-A"), 1, 5));
    bench.store->readData(&sdk_test::kDefaults, m_options, 16);
    const std::vector<SyslogLine> expected = {
        {LOG_INFO, "[CPersistentData] readEeprom: read 1024 bytes, ok"},
        {LOG_INFO, "[CPersistentData] readFSBackup: file empty or missing"},
        {LOG_INFO, "CPersistentData::readData"},
        {LOG_INFO, "ZR6391P"},
    };
    EXPECT_EQ(sdk_test::syslogLines(), expected);
    // The lines reach the root's syslog mirror too.
    EXPECT_TRUE(bench.root.loggedLine("[CPersistentData] readEeprom: read 1024 bytes, ok"));
}

// A stored count of 0 or 5 verifies but reads as 1. Reading does not write the correction back;
// the next writeData does.
TEST_F(SettingsStoreTest, ChannelCountOutsideOneToFourReadsAsOneUntilPersisted)
{
    for (uint8_t count : {uint8_t(0), uint8_t(5)}) {
        SCOPED_TRACE(int(count));
        const EEPROM_DEVICE_SETTINGS stored = record("ZR6391P", "SN-A", count);
        Bench bench(signedBlob(stored, 1, 5));
        bench.putFile(signedBlob(stored, 1, 5));
        bench.store->readData(&sdk_test::kDefaults, m_options, 16);
        EXPECT_EQ(bench.store->getSettings()->numDevices, 1);
        EXPECT_EQ(bench.store->lastPersisted().numDevices, count);
        EXPECT_EQ(bench.eepromWrites(), 0u);

        // The live count of 1 differs from the persisted 0 or 5, so this counts as a change. Both
        // copies get generation 6.
        EXPECT_TRUE(bench.store->writeData(true, true));
        EEPROM_DEVICE_SETTINGS corrected = stored;
        corrected.numDevices = 1;
        EXPECT_EQ(bench.eeprom(), signedBlob(corrected, 1, 6));
        EXPECT_EQ(bench.file(), signedBlob(corrected, 1, 6));
    }
}

// Both copies start as the same verified blob at generation 5, so readData writes nothing. The
// recorded frames and the syslog are then cleared so each test sees only its own traffic.
class WriteDataTest : public SettingsStoreTest {
protected:
    void SetUp() override
    {
        SettingsStoreTest::SetUp();
        m_bench.putFile(m_stored);
        m_bench.store->readData(&sdk_test::kDefaults, m_options, 16);
        m_bench.recorder->frames.clear();
        sdk_test::clearSyslog();
    }

    // The declaration order matters: m_bench is built from m_stored, which is built from m_record,
    // and members are initialised in the order they are declared.
    const EEPROM_DEVICE_SETTINGS m_record = record("ZR6391P", "SN-A");
    const Bytes m_stored = signedBlob(m_record, 1, 5);
    Bench m_bench{m_stored};
};

// With neither target requested, writeData returns true without sending a frame, replacing the
// file or even comparing records.
TEST_F(WriteDataTest, BothFlagsFalseDoesNothing)
{
    m_bench.store->getSettings()->bootDBConfig = 3;
    const ino_t inode = inodeOf(m_bench.filePath());
    EXPECT_TRUE(m_bench.store->writeData(false, false));
    EXPECT_TRUE(m_bench.recorder->frames.empty());
    EXPECT_EQ(inodeOf(m_bench.filePath()), inode);
    EXPECT_EQ(m_bench.store->generation(), 5u);
    EXPECT_TRUE(sdk_test::syslogLines().empty());  // not even the change check
}

// An unchanged record is detected before any I/O. The generation stays at 5 and one INFO line is
// logged.
TEST_F(WriteDataTest, UnchangedRecordTouchesNeitherCopy)
{
    const ino_t inode = inodeOf(m_bench.filePath());
    EXPECT_TRUE(m_bench.store->writeData(true, true));
    EXPECT_TRUE(m_bench.recorder->frames.empty());
    EXPECT_EQ(inodeOf(m_bench.filePath()), inode);
    EXPECT_EQ(m_bench.store->generation(), 5u);
    EXPECT_EQ(
        sdk_test::syslogLines(),
        (std::vector<SyslogLine>{{LOG_INFO, "CPersistentData::writeData() no changes detected, skipping write"}}));
}

// Byte 550 is inside the 552-byte record but is not set by any field. The byte comparison still
// sees the change, and the generation moves to 6.
TEST_F(WriteDataTest, ChangeInPaddingCountsAsChange)
{
    reinterpret_cast<uint8_t*>(m_bench.store->getSettings())[550] = 1;
    EXPECT_TRUE(m_bench.store->writeData(true, true));
    EXPECT_EQ(m_bench.store->generation(), 6u);
    EXPECT_EQ(m_bench.eeprom()[550], 1);
}

// Both copies receive the same blob at generation 6. One READ frame shows that the EEPROM was read
// back once to verify the write.
TEST_F(WriteDataTest, ChangeWritesBothCopiesVerifiedWithTheNextGeneration)
{
    m_bench.store->getSettings()->bootDBConfig = 3;
    EEPROM_DEVICE_SETTINGS changed = m_record;
    changed.bootDBConfig = 3;
    EXPECT_TRUE(m_bench.store->writeData(true, true));
    EXPECT_EQ(m_bench.eeprom(), signedBlob(changed, 1, 6));
    EXPECT_EQ(m_bench.file(), signedBlob(changed, 1, 6));
    EXPECT_EQ(recordBytes(m_bench.store->lastPersisted()), recordBytes(changed));
    EXPECT_EQ(m_bench.channel(), kOtherChannel);
    EXPECT_TRUE(sdk_test::syslogLinesUpTo(LOG_WARNING).empty());
    // The EEPROM was read back after the write.
    EXPECT_EQ(m_bench.recorder->framesOf(EEPROM_CAT25_COMMAND_READ).size(), 1u);
}

// A file-only write leaves lastPersisted at the old record, so the second call sees the same
// change again. It writes the file once more, and the generation rises to 7.
TEST_F(WriteDataTest, FileOnlyChangeIsWrittenAgainWithRisingGenerations)
{
    m_bench.store->getSettings()->bootDBConfig = 2;
    EEPROM_DEVICE_SETTINGS changed = m_record;
    changed.bootDBConfig = 2;
    EXPECT_TRUE(m_bench.store->writeData(false, true));
    EXPECT_EQ(m_bench.file(), signedBlob(changed, 1, 6));
    EXPECT_EQ(recordBytes(m_bench.store->lastPersisted()), recordBytes(m_record));
    EXPECT_TRUE(m_bench.store->writeData(false, true));
    EXPECT_EQ(m_bench.file(), signedBlob(changed, 1, 7));
    EXPECT_TRUE(m_bench.recorder->frames.empty());
    EXPECT_EQ(m_bench.eeprom(), m_stored);
}

// The failure setting applies only inside the inner block, so the later persistSettings call runs
// with a working EEPROM.
TEST_F(WriteDataTest, RefusedEepromWriteGivesTheChangeBackInTheRecordAndTheFile)
{
    {
        ScopedEnv failing("KAVRI_SIM_FAIL", "eeprom:write");
        EXPECT_FALSE(m_bench.store->persistSettings([](EEPROM_DEVICE_SETTINGS& s) { s.bootDBConfig = 5; }));
    }
    // The file took the change at generation 6 and holds the previous record again at 7, so
    // the next start-up does not read the refused value back.
    EXPECT_EQ(recordBytes(*m_bench.store->getSettings()), recordBytes(m_record));
    // The two EEPROM failures come from writing the change and then writing the previous record
    // back.
    EXPECT_EQ(recordBytes(m_bench.store->lastPersisted()), recordBytes(m_record));
    EXPECT_EQ(m_bench.file(), signedBlob(m_record, 1, 7));
    EXPECT_EQ(m_bench.eeprom(), m_stored);
    EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_WARNING),
              (std::vector<SyslogLine>{{LOG_ERR, "CPersistentData::writeData() EEPROM write/verify FAILED - "},
                                       {LOG_ERR, "CPersistentData::writeData() EEPROM write/verify FAILED - "},
                                       {LOG_ERR, "CPersistentData::persistSettings() previous settings not stored "
                                                 "again"}}));

    // Nothing is left over for the next persist to store.
    EXPECT_TRUE(m_bench.store->persistSettings(nullptr));
    EXPECT_EQ(m_bench.eeprom(), m_stored);
    EXPECT_EQ(m_bench.file(), signedBlob(m_record, 1, 7));
}

// A directory at the backup path makes the file write fail while the EEPROM still accepts writes.
TEST_F(WriteDataTest, PersistFailsWhenTheBackupFileCannotBeWritten)
{
    ASSERT_EQ(::unlink(m_bench.filePath().c_str()), 0);
    ASSERT_TRUE(m_bench.root.makeFolder(kBackupFile));
    EXPECT_FALSE(m_bench.store->persistSettings([](EEPROM_DEVICE_SETTINGS& s) { s.dhcpEnabled = 1; }));
    // The EEPROM took the change at generation 6 and the previous record again at 7.
    EXPECT_EQ(m_bench.eeprom(), signedBlob(m_record, 1, 7));
    EXPECT_EQ(recordBytes(*m_bench.store->getSettings()), recordBytes(m_record));
    // Only the last urgent line is checked here.
    EXPECT_EQ(sdk_test::syslogLinesUpTo(LOG_WARNING).back(),
              (SyslogLine{LOG_ERR, "CPersistentData::persistSettings() previous settings not stored again"}));
}

// A failing try_lock inside the callback shows that the handler's mutex is held while the change
// runs. A successful try_lock is undone at once, so the lock state is as before.
TEST_F(WriteDataTest, PersistSettingsHoldsTheBusLockAcrossChangeAndWrite)
{
    bool lockedDuringChange = false;
    EXPECT_TRUE(m_bench.store->persistSettings([&](EEPROM_DEVICE_SETTINGS& s) {
        lockedDuringChange = !m_bench.handler->mtx.try_lock();
        if (!lockedDuringChange) m_bench.handler->mtx.unlock();
        s.bootDBConfig = 1;
    }));
    EXPECT_TRUE(lockedDuringChange);
    // After persistSettings returns, the mutex is free again.
    EXPECT_TRUE(m_bench.handler->mtx.try_lock());  // released afterwards
    m_bench.handler->mtx.unlock();
    EXPECT_EQ(m_bench.store->generation(), 6u);
}

// The whole record is compared, including zeroed padding. The host name is model and serial joined
// by a dash.
TEST_F(SettingsStoreTest, FactoryRecordIsByteExact)
{
    Bench bench;
    bench.store->setFactoryDefault(&sdk_test::kDefaults, m_options, 16);

    EEPROM_DEVICE_SETTINGS expected;
    std::memset(&expected, 0, sizeof expected);
    expected.options = 0x0818;
    std::strcpy(expected.modelName, "ZR6391P");
    std::strcpy(expected.serialNum, "0000000");
    std::strcpy(expected.calibrationDate, "271020");
    expected.hardwareVersion = 'A';
    std::strcpy(expected.description, "Orvak Electronics Ltd.");
    expected.numDevices = 1;
    expected.dhcpEnabled = 1;
    std::strcpy(expected.hostName, "ZR6391P-0000000");
    std::strcpy(expected.fixIp, "192.168.0.100");
    std::strcpy(expected.fixMask, "255.255.255.0");
    std::strcpy(expected.mac, "b8:27:eb:6e:91:2c");
    std::strcpy(expected.fixGw, "10.0.0.138");
    std::strcpy(expected.dns1, "8.8.8.8");
    std::strcpy(expected.dns2, "1.1.1.1");
    expected.maxCwFreq = INT64_C(20000000000);
    expected.minCwFreq = 50000;
    expected.defCwFreq = 1000000000;
    expected.maxCwPow = 15;
    expected.minCwPow = -30;
    expected.defCwPow = 5;
    std::strcpy(expected.scpiPort, "5025");
    std::strcpy(expected.pldVersion, "A-1");
    std::strcpy(expected.fwVersion, "01.0.001");
    std::strcpy(expected.scpiRevision, "01.0.00");
    EXPECT_EQ(recordBytes(*bench.store->getSettings()), recordBytes(expected));
}

// Entry 0 is ignored, and an entry of width 0 adds nothing. Entry 6 set to 1 adds bit 9: 0x0818 |
// 0x0200 = 0x0A18. With a table size of 2, only entries 0 and 1 count, which leaves 0x0018.
TEST_F(SettingsStoreTest, FactoryOptionsSkipEntryZeroAndUnusedEntries)
{
    Bench bench;
    m_options[0].defaults = 15;                   // the factory frequency code is 8 whatever entry 0 says
    m_options[5] = {8, 0, 0, 1, {'X', 0, 0, 0}};  // width 0: unused
    m_options[6].defaults = 1;                    // PAT, bit 9
    bench.store->setFactoryDefault(&sdk_test::kDefaults, m_options, 16);
    EXPECT_EQ(bench.store->getSettings()->options, 0x0A18);
    // Only the entries below tblSize count.
    bench.store->setFactoryDefault(&sdk_test::kDefaults, m_options, 2);
    EXPECT_EQ(bench.store->getSettings()->options, 0x0018);
}

// The host name is model, a dash, then serial, cut to 30 characters, with disallowed characters
// turned into dashes. For example, 25 letters plus "-0123456789" is cut to "…Y-0123". "_ZR." with
// "SN#" gives "-ZR--SN-", which is trimmed to "ZR--SN".
TEST_F(SettingsStoreTest, FactoryTextsAreCutAndTheHostNameSanitised)
{
    const std::string longText(40, 'M');
    const struct {
        const char* what;
        sDevDefaults_t defaults;
        const char* hostName;
    } cases[] = {
        {"plain", {"ZR6391P", "Orvak", "SN12", "B"}, "ZR6391P-SN12"},
        {"cut to 30 in all",
         {"ABCDEFGHIJKLMNOPQRSTUVWXY", "Orvak", "0123456789", "B"},
         "ABCDEFGHIJKLMNOPQRSTUVWXY-0123"},
        {"shell characters replaced", {"ZR 63;91", "Orvak", "a$(b)`c'", "B"}, "ZR-63-91-a--b--c"},
        {"no leading or trailing dash", {"_ZR.", "Orvak", "SN#", "B"}, "ZR--SN"},
        {"a dash at the cut is dropped",
         {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012", "Orvak", "SN", "B"},
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ012"},
        {"long model", {longText.c_str(), "Orvak", "SN", "B"}, "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
        {"nothing usable", {"..", "Orvak", "", "B"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bench bench;
        bench.store->setFactoryDefault(&c.defaults, m_options, 16);
        const EEPROM_DEVICE_SETTINGS& s = *bench.store->getSettings();
        EXPECT_STREQ(s.hostName, c.hostName);
        // Index 30 is always zero, so at most 30 characters remain.
        EXPECT_EQ(s.hostName[30], '\0');
        EXPECT_EQ(std::string(s.modelName), std::string(c.defaults.model).substr(0, 30));
        EXPECT_EQ(s.modelName[30], '\0');
    }
    Bench bench;
    // The second text goes to the description, the third to the serial, and the hardware version
    // keeps only the first character of "C7".
    const sDevDefaults_t longDefaults = {"ZR6391P", longText.c_str(), longText.c_str(), "C7"};
    bench.store->setFactoryDefault(&longDefaults, m_options, 16);
    EXPECT_EQ(std::string(bench.store->getSettings()->description), longText.substr(0, 30));
    EXPECT_EQ(std::string(bench.store->getSettings()->serialNum), longText.substr(0, 30));
    EXPECT_EQ(bench.store->getSettings()->hardwareVersion, 'C');
}

// A null defaults pointer, a null option table or a size of 0 is each rejected with one error
// line. The record, including bootDBConfig 9, is left as it was.
TEST_F(SettingsStoreTest, MissingDefaultsLeaveTheRecord)
{
    Bench bench;
    bench.store->getSettings()->bootDBConfig = 9;
    const Bytes before = recordBytes(*bench.store->getSettings());
    const struct {
        const sDevDefaults_t* defaults;
        const optEntry_t* table;
        int size;
    } cases[] = {{nullptr, m_options, 16}, {&sdk_test::kDefaults, nullptr, 16}, {&sdk_test::kDefaults, m_options, 0}};
    for (const auto& c : cases) {
        sdk_test::clearSyslog();
        bench.store->setFactoryDefault(c.defaults, c.table, c.size);
        EXPECT_EQ(recordBytes(*bench.store->getSettings()), before);
        EXPECT_EQ(sdk_test::syslogLines(),
                  (std::vector<SyslogLine>{{LOG_ERR, "setFactoryDefault invalid parameters: no defaults"}}));
    }
}

// The first Init creates the shared store, and later calls return it even with null arguments.
TEST_F(SettingsStoreTest, InitKeepsTheFirstStore)
{
    Bench bench;
    CPersistentData* first = CPersistentData::Init(bench.handler.get(), sdk_test::kModels);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(CPersistentData::GetInstance(), first);
    EXPECT_EQ(CPersistentData::Init(nullptr, nullptr), first);
    EXPECT_EQ(first->GetFieldsSize(), 544);
    uint8_t table[544];
    std::memset(table, 0x5A, sizeof table);
    // The table is filled with 0x5A first, so a result of all zeros shows that all 544 bytes were
    // written by the operator.
    EXPECT_EQ(*first >> table, 1);
    EXPECT_EQ(Bytes(table, table + 544), Bytes(544, 0));
}

}  // namespace
