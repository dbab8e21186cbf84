/*
 * Tests DeviceConfig against flash.inf files in a temporary folder. Each key maps to its own
 * letter, and getValue follows the file as it changes on disk. modifyValue refuses what the file
 * cannot hold and merges a save with what is on disk, while failed reads or saves keep the last
 * values. Each test loads its file into the shared instance from getInstance through loadConfig.
 */
#include "DeviceConfig.h"

#include "testsupport/scoped_env.h"
#include "testsupport/temp_root.h"

#include "sim_env/sim_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sys/stat.h>

namespace {

using kavri::testsupport::readWholeFile;
using kavri::testsupport::ScopedEnv;
using kavri::testsupport::TempRoot;

class DeviceConfigTest : public ::testing::Test {
protected:
    void writeText(const std::string& name, const std::string& text) { ASSERT_TRUE(m_folder.writeFile(name, text)); }
    std::string readText(const std::string& path) const { return readWholeFile(path); }

    void load(const std::string& text)
    {
        writeText("flash.inf", text);
        ASSERT_TRUE(m_config->loadConfig(m_folder.path().c_str(), nullptr));
    }

    TempRoot m_folder{false};
    std::string m_path = m_folder.file("flash.inf");
    DeviceConfig* m_config = DeviceConfig::getInstance();
};

TEST_F(DeviceConfigTest, KeysMapOntoTheSharedLetters)
{
    const struct {
        KeyName key;
        char letter;
    } mapping[] = {
        {KEY_MODEL, 'I'}, {KEY_SERIAL, 'S'},  {KEY_OPTIONS, 'O'}, {KEY_FWVER, 'F'}, {KEY_SCPI, 'T'},
        {KEY_SWVER, 'Q'}, {KEY_CALDATE, 'C'}, {KEY_VENDOR, 'D'},  {KEY_RFREV, 'R'}, {KEY_FPGA, 'V'},
        {KEY_HWVER, 'Y'}, {KEY_IP, 'A'},      {KEY_NETMASK, 'N'}, {KEY_DHCP, 'B'},  {KEY_PORT, 'W'},
        {KEY_MAC, 'E'},   {KEY_GETEWAY, 'G'}, {KEY_HOST, 'H'},    {KEY_DNS1, 'J'},  {KEY_DNS2, 'K'},
        {KEY_UIP, 'U'},   {KEY_UMASK, 'X'},
    };
    // The entry count must equal NUM_KEYS, and the set below must end with as many distinct
    // letters.
    static_assert(sizeof mapping / sizeof mapping[0] == NUM_KEYS, "every key is listed");
    load("");
    std::set<char> letters;
    for (const auto& m : mapping) {
        SCOPED_TRACE(m.letter);
        EXPECT_EQ(DeviceConfig::keyLetter(m.key), m.letter);
        letters.insert(m.letter);
        const std::string value = std::string("value of ") + m.letter;
        ASSERT_TRUE(m_config->modifyValue(m.key, value.c_str(), true));
        // Each saving call writes the key's line at once, in the file's text form.
        EXPECT_NE(readText(m_path).find(std::string("[") + m.letter + "]:[" + value + "]\n"), std::string::npos);
    }
    EXPECT_EQ(letters.size(), size_t(NUM_KEYS));
    EXPECT_EQ(DeviceConfig::keyLetter(KEY_INVALID), 0);

    // What the other program writes under a letter is what the key reads.
    for (const auto& m : mapping) {
        // The file is rewritten directly with one line, and the next getValue rereads it.
        writeText("flash.inf", std::string("[") + m.letter + "]:[from the maintenance tool]\n");
        EXPECT_STREQ(m_config->getValue(m.key), "from the maintenance tool") << m.letter;
    }
}

TEST_F(DeviceConfigTest, AbsentAndEmptyValues)
{
    load("[O]:[]\n[U]:[127.0.7.1]\n");
    EXPECT_EQ(m_config->getValue(KEY_MODEL), nullptr);
    ASSERT_NE(m_config->getValue(KEY_OPTIONS), nullptr);
    EXPECT_STREQ(m_config->getValue(KEY_OPTIONS), "");
    EXPECT_STREQ(m_config->getValue(KEY_UIP), "127.0.7.1");
    EXPECT_EQ(m_config->getValue(KEY_INVALID), nullptr);
    EXPECT_EQ(m_config->getValue(static_cast<KeyName>(NUM_KEYS + 1)), nullptr);
}

TEST_F(DeviceConfigTest, MalformedLinesDoNotHideLaterValues)
{
    load("[I]:[ZR6391D]\nnot a line\n[O]:[]\n[W]:[6001\n[U]:[127.0.7.1]\n");
    EXPECT_STREQ(m_config->getValue(KEY_MODEL), "ZR6391D");
    EXPECT_STREQ(m_config->getValue(KEY_UIP), "127.0.7.1");
    EXPECT_EQ(m_config->getValue(KEY_PORT), nullptr);
}

TEST_F(DeviceConfigTest, SaveMergesWithWhatTheOtherProgramWrote)
{
    load("[A]:[192.168.1.20]\n[O]:[20G,MOD]\n");
    // module_udp_service rewrites the file after we read it.
    writeText("flash.inf", "[A]:[192.168.1.20]\n[O]:[20G,MOD,PAT]\n[U]:[127.0.7.1]\n");
    // The save rereads the file and adds only W, so the O and U written after load survive. W
    // comes last because slots are written in letter order.
    ASSERT_TRUE(m_config->modifyValue(KEY_PORT, "6001", true));
    EXPECT_EQ(readText(m_path), "[A]:[192.168.1.20]\n[O]:[20G,MOD,PAT]\n[U]:[127.0.7.1]\n[W]:[6001]\n");
    EXPECT_STREQ(m_config->getValue(KEY_OPTIONS), "20G,MOD,PAT");
}

TEST_F(DeviceConfigTest, ValuesFollowTheFileAndStayAddressable)
{
    load("[F]:[11-2023]\n");
    const char* firmware = m_config->getValue(KEY_FWVER);
    ASSERT_STREQ(firmware, "11-2023");
    writeText("flash.inf", "[F]:[12-2024]\n");
    EXPECT_STREQ(m_config->getValue(KEY_FWVER), "12-2024");
    // The text handed out earlier is still valid memory.
    EXPECT_STREQ(firmware, "12-2024");
}

TEST_F(DeviceConfigTest, RefusedValuesChangeNothing)
{
    load("[H]:[kavri1]\n");
    // 31 characters is one over the limit; the other texts hold ']', a line break, a tab, or
    // nothing at all.
    const std::string tooLong(31, 'h');
    for (const char* value :
         {tooLong.c_str(), "a]b", "kavri\n[O]:[UFS", "tab\there", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(m_config->modifyValue(KEY_HOST, value, true)) << (value ? value : "null");
    EXPECT_FALSE(m_config->modifyValue(KEY_INVALID, "x", true));
    EXPECT_TRUE(m_config->modifyValue(KEY_HOST, std::string(30, 'h').c_str(), true));
    EXPECT_EQ(readText(m_path), "[H]:[" + std::string(30, 'h') + "]\n");
}

TEST_F(DeviceConfigTest, FailedSaveKeepsFileAndValue)
{
    load("[W]:[5025]\n");
    // A folder at the lock path makes the save fail before anything is written.
    ASSERT_EQ(::mkdir((m_path + ".lock").c_str(), 0755), 0);
    EXPECT_FALSE(m_config->modifyValue(KEY_PORT, "6001", true));
    EXPECT_STREQ(m_config->getValue(KEY_PORT), "5025");
    EXPECT_EQ(readText(m_path), "[W]:[5025]\n");
}

TEST_F(DeviceConfigTest, UnsavedValuesSurviveRereads)
{
    load("[A]:[10.0.0.1]\n");
    // With false the value is kept in memory only, and the file keeps its old text.
    ASSERT_TRUE(m_config->modifyValue(KEY_CALDATE, "not calibrated", false));
    EXPECT_EQ(readText(m_path), "[A]:[10.0.0.1]\n");
    writeText("flash.inf", "[A]:[10.0.0.2]\n");
    // Rereading the changed file updates A but keeps the unsaved C.
    EXPECT_STREQ(m_config->getValue(KEY_CALDATE), "not calibrated");
    EXPECT_STREQ(m_config->getValue(KEY_IP), "10.0.0.2");
    // Saving it later writes it and it then follows the file again.
    ASSERT_TRUE(m_config->modifyValue(KEY_CALDATE, "CAL-1", true));
    writeText("flash.inf", "[A]:[10.0.0.2]\n");
    // Once saved, C comes from the file, so a file without it reads as absent.
    EXPECT_EQ(m_config->getValue(KEY_CALDATE), nullptr);
}

TEST_F(DeviceConfigTest, AFileThatCannotBeReadKeepsTheLastValues)
{
    load("[S]:[INST581642]\n");
    ASSERT_EQ(std::rename(m_path.c_str(), m_folder.file("moved").c_str()), 0);
    // A folder where the file was makes the reread fail.
    ASSERT_EQ(::mkdir(m_path.c_str(), 0755), 0);
    EXPECT_STREQ(m_config->getValue(KEY_SERIAL), "INST581642");
}

TEST_F(DeviceConfigTest, FirstSaveCreatesTheFile)
{
    // loadConfig returns false for a missing file but still keeps the path, and the first save
    // creates the file there.
    EXPECT_FALSE(m_config->loadConfig(m_folder.path().c_str(), "other.inf"));
    EXPECT_EQ(m_config->filePath(), m_folder.file("other.inf"));
    EXPECT_EQ(m_config->getValue(KEY_PORT), nullptr);
    ASSERT_TRUE(m_config->modifyValue(KEY_PORT, "6002", true));
    EXPECT_EQ(readText(m_folder.file("other.inf")), "[W]:[6002]\n");
}

TEST_F(DeviceConfigTest, DefaultFileLivesUnderKavriRoot)
{
    ScopedEnv root("KAVRI_ROOT", m_folder.path().c_str());
    const std::string folder = m_folder.path() + "/usr/local/kavri/conf";
    writeText("usr/local/kavri/conf/flash.inf", "[W]:[6003]\n");
    // A null folder and name give flash.inf under usr/local/kavri/conf below KAVRI_ROOT.
    ASSERT_TRUE(m_config->loadConfig(nullptr, nullptr));
    EXPECT_EQ(m_config->filePath(), folder + "/flash.inf");
    EXPECT_STREQ(m_config->getValue(KEY_PORT), "6003");

    writeText("flash.inf", "");
    // A trailing slash on the folder and an empty name still give the plain path to flash.inf.
    ASSERT_TRUE(m_config->loadConfig((m_folder.path() + "/").c_str(), ""));
    EXPECT_EQ(m_config->filePath(), m_path);
}

}  // namespace
