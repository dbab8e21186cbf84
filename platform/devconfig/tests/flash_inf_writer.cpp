// Test helper: changes one flash.inf letter `count` times, each time checking that its
// previous change is still in the file, so a lost update shows as exit status 2.
//   flash_inf_writer codec  <path> <letter> <count>   read-merge-write through the codec
//   flash_inf_writer config <path> <key>    <count>   DeviceConfig::modifyValue (key number)
#include "DeviceConfig.h"
#include "devconfig/flash_inf.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Round 3 of letter B gives "B-3", so each round writes a value that no earlier round wrote, and a
// stale value never equals the expected one.
std::string valueFor(char letter, int round)
{
    return std::string(1, letter) + "-" + std::to_string(round);
}

int runCodec(const std::string& path, char letter, int count)
{
    // Stays empty until a round succeeds, so round 1 accepts whatever the file held before.
    std::string expected;
    for (int round = 1; round <= count; ++round) {
        bool lost = false;
        std::string why;
        const int result = devconfig::updateFlashInf(
            path,
            [&](devconfig::FlashInfTable& table) {
                // The read and the write happen inside the same update call, so the check sees the
                // table this update was handed.
                const char* now = devconfig::flashInfValue(table, letter);
                lost = !expected.empty() && (!now || expected != now);
                return devconfig::setFlashInfValue(table, letter, valueFor(letter, round));
            },
            nullptr, &why);
        if (result != 1) {
            std::fprintf(stderr, "flash_inf_writer: update failed: %s\n", why.c_str());
            return 1;
        }
        // This is checked only after a successful update, so status 1 means the update failed and
        // status 2 means an earlier write of this process went missing.
        if (lost) {
            std::fprintf(stderr, "flash_inf_writer: change %s of %c was lost\n", expected.c_str(), letter);
            return 2;
        }
        expected = valueFor(letter, round);
    }
    return 0;
}

int runConfig(const std::string& path, KeyName key, int count)
{
    DeviceConfig* config = DeviceConfig::getInstance();
    const std::string::size_type slash = path.rfind('/');
    // Splits at the last slash, so "/tmp/x/flash.inf" loads file "flash.inf" from folder "/tmp/x".
    config->loadConfig(path.substr(0, slash).c_str(), path.substr(slash + 1).c_str());
    const char letter = DeviceConfig::keyLetter(key);
    std::string expected;
    for (int round = 1; round <= count; ++round) {
        // The read comes before each write, so round n checks that round n-1's modifyValue is
        // still visible.
        const char* now = config->getValue(key);
        if (!expected.empty() && (!now || expected != now)) {
            std::fprintf(stderr, "flash_inf_writer: change %s of key %d was lost\n", expected.c_str(), key);
            return 2;
        }
        expected = valueFor(letter, round);
        if (!config->modifyValue(key, expected.c_str(), true)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: flash_inf_writer codec|config <path> <letter|key> <count>\n");
        return 64;
    }
    const std::string mode = argv[1];
    // atoi gives 0 for a non-numeric count, so no round runs and the exit status is 0.
    const int count = std::atoi(argv[4]);
    if (mode == "codec") return runCodec(argv[2], argv[3][0], count);
    if (mode == "config") return runConfig(argv[2], static_cast<KeyName>(std::atoi(argv[3])), count);
    return 64;
}
