/*
 * Loads the board support library and obtains its interface record. It then turns the record's
 * YAML command list into the parser's command table and initialises the shared parser.
 * scpi_bsp_if_load is the entry point, and its order matters. The library path must be known
 * before any lookup, which accepts only symbols defined in that library. The table and
 * identification texts must exist before SCPI_Init. The writer must be the user context before the
 * stash initialiser receives the context. Any failing step prints why and ends the load with -1.
 */
#include "bsp_binding.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceConfig.h"
#include "reply_text_bytes.h"
#include "text_escape/text_escape.h"

namespace module_server {
namespace {

struct CommonCommand {
    const char* pattern;
    scpi_command_callback_t handler;
};

// Positions 0..10 of the data base, bound by position.
const CommonCommand kCommonCommands[] = {
    {"*CLS", SCPI_CoreCls},   {"*ESE", SCPI_CoreEse},   {"*ESE?", SCPI_CoreEseQ}, {"*ESR?", SCPI_CoreEsrQ},
    {"*IDN?", SCPI_CoreIdnQ}, {"*OPC", SCPI_CoreOpc},   {"*OPC?", SCPI_CoreOpcQ}, {"*SRE", SCPI_CoreSre},
    {"*SRE?", SCPI_CoreSreQ}, {"*STB?", SCPI_CoreStbQ}, {"*WAI", SCPI_CoreWai},
};
constexpr uint32_t kCommonCommandCount = sizeof kCommonCommands / sizeof kCommonCommands[0];

struct IdentificationField {
    KeyName key;
    const char* fallback;
};
// The order vendor, model, serial, firmware matches the four identification arguments of
// SCPI_Init; the fallback is used when flash.inf lacks the key.
const IdentificationField kIdentificationFields[4] = {
    {KEY_VENDOR, "Orvak Electronics Ltd."},
    {KEY_MODEL, "ZR6391D"},
    {KEY_SERIAL, "Analog Signal Generator"},
    {KEY_FWVER, "11-2023"},
};

// Only callbacks whose names start with these three characters are looked up in the library.
constexpr char kCallbackPrefix[] = "CC_";

// <folder of this program>/../lib/<name>, for when the loader's search finds nothing.
std::string besideProgram(const char* name)
{
    // readlink neither terminates its output nor reports truncation, so a result filling all 4096
    // bytes gives an empty path. For /opt/m/bin/server this returns /opt/m/bin/../lib/<name>.
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<size_t>(n) >= exe.size()) return {};
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return exe.substr(0, slash) + "/../lib/" + name;
}

template <typename Function>
Function asFunction(void* address)
{
    return reinterpret_cast<Function>(address);
}

}  // namespace

BspBinding::BspBinding(scpi_t& context, ReplyWriter& writer) : m_context(context), m_writer(writer) {}

BspBinding::~BspBinding()
{
    // The error queue exists only after SCPI_Init; each queued error may own a heap text, which is
    // freed as it is popped.
    if (!m_parserReady) return;
    scpi_error_t error{};
    while (SCPI_ErrorPop(&m_context, &error)) std::free(error.device_dependent_info);
}

bool BspBinding::openLibrary()
{
    // The loader's search first (LD_LIBRARY_PATH, then this program's RUNPATH).
    m_library = ::dlopen(kBspLibraryName, RTLD_LAZY);
    if (m_library != nullptr) return true;
    // Saved because the second dlopen would replace it; it is the message shown when no file lies
    // beside the program.
    const std::string searchError = dlerror();
    const std::string beside = besideProgram(kBspLibraryName);
    if (!beside.empty() && ::access(beside.c_str(), F_OK) == 0) {
        m_library = ::dlopen(beside.c_str(), RTLD_LAZY);
        if (m_library != nullptr) return true;
        std::fprintf(stderr, "%s\n", dlerror());
        return false;
    }
    std::fprintf(stderr, "%s\n", searchError.c_str());
    return false;
}

void* BspBinding::lookup(const char* name, const char* nullAddressMessage)
{
    // Clearing a stale error first lets a null result with no new error be told apart: the symbol
    // exists but its value is null, which prints nullAddressMessage when one is given.
    dlerror();
    void* address = ::dlsym(m_library, name);
    if (address == nullptr) {
        const char* why = dlerror();
        if (why == nullptr && nullAddressMessage != nullptr)
            std::fprintf(stderr, "%s\n", nullAddressMessage);
        else
            std::fprintf(stderr, "[ERROR]: loading symbol: %s, err = %s\n", name, why ? why : "null address");
        return nullptr;
    }
    // dlsym also searches the library's dependencies; only the library's own symbols count.
    Dl_info where{};
    // The file dladdr reports must equal the path dlinfo gave at load; a same-named symbol coming
    // from a dependency is refused.
    if (dladdr(address, &where) == 0 || where.dli_fname == nullptr || where.dli_fname != m_libraryPath) {
        std::fprintf(stderr, "[ERROR]: loading symbol: %s, err = defined outside %s (in %s)\n", name, kBspLibraryName,
                     where.dli_fname ? where.dli_fname : "?");
        return nullptr;
    }
    return address;
}

bool BspBinding::loadDataBase(const std::string& file)
{
    std::printf("loading %s yaml to database\n\n", file.c_str());
    uint32_t count = 0;
    const scpi_yaml_status_t status =
        scpi_yaml_load_data(file.c_str(), m_record->scpi_yaml_cmdlist, SCPI_BSP_MAX_COMMANDS, &count);
    if (status != SCPI_YAML_STAT_OK) {
        std::fprintf(stderr, "loading commands has failed\n");
        scpi_yaml_free_command_resources(m_record->scpi_yaml_cmdlist, SCPI_BSP_MAX_COMMANDS);
        return false;
    }
    // An empty file loads without error but would leave the parser no commands, so it is refused
    // too.
    if (count == 0) {
        std::fprintf(stderr, "loading commands has failed: %s holds no commands\n", file.c_str());
        return false;
    }
    m_record->scpi_cmdlist_size = count;
    std::printf("loaded %u commands successfully\n", count);
    return true;
}

bool BspBinding::bindCommands()
{
    const uint32_t count = m_record->scpi_cmdlist_size;
    // count entries plus a last all-null entry that ends the table for the parser.
    m_parserTable.assign(count + 1, scpi_command_t{nullptr, nullptr, 0});
    for (uint32_t i = 0; i < count; ++i) {
        SCPI_Command_t* command = m_record->scpi_yaml_cmdlist[i];
        // The pattern points into the record's command object, so the record must outlive the
        // parser.
        const char* pattern = command == nullptr ? nullptr : command->get_name();
        if (pattern == nullptr) {
            std::fprintf(stderr, "[ERROR]: command at position %u has no name\n", i);
            return false;
        }
        scpi_command_callback_t callback = nullptr;
        if (command->get_type() == SCPI_STD) {
            // Common commands are bound by position, whatever their pattern says.
            if (i >= kCommonCommandCount) {
                std::fprintf(stderr, "[ERROR]: common command %s at position %u has no handler (positions 0-%u)\n",
                             pattern, i, kCommonCommandCount - 1);
                return false;
            }
            // Position i takes kCommonCommands[i]: a standard command at position 4 gets
            // SCPI_CoreIdnQ whatever its pattern says.
            callback = kCommonCommands[i].handler;
        } else {
            const char* name = command->get_callback_name();
            // Compares only the first three characters, the prefix's size minus its terminator; a
            // name such as CC_X passes, while X_CC or a missing name stops the whole binding.
            if (name == nullptr || std::strncmp(name, kCallbackPrefix, sizeof kCallbackPrefix - 1) != 0) {
                std::fprintf(stderr, "[ERROR]: callback name %s of %s (position %u) refused: only %s names are bound\n",
                             name ? name : "(none)", pattern, i, kCallbackPrefix);
                return false;
            }
            void* address = lookup(name);
            if (address == nullptr) return false;
            callback = asFunction<scpi_command_callback_t>(address);
        }
        m_parserTable[i] = scpi_command_t{pattern, callback, static_cast<int32_t>(i)};
        // The record's command is given the same function the parser table calls.
        command->set_callback_func(reinterpret_cast<scpi_yaml_callback_func_t>(callback));
        std::printf("[INFO]: name = %s, idx = %d, addr = %p\n", pattern, static_cast<int>(i),
                    reinterpret_cast<void*>(callback));
    }
    m_record->scpi_parser_cmdlist = m_parserTable.data();
    m_record->in_recall = false;
    return true;
}

void BspBinding::fillIdentification()
{
    DeviceConfig* config = DeviceConfig::getInstance();
    for (size_t i = 0; i < 4; ++i) {
        const char* value = config->getValue(kIdentificationFields[i].key);
        if (value == nullptr) value = kIdentificationFields[i].fallback;
        // flash.inf is written from outside: its texts are answered escaped, like every
        // stored text, and an escape is never cut.
        std::string shown;
        // Escaping is limited to kIdentificationSize - 1 bytes and never splits an escape, so the
        // memcpy below, with its terminator, stays inside the field.
        kavri::text_escape::appendEscaped(shown, value, kavri::module_reply::kReplyTextBytes, kIdentificationSize - 1);
        std::memcpy(m_identification[i], shown.c_str(), shown.size() + 1);
        // A cut is detected by comparing against the full escaped text; the shorter stored text is
        // still used.
        if (shown.size() < kavri::text_escape::escaped(value, kavri::module_reply::kReplyTextBytes).size())
            std::fprintf(stderr, "[WARN]: identification text cut to %zu characters: %s\n", shown.size(), value);
    }
}

bool BspBinding::checkDataBase()
{
    dlerror();
    // A plain dlsym first tells an absent check, which is optional, from one found outside the
    // library, which lookup then refuses.
    void* address = ::dlsym(m_library, "bsp_check_command_db");
    if (address == nullptr) {
        std::printf("[INFO]: %s offers no command data base check\n", kBspLibraryName);
        return true;
    }
    if (lookup("bsp_check_command_db") == nullptr) return false;
    char message[512] = {};
    const int result = asFunction<bsp_check_command_db_t>(address)(m_record, message, sizeof message);
    message[sizeof message - 1] = '\0';
    if (result != 0) {
        std::fprintf(stderr, "[ERROR]: command data base check failed: %s\n", message[0] ? message : "no reason given");
        return false;
    }
    return true;
}

int BspBinding::scpi_bsp_if_load(const std::string& config_path, const std::string& model_yaml)
{
    if (!openLibrary()) return -1;
    link_map* map = nullptr;
    // l_name is the loaded library's path; lookup compares each symbol's file against it, so it
    // must be set first.
    if (dlinfo(m_library, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr && map->l_name != nullptr)
        m_libraryPath = map->l_name;

    void* setPath = lookup("set_scpi_bsp_config_path");
    if (setPath == nullptr) return -1;
    // The configuration folder and model file are passed before the getter is called.
    asFunction<scpi_bsp_if_config_t>(setPath)(config_path.c_str());
    void* setFile = lookup("set_scpi_bsp_config_file");
    if (setFile == nullptr) return -1;
    asFunction<scpi_bsp_if_config_t>(setFile)(model_yaml.c_str());
    void* getter = lookup("get_scpi_bsp_if", "[ERROR]: NULL pointer to global getter function");
    if (getter == nullptr) return -1;
    m_record = asFunction<scpi_bsp_if_getter_t>(getter)();
    if (m_record == nullptr) {
        std::fprintf(stderr, "[ERROR]: Global buffer interface is NULL\n");
        return -1;
    }

    if (!loadDataBase(config_path + "/" + model_yaml)) return -1;
    if (!bindCommands()) return -1;
    fillIdentification();

    m_inputBuffer.assign(kParserInputBufferSize, '\0');
    // The table, identification texts, input buffer and error queue given here are members of this
    // object, so they live as long as the parser does.
    SCPI_Init(&m_context, m_parserTable.data(), scpi_interface_record(), scpi_units_def, m_identification[0],
              m_identification[1], m_identification[2], m_identification[3], m_inputBuffer.data(), m_inputBuffer.size(),
              m_errorQueue, kErrorQueueLength);
    m_parserReady = true;
    m_writer.setOutput(nullptr);
    m_writer.clear();
    m_writer.setAddingOk(m_record->parser_ok != 0);
    // The callbacks of scpi_interface_record find the writer through this user context; without it
    // they do nothing.
    m_context.user_context = &m_writer;

    if (!checkDataBase()) return -1;
    void* stash = lookup("bsp_param_stash_init", "[ERROR]: NULL pointer to param stash function");
    if (stash == nullptr) return -1;
    asFunction<bsp_param_stash_init_t>(stash)(&m_context, m_record);
    // The power-up recall may have left error texts or results in the reply state; the
    // errors stay queued, but the first client's reply starts clean.
    m_writer.clear();
    return 0;
}

}  // namespace module_server
