// Feeds arbitrary bytes as a setup file to the loader. Whatever loads must save and load
// again to the very same bytes.
#include "datakavri/datakavri.h"
#include "testsupport/temp_root.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The files of each input, in a private folder removed when the run ends.
std::string g_folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // No syslog mirror: millions of lines otherwise.
    static const kavri::testsupport::ScopedEnv noRoot("KAVRI_ROOT", nullptr);
    static const kavri::testsupport::TempRoot folder(false);
    if (!folder.valid()) std::abort();
    g_folder = folder.path();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string in = g_folder + "/in.json";
    const std::string out = g_folder + "/out.json";
    FILE* file = std::fopen(in.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);

    KavriData store;
    KAVRI_CONFIG loaded;
    std::memset(&loaded, 0, sizeof loaded);
    if (store.init_cmd_config(in.c_str(), &loaded) != 0) return 0;
    if (store.save_cmd_config(out.c_str(), &loaded) != 0) std::abort();
    KAVRI_CONFIG again;
    std::memset(&again, 0, sizeof again);
    if (store.init_cmd_config(out.c_str(), &again) != 0 || std::memcmp(&loaded, &again, sizeof loaded) != 0)
        std::abort();
    return 0;
}
