/*
 * Returns a timing constant's test override from KAVRI_TEST_<name>_MS, or else the product value.
 * Each name's variable is read and logged once, and the result is cached under a lock. Unset or
 * invalid values are cached as 0 too, so later calls never reread the variable or log again.
 */
#include "sim_env/test_seam.h"

#include "sim_env/sim_env.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <syslog.h>

namespace kavri {

std::chrono::milliseconds testSeamMs(const char* name, std::chrono::milliseconds productValue)
{
    // Board builds and a null name bypass the cache entirely.
    if (hardwareBuild() || name == nullptr) return productValue;
    static std::mutex mutex;
    static std::map<std::string, long long> readValues;  // 0: not set or not valid
    const std::lock_guard<std::mutex> lock(mutex);
    const auto found = readValues.find(name);
    long long value = 0;
    if (found != readValues.end()) {
        value = found->second;
    } else {
        const std::string variable = std::string("KAVRI_TEST_") + name + "_MS";
        if (const char* text = std::getenv(variable.c_str())) {
            char* end = nullptr;
            errno = 0;
            const long long parsed = std::strtoll(text, &end, 10);
            // Digits must fill the text: "250" gives 250 ms, while "250ms", "0" and "-5" leave
            // value at 0.
            if (errno == 0 && end != text && *end == '\0' && parsed >= 1) value = parsed;
            if (value > 0)
                syslogMirror(LOG_NOTICE, "test seam %s: %lld ms instead of %lld ms", variable.c_str(), value,
                             static_cast<long long>(productValue.count()));
            else
                syslogMirror(LOG_WARNING, "test seam %s ignored: \"%s\" is not a whole number of milliseconds",
                             variable.c_str(), text);
        }
        readValues.emplace(name, value);
    }
    return value > 0 ? std::chrono::milliseconds(value) : productValue;
}

}  // namespace kavri
