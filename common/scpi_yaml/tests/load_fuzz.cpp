// Feeds arbitrary bytes to the data base loader through a temporary file, then uses and
// frees what was loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scpi_yaml/scpi_yaml.h"
#include "testsupport/temp_root.h"

namespace {

// Each input goes to this file, in a private folder removed when the run ends.
std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    static const kavri::testsupport::TempRoot folder(false);
    if (!folder.valid()) {
        abort();
    }
    g_file = folder.file("db.yaml");
    // The loader reports every event and warning; keep the fuzzer's log readable.
    if (freopen("/dev/null", "w", stdout) == nullptr) {
        abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* file = fopen(g_file.c_str(), "wb");
    if (file == nullptr) {
        abort();
    }
    fwrite(data, 1, size, file);
    fclose(file);

    // A small array, so the stop on a full array is reached too.
    constexpr uint32_t kSlots = 4;
    SCPI_Command_t* list[kSlots] = {};
    uint32_t count = 0;
    if (scpi_yaml_load_data(g_file.c_str(), list, kSlots, &count) == SCPI_YAML_STAT_OK && count > kSlots) {
        abort();
    }
    char text[64];
    for (SCPI_Command_t* command : list) {
        if (command == nullptr) {
            continue;
        }
        command->print_command_info();
        for (int i = 0; i < command->m_params_counter; ++i) {
            const SCPI_Parameter_t* parameter = (*command)[i];
            for (int b = DEFAULT_VAL; b <= CURRENT_VAL; ++b) {
                parameter->toString(text, sizeof text, static_cast<scpi_yaml_boundary_t>(b));
            }
            if (parameter->get_options() != nullptr) {
                parameter->get_options()->print_options_info();
            }
        }
    }
    scpi_yaml_free_command_resources(list, kSlots);
    return 0;
}
