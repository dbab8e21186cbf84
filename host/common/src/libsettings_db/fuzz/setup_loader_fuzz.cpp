// Feeds arbitrary bytes as a setup file to the loader. Whatever loads must save and load
// again to the very same bytes.
#include "datakavri/datakavri.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::string g_folder;

void removeFolder()
{
    ::unlink((g_folder + "/in.json").c_str());
    ::unlink((g_folder + "/out.json").c_str());
    ::rmdir(g_folder.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::unsetenv("KAVRI_ROOT");  // no syslog mirror: millions of lines otherwise
    char pattern[] = "/tmp/setup_loader_fuzz.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    g_folder = pattern;
    std::atexit(removeFolder);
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
