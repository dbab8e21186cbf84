#include "reference_writer.h"

#include <map>
#include <sstream>
#include <vector>

#include "host_parameters.h"
#include "instrument_sdk/ScpiHandlers.h"
#include "instrument_sdk/ScpiParser.h"

namespace kavri::command_reference {

namespace {

bool isQuery(const std::string& pattern)
{
    return !pattern.empty() && pattern.back() == '?';
}

std::string withoutQuestionMark(const std::string& pattern)
{
    return isQuery(pattern) ? pattern.substr(0, pattern.size() - 1) : pattern;
}

// The first keyword of a pattern: the section it is listed in.
std::string sectionOf(const std::string& pattern)
{
    if (!pattern.empty() && pattern[0] == '*') return "Common commands";
    const std::string header = fullHeader(pattern);
    const size_t begin = header.find_first_not_of(':');
    const size_t end = header.find(':', begin);
    return header.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

std::string cell(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '|') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string parameterText(const ParameterText& p)
{
    std::string text = "`" + p.name + "`: " + p.kind;
    if (!p.range.empty()) text += ", " + p.range;
    if (!p.unit.empty()) text += " " + p.unit;
    if (!p.defaultValue.empty()) text += ", default " + p.defaultValue;
    if (p.optional) text += " (optional)";
    return text;
}

std::string parametersText(const std::vector<ParameterText>& parameters)
{
    std::string text;
    for (const ParameterText& p : parameters) {
        if (!text.empty()) text += "; ";
        text += parameterText(p);
    }
    return text;
}

std::string answererText(Answerer answerer)
{
    switch (answerer) {
    case Answerer::Host:
        return "host";
    case Answerer::Module:
        return "module";
    case Answerer::ModuleUnknown:
        return "module, which does not know it (-113)";
    case Answerer::ModuleDisabled:
        return "module, which has it disabled (-200)";
    }
    return "";
}

bool isForwarded(const scpi_command_t& entry)
{
    return entry.callback == KavriX_cmdBypass;
}

const char* descriptionOf(const SCPI_Command_t& command)
{
    const char* text = command.get_description();
    return text != nullptr ? text : "";
}

// A form of a command sent to the host.
bool hostForm(const scpi_command_t& entry, const ModuleDataBase& module, Form& form, std::string& error)
{
    const std::string pattern = entry.pattern;
    form.present = true;
    if (isForwarded(entry)) {
        const SCPI_Command_t* served = module.find(fullHeader(pattern));
        if (served == nullptr) {
            form.answerer = Answerer::ModuleUnknown;
            return true;
        }
        form.answerer = served->get_status() ? Answerer::Module : Answerer::ModuleDisabled;
        form.parameters = ModuleDataBase::parametersOf(*served);
        form.note = descriptionOf(*served);
        return true;
    }
    form.answerer = Answerer::Host;
    if (const HostCommandText* text = hostCommandText(pattern)) {
        form.parameters = text->parameters;
        form.note = text->note;
        return true;
    }
    // A query of the host without an entry takes no parameter; a setting always needs one.
    if (isQuery(pattern) || isParserOwnCommand(entry)) return true;
    error = "no parameter entry for the host's command \"" + pattern + "\" in host_parameters.cpp";
    return false;
}

// The rows of one list of forms, in first-seen order, a setting and its query sharing a row.
class RowList {
public:
    Form& form(const std::string& pattern)
    {
        const std::string base = withoutQuestionMark(pattern);
        auto found = m_index.find(base);
        if (found == m_index.end()) {
            found = m_index.emplace(base, m_rows.size()).first;
            m_rows.push_back(CommandRow{base, {}, {}, {}});
        }
        CommandRow& row = m_rows[found->second];
        return isQuery(pattern) ? row.query : row.setting;
    }
    const std::vector<CommandRow>& rows() const { return m_rows; }
    std::vector<CommandRow>& rows() { return m_rows; }

private:
    std::vector<CommandRow> m_rows;
    std::map<std::string, size_t> m_index;
};

// A row's command as it is listed: a query-only command with its "?".
std::string shownPattern(const CommandRow& row)
{
    return row.setting.present ? row.pattern : row.pattern + "?";
}

// The short-form cell of each row: the parser's short form when it reaches the row's own
// command; otherwise "none" and the command it reaches. `reached` names the pattern the
// parser runs for a header (empty for none).
template <typename Reached>
void fillShortForms(std::vector<CommandRow>& rows, Reached reached)
{
    for (CommandRow& row : rows) {
        const std::string shown = shownPattern(row);
        const std::string shortText = shortForm(shown);
        const std::string own = reached(fullHeader(shown));
        const std::string other = reached(fullHeader(shortText));
        row.shortText = other == own ? "`" + shortText + "`" : "none (`" + shortText + "` is `" + other + "`)";
    }
}

std::string formsText(const CommandRow& row)
{
    if (row.setting.present && row.query.present) return "setting, query";
    return row.setting.present ? "setting" : "query";
}

std::string answeredByText(const CommandRow& row)
{
    if (row.setting.present && row.query.present && row.setting.answerer != row.query.answerer)
        return "setting: " + answererText(row.setting.answerer) + "; query: " + answererText(row.query.answerer);
    return answererText(row.setting.present ? row.setting.answerer : row.query.answerer);
}

std::string detailsText(const CommandRow& row)
{
    // The setting's parameters and note, then the query's.
    std::vector<std::string> parts;
    if (row.setting.present && !row.setting.parameters.empty()) parts.push_back(parametersText(row.setting.parameters));
    if (row.setting.present && !row.setting.note.empty()) parts.push_back("*" + row.setting.note + "*");
    if (row.query.present && !row.query.parameters.empty()) {
        const std::string query = parametersText(row.query.parameters);
        parts.push_back(row.setting.present ? "query: " + query : query);
    }
    if (row.query.present && !row.query.note.empty() && row.query.note != row.setting.note)
        parts.push_back(row.setting.present ? "query: *" + row.query.note + "*" : "*" + row.query.note + "*");
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : "<br>") + part;
    return text;
}

void writeTable(std::ostringstream& out, const std::vector<const CommandRow*>& rows, bool withAnswerer)
{
    out << (withAnswerer ? "| long form | short form | forms | answered by | parameters and notes |\n"
                           "|---|---|---|---|---|\n"
                         : "| long form | short form | forms | parameters and notes |\n|---|---|---|---|\n");
    for (const CommandRow* row : rows) {
        out << "| `" << shownPattern(*row) << "` | " << row->shortText << " | " << formsText(*row) << " | ";
        if (withAnswerer) out << answeredByText(*row) << " | ";
        out << cell(detailsText(*row)) << " |\n";
    }
    out << "\n";
}

// Rows grouped by section, sections in first-seen order.
void writeSections(std::ostringstream& out, const std::vector<CommandRow>& rows, bool withAnswerer, const char* heading)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<const CommandRow*>> sections;
    for (const CommandRow& row : rows) {
        const std::string section = sectionOf(row.pattern);
        if (sections.find(section) == sections.end()) order.push_back(section);
        sections[section].push_back(&row);
    }
    for (const std::string& section : order) {
        out << heading << " " << section << "\n\n";
        writeTable(out, sections[section], withAnswerer);
    }
}

const char* kIntroduction = R"(# SCPI command reference

Generated by the program `command_reference` of the build from the host's command table and
the RF module's command data base (`module/conf/db/`); do not edit it by hand. The README
("Command reference") says how to regenerate it.

Clients talk to the host, on TCP port 5025. The host answers some commands itself and
forwards the others to the module of the channel selected with `:INSTrument` (channel 1 at
start-up). Each module also serves SCPI on its own address, port 6000 + n for module n (the
host's link to it); the commands only a module's own port accepts are listed at the end.

How to read the tables:

- **long form**: the keywords in full; **short form**: each keyword up to its first
  lower-case letter (`UNUSed197` is `UNUS`). Either form is accepted, in upper or lower case;
  a part in square brackets may be left out, so `:FREQ 1e9`, `:SOUR:FREQ 1e9` and
  `:source:frequency 1e9` are the same command. "none" marks a command whose short form
  reaches another one: only its long form reaches it.
- **forms**: "setting" takes the header as shown, "query" the header with "?" appended.
- **answered by**: "host" when the host answers the command itself; "module" when the host
  forwards it to the selected module. A forwarded command that the module does not know
  gets -113 from it; one that the module has disabled gets -200.
- **parameters**: in order, separated by ","; a range is inclusive. Numbers are plain decimal
  numbers with an optional exponent (`1.5e9`, `-10`, `0.001`), in the unit shown: a unit
  suffix (`1.5GHz`) is refused with -138, and `MIN`, `MAX`, `DEF` are not numbers (-104).
  Frequency and power limits are those of the widest module; a module checks them against
  its own options. Choices are given as `A | B`: the upper-case letters are the short form,
  as for keywords; a query answers the word as listed, in that mixed case (`EXTernal`, not
  `EXT` or `EXTERNAL`). Booleans take `ON`, `OFF`, `1` or `0`; queries answer `1` or `0`
  (`:SYSTem:COMMunicate:LAN:DHCP?` answers `ON` or `OFF`).
- **default**: the setting's value after a reset to the factory setup, not a value taken when
  the parameter is left out: send every parameter not marked `(optional)` (`:LIST:DEF?`
  without its step answers -109, missing parameter).
- Every message gets one reply line: see the README, "Replies for client authors".

What holds for every command:

- The status registers of the common commands (`*ESE`, `*ESR?`, `*SRE`, `*STB?`, `*CLS`) are
  the selected module's; the host's own `:STATus:` registers feed nothing a client reads.
- Texts in `:SYSTem:ERRor?` answers and in the file catalogues write `;`, `"`, `\`, `#`,
  control bytes and bytes beyond ASCII as `\xNN` (two upper-case hex digits), so that they
  never read as reply grammar.
- A message runs whole before the host reads the next one, from any client: one very long
  message (many commands, a large block) holds every other client for its time.
- The forwarded commands of a message travel to the module together. A -223 (too much data)
  in their reply refuses the module's answer, not the commands: the module may have run
  their settings, so query what matters.
- A module that restarts between two requests, none of them failing, is not noticed at once:
  the host's records and the front panel keep the values from before until each is next set
  or read.

)";

}  // namespace

bool writeReference(const scpi_command_t* hostTable, const ModuleDataBase& module, std::string& document,
                    std::string& error)
{
    RowList hostRows;
    int forwarded = 0;
    int local = 0;
    int entries = 0;
    for (const scpi_command_t* entry = hostTable; entry->pattern != nullptr; ++entry) {
        ++entries;
        (isForwarded(*entry) ? forwarded : local) += 1;
        if (!hostForm(*entry, module, hostRows.form(entry->pattern), error)) return false;
    }

    // Module commands that no header sent to the host reaches.
    RowList moduleRows;
    int moduleOnly = 0;
    for (const SCPI_Command_t* command : module.commands()) {
        const char* name = command ? command->get_name() : nullptr;
        if (name == nullptr) continue;
        bool reached = false;
        for (const scpi_command_t* entry = hostTable; entry->pattern != nullptr && !reached; ++entry)
            reached = patternMatches(entry->pattern, fullHeader(name));
        if (reached) continue;
        ++moduleOnly;
        Form& form = moduleRows.form(name);
        form.present = true;
        form.answerer = command->get_status() ? Answerer::Module : Answerer::ModuleDisabled;
        form.parameters = ModuleDataBase::parametersOf(*command);
        form.note = command->get_status() ? descriptionOf(*command) : "disabled: answers -200";
    }

    fillShortForms(hostRows.rows(), [hostTable](const std::string& header) {
        for (const scpi_command_t* entry = hostTable; entry->pattern != nullptr; ++entry)
            if (patternMatches(entry->pattern, header)) return std::string(entry->pattern);
        return std::string();
    });
    fillShortForms(moduleRows.rows(), [&module](const std::string& header) {
        const SCPI_Command_t* command = module.find(header);
        return command != nullptr && command->get_name() != nullptr ? std::string(command->get_name()) : std::string();
    });

    std::ostringstream out;
    out << kIntroduction;
    out << "## Commands sent to the host\n\n"
        << "The host accepts " << entries << " headers: " << local << " it answers itself and " << forwarded
        << " it forwards to the selected module.\n\n";
    writeSections(out, hostRows.rows(), true, "###");
    out << "## Commands of a module's own port\n\n"
        << "These " << moduleOnly
        << " headers of the module's command data base are not reachable through the host (it answers them "
           "with -113); only a client of the module's own SCPI port can send them.\n\n";
    writeSections(out, moduleRows.rows(), false, "###");
    document = out.str();
    while (document.size() > 1 && document.compare(document.size() - 2, 2, "\n\n") == 0) document.pop_back();
    return true;
}

}  // namespace kavri::command_reference
