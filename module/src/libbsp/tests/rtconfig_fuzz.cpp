// Reads arbitrary rt_config.txt contents through the real file reader, then checks that the
// text a save would write reads back to the same values (to the 12 digits it keeps).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bsp/rtconfig.h"
#include "testsupport/temp_root.h"

namespace {

// The run's own folder, removed at exit with what it holds.
std::string makeFolder(const char* name)
{
    static const kavri::testsupport::TempRoot root(false);
    if (!root.valid() || !root.makeFolder(name)) std::abort();
    return root.file(name);
}

void writeFile(const std::string& path, const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = makeFolder("input");
    static const std::string saved = makeFolder("saved");
    writeFile(input + "/rt_config.txt", data, size);
    RTConfig config(input.c_str());

    const std::string text = config.fileText();
    writeFile(saved + "/rt_config.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    RTConfig reread(saved.c_str());

    for (const ConfigItem& item : RTConfig::defaultConfigItems()) {
        double a = 0, b = 0;
        if (!config.getDouble(item.name.c_str(), &a) || !reread.getDouble(item.name.c_str(), &b)) ::abort();
        if (!std::isfinite(a) || std::fabs(a - b) > 1e-11 * std::fabs(a)) ::abort();
        float f;
        int32_t i;
        bool flag;
        config.getFloat(item.name.c_str(), &f);
        config.getInt(item.name.c_str(), &i);
        config.getBool(item.name.c_str(), &flag);
    }
    return 0;
}
