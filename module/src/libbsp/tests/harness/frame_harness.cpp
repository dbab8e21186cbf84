/*
 * Builds the SCPI parser context for command tests. A YAML command data base is loaded into the
 * shared interface record, each command's callback is looked up by name, and a parser table is
 * built whose tags are the command positions. There are two kinds of lookup: the fixture's own
 * callbacks, which read parameters through CommandFrame and note them in applied(), and the
 * library's callbacks, found by name in the module's position table. Parser output is collected
 * through the write hook, and run returns it without trailing line ends. The destructor drains the
 * error queue, then releases the stash and the record.
 */
#include "frame_harness.h"

#include "bsp/command_frame.h"
#include "bsp/command_table.h"

#include "testsupport/build_paths.h"

#include <cstdlib>
#include <map>

// Lets the fixture's error query use the library's own handler.
extern "C" scpi_result_t CC_SYST_ERR_Q(scpi_t* context);

namespace frame_test {

Applied& applied()
{
    // One shared record for all fixture callbacks; bind resets it.
    static Applied values;
    return values;
}

std::string moduleDataBase()
{
    return KAVRI_MODULE_DB;
}

namespace {

scpi_result_t testCount(scpi_t* context)
{
    // Each callback returns an error without touching applied() when the command is disabled or
    // its parameter cannot be read; otherwise it notes the value, counts the call and finishes the
    // setting.
    bsp::CommandFrame frame(context, __func__);
    uint32_t count = 0;
    if (!frame.enabled() || !frame.readUInt32(0, count)) return SCPI_RES_ERR;
    applied().count = count;
    ++applied().calls;
    return frame.finishSetting(bsp::fromUInt32(count));
}

scpi_result_t testDelay(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    double delay = 0;
    if (!frame.enabled() || !frame.readDouble(0, delay)) return SCPI_RES_ERR;
    applied().delay = delay;
    ++applied().calls;
    return frame.finishSetting(bsp::fromDouble(delay));
}

scpi_result_t testLevel(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    float level = 0;
    if (!frame.enabled() || !frame.readFloat(0, level)) return SCPI_RES_ERR;
    applied().level = level;
    ++applied().calls;
    return frame.finishSetting(bsp::fromFloat(level));
}

// The list of choices ends at the null-named entry.
const scpi_choice_def_t kSources[] = {{"EXTernal", 1}, {"BUS", 2}, {nullptr, -1}};

scpi_result_t testSource(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    int32_t source = 0;
    if (!frame.enabled() || !frame.readChoice(0, kSources, source)) return SCPI_RES_ERR;
    applied().source = source;
    ++applied().calls;
    const char* name = nullptr;
    // Turns the chosen number back into its name for the stored setting.
    SCPI_ChoiceToName(kSources, source, &name);
    return frame.finishSetting(bsp::fromChoiceName(name));
}

scpi_result_t testPair(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t first = 0;
    double second = 0;
    // Both parameters must be read; their values are not noted, only the call is counted.
    if (!frame.enabled() || !frame.readUInt32(0, first) || !frame.readDouble(1, second)) return SCPI_RES_ERR;
    ++applied().calls;
    return frame.finishSetting();
}

scpi_result_t testDisabled(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint32_t value = 0;
    if (!frame.enabled() || !frame.readUInt32(0, value)) return SCPI_RES_ERR;
    ++applied().calls;
    return frame.finishSetting(bsp::fromUInt32(value));
}

scpi_result_t testFrequency(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    uint64_t frequency = 0;
    if (!frame.enabled() || !frame.readUInt64(0, frequency)) return SCPI_RES_ERR;
    applied().frequency = frequency;
    ++applied().calls;
    return frame.finishSetting();
}

scpi_result_t testName(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    char name[256] = "";
    if (!frame.enabled() || !frame.readText(0, name, sizeof name)) return SCPI_RES_ERR;
    applied().name = name;
    ++applied().calls;
    scpi_yaml_boundval_t value{};
    // The value points into the local buffer, so it is valid only during finishSetting.
    value.str = name;
    return frame.finishSetting(value);
}

scpi_result_t testEmptyQuery(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    return frame.answerCharacters("");
}

scpi_command_callback_t fixtureCallback(const char* name)
{
    // Built once. A name missing from this map gives a null callback, so that command has no
    // handler.
    static const std::map<std::string, scpi_command_callback_t> byName = {{"testCount", testCount},
                                                                          {"testDelay", testDelay},
                                                                          {"testLevel", testLevel},
                                                                          {"testSource", testSource},
                                                                          {"testPair", testPair},
                                                                          {"testDisabled", testDisabled},
                                                                          {"testEmptyQuery", testEmptyQuery},
                                                                          {"CC_SYST_ERR_Q", CC_SYST_ERR_Q},
                                                                          {"testFrequency", testFrequency},
                                                                          {"testName", testName}};
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

// As the server finds them in the library: by exported name.
scpi_command_callback_t moduleCallback(const char* name)
{
    // Searches the module's position table by callback name; an unknown name gives null.
    const bsp::CommandRow* row = bsp::modulePositions().byCallback(name);
    return row ? row->function : nullptr;
}

}  // namespace

FrameHarness::FrameHarness(const std::string& fixture)
{
    m_conf = m_board.root().file("conf");
    m_board.root().makeFolder("conf");
    bind(std::string(kavri::testsupport::kSourceDir) + "/module/src/libbsp/tests/commands/fixtures/" + fixture,
         fixtureCallback);
}

FrameHarness::FrameHarness(const ModuleCommands& module)
{
    // Builds a real controller on the simulated board and uses that board's configuration folder.
    m_controller = &m_board.build(module.board);
    m_conf = m_board.confFolder();
    bind(moduleDataBase(), moduleCallback);
}

void FrameHarness::bind(const std::string& dataBase, const Resolver& resolve)
{
    // Resets applied(), the record and the stash, then points the stash at this harness's folder
    // before anything uses it.
    applied() = Applied();
    bsp::resetRecordForTests();
    ParamStash::resetInstanceForTests();
    ParamStash::setInitConfigPath(m_conf.c_str());

    scpi_bsp_if_t* rec = bsp::record();
    uint32_t count = 0;
    // Loads at most SCPI_BSP_MAX_COMMANDS commands; count says how many were loaded.
    EXPECT_EQ(scpi_yaml_load_data(dataBase.c_str(), rec->scpi_yaml_cmdlist, SCPI_BSP_MAX_COMMANDS, &count),
              SCPI_YAML_STAT_OK);
    rec->scpi_cmdlist_size = count;
    for (uint32_t i = 0; i < count; ++i) {
        SCPI_Command_t* command = rec->scpi_yaml_cmdlist[i];
        // A command with no callback name is looked up as "".
        scpi_command_callback_t callback = resolve(command->get_callback_name() ? command->get_callback_name() : "");
        command->set_callback_func(reinterpret_cast<scpi_yaml_callback_func_t>(callback));
        // Each command's tag is its position i, which the Position values name.
        m_table.push_back({command->get_name(), callback, static_cast<int32_t>(i)});
    }
    // An all-null row ends the parser's table.
    m_table.push_back({nullptr, nullptr, 0});
    // The record points into m_table, so rows must not be added after this point; setTag only
    // changes a tag in place.
    rec->scpi_parser_cmdlist = m_table.data();

    m_interface.write = write;
    m_interface.flush = flush;
    m_interface.error = error;
    SCPI_Init(&m_context, m_table.data(), &m_interface, scpi_units_def, "Orvak", "TEST", "0", "1", m_input,
              sizeof m_input, m_queue, 20);
    // Lets the static write hook find this harness.
    m_context.user_context = this;
}

FrameHarness::~FrameHarness()
{
    scpi_error_t error{};
    while (SCPI_ErrorPop(&m_context, &error)) std::free(error.device_dependent_info);
    ParamStash::resetInstanceForTests();
    scpi_yaml_free_command_resources(bsp::record()->scpi_yaml_cmdlist, SCPI_BSP_MAX_COMMANDS);
    bsp::resetRecordForTests();
}

void FrameHarness::powerUp()
{
    // The power-up flag is set before the stash initialisation, so it runs as it does at start-up.
    record()->in_powerup = true;
    bsp_param_stash_init(&m_context, record());
}

size_t FrameHarness::write(scpi_t* context, const char* data, size_t len)
{
    static_cast<FrameHarness*>(context->user_context)->m_output.append(data, len);
    // Returns the full length, so all data counts as written.
    return len;
}

std::string FrameHarness::run(const std::string& message)
{
    // Cleared first, so only this message's output is returned.
    m_output.clear();
    SCPI_Input(&m_context, message.data(), static_cast<int>(message.size()));
    std::string text = m_output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace frame_test
