// Any text read as flash.inf gives a table the writer accepts, and writing and reading
// that table again gives the same table.
#include "devconfig/flash_inf.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    devconfig::FlashInfTable table = devconfig::emptyFlashInf();
    devconfig::parseFlashInf(text, table);

    for (size_t i = 0; i < devconfig::kFlashInfSlots; ++i) {
        const devconfig::FlashInfSlot& slot = table.slots[i];
        if (slot.key != 0 && slot.key != static_cast<char>('A' + i)) std::abort();
        if (slot.value[sizeof slot.value - 1] != 0) std::abort();
    }

    std::string written;
    if (!devconfig::formatFlashInf(table, written)) std::abort();
    devconfig::FlashInfTable again = devconfig::emptyFlashInf();
    if (devconfig::parseFlashInf(written, again) != 0) std::abort();
    if (std::memcmp(&table, &again, sizeof table) != 0) std::abort();
    return 0;
}
