// Binding of the board-support library: loads libmodule_bsp.so, hands it the configuration
// folder and data base name, loads the YAML command data base into its interface record,
// binds every command (the IEEE 488.2 common commands to the parser's own handlers, every
// other command to the library's CC_ callback of the name the data base gives), initialises
// the parser and lets the library check the data base and build its parameter stash.
#pragma once

#include <string>
#include <vector>

#include "reply_writer.h"
#include "scpi/scpi.h"
#include "scpi_bsp_if.h"
#include "scpi_input/module_message.h"

namespace module_server {

constexpr char kBspLibraryName[] = "libmodule_bsp.so";
constexpr char kDataBaseFileName[] = "zrx_scpi_db.yaml";
// One whole message (the largest FPGA image with its command) and the terminator.
constexpr size_t kParserInputBufferSize = kavri::scpi_input::kModuleMessageMaxBytes + 1;
constexpr int16_t kErrorQueueLength = 20;
constexpr size_t kIdentificationSize = 128;

class BspBinding {
public:
    BspBinding(scpi_t& context, ReplyWriter& writer);
    // Empties the parser's error queue (its texts are allocated); the library stays loaded.
    ~BspBinding();
    BspBinding(const BspBinding&) = delete;
    BspBinding& operator=(const BspBinding&) = delete;

    // The whole binding; 0 when bound, -1 after a message on any failure.
    int scpi_bsp_if_load(const std::string& config_path, const std::string& model_yaml);

    scpi_bsp_if_t* record() const { return m_record; }

private:
    bool openLibrary();
    // An entry point or callback defined in the board-support library itself; null after a
    // message when it is missing or lives in another object (a symbol whose address is null
    // gets `nullAddressMessage` when given).
    void* lookup(const char* name, const char* nullAddressMessage = nullptr);
    bool loadDataBase(const std::string& file);
    bool bindCommands();
    void fillIdentification();
    bool checkDataBase();

    scpi_t& m_context;
    ReplyWriter& m_writer;
    void* m_library = nullptr;
    std::string m_libraryPath;
    scpi_bsp_if_t* m_record = nullptr;
    std::vector<scpi_command_t> m_parserTable;
    char m_identification[4][kIdentificationSize] = {};
    std::vector<char> m_inputBuffer;
    scpi_error_t m_errorQueue[kErrorQueueLength] = {};
    bool m_parserReady = false;
};

}  // namespace module_server
