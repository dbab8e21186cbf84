// Loads small data base files and checks the records, the status, the count and the
// messages of each case.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scpi_yaml/scpi_yaml.h"
#include "testsupport/temp_root.h"

namespace {

// The count variable is preloaded with this sentinel, so an error case can prove that the loader
// never stored to cmd_num.
constexpr uint32_t kNotWritten = 0xFFFFFFFFu;

std::string fixture(const std::string& name)
{
    // Fixture files live in the folder named by the SCPI_YAML_FIXTURES macro.
    return std::string(SCPI_YAML_FIXTURES) + "/" + name;
}

// A private folder for files the cases make at run time, removed when the program ends.
const kavri::testsupport::TempRoot& scratch()
{
    // A function-local static is made on first use and shared by every case that needs a scratch
    // file.
    static const kavri::testsupport::TempRoot folder(false);
    return folder;
}

// More commands than the server's array holds; command n has one parameter named pn.
std::string manyCommandsFile()
{
    // Each run writes the file again from scratch.
    const std::string path = scratch().file("many.yaml");
    std::ofstream out(path);
    out << "commands:\n";
    // 1025 commands is one more than the 1024-entry list, so the loader has to stop at
    // cmdlistSize. Command n gets max n, so the last kept command, 1023, must hold 1023.
    for (int n = 0; n < 1025; ++n) {
        out << "  - cmd_name: \":CMD" << n << "\"\n    num_params: 1\n"
            << "    params:\n      - { param_name: p" << n << ", type: PVT_INTEGER, max: " << n << " }\n";
    }
    return path;
}

std::string toText(const SCPI_Parameter_t* p, scpi_yaml_boundary_t b)
{
    char buf[64];
    // The length returned by toString is ignored. Texts longer than 63 characters come back cut.
    p->toString(buf, sizeof buf, b);
    return buf;
}

using Records = SCPI_Command_t**;

// Each row names its fixture, the size passed as cmdlistSize, and the expected status, count,
// messages and records.
struct LoadCase {
    const char* name;
    std::function<std::string()> file;
    uint32_t cmdlistSize;
    scpi_yaml_status_t status;
    uint32_t count;                // kNotWritten: the loader must leave cmd_num alone
    std::vector<std::string> out;  // texts expected on standard output
    std::vector<std::string> err;  // texts expected on standard error
    std::function<void(Records)> check;
};

std::function<std::string()> file(const char* name)
{
    // The lambda captures only the pointer. String literals have static storage, so the file can
    // be resolved later when the case runs.
    return [name] { return fixture(name); };
}

const std::vector<LoadCase>& cases()
{
    // The table is built once, and ValuesIn takes each row from it.
    static const std::vector<LoadCase> table = {
        {"NoCommandMappings",
         file("no_commands.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         0,
         {"STREAM START", "STREAM END", "*** 0 commands have been loaded successfully! ****"},
         {},
         nullptr},
        {"EmptyFile", file("empty.yaml"), 1024, SCPI_YAML_STAT_OK, 0, {}, {}, nullptr},
        {"TypeNamesMatchByPrefix",
         file("param_types.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         1,
         {"[ERROR]: Unsupported type: 10\n"},
         {},
         [](Records c) {
             ASSERT_EQ(c[0]->m_params_counter, 4);
             EXPECT_EQ((*c[0])[0]->get_type(), PVT_DOUBLEFLOAT);
             EXPECT_DOUBLE_EQ((*c[0])[0]->get_min_val().dval, 1.5);
             EXPECT_EQ((*c[0])[1]->get_type(), PVT_INTEGER);
             EXPECT_EQ((*c[0])[1]->get_min_val().val32, -7);
             EXPECT_EQ((*c[0])[2]->get_type(), PVT_END_DATA_TYPES);
             // Reading uval64 checks every byte of the slot, not just one member.
             EXPECT_EQ((*c[0])[2]->get_min_val().uval64, 0u);
             // default came before type: stored as zero, whatever the text
             EXPECT_EQ((*c[0])[3]->get_default_val().val32, 0);
             EXPECT_EQ((*c[0])[3]->get_max_val().val32, 99);
         }},
        {"ParameterCountLimits",
         file("param_count.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         2,
         {"[WARN]: Number of parameters exceeded"},
         {},
         [](Records c) {
             ASSERT_EQ(c[0]->m_params_counter, 1);
             EXPECT_STREQ((*c[0])[0]->get_name(), "first");
             // With one parameter kept, the second position stays null.
             EXPECT_EQ((*c[0])[1], nullptr);
             // num_params after the parameter mappings: none is kept
             EXPECT_EQ(c[1]->m_params_counter, 0);
             EXPECT_EQ(c[1]->get_num_params(), 1);
         }},
        {"CommandFlags",
         file("command_flags.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         4,
         {},
         {},
         [](Records c) {
             EXPECT_FALSE(c[0]->get_status());
             EXPECT_FALSE(c[0]->get_has_query());
             EXPECT_EQ(c[0]->get_type(), SCPI_CMD_QUERY);
             EXPECT_TRUE(c[1]->get_status());
             EXPECT_EQ(c[1]->get_type(), SCPI_STD);
             EXPECT_TRUE(c[2]->get_status());
             EXPECT_TRUE(c[2]->get_has_query());
             EXPECT_EQ(c[2]->get_type(), SCPI_CMD);
             scpi_yaml_status_t st = SCPI_YAML_STAT_OK;
             EXPECT_EQ(c[2]->get_callback_name(&st), nullptr);
             EXPECT_EQ(st, SCPI_YAML_STAT_ERR);
             EXPECT_EQ(c[3]->get_type(), SCPI_QUERY);
             EXPECT_TRUE(c[3]->get_has_query());
             EXPECT_EQ(c[3]->get_sr_priority(), 2);  // 258, low 8 bits
             EXPECT_STREQ(c[3]->get_callback_name(&st), "CC_QUERY");
             EXPECT_EQ(st, SCPI_YAML_STAT_OK);
         }},
        {"MandatoryAndGranularity",
         file("param_flags.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         1,
         {"[WARN]: Granularity must be > 0. Setting to 1.0\n"},
         {},
         [](Records c) {
             EXPECT_FALSE((*c[0])[0]->get_mandatory());
             // 1.0 is both the constructor default and the fallback for a granularity of zero or
             // less.
             EXPECT_FLOAT_EQ((*c[0])[0]->m_granularity, 1.0f);
             EXPECT_TRUE((*c[0])[1]->get_mandatory());
             EXPECT_FLOAT_EQ((*c[0])[1]->m_granularity, 0.25f);
             EXPECT_FALSE((*c[0])[2]->get_mandatory());
             EXPECT_FLOAT_EQ((*c[0])[2]->m_granularity, 1.0f);
             EXPECT_STREQ((*c[0])[2]->get_units(), "Hz");
         }},
        {"ChoiceTags",
         file("choices.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         1,
         {"[ERROR]:  Failed to convert tag = AUTO\n", "[WARN]:  Key and tag are equals = AUTO\n",
          "[ERROR]:  Failed to convert tag = x\n"},
         {},
         [](Records c) {
             const SCPI_Options_t* o = (*c[0])[0]->get_options();
             ASSERT_NE(o, nullptr);
             ASSERT_EQ(o->get_options_count(), 4u);
             const std::vector<std::pair<std::string, uint32_t>> want = {
                 {"ON", 1}, {"OFF", 0}, {"AUTO", NO_TAG}, {"LOW", BAD_TAG}};
             for (uint8_t i = 0; i < want.size(); ++i) {
                 EXPECT_EQ(o->get_option_name(i), want[i].first);
                 EXPECT_EQ(o->get_option_tag(i), want[i].second);
             }
             // A choice default prints bare, without the quotes that plain text gets.
             EXPECT_EQ(toText((*c[0])[0], DEFAULT_VAL), "AUTO");
         }},
        {"FullChoiceListAndReplacedList",
         file("full_choices.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         1,
         {"[WARN]: Choice not added"},
         {},
         [](Records c) {
             const SCPI_Options_t* o = (*c[0])[0]->get_options();
             ASSERT_NE(o, nullptr);
             ASSERT_EQ(o->get_options_count(), 1u);  // the later list; X carried the empty-slot tag
             EXPECT_STREQ(o->get_option_name(0), "Y");
         }},
        {"ValueTexts",
         file("value_texts.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         2,
         {},
         {},
         [](Records c) {
             const bool want[] = {true, true, false, false};
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ((*c[0])[i]->get_default_val().bval, want[i]) << "bool " << i;
             }
             char buf[16];
             // 5 is the snprintf count: two quotes plus three letters.
             EXPECT_EQ((*c[1])[0]->toString(buf, sizeof buf, DEFAULT_VAL), 5);
             EXPECT_STREQ(buf, "\"abc\"");
             EXPECT_EQ(toText((*c[1])[1], DEFAULT_VAL), "abc");
             EXPECT_EQ(toText((*c[1])[2], DEFAULT_VAL), "0.5");
             // %g switches to exponent form past six significant digits, so 1e10 prints as 1e+10.
             EXPECT_EQ(toText((*c[1])[3], DEFAULT_VAL), "1e+10");
         }},
        {"ArrayFullAfterTwo",
         file("three_commands.yaml"),
         2,
         SCPI_YAML_STAT_OK,
         2,
         {"*** 2 commands have been loaded successfully! ****"},
         {},
         [](Records c) {
             EXPECT_STREQ(c[1]->get_name(), ":SECond");
             EXPECT_STREQ(c[1]->get_callback_name(), "CC_SECOND");  // read to the end of its mapping
             ASSERT_EQ(c[1]->m_params_counter, 1);
             EXPECT_DOUBLE_EQ((*c[1])[0]->get_max_val().dval, 20.0);
             // The list has 1024 entries but cmdlistSize is 2, so a null third entry shows nothing
             // was written past the limit.
             EXPECT_EQ(c[2], nullptr);
         }},
        {"MoreThan1024Commands",
         manyCommandsFile,
         1024,
         SCPI_YAML_STAT_OK,
         1024,
         {"*** 1024 commands have been loaded successfully! ****"},
         {},
         [](Records c) {
             // Index 1023 is the 1024th command and the last one that fits.
             EXPECT_STREQ(c[1023]->get_name(), ":CMD1023");
             EXPECT_EQ((*c[1023])[0]->get_max_val().val32, 1023);
         }},
        {"ArrayOfNone", file("three_commands.yaml"), 0, SCPI_YAML_STAT_OK, 0, {}, {}, nullptr},
        {"MissingFile",
         file("does_not_exist.yaml"),
         1024,
         SCPI_YAML_STAT_ERR,
         kNotWritten,
         {},
         {"Failed to open file!\n"},
         nullptr},
        {"FolderInsteadOfFile",
         [] { return scratch().path(); },
         1024,
         SCPI_YAML_STAT_ERR,
         kNotWritten,
         {"Parser error"},
         {},
         nullptr},
        {"SyntaxError",
         file("syntax_error.yaml"),
         1024,
         SCPI_YAML_STAT_ERR,
         kNotWritten,
         {"Parser error 3\n"},
         {"[ERROR]: found unexpected end of stream"},
         [](Records c) { EXPECT_STREQ(c[0]->get_name(), ":GOOD"); }},
        {"UnknownAndAbbreviatedKeys",
         file("unknown_keys.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         1,
         {"[WARN]: Unknown Command key (colour, red)\n", "[WARN]: Unknown Parameter key (flavour, sweet)\n"},
         {},
         [](Records c) {
             EXPECT_STREQ(c[0]->get_name(), ":ABBReviated");
             EXPECT_EQ(c[0]->get_num_params(), 1);
             EXPECT_EQ(c[0]->get_type(), SCPI_CMD_QUERY);
             EXPECT_FALSE(c[0]->get_status());
             EXPECT_EQ((*c[0])[0]->get_min_val().val32, 5);
         }},
        {"WrongValueTypes",
         file("wrong_values.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         3,
         {"[WARN]: Wrong number of parameters\n", "[WARN]: Granularity must be > 0"},
         {},
         [](Records c) {
             EXPECT_EQ(c[0]->get_type(), SCPI_QUERY);
             EXPECT_EQ(c[0]->get_sr_priority(), 0);
             const SCPI_Parameter_t* retyped = (*c[0])[0];
             EXPECT_EQ(retyped->get_type(), PVT_ASCII_CHAR);
             EXPECT_EQ(retyped->get_min_val().str, nullptr);  // the number did not survive the retype
             EXPECT_EQ(toText(retyped, MAX_VAL), "\"text\"");
             EXPECT_EQ((*c[0])[1]->get_min_val().uval32, 0u);
             EXPECT_EQ((*c[0])[1]->get_max_val().uval32, 12u);
             EXPECT_EQ(c[1]->get_num_params(), 3);  // -1 refused, earlier value kept
             EXPECT_EQ(c[2]->get_num_params(), 0);
         }},
        {"LongKeysAreCut",
         file("long_keys.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         1,
         {"[WARN]: Key too long (70 characters), cut to 63: " + std::string(63, 'x') + "\n",
          "[WARN]: Unknown Command key (" + std::string(63, 'k') + ", fits)\n",
          "[WARN]: Unknown Command key (" + std::string(63, 'x') + ", cut)\n"},
         {},
         [](Records c) {
             EXPECT_EQ(c[0]->get_num_params(), 1);
             const SCPI_Options_t* o = (*c[0])[0]->get_options();
             ASSERT_NE(o, nullptr);
             EXPECT_EQ(o->get_option_name(0), std::string(63, 'C'));
             EXPECT_EQ(o->get_option_tag(0), 7u);
         }},
        {"DiscardedParametersAreFreed",
         file("discarded_params.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         2,
         {"[WARN]: Number of parameters exceeded"},
         {},
         [](Records c) {
             EXPECT_EQ(c[0]->m_params_counter, 1);
             EXPECT_EQ(toText((*c[0])[0], DEFAULT_VAL), "A");
             EXPECT_EQ(c[1]->get_num_params(), 7);
             EXPECT_EQ(c[1]->m_params_counter, MAX_SCPI_PARAMS);
         }},
        {"QuotedCommonCommandNames",
         file("common_names.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         2,
         {"Got alias (anchor ESE)\n"},
         {},
         [](Records c) {
             EXPECT_STREQ(c[0]->get_name(), "*CLS");
             // an unquoted name is an alias, not a text: the name stays unset, the keys after it count
             EXPECT_EQ(c[1]->get_name(), nullptr);
             EXPECT_EQ(c[1]->get_type(), SCPI_STD);
         }},
        {"OutOfFormatEntriesAreSkipped",
         file("out_of_format.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         3,
         {"[WARN]: List item ignored (key tags, s)\n", "[WARN]: List item ignored (key tags, DISABLE)\n",
          "[WARN]: Mapping below a choice list ignored (key nested)\n",
          "[WARN]: Alias *choice as key ignored (value 5)\n", "[WARN]: Alias *ref as key ignored (value 3)\n"},
         {},
         [](Records c) {
             EXPECT_STREQ(c[0]->get_name(), ":MODE");
             EXPECT_TRUE(c[0]->get_status());
             EXPECT_STREQ(c[0]->get_callback_name(), "CC_MODE");
             ASSERT_EQ(c[0]->m_params_counter, 2);
             const SCPI_Options_t* o = (*c[0])[0]->get_options();
             ASSERT_NE(o, nullptr);
             ASSERT_EQ(o->get_options_count(), 2u);
             EXPECT_STREQ(o->get_option_name(1), "OFF");
             EXPECT_EQ(o->get_option_tag(1), 0u);
             EXPECT_STREQ((*c[0])[1]->get_name(), "level");
             EXPECT_EQ((*c[0])[1]->get_max_val().val32, 5);
             EXPECT_STREQ(c[1]->get_callback_name(), "CC_NONE");  // after an empty list
             EXPECT_STREQ(c[2]->get_name(), ":LAST");
             EXPECT_EQ(c[2]->get_type(), SCPI_STD);
         }},
        {"AuthoringExample",
         file("db_example.yaml"),
         1024,
         SCPI_YAML_STAT_OK,
         3,
         {},
         {},
         [](Records c) {
             EXPECT_EQ(c[0]->get_type(), SCPI_STD);
             EXPECT_EQ(c[1]->get_sr_priority(), PRI_FIRST);
             const SCPI_Parameter_t* source = (*c[1])[0];
             EXPECT_TRUE(source->get_mandatory());
             EXPECT_EQ(toText(source, DEFAULT_VAL), "EXTernal");
             ASSERT_NE(source->get_options(), nullptr);
             EXPECT_EQ(source->get_options()->get_option_tag(3), 4u);
             const SCPI_Parameter_t* freq = (*c[2])[0];
             EXPECT_DOUBLE_EQ(freq->get_min_val().dval, 50e3);
             EXPECT_DOUBLE_EQ(freq->get_max_val().dval, 40e9);
             EXPECT_DOUBLE_EQ(freq->get_default_val().dval, 1e9);
             EXPECT_FLOAT_EQ(freq->m_granularity, 0.001f);
             EXPECT_STREQ(freq->get_units(), "Hz");
         }},
    };
    return table;
}

class LoadCaseTest : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadCaseTest, LoadsAsExpected)
{
    const LoadCase& c = GetParam();
    // The path is resolved at run time, so a generated file like the one from manyCommandsFile is
    // written only when its case runs.
    const std::string path = c.file();
    // The list has 1024 null entries, matching the largest cmdlistSize. Entries the loader leaves
    // alone stay null for the check and for the free.
    std::vector<SCPI_Command_t*> list(1024, nullptr);
    uint32_t count = kNotWritten;

    // Both streams are captured around the call only, so loader messages are kept apart from test
    // output.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const scpi_yaml_status_t status = scpi_yaml_load_data(path.c_str(), list.data(), c.cmdlistSize, &count);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    // The count must match exactly, including kNotWritten for the error cases.
    EXPECT_EQ(count, c.count);
    for (const std::string& text : c.out) {
        // Each expected text only has to appear somewhere. Order and any extra output are not
        // checked.
        EXPECT_NE(out.find(text), std::string::npos) << "missing on stdout: " << text << "\n" << out;
    }
    for (const std::string& text : c.err) {
        EXPECT_NE(err.find(text), std::string::npos) << "missing on stderr: " << text << "\n" << err;
    }
    if (c.check) {
        // The check also runs after a failed load: SyntaxError expects the command read before the
        // error to be there.
        c.check(list.data());
    }
    // Every slot is freed, null or not, so records from failed loads are released too.
    scpi_yaml_free_command_resources(list.data(), static_cast<int32_t>(list.size()));
}

// Case names become test names, so each must be unique and made only of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(DataBaseFiles, LoadCaseTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(LoadData, CountIsOptionalAndFreeNullsEntries)
{
    std::vector<SCPI_Command_t*> list(4, nullptr);
    testing::internal::CaptureStdout();
    // With a null cmd_num the loader skips storing the count. Stdout is captured only to keep the
    // log quiet.
    EXPECT_EQ(scpi_yaml_load_data(fixture("three_commands.yaml").c_str(), list.data(), 4, nullptr), SCPI_YAML_STAT_OK);
    testing::internal::GetCapturedStdout();
    // A non-null third entry shows the file really loaded three records, so the free below has
    // something to clear.
    ASSERT_NE(list[2], nullptr);
    // Freeing sets each entry to null. The later call with a null array returns without touching
    // anything.
    scpi_yaml_free_command_resources(list.data(), 4);
    for (SCPI_Command_t* entry : list) {
        EXPECT_EQ(entry, nullptr);
    }
    scpi_yaml_free_command_resources(nullptr, 4);
}

TEST(LoadData, NullFileNameAndNullArrayAreRefused)
{
    std::vector<SCPI_Command_t*> list(4, nullptr);
    testing::internal::CaptureStderr();
    // A null name skips fopen and reports "Failed to open file!". A null array with a nonzero size
    // is refused before the file is opened.
    EXPECT_EQ(scpi_yaml_load_data(nullptr, list.data(), 4, nullptr), SCPI_YAML_STAT_ERR);
    EXPECT_EQ(scpi_yaml_load_data(fixture("three_commands.yaml").c_str(), nullptr, 4, nullptr), SCPI_YAML_STAT_ERR);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Failed to open file!"), std::string::npos);
    EXPECT_NE(err.find("No command list given"), std::string::npos);
}

}  // namespace
