// Loader of the command data base: walks libyaml's events and builds one command per
// mapping at depth 2, one parameter per mapping at depth 3 and one choice list per
// mapping at depth 4. Sequences are transparent.
//
// Content outside that format (mappings below a choice list, lists of plain values,
// aliases) is reported and skipped without disturbing what follows: the true depth is
// counted, and every node of a mapping takes its turn as key or value, so one stray
// entry can neither turn later parameters into commands nor shift keys onto values.
#include <yaml.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "record_keys.h"
#include "scpi_yaml/scpi_yaml.h"

namespace {

struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

class Parser {
public:
    Parser() : m_ready(yaml_parser_initialize(&m_parser) != 0) {}
    ~Parser()
    {
        if (m_ready) {
            yaml_parser_delete(&m_parser);
        }
    }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
    bool ready() const { return m_ready; }
    yaml_parser_t* get() { return &m_parser; }

private:
    yaml_parser_t m_parser{};
    bool m_ready;
};

class Event {
public:
    Event() = default;
    ~Event() { yaml_event_delete(&m_event); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    yaml_event_t* get() { return &m_event; }

private:
    yaml_event_t m_event{};
};

enum class Step {
    Continue,
    Stop
};

class CommandDbBuilder {
public:
    CommandDbBuilder(SCPI_Command_t** cmdlist, uint32_t cmdlistSize) : m_cmdlist(cmdlist), m_cmdlistSize(cmdlistSize) {}

    Step onEvent(const yaml_event_t& event);
    uint32_t count() const { return m_count; }

private:
    Step beginMapping();
    Step endMapping();
    void beginSequence();
    void endSequence();
    void onScalar(const char* text);
    void onAlias(const char* anchor);
    bool inSequence() const { return !m_inSequence.empty() && m_inSequence.back(); }
    void beginCommand();
    void beginParameter();
    void beginChoiceList();
    void storeKey(const char* text);

    SCPI_Command_t** m_cmdlist;
    uint32_t m_cmdlistSize;
    uint32_t m_count = 0;
    int m_level = WAITING_FOR_NOTHING;
    int m_depth = 0;  // mapping depth; m_level stops at WAITING_DONE
    // Innermost open collections: true for a sequence, false for a mapping.
    std::vector<bool> m_inSequence;
    SCPI_Command_t* m_command = nullptr;
    SCPI_Parameter_t* m_parameter = nullptr;
    // A parameter its command refused: filled like the others, then dropped.
    std::unique_ptr<SCPI_Parameter_t> m_discarded;
    SCPI_Options_t* m_options = nullptr;
    char m_key[MAX_KEY_SIZE] = {};
    bool m_expectKey = false;
    bool m_keyIsAlias = false;  // the held key was an alias: its value is skipped
};

Step CommandDbBuilder::onEvent(const yaml_event_t& event)
{
    switch (event.type) {
    case YAML_NO_EVENT:
        printf("No event!\n");
        return Step::Stop;  // nothing more will come
    case YAML_STREAM_START_EVENT:
        printf("STREAM START\n");
        break;
    case YAML_STREAM_END_EVENT:
        printf("STREAM END\n");
        return Step::Stop;
    case YAML_ALIAS_EVENT:
        printf("Got alias (anchor %s)\n", reinterpret_cast<const char*>(event.data.alias.anchor));
        onAlias(reinterpret_cast<const char*>(event.data.alias.anchor));
        break;
    case YAML_MAPPING_START_EVENT:
        return beginMapping();
    case YAML_MAPPING_END_EVENT:
        return endMapping();
    case YAML_SEQUENCE_START_EVENT:
        beginSequence();
        break;
    case YAML_SEQUENCE_END_EVENT:
        endSequence();
        break;
    case YAML_SCALAR_EVENT:
        onScalar(reinterpret_cast<const char*>(event.data.scalar.value));
        break;
    default:  // documents carry no structure of the data base
        break;
    }
    return Step::Continue;
}

Step CommandDbBuilder::beginMapping()
{
    m_inSequence.push_back(false);
    ++m_depth;
    m_level = m_depth < WAITING_DONE ? m_depth : WAITING_DONE;
    switch (m_level) {
    case WAITING_FOR_COMMAND:
        if (m_count >= m_cmdlistSize) {
            return Step::Stop;
        }
        beginCommand();
        break;
    case WAITING_FOR_PARAMETER:
        beginParameter();
        break;
    case WAITING_FOR_OPTIONS:
        beginChoiceList();
        break;
    case WAITING_DONE:
        if (m_depth == WAITING_DONE) {
            printf("[WARN]: Mapping below a choice list ignored (key %s)\n", m_key);
        }
        return Step::Continue;
    default:
        return Step::Continue;
    }
    m_expectKey = true;
    return Step::Continue;
}

Step CommandDbBuilder::endMapping()
{
    if (!m_inSequence.empty()) {
        m_inSequence.pop_back();
    }
    if (m_depth > WAITING_FOR_NOTHING) {
        --m_depth;
    }
    m_level = m_depth < WAITING_DONE ? m_depth : WAITING_DONE;
    m_expectKey = true;  // the mapping was a value; its parent goes on with a key
    // A full array ends the load once its last command is complete.
    if (m_level < WAITING_FOR_COMMAND && m_count >= m_cmdlistSize) {
        return Step::Stop;
    }
    return Step::Continue;
}

void CommandDbBuilder::beginSequence()
{
    m_inSequence.push_back(true);
}

void CommandDbBuilder::endSequence()
{
    if (!m_inSequence.empty()) {
        m_inSequence.pop_back();
    }
    m_expectKey = true;  // the sequence was a value; its parent goes on with a key
}

void CommandDbBuilder::beginCommand()
{
    m_command = new SCPI_Command_t();
    m_cmdlist[m_count++] = m_command;
    m_parameter = nullptr;
    m_options = nullptr;
}

void CommandDbBuilder::beginParameter()
{
    auto parameter = std::make_unique<SCPI_Parameter_t>();
    m_parameter = parameter.get();
    m_options = nullptr;
    if (m_command != nullptr && m_command->add_parameter(m_parameter) == 0) {
        parameter.release();  // the command owns it now
    } else {
        m_discarded = std::move(parameter);
    }
}

void CommandDbBuilder::beginChoiceList()
{
    if (m_parameter == nullptr) {
        m_options = nullptr;
        return;
    }
    m_options = new SCPI_Options_t();
    m_parameter->add_options(m_options);  // the parameter owns it now
}

void CommandDbBuilder::storeKey(const char* text)
{
    size_t length = strlen(text);
    if (length >= MAX_KEY_SIZE) {
        printf("[WARN]: Key too long (%zu characters), cut to %d: %.*s\n", length, MAX_KEY_SIZE - 1, MAX_KEY_SIZE - 1,
               text);
        length = MAX_KEY_SIZE - 1;
    }
    memcpy(m_key, text, length);
    m_key[length] = '\0';
}

// An alias is not resolved, but it still fills its place as key or value.
void CommandDbBuilder::onAlias(const char* anchor)
{
    if (inSequence()) {
        return;
    }
    if (m_expectKey) {
        snprintf(m_key, sizeof m_key, "*%s", anchor);
        m_keyIsAlias = true;
        m_expectKey = false;
        return;
    }
    if (m_level >= WAITING_FOR_COMMAND && m_level <= WAITING_FOR_OPTIONS) {
        printf("[WARN]: Alias *%s for key %s ignored\n", anchor, m_key);
    }
    m_expectKey = true;
}

void CommandDbBuilder::onScalar(const char* text)
{
    if (inSequence()) {
        if (m_level >= WAITING_FOR_COMMAND && m_level <= WAITING_FOR_OPTIONS) {
            printf("[WARN]: List item ignored (key %s, %s)\n", m_key, text);
        }
        return;
    }
    if (m_expectKey) {
        storeKey(text);
        m_keyIsAlias = false;
        m_expectKey = false;
        return;
    }
    if (m_keyIsAlias) {
        if (m_level >= WAITING_FOR_COMMAND && m_level <= WAITING_FOR_OPTIONS) {
            printf("[WARN]: Alias %s as key ignored (value %s)\n", m_key, text);
        }
        m_expectKey = true;
        return;
    }
    switch (m_level) {
    case WAITING_FOR_COMMAND:
        if (m_command != nullptr) {
            scpi_yaml_detail::applyCommandKey(*m_command, m_key, text);
        }
        break;
    case WAITING_FOR_PARAMETER:
        if (m_parameter != nullptr) {
            scpi_yaml_detail::applyParameterKey(*m_parameter, m_key, text);
        }
        break;
    case WAITING_FOR_OPTIONS:
        if (m_options != nullptr) {
            scpi_yaml_detail::applyChoice(*m_options, m_key, text);
        }
        break;
    default:  // the device level's values are not used
        break;
    }
    m_expectKey = true;
}

void reportSyntaxError(const yaml_parser_t& parser)
{
    printf("Parser error %d\n", static_cast<int>(parser.error));
    fprintf(stderr, "[ERROR]: %s at line %zu, column %zu\n",
            parser.problem != nullptr ? parser.problem : "unknown problem", parser.problem_mark.line + 1,
            parser.problem_mark.column + 1);
}

}  // namespace

extern "C" scpi_yaml_status_t scpi_yaml_load_data(const char* file_name, SCPI_Command_t** cmdlist,
                                                  uint32_t cmdlist_size, uint32_t* cmd_num)
{
    if (cmdlist == nullptr && cmdlist_size > 0) {
        fprintf(stderr, "[ERROR]: No command list given\n");
        return SCPI_YAML_STAT_ERR;
    }
    FilePtr file(file_name != nullptr ? fopen(file_name, "r") : nullptr);
    Parser parser;
    if (!parser.ready()) {
        fprintf(stderr, "Failed to initialize parser!\n");
        return SCPI_YAML_STAT_ERR;
    }
    if (!file) {
        fprintf(stderr, "Failed to open file!\n");
        return SCPI_YAML_STAT_ERR;
    }
    yaml_parser_set_input_file(parser.get(), file.get());

    CommandDbBuilder builder(cmdlist, cmdlist_size);
    for (;;) {
        Event event;
        if (yaml_parser_parse(parser.get(), event.get()) == 0) {
            reportSyntaxError(*parser.get());
            return SCPI_YAML_STAT_ERR;
        }
        if (builder.onEvent(*event.get()) == Step::Stop) {
            break;
        }
    }

    if (cmd_num != nullptr) {
        *cmd_num = builder.count();
    }
    printf("*** %d commands have been loaded successfully! ****\n", static_cast<int>(builder.count()));
    return SCPI_YAML_STAT_OK;
}

extern "C" void scpi_yaml_free_command_resources(SCPI_Command_t** cmdlist, int32_t cmdlist_size)
{
    if (cmdlist == nullptr) {
        return;
    }
    for (int32_t i = 0; i < cmdlist_size; ++i) {
        delete cmdlist[i];
        cmdlist[i] = nullptr;
    }
}
