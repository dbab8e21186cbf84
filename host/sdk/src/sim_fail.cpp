/*
 * Decides on each call, by rescanning KAVRI_SIM_FAIL, whether a simulated run should fail a given
 * area and detail, so a test can change the variable between calls.
 */
#include "sim_fail.h"

#include "sim_env/sim_env.h"

#include <cstdlib>

namespace OrvakElec::Kavri::detail {

namespace {

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

}  // namespace

bool simFailure(std::string_view area, std::string_view detail)
{
    if (kavri::hardwareBuild()) return false;
    const char* setting = std::getenv("KAVRI_SIM_FAIL");
    if (!setting) return false;
    std::string_view entries(setting);
    while (!entries.empty()) {
        const size_t comma = entries.find(',');
        const std::string_view entry = trimmed(entries.substr(0, comma));
        entries = comma == std::string_view::npos ? std::string_view() : entries.substr(comma + 1);
        if (entry.substr(0, area.size()) != area) continue;
        const std::string_view rest = entry.substr(area.size());
        // Example: with "i2c, spi:open" and area "spi", "i2c" fails the prefix test, while
        // "spi:open" leaves ":open" and matches only detail "open". An entry "spix" leaves "x" and
        // matches nothing.
        if (rest.empty() || (rest.front() == ':' && rest.substr(1) == detail)) return true;
    }
    return false;
}

}  // namespace OrvakElec::Kavri::detail
