/*
 * Tests RTConfig, which reads "KEY: number" lines of rt_config.txt from a folder over a fixed
 * table of 17 defaults, serves them through typed getters and setters, and saves only the values
 * that differ from the defaults. Each test works in a fresh temporary root with the log captured.
 * loadText writes the file under conf/ and then constructs the config, so the file is read at
 * construction. The last test uses the process-wide instance that getInstance builds once and that
 * the rtconfig_item_* functions reach.
 */
#include "bsp/rtconfig.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "log_capture.h"
#include "testsupport/temp_root.h"

namespace {

using kavri::testsupport::TempRoot;

// Every saved file starts with these two lines; a config equal to the defaults saves exactly this.
const char* const kHeader = "# Runtime configuration overrides\n"
                            "# Only values different from defaults are stored here\n";

class RTConfigTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_root.valid()); }
    std::string dir() const { return m_root.path() + "/conf"; }
    std::string configFile() const { return dir() + "/rt_config.txt"; }
    RTConfig loadText(const std::string& text)
    {
        EXPECT_TRUE(m_root.writeFile("conf/rt_config.txt", text));
        return RTConfig(dir().c_str());
    }

    TempRoot m_root{false};
    LogCapture m_log;
};

struct ParseCase {
    const char* text;
    const char* key;
    double expected;  // the double the key holds afterwards
};

TEST_F(RTConfigTest, FileLinesOverrideDefaultsOnlyWhenTheyGiveAKnownKeyAndANumber)
{
    // PARSER_OK defaults to 1, so an expected 1 marks a rejected line. Rejected lines are a
    // comment, '=' instead of ':', an empty or non-numeric value, a space before the colon or the
    // key, lower case, and nan or inf. Accepted are spaces after the colon, CRLF, a missing final
    // line end and words after the number.
    const ParseCase cases[] = {
        {"PARSER_OK: 0\n", "PARSER_OK", 0},
        {"PARSER_OK:0\n", "PARSER_OK", 0},
        {"PARSER_OK: 0\r\n", "PARSER_OK", 0},
        {"PARSER_OK: 0", "PARSER_OK", 0},  // last line without a line end
        {"#PARSER_OK: 0\n", "PARSER_OK", 1},
        {"PARSER_OK= 0\n", "PARSER_OK", 1},
        {"PARSER_OK:\n", "PARSER_OK", 1},
        {"PARSER_OK: x\n", "PARSER_OK", 1},
        {"PARSER_OK : 0\n", "PARSER_OK", 1},  // the key is everything before the colon
        {" PARSER_OK: 0\n", "PARSER_OK", 1},
        {"parser_ok: 0\n", "PARSER_OK", 1},
        {"PARSER_OK: nan\nPARSER_OK: inf\n", "PARSER_OK", 1},
        {"PARSER_OK: 0\nPARSER_OK: 7\n", "PARSER_OK", 7},  // a later line wins
        {"UNKNOWN: 3\nTEMP_WD_DIFF: 2.5\n", "TEMP_WD_DIFF", 2.5},
        {"LOGGER_LEVEL: 3 trailing words\n", "LOGGER_LEVEL", 3},
        {"LOGGER_MAX_SIZE: 2.5e6\n", "LOGGER_MAX_SIZE", 2.5e6},
        {"SPI_CLK: -1\n\n\n# c\nBIT_ENABLE: 0\n", "SPI_CLK", -1},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.text);
        RTConfig config = loadText(c.text);
        double value = -99;
        ASSERT_TRUE(config.getDouble(c.key, &value));
        EXPECT_EQ(value, c.expected);
    }
}

TEST_F(RTConfigTest, AKeyLongerThanTheTableAllowsIsIgnored)
{
    // Neither over-long key is known, and each line must be skipped whole. PARSER_OK keeping its
    // default 1 shows the second line was not split so that its tail set PARSER_OK to 0.
    RTConfig config = loadText(std::string(120, 'K') + ": 5\n" + std::string(99, 'A') + "PARSER_OK: 0\n");
    bool ok = false;
    ASSERT_TRUE(config.getBool("PARSER_OK", &ok));
    EXPECT_TRUE(ok);
}

TEST_F(RTConfigTest, LongLinesAreReadWhole)
{
    // The tail of a long comment never becomes a key line of its own.
    RTConfig config = loadText("#" + std::string(200, ' ') + "PARSER_OK: 0\n");
    bool ok = false;
    ASSERT_TRUE(config.getBool("PARSER_OK", &ok));
    // True means PARSER_OK kept its default 1: the tail of the comment was never read as a key
    // line.
    EXPECT_TRUE(ok);
}

TEST_F(RTConfigTest, TypedGettersConvertTheStoredNumber)
{
    struct Conversion {
        double stored;
        bool asBool;
        int32_t asInt;
        float asFloat;
    };
    // The bool is whether the truncated value is non-zero: 0.4 and -0.9 give false, -1.5 gives
    // true. The int truncates toward zero and saturates at the int32 limits. The float is the
    // plain conversion, so 1e300 becomes HUGE_VALF.
    const Conversion cases[] = {
        {0, false, 0, 0.0f},
        {0.4, false, 0, 0.4f},
        {2, true, 2, 2.0f},
        {-0.9, false, 0, -0.9f},
        {-1.5, true, -1, -1.5f},
        {1e10, true, INT32_MAX, 1e10f},
        {-1e10, true, INT32_MIN, -1e10f},
        {1e300, true, INT32_MAX, HUGE_VALF},
    };
    RTConfig config(dir().c_str());
    for (const Conversion& c : cases) {
        SCOPED_TRACE(c.stored);
        // UFS_CLK serves as any known key; setDouble accepts 1e300 because it is finite.
        ASSERT_TRUE(config.setDouble("UFS_CLK", c.stored));
        bool b = !c.asBool;
        int32_t i = 12345;
        float f = 12345.0f;
        ASSERT_TRUE(config.getBool("UFS_CLK", &b));
        ASSERT_TRUE(config.getInt("UFS_CLK", &i));
        ASSERT_TRUE(config.getFloat("UFS_CLK", &f));
        EXPECT_EQ(b, c.asBool);
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(f, c.asFloat);
    }
}

TEST_F(RTConfigTest, UnknownKeysAndBadValuesChangeNothing)
{
    RTConfig config(dir().c_str());
    double d = 42;
    bool b = true;
    // Names must match whole and exactly: a trailing space, lower case, a prefix and the empty
    // name all fail. Failed getters leave the out-values alone.
    for (const char* name : {"NOPE", "PARSER_OK ", "parser_ok", "PARSER", ""}) {
        EXPECT_FALSE(config.getDouble(name, &d)) << name;
        EXPECT_FALSE(config.getBool(name, &b)) << name;
        EXPECT_FALSE(config.setDouble(name, 3)) << name;
    }
    EXPECT_FALSE(config.getDouble(nullptr, &d));
    EXPECT_FALSE(config.setInt(nullptr, 1));
    EXPECT_EQ(d, 42);
    EXPECT_TRUE(b);

    // Non-finite values are refused, so TEMP_WD_DIFF keeps its default 5 and the saved text stays
    // the bare header.
    EXPECT_FALSE(config.setDouble("TEMP_WD_DIFF", std::nan("")));
    EXPECT_FALSE(config.setFloat("TEMP_WD_DIFF", HUGE_VALF));
    EXPECT_TRUE(config.getDouble("TEMP_WD_DIFF", nullptr));  // a known key without an out-value
    EXPECT_TRUE(config.getDouble("TEMP_WD_DIFF", &d));
    EXPECT_EQ(d, 5);
    EXPECT_EQ(config.fileText(), kHeader);
}

TEST_F(RTConfigTest, AMissingFileOrAFolderInItsPlaceGivesTheDefaults)
{
    // A folder named rt_config.txt counts as a missing file: every key gives its table default and
    // the not-found line is logged.
    for (bool folder : {false, true}) {
        if (folder) {
            ASSERT_TRUE(m_root.makeFolder("conf/rt_config.txt"));
        }
        RTConfig config(dir().c_str());
        for (const ConfigItem& item : RTConfig::defaultConfigItems()) {
            double value = -1;
            ASSERT_TRUE(config.getDouble(item.name.c_str(), &value));
            EXPECT_EQ(value, item.value) << item.name;
        }
        EXPECT_TRUE(m_log.contains("loadConfigFile: " + configFile() + " not found")) << m_log.text();
    }
    EXPECT_EQ(RTConfig::defaultConfigItems().size(), 17u);
}

TEST_F(RTConfigTest, TheFolderGetsOneTrailingSlashAndLongPathsStayWhole)
{
    // The folder ends with exactly one slash, and a null folder means ./conf/.
    EXPECT_EQ(RTConfig("some/dir").configDir(), "some/dir/");
    EXPECT_EQ(RTConfig("some/dir/").configDir(), "some/dir/");
    EXPECT_EQ(RTConfig(nullptr).configDir(), "./conf/");
    EXPECT_EQ(RTConfig(nullptr).configFile(), "./conf/rt_config.txt");

    std::string deep = "conf";
    while (deep.size() < 400) deep += "/a_rather_long_folder_name_0123456789";
    // The folder path is grown past 400 characters to show it is neither cut nor refused when the
    // file is read.
    ASSERT_TRUE(m_root.writeFile(deep + "/rt_config.txt", "KAVRI_DEBUG: 1\n"));
    RTConfig config(m_root.file(deep).c_str());
    EXPECT_EQ(config.configFile(), m_root.file(deep) + "/rt_config.txt");
    bool debug = false;
    ASSERT_TRUE(config.getBool("KAVRI_DEBUG", &debug));
    EXPECT_TRUE(debug);
}

TEST_F(RTConfigTest, SaveWritesOnlyValuesThatDifferFromTheDefaultsInTableOrder)
{
    // Comments and unknown keys of the old file are not carried over.
    RTConfig config = loadText("# mine\nUNKNOWN: 1\nTEMP_COMP: 0\n");
    ASSERT_TRUE(config.setBool("PWR_ON_RCL", true));
    ASSERT_TRUE(config.saveToFile());
    // TEMP_COMP: 0 from the old file and the new PWR_ON_RCL: 1 both differ from their defaults.
    // They are written in table order, TEMP_COMP first.
    EXPECT_EQ(m_root.readFile("conf/rt_config.txt"), std::string(kHeader) + "TEMP_COMP: 0\nPWR_ON_RCL: 1\n");

    ASSERT_TRUE(config.setBool("PWR_ON_RCL", false));
    ASSERT_TRUE(config.setInt("TEMP_COMP", 1));
    ASSERT_TRUE(config.saveToFile());
    // Set back to their defaults (false and 1), neither is written, leaving just the header.
    EXPECT_EQ(m_root.readFile("conf/rt_config.txt"), kHeader);

    ASSERT_TRUE(config.setInt("LOGGER_MAX_SIZE", 2097152));
    ASSERT_TRUE(config.setFloat("TEMP_WD_DIFF", 0.25f));
    ASSERT_TRUE(config.setDouble("SPI_CLK", 1.0 / 3));
    ASSERT_TRUE(config.setInt("LOGGER_LEVEL", 0));
    ASSERT_TRUE(config.saveToFile());
    // Values come out in table order, not call order: LOGGER_LEVEL, set last, follows
    // LOGGER_MAX_SIZE. Whole numbers print without a fraction, and 1/3 prints with 12 significant
    // digits.
    EXPECT_EQ(m_root.readFile("conf/rt_config.txt"),
              std::string(kHeader) +
                  "LOGGER_MAX_SIZE: 2097152\nLOGGER_LEVEL: 0\nTEMP_WD_DIFF: 0.25\nSPI_CLK: 0.333333333333\n");

    RTConfig reloaded(dir().c_str());
    // Reading the saved file back gives the same save text.
    EXPECT_EQ(reloaded.fileText(), config.fileText());
}

TEST_F(RTConfigTest, AFailedSaveKeepsThePreviousFile)
{
    ASSERT_TRUE(m_root.writeFile("conf/rt_config.txt", "PWR_ON_RCL: 1\n"));
    // A folder in the file's place: the rename cannot replace it.
    RTConfig blocked((m_root.path() + "/blocked").c_str());
    // A file inside rt_config.txt makes that name a non-empty folder.
    ASSERT_TRUE(m_root.writeFile("blocked/rt_config.txt/keep", "x"));
    ASSERT_TRUE(blocked.setBool("KAVRI_DEBUG", true));
    // The save fails, and the folder in the file's place keeps its content.
    EXPECT_FALSE(blocked.saveToFile());
    EXPECT_EQ(m_root.readFile("blocked/rt_config.txt/keep"), "x");

    // A folder that does not exist.
    RTConfig nowhere((m_root.path() + "/absent").c_str());
    // Saving does not create a missing folder.
    EXPECT_FALSE(nowhere.saveToFile());
    EXPECT_FALSE(m_root.exists("absent"));
    // Neither failed save touched the conf file.
    EXPECT_EQ(m_root.readFile("conf/rt_config.txt"), "PWR_ON_RCL: 1\n");
}

TEST_F(RTConfigTest, TheProcessTableIsBuiltOnceAndServesTheFreeFunctions)
{
    ASSERT_TRUE(m_root.writeFile("conf/rt_config.txt", "PARSER_OK: 0\n"));
    RTConfig* first = RTConfig::getInstance(dir().c_str());
    // The first call builds the instance; later calls return it and ignore their folder.
    EXPECT_EQ(RTConfig::getInstance("/elsewhere"), first);
    EXPECT_EQ(RTConfig::existingInstance(), first);
    EXPECT_EQ(first->configDir(), dir() + "/");

    bool parserOk = true;
    ASSERT_TRUE(rtconfig_item_get_bool("PARSER_OK", &parserOk));
    EXPECT_FALSE(parserOk);
    EXPECT_FALSE(rtconfig_item_get_bool("NOPE", &parserOk));
    ASSERT_TRUE(rtconfig_item_set_bool("PWR_ON_RCL", true));
    ASSERT_TRUE(rtconfig_item_set_float("TEMP_WD_DIFF", 1.5f));
    ASSERT_TRUE(rtconfig_item_set_int("LOGGER_LEVEL", 4));
    ASSERT_TRUE(rtconfig_item_set_double("UFS_CLK", 20));
    EXPECT_FALSE(rtconfig_item_set_int("NOPE", 1));
    // Values are written in table order. PARSER_OK: 0 from the file is included because it differs
    // from its default 1.
    ASSERT_TRUE(rtconfig_save_to_file());
    EXPECT_EQ(m_root.readFile("conf/rt_config.txt"),
              std::string(kHeader) + "LOGGER_LEVEL: 4\nTEMP_WD_DIFF: 1.5\nUFS_CLK: 20\nPWR_ON_RCL: 1\nPARSER_OK: 0\n");

    double d = 0;
    float f = 0;
    int32_t i = 0;
    ASSERT_TRUE(rtconfig_item_get_double("UFS_CLK", &d));
    ASSERT_TRUE(rtconfig_item_get_float("TEMP_WD_DIFF", &f));
    ASSERT_TRUE(rtconfig_item_get_int("LOGGER_LEVEL", &i));
    EXPECT_EQ(d, 20);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(i, 4);
}

}  // namespace
