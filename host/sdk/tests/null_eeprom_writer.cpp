// Test helper: saves the backup file through NullEeprom in a process of its own.
//   null_eeprom_writer rounds <first byte> <count>   count saves of 1024 equal bytes, the
//                                                    value stepping from <first byte>
//   null_eeprom_writer limited <byte> <limit>        one save of 1024 bytes with the file
//                                                    size limit at <limit> bytes
// Exit status: 0 when every save succeeded, 1 when one failed, 2 on bad arguments.
#include "instrument_sdk/NullEeprom.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr size_t kBlob = 1024;

bool save(uint8_t value)
{
    NullEeprom store;
    const std::vector<uint8_t> blob(kBlob, value);
    return store.init() && store.write(0, blob.data(), blob.size());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return 2;
    const std::string mode = argv[1];
    const auto value = static_cast<uint8_t>(std::strtoul(argv[2], nullptr, 0));
    const unsigned long number = std::strtoul(argv[3], nullptr, 0);
    if (mode == "rounds") {
        for (unsigned long round = 0; round < number; ++round)
            if (!save(static_cast<uint8_t>(value + round % 8))) return 1;
        return 0;
    }
    if (mode == "limited") {
        // A write past the limit then fails with EFBIG instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{number, number};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        return save(value) ? 0 : 1;
    }
    return 2;
}
