// The record classes on their own: ownership of texts and values, refusals and their
// messages, and the printed forms.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "scpi_yaml/scpi_yaml.h"

namespace {

// Runs action while gtest captures standard output and returns everything it printed, so warnings
// and printed forms can be compared as text.
std::string captured(const std::function<void()>& action)
{
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Returns a bound value with uval64 cleared first and then str set to text. The const is cast
// away, yet the parameter is expected to keep its own copy.
scpi_yaml_boundval_t textValue(const char* text)
{
    scpi_yaml_boundval_t v;
    v.uval64 = 0;
    v.str = const_cast<char*>(text);
    return v;
}

// Both spellings of the lookup are checked. The "_UL" name maps to PVT_DOUBLEFLOAT, and a bare
// prefix or null maps to PVT_END_DATA_TYPES, whose name prints as a single space.
TEST(ParamTypes, NamesAndNumbers)
{
    EXPECT_EQ(scpi_yaml_str_to_param_type("PVT_DOUBLEFLOAT_UL"), PVT_DOUBLEFLOAT);
    EXPECT_EQ(scpi_yaml_str_2_param_type("PVT_CHOICE"), PVT_CHOICE);
    EXPECT_EQ(scpi_yaml_str_to_param_type("PVT_"), PVT_END_DATA_TYPES);
    EXPECT_EQ(scpi_yaml_str_to_param_type(nullptr), PVT_END_DATA_TYPES);
    EXPECT_STREQ(scpi_yaml_param_type_to_str(PVT_U_INTEGER), "PVT_U_INTEGER");
    EXPECT_STREQ(scpi_yaml_param_type_to_str(PVT_END_DATA_TYPES), " ");
    EXPECT_STREQ(nonestr, "NONE");
    EXPECT_STREQ(emptystr, "");
}

// Covers an empty list (lookup fails with SCPI_YAML_STAT_ERR and the tag reads DEAD_TAG), refusal
// of a null name and of the DEAD_TAG tag, filling every SCPI_MAX_OPTIONS slot, and refusal of one
// more.
TEST(Options, SlotsTagsAndRefusals)
{
    SCPI_Options_t options;
    scpi_yaml_status_t st = SCPI_YAML_STAT_OK;
    EXPECT_EQ(options.get_option(0, &st), nullptr);
    EXPECT_EQ(st, SCPI_YAML_STAT_ERR);
    EXPECT_EQ(options.get_option_tag(0), DEAD_TAG);

    // A refused name is not taken, so the test frees its strdup copies itself; accepted names are
    // left to the list.
    EXPECT_EQ(options.add_option(nullptr, 1), 1);
    char* reserved = strdup("R");
    EXPECT_EQ(options.add_option(reserved, DEAD_TAG), 1);
    free(reserved);
    // Slot i gets the name i and the tag i + 100, so slot 7 below reads back as "7" and 107.
    for (uint32_t i = 0; i < SCPI_MAX_OPTIONS; ++i) {
        ASSERT_EQ(options.add_option(strdup(std::to_string(i).c_str()), i + 100), 0);
    }
    char* extra = strdup("X");
    EXPECT_EQ(options.add_option(extra, 1), 1);
    free(extra);

    const char* name = nullptr;
    uint32_t tag = 0;
    EXPECT_EQ(options.get_option_name_tag(7, &name, &tag, &st), SCPI_YAML_STAT_OK);
    EXPECT_EQ(st, SCPI_YAML_STAT_OK);
    EXPECT_STREQ(name, "7");
    EXPECT_EQ(tag, 107u);
    // Index 8 is refused here, as is a null name pointer with the status argument left out.
    EXPECT_EQ(options.get_option_name_tag(8, &name, &tag, &st), SCPI_YAML_STAT_ERR);
    EXPECT_EQ(options.get_option_name_tag(0, nullptr, &tag), SCPI_YAML_STAT_ERR);

    const std::string out = captured([&] { options.print_options_info(); });
    // Slot 3 holds tag 103, which prints as 67: the tag is printed in hexadecimal (0x67).
    EXPECT_NE(out.find("\t\tname = 3 ; tag = 67\n"), std::string::npos) << out;

    // After a reset the count is zero, and slot 0 is back to a null name and DEAD_TAG.
    options.reset_option();
    EXPECT_EQ(options.get_options_count(), 0u);
    EXPECT_EQ(options.m_opt[0].name, nullptr);
    EXPECT_EQ(options.m_opt[0].tag, DEAD_TAG);
}

TEST(Parameter, TextValuesArePrivateCopies)
{
    SCPI_Parameter_t p;
    p.set_type(PVT_ASCII_CHAR);
    char text[] = "volts";
    // set_boundary stores a copy of the text, so changing the caller's buffer afterwards still
    // leaves "volts".
    ASSERT_EQ(p.set_boundary(CURRENT_VAL, textValue(text)), 0);
    text[0] = 'b';
    EXPECT_STREQ(p.get_current_val().str, "volts");
    // storing a slot's own text into itself keeps it
    ASSERT_EQ(p.set_boundary(CURRENT_VAL, p.get_current_val()), 0);
    EXPECT_STREQ(p.get_current_val().str, "volts");
    ASSERT_EQ(p.fromString("min", MIN_VAL), 0);
    // A null text is accepted and stored as null. Both a boundary index of 4 and fromString with
    // null are refused with 1.
    ASSERT_EQ(p.set_boundary(DEFAULT_VAL, textValue(nullptr)), 0);
    EXPECT_EQ(p.get_default_val().str, nullptr);
    EXPECT_EQ(p.set_boundary(static_cast<scpi_yaml_boundary_t>(4), textValue("x")), 1);
    EXPECT_EQ(p.fromString(nullptr, CURRENT_VAL), 1);
}

// A type change clears the values: the text copied for PVT_CHOICE is released, and the slot then
// reads 0.
TEST(Parameter, TypeChangeClearsValues)
{
    SCPI_Parameter_t p;
    p.set_type(PVT_CHOICE);
    p.fromString("ON", DEFAULT_VAL);
    p.set_type(PVT_U_INTEGER);  // the copied text is released, not read as a number
    EXPECT_EQ(p.get_default_val().uval64, 0u);
    // 4000000000 fits the unsigned 32-bit member. Setting the same type again keeps it; only a
    // different type clears it.
    p.fromString("4000000000", MAX_VAL);
    EXPECT_EQ(p.get_max_val().uval32, 4000000000u);
    p.set_type(PVT_U_INTEGER);
    EXPECT_EQ(p.get_max_val().uval32, 4000000000u);
    p.set_type(PVT_ASCII_CHAR);  // a number never becomes a text pointer
    EXPECT_EQ(p.get_max_val().str, nullptr);
}

TEST(Parameter, ToStringByType)
{
    struct Row {
        scpi_yaml_param_t type;
        const char* in;
        const char* out;
    };
    // Each row is parsed into CURRENT_VAL, then printed back with its length checked. "yes" is not
    // read as true; -5 as an unsigned 32-bit value wraps to 4294967291 (2^32 - 5); "2.5e3" prints
    // as 2500; the double keeps six significant digits, 1234.57; an empty text prints as two quote
    // marks; the unknown type prints nothing.
    const Row rows[] = {
        {PVT_BOOLEAN, "TRUE", "1"},
        {PVT_BOOLEAN, "yes", "0"},
        {PVT_INTEGER, "-12", "-12"},
        {PVT_L_INTEGER, "-5000000000", "-5000000000"},
        {PVT_U_INTEGER, "7", "7"},
        // 32-bit values clamp as on the boards, whatever the width of long here
        {PVT_INTEGER, "3000000000", "2147483647"},
        {PVT_INTEGER, "-3000000000", "-2147483648"},
        {PVT_U_INTEGER, "5000000000", "4294967295"},
        {PVT_U_INTEGER, "-5000000000", "4294967295"},
        {PVT_U_INTEGER, "-5", "4294967291"},
        {PVT_UL_INTEGER, "18446744073709551615", "18446744073709551615"},
        {PVT_FLOAT, "2.5e3", "2500"},
        {PVT_DOUBLEFLOAT_UL, "1234.56789", "1234.57"},
        {PVT_ASCII_CHAR, "", "\"\""},
        {PVT_END_DATA_TYPES, "3", ""},
    };
    for (const Row& row : rows) {
        SCPI_Parameter_t p;
        p.set_type(row.type);
        // Whatever fromString prints is captured and thrown away so it does not clutter the test
        // log.
        testing::internal::CaptureStdout();
        p.fromString(row.in, CURRENT_VAL);
        testing::internal::GetCapturedStdout();
        char buf[32];
        const int length = p.toString(buf, sizeof buf, CURRENT_VAL);
        EXPECT_STREQ(buf, row.out) << row.in;
        EXPECT_EQ(length, static_cast<int>(strlen(row.out))) << row.in;
    }
    SCPI_Parameter_t p;
    p.set_type(PVT_INTEGER);
    // A boundary index of 9 returns 0 and empties the buffer. "123456" needs six characters, but
    // only three fit beside the terminator in four bytes, so the call returns 6 and leaves "123".
    char buf[4] = "xyz";
    EXPECT_EQ(p.toString(buf, sizeof buf, static_cast<scpi_yaml_boundary_t>(9)), 0);
    EXPECT_STREQ(buf, "");
    p.fromString("123456", CURRENT_VAL);
    EXPECT_EQ(p.toString(buf, sizeof buf, CURRENT_VAL), 6);  // length needed, text cut to fit
    EXPECT_STREQ(buf, "123");
    p.set_type(PVT_CHOICE);
    EXPECT_EQ(p.toString(buf, sizeof buf, CURRENT_VAL), 0);  // no text held
}

TEST(Parameter, OptionsAndPrintedForm)
{
    SCPI_Parameter_t p;
    // A null list is refused with one warning line. A second list replaces the first, which the
    // parameter frees, so the test deletes neither list.
    const std::string warn = captured([&] { EXPECT_EQ(p.add_options(nullptr), 1); });
    EXPECT_EQ(warn, "[WARN]: Null options provided\n");
    auto* first = new SCPI_Options_t();
    first->add_option(strdup("A"), 1);
    EXPECT_EQ(p.add_options(first), 0);
    auto* second = new SCPI_Options_t();
    EXPECT_EQ(p.add_options(second), 0);  // the first list is freed
    EXPECT_EQ(p.get_options(), second);

    // An unnamed parameter prints placeholders, UNKNOWN_TYPE for the unset type, and a granularity
    // of 1.000000. The Units line appears only once units are set, as the named form shows.
    const std::string unnamed = captured([&] { p.print_parameter_info(); });
    EXPECT_EQ(unnamed, "--- Parameter Info ---\nName: Unnamed\nDescription: No description\n"
                       "Type: UNKNOWN_TYPE\nMandatory: No\nGranularity: 1.000000\n--- End Parameter Info ---\n");
    p.set_name("level");
    p.set_units("dBm");
    p.set_type(PVT_FLOAT);
    p.set_mandatory(true);
    const std::string named = captured([&] { p.print_parameter_info(); });
    EXPECT_NE(named.find("Name: level\nDescription: No description\nType: PVT_FLOAT\nUnits: dBm\n"
                         "Mandatory: Yes\n"),
              std::string::npos)
        << named;
}

// Each text setter and add_parameter refuse null, return 1 and print one warning line each. The
// string forms of type, status and has_query show the null as '(null)'.
TEST(Command, SettersRefuseNullTexts)
{
    SCPI_Command_t c;
    const std::string out = captured([&] {
        EXPECT_EQ(c.set_name(nullptr), 1);
        EXPECT_EQ(c.set_description(nullptr), 1);
        EXPECT_EQ(c.set_callback_name(nullptr), 1);
        EXPECT_EQ(c.set_type(static_cast<const char*>(nullptr)), 1);
        EXPECT_EQ(c.set_status(static_cast<const char*>(nullptr)), 1);
        EXPECT_EQ(c.set_has_query(static_cast<const char*>(nullptr)), 1);
        EXPECT_EQ(c.add_parameter(nullptr), 1);
    });
    EXPECT_EQ(out, "[WARN]: Command name is NULL\n[WARN]: Command description is NULL\n"
                   "[WARN]: Name of Callback function is NULL\n[WARN]: Wrong type - '(null)'\n"
                   "[WARN]: Wrong status - '(null)'\n[WARN]: Wrong has_query - '(null)'\n"
                   "[WARN]: Parameter is NULL\n");
    // set_callback_func is checked outside the capture, so its output is not compared.
    EXPECT_EQ(c.set_callback_func(nullptr), 1);
    EXPECT_EQ(c.set_callback_func([] {}), 0);
    EXPECT_NE(c.m_callback_func, nullptr);
    scpi_yaml_status_t st = SCPI_YAML_STAT_OK;
    // Before a name is set, get_name gives null and reports SCPI_YAML_STAT_ERR.
    EXPECT_EQ(c.get_name(&st), nullptr);
    EXPECT_EQ(st, SCPI_YAML_STAT_ERR);
    c.set_name(":A");
    c.set_name(c.get_name());  // replacing a text by itself keeps it
    EXPECT_STREQ(c.get_name(&st), ":A");
    EXPECT_EQ(st, SCPI_YAML_STAT_OK);
}

TEST(Command, ParameterSlots)
{
    SCPI_Command_t c;
    c.set_num_params(300);  // low 8 bits: 44, still capped by the slot count
    EXPECT_EQ(c.get_num_params(), 44);
    // MAX_SCPI_PARAMS new parameters fill the slots and are left to the command. The extra one
    // lives on the stack and is refused with a warning, so the command never frees it.
    for (int i = 0; i < MAX_SCPI_PARAMS; ++i) {
        ASSERT_EQ(c.add_parameter(new SCPI_Parameter_t()), 0);
    }
    SCPI_Parameter_t extra;
    const std::string full = captured([&] { EXPECT_EQ(c.add_parameter(&extra), 1); });
    EXPECT_EQ(full, "[WARN]: Number of parameters exceeded\n");

    // Both the const and the non-const operator[] give the slot itself. Indexes 6 and -1 are out
    // of range here, so each one warns and yields slot 0.
    const SCPI_Command_t& view = c;
    EXPECT_EQ(view[5], c.m_parameters[5]);
    const std::string out = captured([&] {
        EXPECT_EQ(&c[6], &c.m_parameters[0]);
        EXPECT_EQ(&view[-1], &c.m_parameters[0]);
    });
    EXPECT_EQ(out, "[WARN]: Parameter index out of range: 6\n[WARN]: Parameter index out of range: -1\n");
}

TEST(Command, PrintedForm)
{
    SCPI_Command_t c;
    c.set_name(":OUTPut");
    c.set_description("RF output");
    c.set_type("CMD_QUERY");
    c.set_status("DISABLE");
    c.set_callback_name("CC_OUTP");
    c.set_has_query(false);
    c.set_num_params(1);
    c.set_sr_priority(2);
    auto* p = new SCPI_Parameter_t();
    p->set_name("state");
    c.add_parameter(p);
    // print_command_info given a command prints that command, not the empty one it is called on.
    // Type and status print in lower-case forms ("cmd_query", "disabled"), and the parameter's
    // block comes before the closing line.
    const std::string out = captured([&] { SCPI_Command_t().print_command_info(&c); });
    EXPECT_EQ(out, "--- Start: Command Info ---\nname = \":OUTPut\"\ndescription = \"RF output\"\n"
                   "type = cmd_query\nstatus = disabled\ncallback function = CC_OUTP\nhas query = false\n"
                   "number of parameters = 1\nsr_priority = 2\n--- Parameter Info ---\nName: state\n"
                   "Description: No description\nType: UNKNOWN_TYPE\nMandatory: No\n"
                   "Granularity: 1.000000\n--- End Parameter Info ---\n--- End: Command Info ---\n\n");
}

}  // namespace
