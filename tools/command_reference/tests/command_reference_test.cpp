// The command reference: every header the host and the module accept has its row, with who
// answers it and its parameters; a host setting nobody described stops the generator.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "instrument_sdk/ModuleLink.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"
#include "module_data_base.h"
#include "reference_writer.h"
#include "testsupport/build_paths.h"
#include "testsupport/temp_root.h"

namespace command_reference_test {
namespace {

using namespace kavri::command_reference;
using kavri::testsupport::TempRoot;

// Drops at most one trailing '?', so ":SYSTem:ERRor:COUNt?" gives ":SYSTem:ERRor:COUNt"; a pattern
// without one, or an empty one, comes back unchanged.
std::string withoutQuestionMark(std::string pattern)
{
    if (!pattern.empty() && pattern.back() == '?') pattern.pop_back();
    return pattern;
}

// The row of a command: the line that begins with its long form (with "?" when it has only
// a query form); empty when there is none.
std::string rowOf(const std::string& document, const std::string& shown)
{
    // The closing backquote in the key stops a prefix match, so looking for ":TRIGger:SOURce"
    // cannot land on a longer header that begins with it.
    const std::string start = "| `" + shown + "` | ";
    // Prefixing the newline means only a line that starts with the key counts, so the same text
    // inside another row's notes is never taken for the row.
    const size_t at = document.find("\n" + start);
    if (at == std::string::npos) return "";
    // Skips the newline and cuts at the next one; on the document's last line, with no newline
    // after it, the row runs to the end.
    return document.substr(at + 1, document.find('\n', at + 1) - at - 1);
}

// Tries the plain form first and then the form with '?', so a host pattern "*IDN?" finds the row
// "| `*IDN?` |", and a pattern listed under its base finds the row whether or not it had a '?'.
std::string rowOfAnyForm(const std::string& document, const std::string& pattern)
{
    const std::string base = withoutQuestionMark(pattern);
    const std::string row = rowOf(document, base);
    return row.empty() ? rowOf(document, base + "?") : row;
}

// Every test here loads the module's data base and builds the whole document from the host's real
// table; a failed ASSERT in SetUp ends the test before its body runs.
class ProductReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(module.load(KAVRI_MODULE_DB));
        std::string error;
        ASSERT_TRUE(writeReference(scpi_commands, module, document, error)) << error;
    }
    ModuleDataBase module;
    std::string document;
};

TEST_F(ProductReference, ListsEveryHeaderOfTheHostsTableAndOfTheModulesDataBase)
{
    // The host's table ends at the entry whose pattern is null; every entry before it is counted
    // and must have a row.
    int hostEntries = 0;
    for (const scpi_command_t* entry = scpi_commands; entry->pattern != nullptr; ++entry, ++hostEntries)
        EXPECT_FALSE(rowOfAnyForm(document, entry->pattern).empty()) << entry->pattern;
    // The introduction's count must equal the number of entries walked above, so adding a host
    // entry without regenerating the document fails here.
    EXPECT_NE(document.find("The host accepts " + std::to_string(hostEntries) + " headers"), std::string::npos);
    // Guards against a data base that loaded nearly empty, which would let the loop below pass
    // having checked almost nothing.
    ASSERT_GT(module.commands().size(), 200u);
    for (const SCPI_Command_t* command : module.commands())
        EXPECT_FALSE(rowOfAnyForm(document, command->get_name()).empty()) << command->get_name();
}

TEST_F(ProductReference, SaysWhoAnswersEachForm)
{
    // The cell after the forms names who answers; one word means both forms go to the same side,
    // and otherwise each form is given with its own side.
    EXPECT_NE(rowOf(document, ":INSTrument[:SELect]").find("| setting, query | host |"), std::string::npos);
    EXPECT_NE(rowOf(document, "[:SOURce]:FREQuency").find("| setting, query | module |"), std::string::npos);
    // Set by the host, read back from the module.
    EXPECT_NE(rowOf(document, ":TRIGger:SOURce").find("| setting: host; query: module |"), std::string::npos);
    // Forwarded, but the module's data base has no such header.
    EXPECT_NE(rowOf(document, ":SYSTem:ERRor:COUNt?").find("module, which does not know it (-113)"), std::string::npos);
    // The library answers *IDN? on the host.
    EXPECT_NE(rowOf(document, "*IDN?").find("| query | host |"), std::string::npos);
}

TEST_F(ProductReference, GivesParametersWithTypeRangeUnitAndDefault)
{
    // The expected numbers are written exactly as the generator prints them, with large values in
    // exponent form.
    EXPECT_NE(rowOf(document, "[:SOURce]:FREQuency").find("`freq`: number, 50000 to 4e+10 Hz, default 1e+09"),
              std::string::npos);
    EXPECT_NE(rowOf(document, "[:SOURce]:POWer").find("`power`: number, -90 to 20 dBm, default 0"), std::string::npos);
    EXPECT_NE(rowOf(document, ":SYSTem:SETup:STORe").find("`setup`: integer, 1 to 5"), std::string::npos);
    // A choice list is escaped for the table.
    EXPECT_NE(rowOf(document, ":SYSTem:FAN:MODE").find("AUTO \\| FIXED"), std::string::npos);
    // A query's own parameters follow the setting's.
    EXPECT_NE(rowOf(document, "[:SOURce]:LIST:DEFine").find("<br>query: `step`: integer, 1 to 4096"),
              std::string::npos);
    // Commands only a module's own port accepts come after the host's.
    EXPECT_GT(document.find("| `:DEBug:REGister` |"), document.find("## Commands of a module's own port"));
}

// What a user cannot guess from the parameters is said in the command's row.
TEST_F(ProductReference, NotesWhatTheParametersDoNotSay)
{
    // Each case pairs a row key with a fragment of that row's notes; a key may appear several
    // times, and each fragment is checked on its own.
    const struct {
        const char* shown;
        const char* note;
    } cases[] = {
        {":SYSTem:COMMunicate:LAN:DHCP", "query: *answers ON or OFF, not 1 or 0*"},
        {":SYSTem:COMMunicate:LAN:IPADdress", "query: *the stored setting"},
        {"[:SOURce]:LIST:DEFine", "step 1 starts a new list"},
        {"[:SOURce]:LIST:STARt", "a step beyond the defined list answers +OK and leaves the start step as it was"},
        {"[:SOURce]:LIST:STARt", "query: *reads the start step from the list engine's register"},
        {":TRIGger:COUPle", "2, 3 or 4 joins channel 2, 3 or 4 to channel 1"},
        {":TRIGger:COUPle", "1 is refused (-224)"},
        {"*SRE", "`*SRE 255` reads 191"},
        {":STATus:QUEStionable:ENABle", "65535 reads 32767"},
        {":SYSTem:SETup:STORe?", "answers -600"},
        {":SYSTem:SETup:CLEar?", "answers -600"},
        {":SYSTem:FILE:DELete:FILE", "the stored name with its suffix"},
        {":TRIGger:COUPle", "a channel that is not installed is refused with -222"},
        {":SYSTem:BATtery?", "the battery's own charge"},
        {":SYSTem:BATtery?", "the charge above the 30 % reserve"},
        {":SYSTem:COMMunicate:LAN:PORT", "restarts the instrument"},
        {":SYSTem:COMMunicate:LAN:PORT", "in simulation the restart is only recorded"},
        {":SYSTem:FILE:DELete:LIST", "deletes every stored frequency list file"},
        {":SYSTem:FILE:DELete:ALL", "deletes every stored file of the three kinds"},
        {"[:SOURce]:ROSCillator:OUTP:FREQuency", "`1e8` answers -224"},
        {"[:INTernal]:OUTPut:RESTore:MODE", "0 is AUTO and 1 is MANUAL"},
        {":SYSTem:CLOCk", "`\"<day>.<month>.<year> <hour>:<minute>\"`"},
        {":SYSTem:CLOCk", "(`31.02.2025`, 29 February outside a leap year) or a field out of range answers -102"},
        {"*STB?", "the selected module's status byte"},
        {":STATus:OPERation:CONDition?", "feeds nothing a client reads"},
        {":SYSTem:FILE:CATalog:LIST?", "then `Total space: <n> bytes, Free space: <n> bytes`"},
        {":SYSTem:FILE:CATalog:LIST?", "unquoted"},
        {":SYSTem:FILE:CATalog:UCORrection?", "the whole answer in double quotes"},
        {":SYSTem:FILE:CATalog:PATTern?", "written as `\\xNN`"},
        {":SYSTem:ERRor[:NEXT]?", "`;`, `\"`, `\\`, `#`, control and non-ASCII bytes are written as `\\xNN`"},
        {"[:SOURce]:PULSe:WIDTh", "the width must be shorter than the period"},
        {"*TRG", "only with `:TRIGger:SOURce BUS`"},
        {"[:SOURce]:LIST:DEFine", "`:LIST:DEF?` without it answers -109"},
    };
    // On failure the whole row is printed next to the key, so a missing note is easy to spot.
    for (const auto& c : cases) {
        const std::string row = rowOf(document, c.shown);
        EXPECT_NE(row.find(c.note), std::string::npos) << c.shown << ": " << row;
    }
}

// What the rows cannot say for each command is said once, before the tables.
TEST_F(ProductReference, SaysWhatHoldsForEveryCommand)
{
    // Only the text before the first table heading counts, so a note that appears only inside some
    // row does not satisfy these checks.
    const size_t tables = document.find("## Commands sent to the host");
    ASSERT_NE(tables, std::string::npos);
    const std::string introduction = document.substr(0, tables);
    // Some fragments hold a newline followed by two spaces because the introduction wraps its text
    // that way; they must match that wrapping.
    for (const char* note : {"a query answers the word as listed, in that mixed case (`EXTernal`",
                             "**default**: the setting's value after a reset", "without its step answers -109",
                             "(`*ESE`, `*ESR?`, `*SRE`, `*STB?`, `*CLS`) are\n  the selected module's",
                             "`:STATus:` registers feed nothing a client reads",
                             "write `;`, `\"`, `\\`, `#`,\n  control bytes and bytes beyond ASCII as `\\xNN`",
                             "one very long\n  message (many commands, a large block) holds every other client",
                             "A -223 (too much data)\n  in their reply refuses the module's answer, not the commands",
                             "A module that restarts between two requests, none of them failing, is not noticed"})
        EXPECT_NE(introduction.find(note), std::string::npos) << note;
}

// The README lists the module link's failure texts, which carry no code, exactly as the host
// writes them.
TEST(Readme, ListsTheModuleLinksFailureTextsThatCarryNoCode)
{
    // The README is read from the source tree rather than the build tree.
    const std::string readme =
        kavri::testsupport::readWholeFile(std::string(kavri::testsupport::kSourceDir) + "/README.md");
    ASSERT_FALSE(readme.empty());
    // The paragraph that introduces the code-less failure texts anchors the search; the table ends
    // at the first blank line after its "| reply item |" header.
    const size_t table = readme.find("failure texts in place of the module's answer. They carry no code");
    ASSERT_NE(table, std::string::npos);
    const size_t end = readme.find("\n\n", readme.find("| reply item |", table));
    ASSERT_NE(end, std::string::npos);
    std::set<std::string> listed;
    // Each row that starts with a backquoted "-ERR " text adds that text; at + 4 skips "\n| `", so
    // "\n| `-ERR x` |" yields "-ERR x".
    for (size_t at = readme.find("\n| `-ERR ", table); at < end; at = readme.find("\n| `-ERR ", at + 1)) {
        const size_t begin = at + 4;
        listed.insert(readme.substr(begin, readme.find('`', begin) - begin));
    }
    using OrvakElec::Kavri::LinkFailure;
    std::set<std::string> written;
    // Walks the enumerator values from 0 through NotLive and asks the host for the text it writes
    // for each.
    for (int kind = 0; kind <= static_cast<int>(LinkFailure::NotLive); ++kind) {
        const std::string text = OrvakElec::Kavri::linkFailureText(static_cast<LinkFailure>(kind));
        // None writes nothing; a reply too long is the client's -223, with its code.
        if (text.empty() || text.rfind("-ERR -", 0) == 0) continue;
        written.insert(text);
    }
    // Exactly nine code-less texts, and the README must list the same set: none missing and none
    // extra.
    EXPECT_EQ(written.size(), 9u);
    EXPECT_EQ(listed, written);
}

// The cells of a table row, without the outer bars.
std::vector<std::string> cellsOf(const std::string& row)
{
    // Splits a row on unescaped bars, turning "\|" back into a literal '|' inside its cell; "| a |
    // b \| c |" gives "a" and "b | c".
    std::vector<std::string> cells;
    std::string cell;
    // The loop stops before the last character, so the closing bar never opens an empty extra
    // cell; the text after the last inner bar is added below.
    for (size_t i = 1; i + 1 < row.size(); ++i) {
        if (row[i] == '\\' && row[i + 1] == '|') {
            cell += '|';
            ++i;
        } else if (row[i] == '|') {
            cells.push_back(cell);
            cell.clear();
        } else {
            cell += row[i];
        }
    }
    cells.push_back(cell);
    for (std::string& c : cells) {
        // A cell of only spaces becomes empty; other cells lose their leading and trailing spaces.
        const size_t begin = c.find_first_not_of(' ');
        c = begin == std::string::npos ? "" : c.substr(begin, c.find_last_not_of(' ') - begin + 1);
    }
    return cells;
}

std::string unquoted(const std::string& cell)
{
    // Strips one pair of backquotes only when both ends have one; a lone "`" or an unquoted cell
    // comes back as it is.
    return cell.size() >= 2 && cell.front() == '`' && cell.back() == '`' ? cell.substr(1, cell.size() - 2) : cell;
}

// Every short form printed is one the parser takes for that very command: on the host's
// table for the host's rows, on the module's data base for the module's own.
TEST_F(ProductReference, PrintsShortFormsTheParserTakes)
{
    // Rows after this heading are resolved through the module's data base; rows before it through
    // the host's table.
    const size_t moduleSection = document.find("## Commands of a module's own port");
    ASSERT_NE(moduleSection, std::string::npos);
    int rows = 0;
    int none = 0;
    size_t at = 0;
    // Table rows are the lines that begin with "| `"; header and separator lines do not, so they
    // are skipped. Moving at past the newline makes the next search go forward.
    while ((at = document.find("\n| `", at)) != std::string::npos) {
        ++at;
        const std::string row = document.substr(at, document.find('\n', at) - at);
        const std::vector<std::string> cells = cellsOf(row);
        ASSERT_GE(cells.size(), 4u) << row;
        const std::string longForm = unquoted(cells[0]);
        const bool ofModule = at > moduleSection;
        // Gives the pattern or name of the command a header reaches: the module's lookup, or the
        // first matching host entry in table order, as the host's parser picks it; empty when
        // nothing matches.
        const auto reached = [&](const std::string& header) -> std::string {
            if (ofModule) {
                const SCPI_Command_t* command = module.find(header);
                return command ? command->get_name() : "";
            }
            for (const scpi_command_t* entry = scpi_commands; entry->pattern != nullptr; ++entry)
                if (patternMatches(entry->pattern, header)) return entry->pattern;
            return "";
        };
        // The long form itself must reach a command, otherwise the row names a header the parser
        // rejects.
        const std::string own = reached(fullHeader(longForm));
        ASSERT_FALSE(own.empty()) << row;
        ++rows;
        // A "none (`X` is `Y`)" cell means the short form X belongs to another command; 7 is the
        // length of "none (`", and X must reach a command other than this row's.
        if (cells[1].rfind("none (`", 0) == 0) {
            ++none;
            const std::string taken = cells[1].substr(7, cells[1].find('`', 7) - 7);
            EXPECT_NE(reached(fullHeader(taken)), own) << row;
            continue;
        }
        const std::string shortText = unquoted(cells[1]);
        EXPECT_EQ(reached(fullHeader(shortText)), own) << row;
        // A short form may equal the long form but never be longer.
        EXPECT_LT(shortText.size(), longForm.size() + 1) << row;
    }
    EXPECT_GT(rows, 150);
    // The two reserved commands share their short form: the first takes it.
    EXPECT_NE(rowOf(document, ":INTernal:UNUSed197").find("| `:INT:UNUS` |"), std::string::npos);
    // Only the second of the two reserved commands gets "none", since the first entry in order
    // takes the shared short form.
    EXPECT_NE(rowOf(document, ":INTernal:UNUSed198").find("| none (`:INT:UNUS` is `:INTernal:UNUSed197`) |"),
              std::string::npos);
    // Any further "none" row means a new short-form clash.
    EXPECT_EQ(none, 1);
}

// A data base of two commands: one the host forwards (disabled), one it does not know.
class SmallDataBase : public ::testing::Test {
protected:
    // The YAML marks the :TEST:LEVel setting DISABLE, gives it an optional bounded float, and adds
    // :TEST:MODE, which no host table in these tests forwards.
    void SetUp() override
    {
        ASSERT_TRUE(root.valid());
        const std::string path = root.create("db.yaml", R"(device: TEST
commands:
  - cmd_name: ":TEST:LEVel"
    type: COMMAND
    status: DISABLE
    num_params: 1
    params:
      - param_name: level
        type: PVT_FLOAT
        mandatory: false
        min: -5
        max: 5
        default: 1
        units: dB
  - cmd_name: ":TEST:LEVel?"
    type: QUERY
    num_params: 0
  - cmd_name: ":TEST:MODE"
    type: COMMAND
    num_params: 1
    params:
      - param_name: mode
        type: PVT_CHOICE
        mandatory: true
        default: FAST
        choices:
          FAST: 0
          SLOW: 1
)");
        ASSERT_TRUE(module.load(path));
    }
    TempRoot root{false};
    ModuleDataBase module;
};

TEST_F(SmallDataBase, MarksADisabledCommandAndListsWhatTheHostDoesNotReach)
{
    // Both forms of :TEST:LEVel go to the bypass handler, and the table ends with the list-end
    // marker the writer walks to.
    const scpi_command_t table[] = {
        {":TEST:LEVel", KavriX_cmdBypass, -1},
        {":TEST:LEVel?", KavriX_cmdBypass, -1},
        SCPI_CMD_LIST_END,
    };
    std::string document;
    std::string error;
    ASSERT_TRUE(writeReference(table, module, document, error)) << error;
    const std::string level = rowOf(document, ":TEST:LEVel");
    // Only the disabled setting carries the -200 note; its query, which has no status line in the
    // data base, is plain "module".
    EXPECT_NE(level.find("setting: module, which has it disabled (-200); query: module |"), std::string::npos) << level;
    // "mandatory: false" adds "(optional)"; the mandatory choice of :TEST:MODE has no such suffix.
    EXPECT_NE(level.find("`level`: number, -5 to 5 dB, default 1 (optional)"), std::string::npos) << level;
    const std::string mode = rowOf(document, ":TEST:MODE");
    // A header the host's table does not reach is listed after the module-port heading.
    EXPECT_GT(document.find(mode), document.find("## Commands of a module's own port"));
    EXPECT_NE(mode.find("`mode`: FAST \\| SLOW, default FAST"), std::string::npos) << mode;
}

TEST_F(SmallDataBase, AHostSettingWithoutItsParameterEntryStopsTheGenerator)
{
    // A host handler other than the bypass, with no parameter entry for its header, makes the
    // generator stop instead of writing a row.
    const scpi_command_t table[] = {
        {":TEST:HOST", KavriX_setChannel, -1},
        SCPI_CMD_LIST_END,
    };
    std::string document;
    std::string error;
    // The error must name the offending pattern in double quotes.
    EXPECT_FALSE(writeReference(table, module, document, error));
    EXPECT_NE(error.find("\":TEST:HOST\""), std::string::npos) << error;
}

TEST(ModuleDataBaseLoad, AMissingFileIsRefused)
{
    ModuleDataBase module;
    // Loading from a path that does not exist returns false.
    EXPECT_FALSE(module.load("/nonexistent/zrx_scpi_db.yaml"));
}

}  // namespace
}  // namespace command_reference_test
