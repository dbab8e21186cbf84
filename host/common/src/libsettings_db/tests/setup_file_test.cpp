/*
 * Tests KavriData's save_cmd_config and init_cmd_config, which write a KAVRI_CONFIG record to a
 * JSON setup file and fill one back from it. Each test gets a fresh temporary root, and the root's
 * log is searched for the exact lines the code must emit. The tests cover a byte-exact round trip
 * and the file's key layout. They also check how versions are handled and that refused files leave
 * the caller's record untouched. Partial files, non-finite doubles and failed saves are covered
 * too, as are the setup folders derived from the root.
 */
#include "datakavri/datakavri.h"

#include "testsupport/file_size_limit.h"
#include "testsupport/temp_root.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using kavri::testsupport::readWholeFile;
using kavri::testsupport::writeWholeFile;
using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Zero-fills the whole record, padding included. The memcmp comparisons over the full record rely
// on both sides having identical padding bytes.
KAVRI_CONFIG zeroRecord()
{
    KAVRI_CONFIG record;
    std::memset(&record, 0, sizeof record);
    return record;
}

// Finds a member's bytes through the element map's position for the tag, with no reference to the
// record's field names.
unsigned char* memberOf(KAVRI_CONFIG& record, KavriElement tag)
{
    return reinterpret_cast<unsigned char*>(&record) + KavriData::kavriMap[tag].pos;
}

// Every member set to an awkward value: 31-character texts with characters JSON must
// escape, doubles at the ends of their range, integers with the sign bit set.
KAVRI_CONFIG extremeRecord()
{
    // Each double member takes entry tag % 10. Tag 3, for example, gets -0.0, so a byte-exact
    // round trip must also keep the sign of zero.
    const double doubles[] = {
        DBL_MAX, -DBL_MAX,    DBL_MIN,  -0.0, std::numeric_limits<double>::denorm_min(), 0.1 + 0.2, -138.12345678901234,
        1e-300,  2.4e9 + 0.1, 1.0 / 3.0};
    // Integer and bool members get entry tag % 5, stored as raw 32-bit words.
    const uint32_t words[] = {0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu, 1u, 0xDEADBEEFu};
    KAVRI_CONFIG record = zeroRecord();
    for (int tag = 0; tag < KAVRI_ELEMENT_COUNT; ++tag) {
        unsigned char* member = memberOf(record, static_cast<KavriElement>(tag));
        switch (KavriData::kavriMap[tag].type) {
        case TYPE_DOUBLE:
            std::memcpy(member, &doubles[tag % 10], sizeof(double));
            break;
        case TYPE_STRING: {
            std::string text = "tag " + std::to_string(tag) + " \"q\" \\ \xc3\xa9 \x01\t/";
            // The text is padded with a per-tag letter to 31 bytes, or cut to 31. Tag 5 is padded
            // with 'F'.
            text.resize(KAVRI_TEXT_SIZE - 1, static_cast<char>('A' + tag % 26));
            // Only 31 bytes are copied, so the last byte of the member keeps the zero from
            // zeroRecord and ends the text.
            std::memcpy(member, text.c_str(), KAVRI_TEXT_SIZE - 1);
            break;
        }
        default:
            std::memcpy(member, &words[tag % 5], sizeof(uint32_t));
            break;
        }
    }
    return record;
}

// Builds a setup file's text with the given version member before "KavriData". An empty
// versionMember leaves the version out, so setupText("", "{}") gives {"KavriData":{}}.
std::string setupText(const std::string& versionMember, const std::string& kavriData)
{
    std::string text = "{";
    if (!versionMember.empty()) text += versionMember + ",";
    return text + "\"KavriData\":" + kavriData + "}";
}

// Each test gets its own temporary root, a KavriData and the path ch1.json inside that root.
// Members are initialized in declaration order, so m_root exists before m_file asks it for a path.
class SetupFile : public ::testing::Test {
protected:
    kavri::testsupport::TempRoot m_root;
    KavriData m_data;
    std::string m_file = m_root.file("ch1.json");
};

TEST_F(SetupFile, ExtremeRecordComesBackByteForByte)
{
    const KAVRI_CONFIG saved = extremeRecord();
    ASSERT_EQ(m_data.save_cmd_config(m_file.c_str(), &saved), 0);
    KAVRI_CONFIG loaded = zeroRecord();
    ASSERT_EQ(m_data.init_cmd_config(m_file.c_str(), &loaded), 0);
    // Whole-record memcmp is used rather than value comparison, so NaN-free bit patterns, -0.0,
    // denormals and text bytes must all survive unchanged.
    EXPECT_EQ(std::memcmp(&saved, &loaded, sizeof saved), 0);
    EXPECT_TRUE(m_root.logged("Database version match (1.0.0)."));

    // Saving what was loaded gives the same file again.
    const std::string first = readWholeFile(m_file);
    ASSERT_EQ(m_data.save_cmd_config(m_file.c_str(), &loaded), 0);
    // Saving is deterministic: the same record produces the same bytes.
    EXPECT_EQ(readWholeFile(m_file), first);
}

TEST_F(SetupFile, FileLayoutAndRenamedKeys)
{
    KAVRI_CONFIG record = zeroRecord();
    // MODENA_AM | MODENA_PULSE is 1 | 32 = 33, the number the file must hold under
    // "ModulateEnable".
    record.CHANNEL.modulateCfg = MODENA_AM | MODENA_PULSE;
    record.SYSTEM.CurrentStatus = -3;
    std::strcpy(record.SYSTEM.Manufacture, "Orvak");
    ASSERT_EQ(m_data.save_cmd_config(m_file.c_str(), &record), 0);
    const std::string text = readWholeFile(m_file);
    EXPECT_NE(text.find("\n\t"), std::string::npos) << "written formatted";

    Json root(cJSON_Parse(text.c_str()), &cJSON_Delete);
    ASSERT_NE(root, nullptr);
    ASSERT_NE(root->child, nullptr);
    // The file's first member must be "Version" holding "1.0.0", and the second must be
    // "KavriData".
    EXPECT_STREQ(root->child->string, "Version");
    EXPECT_STREQ(root->child->valuestring, "1.0.0");
    ASSERT_NE(root->child->next, nullptr);
    EXPECT_STREQ(root->child->next->string, "KavriData");

    std::vector<std::string> groups;
    for (const cJSON* group = root->child->next->child; group != nullptr; group = group->next)
        groups.push_back(group->string);
    EXPECT_EQ(groups, (std::vector<std::string>{"CHANNEL_DATA", "RUNMODE_DATA", "ANALOGOUTPUT_DATA", "LIST_DATA",
                                                "MODULATIONS_DATA", "SYSTEM_DATA"}));

    const cJSON* channel = cJSON_GetObjectItemCaseSensitive(root->child->next, "CHANNEL_DATA");
    std::vector<std::string> keys;
    for (const cJSON* member = channel->child; member != nullptr; member = member->next) keys.push_back(member->string);
    EXPECT_EQ(keys, (std::vector<std::string>{"Enabled", "State", "SetupNo", "ModulateEnable"}));
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(channel, "ModulateEnable")->valuedouble, 33);

    const cJSON* system = cJSON_GetObjectItemCaseSensitive(root->child->next, "SYSTEM_DATA");
    // The members CurrentStatus and Manufacture are written under the keys "CurrentStstus" and
    // "Manufact". The member names themselves must not appear as keys.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(system, "CurrentStstus")->valuedouble, -3);
    EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(system, "Manufact")->valuestring, "Orvak");
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(system, "CurrentStatus"), nullptr);
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(system, "Manufacture"), nullptr);
}

// An older or newer version still loads, returns 0 and fills SetupNo. Only the log line differs.
// "1.0" counts as a match because missing parts compare as zero.
TEST_F(SetupFile, VersionsOtherThanOursLoadWithAWarning)
{
    struct Case {
        std::string version;
        const char* logLine;
    };
    const Case cases[] = {
        {"0.9.9", "Warning: Loading old DB version (0.9.9). Missing fields will use defaults."},
        {"1.0.1", "Warning: Loading newer DB version (1.0.1). Unknown fields will be ignored."},
        {"1.0", "Database version match (1.0.0)."},
    };
    for (const Case& c : cases) {
        writeWholeFile(m_file, setupText("\"Version\":\"" + c.version + "\"", "{\"CHANNEL_DATA\":{\"SetupNo\":4}}"));
        KAVRI_CONFIG record = zeroRecord();
        EXPECT_EQ(m_data.init_cmd_config(m_file.c_str(), &record), 0) << c.version;
        EXPECT_EQ(record.CHANNEL.SetupNo, 4) << c.version;
        EXPECT_TRUE(m_root.loggedLine(c.logLine)) << c.version;
    }
}

// Each refused file must make the loader return -1 and leave every byte of a filled record as it
// was, so no partial result may be written into it.
TEST_F(SetupFile, RefusedFilesLeaveTheRecordAsTheCallerFilledIt)
{
    struct Case {
        const char* name;
        std::string content;  // written to the file unless empty and `folder` is set
        bool folder;
        std::string logLine;  // the whole line
    };
    const std::string data = "{\"CHANNEL_DATA\":{\"SetupNo\":4}}";
    const std::string legacy = "Error: File has no version number (Legacy file?)";
    const Case cases[] = {
        {"no version", setupText("", data), false, legacy},
        {"numeric version", setupText("\"Version\":1.0", data), false, legacy},
        {"no data", "{\"Version\":\"1.0.0\"}", false, "Error: 'KavriData' key not found in JSON."},
        {"data not an object", setupText("\"Version\":\"1.0.0\"", "[1,2]"), false, "Error parsing KavriData fields"},
        {"broken JSON", "{\"Version\":\"1.0.0\",\"KavriData\":{\"CHANNEL_DATA\":", false,
         "Parsing JSON Error before: :"},
        {"empty file", "", false, "Parsing JSON Error before: "},
        {"array root", "[\"Version\",\"1.0.0\"]", false, legacy},
        {"folder in its place", "", true, "couldn' open " + m_file},
        {"too large", std::string(1024 * 1024 + 1, ' '), false, "Setup file too large (over 1048576 bytes): " + m_file},
    };
    for (const Case& c : cases) {
        // Clears whatever the previous case left, which may be a directory.
        std::filesystem::remove_all(m_file);
        if (c.folder)
            std::filesystem::create_directory(m_file);
        else
            writeWholeFile(m_file, c.content);
        // The record starts out fully non-zero so that any write by a refused load shows up in the
        // memcmp.
        KAVRI_CONFIG record = extremeRecord();
        const KAVRI_CONFIG before = record;
        EXPECT_EQ(m_data.init_cmd_config(m_file.c_str(), &record), -1) << c.name;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << c.name;
        EXPECT_TRUE(m_root.loggedLine(c.logLine)) << c.name;
    }
    KAVRI_CONFIG record = zeroRecord();
    // A missing file, a null path and a null record also return -1.
    EXPECT_EQ(m_data.init_cmd_config(m_root.file("missing.json").c_str(), &record), -1);
    EXPECT_TRUE(m_root.loggedLine("couldn' open " + m_root.file("missing.json")));
    EXPECT_EQ(m_data.init_cmd_config(nullptr, &record), -1);
    EXPECT_EQ(m_data.init_cmd_config(m_file.c_str(), nullptr), -1);
}

// Opening a pipe for reading waits for a writer; the loader must refuse it at once.
TEST_F(SetupFile, APipeInThePlaceOfTheFileIsRefusedWithoutWaiting)
{
    // A FIFO at the setup path would block an ordinary open until a writer appears, so this test
    // only finishes if the loader refuses it.
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0600), 0);
    KAVRI_CONFIG record = zeroRecord();
    EXPECT_EQ(m_data.init_cmd_config(m_file.c_str(), &record), -1);
    EXPECT_TRUE(m_root.loggedLine("couldn' open " + m_file));
}

// Members the file leaves out, or gives in an unusable form, keep the caller's values, while every
// valid member is still loaded, and the load as a whole returns 0.
TEST_F(SetupFile, WhatTheFileDoesNotSayStaysAsTheCallerFilledIt)
{
    const KAVRI_CONFIG full = extremeRecord();

    // The full record's JSON without LIST_DATA, without one member, with a wrong-typed
    // member, a group that is not an object and keys nobody knows.
    Json root(cJSON_CreateObject(), &cJSON_Delete);
    cJSON_AddStringToObject(root.get(), "Version", DB_VERSION);
    // The KavriData body comes from the record's own to_json, so every member not edited below is
    // present with the extreme values.
    cJSON* data = full.to_json();
    ASSERT_NE(data, nullptr);
    cJSON_AddItemToObject(root.get(), "KavriData", data);
    // Removing LIST_DATA checks that ListStepsMax keeps 4096. Removing Power checks that -20.5
    // stays.
    cJSON_DeleteItemFromObjectCaseSensitive(data, "LIST_DATA");
    cJSON* analog = cJSON_GetObjectItemCaseSensitive(data, "ANALOGOUTPUT_DATA");
    cJSON_DeleteItemFromObjectCaseSensitive(analog, "Power");
    cJSON_ReplaceItemInObjectCaseSensitive(analog, "Phase", cJSON_CreateString("fast"));
    // A SYSTEM_DATA array in place of an object is skipped as a whole, so Model keeps "caller".
    cJSON_ReplaceItemInObjectCaseSensitive(data, "SYSTEM_DATA", cJSON_CreateArray());
    cJSON_AddStringToObject(analog, "Unknown", "x");
    cJSON_AddNumberToObject(data, "EXTRA_DATA", 1);
    char* text = cJSON_Print(root.get());
    writeWholeFile(m_file, text);
    cJSON_free(text);

    KAVRI_CONFIG record = zeroRecord();
    record.ANALOGOUTPUT.Power = -20.5;
    record.ANALOGOUTPUT.Phase = 45.0;
    record.LIST.ListStepsMax = 4096;
    std::strcpy(record.SYSTEM.Model, "caller");
    ASSERT_EQ(m_data.init_cmd_config(m_file.c_str(), &record), 0);

    EXPECT_EQ(record.ANALOGOUTPUT.Power, -20.5);
    EXPECT_EQ(record.ANALOGOUTPUT.Phase, 45.0);
    EXPECT_EQ(record.LIST.ListStepsMax, 4096u);
    EXPECT_STREQ(record.SYSTEM.Model, "caller");
    EXPECT_EQ(std::memcmp(&record.ANALOGOUTPUT.Frequency, &full.ANALOGOUTPUT.Frequency, sizeof(double)), 0);
    EXPECT_EQ(std::memcmp(&record.MODULATIONS, &full.MODULATIONS, sizeof record.MODULATIONS), 0);
    EXPECT_EQ(std::memcmp(&record.CHANNEL, &full.CHANNEL, sizeof record.CHANNEL), 0);
    // A string in place of a double is reported as not being a finite number.
    EXPECT_TRUE(m_root.logged("[cJSON_Deserialize] \"Phase\" is not a finite number; skipped"));
    EXPECT_TRUE(m_root.logged("[KAVRI_CONFIG::from_json] \"SYSTEM_DATA\" is not an object; skipped"));
}

// NaN and -infinity are not written at all. On load, those members keep the caller's values while
// Phase is still read.
TEST_F(SetupFile, NonFiniteDoublesAreLeftOutOfTheFile)
{
    KAVRI_CONFIG saved = zeroRecord();
    saved.ANALOGOUTPUT.Frequency = std::numeric_limits<double>::quiet_NaN();
    saved.ANALOGOUTPUT.Power = -std::numeric_limits<double>::infinity();
    saved.ANALOGOUTPUT.Phase = 90.0;
    ASSERT_EQ(m_data.save_cmd_config(m_file.c_str(), &saved), 0);
    // Only the missing "Frequency" key is checked in the text. Power is checked through the load
    // below.
    EXPECT_EQ(readWholeFile(m_file).find("\"Frequency\""), std::string::npos);

    KAVRI_CONFIG loaded = zeroRecord();
    loaded.ANALOGOUTPUT.Frequency = 1e9;
    loaded.ANALOGOUTPUT.Power = -10.0;
    ASSERT_EQ(m_data.init_cmd_config(m_file.c_str(), &loaded), 0);
    EXPECT_EQ(loaded.ANALOGOUTPUT.Frequency, 1e9);
    EXPECT_EQ(loaded.ANALOGOUTPUT.Power, -10.0);
    EXPECT_EQ(loaded.ANALOGOUTPUT.Phase, 90.0);
}

TEST_F(SetupFile, FailedSavesKeepTheOldFile)
{
    const KAVRI_CONFIG first = zeroRecord();
    ASSERT_EQ(m_data.save_cmd_config(m_file.c_str(), &first), 0);
    const std::string before = readWholeFile(m_file);

    const KAVRI_CONFIG second = extremeRecord();
    int result;
    {
        // While limit is in scope, writes are capped at the old file's size. The extreme record's
        // longer texts make the new file bigger, so the save stops partway. The braces lift the
        // cap before the following saves.
        kavri::testsupport::FileSizeLimit limit(before.size());
        result = m_data.save_cmd_config(m_file.c_str(), &second);
    }
    EXPECT_EQ(result, -1);
    // The old contents must survive a failed save byte for byte.
    EXPECT_EQ(readWholeFile(m_file), before);
    EXPECT_TRUE(m_root.loggedLine("Partial write to file: " + m_file));

    // Opening a file in a folder that does not exist fails.
    const std::string nowhere = m_root.file("no-folder/ch1.json");
    EXPECT_EQ(m_data.save_cmd_config(nowhere.c_str(), &second), -1);
    EXPECT_TRUE(m_root.loggedLine("Could not open file for writing: " + nowhere));
    // A null path or a null record both return -1, with the "Invalid arguments" line logged.
    EXPECT_EQ(m_data.save_cmd_config(nullptr, &second), -1);
    EXPECT_EQ(m_data.save_cmd_config(m_file.c_str(), nullptr), -1);
    EXPECT_TRUE(m_root.loggedLine("save_cmd_config: Invalid arguments"));
}

// Both setup folders sit below the temporary root, at the same fixed relative paths.
TEST_F(SetupFile, SetupFoldersFollowKavriRoot)
{
    EXPECT_EQ(KavriData::jsonConfigFolder(), m_root.path() + "/home/kavri/orvak/json");
    EXPECT_EQ(KavriData::presetConfigFolder(), m_root.path() + "/home/kavri/orvak/preset");
}

}  // namespace
