// System clock: the commands of positions 185-186; their data base fragment:
// module/conf/db/185-186-clock.yaml.
#include "bsp/command_frame.h"
#include "bsp_log.h"
#include "commands/group_tables.h"

#include "shellcmd/privileged.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";

// Date and time as people write them: "24.12.2025 18:30".
constexpr const char* kClockFormat = "%d.%m.%Y %H:%M";

// Each part is read whole: a field the format leaves unread (a fifth digit of the year,
// seconds) would otherwise set another time than the one written.
bool readDate(const char* text, kavri::priv::ClockSetting& s)
{
    // %n stores a count only when it is reached, so used starts at -1 and must be positive with
    // the string ending there: "24.12.2025" passes, while "24.12.20251" stops after four year
    // digits and fails the end check.
    int used = -1;
    return std::sscanf(text, "%2d.%2d.%4d%n", &s.day, &s.month, &s.year, &used) == 3 && used > 0 && text[used] == '\0';
}

bool readTime(const char* text, kavri::priv::ClockSetting& s)
{
    int used = -1;
    // "18:30" passes; "18:30:00" stops at the second ':' and fails the end check, so seconds are
    // never dropped silently.
    return std::sscanf(text, "%2d:%2d%n", &s.hour, &s.minute, &used) == 2 && used > 0 && text[used] == '\0';
}

}  // namespace

extern "C" BSP_EXPORT scpi_result_t CC_SYST_CLOC(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    char text[64] = {};
    // The text is read into 64 bytes, and a setting is refused before reading when the frame does
    // not allow the command to run.
    if (!frame.enabled() || !frame.readText(0, text, sizeof text)) return SCPI_RES_ERR;

    // The date and time are split at the first space, and that space is overwritten with '\0' so
    // readDate sees the date alone.
    char* space = std::strchr(text, ' ');
    if (!space) {
        bsp::pushError(context, SCPI_ERROR_INVALID_STRING_DATA, "Invalid date format");
        BSP_LOG(LogLevel_TRACE, "%s: Invalid date format\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    *space = '\0';
    kavri::priv::ClockSetting setting;
    // Fields out of range would give the date command another date than the one written.
    if (!readDate(text, setting) || !readTime(space + 1, setting) || !kavri::priv::clockSettingValid(setting)) {
        bsp::pushError(context, SCPI_ERROR_SYNTAX, "Error parsing date or time");
        BSP_LOG(LogLevel_TRACE, "Error parsing date or time\n");
        return SCPI_RES_ERR;
    }
    // The fields are printed in date's MMDDhhmmYYYY order: "24.12.2025 18:30" prints 122418302025.
    std::printf("Running command: sudo date %02d%02d%02d%02d%04d\n", setting.month, setting.day, setting.hour,
                setting.minute, setting.year);
    if (kavri::priv::setClock(setting) != 0) {
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Failed to update system clock");
        BSP_LOG(LogLevel_TRACE, "Failed to update system clock\n");
        return SCPI_RES_ERR;
    }
    // Nothing goes to the parameter stash; only a failed register transfer can still fail the
    // command here.
    return frame.finishSetting();
}

extern "C" BSP_EXPORT scpi_result_t CC_SYST_CLOC_Q(scpi_t* context)
{
    bsp::CommandFrame frame(context, __func__);
    if (!frame.enabled()) return SCPI_RES_ERR;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // A clock read that fails, or a time that cannot be broken into local fields, answers nothing.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) {
        bsp::pushError(context, SCPI_ERROR_EXECUTION_ERROR, "Failed to retrieve system clock");
        BSP_LOG(LogLevel_TRACE, "Failed to retrieve system clock\n");
        return SCPI_RES_ERR;
    }
    char text[64];
    const size_t length = std::strftime(text, sizeof text, kClockFormat, &local);
    if (length == 0) {
        bsp::pushError(context, SCPI_ERROR_USER_REQUEST, "Failed to format date string");
        BSP_LOG(LogLevel_TRACE, "%s: Failed to format date string\n", frame.pattern());
        return SCPI_RES_ERR;
    }
    // The answer takes exactly strftime's length, without its terminating zero.
    return frame.answerCharacters(std::string_view(text, length));
}

// Both rows are NotStashed, so checkCommandDb refuses a data base that gives either entry a stash
// priority (1 or 2). The setter takes one text parameter and the query takes none.
const bsp::CommandTable bsp::clockCommands = {
    bsp::commandRow(185, BSP_CALLBACK(CC_SYST_CLOC), bsp::NotStashed, {bsp::kText}),
    bsp::commandRow(186, BSP_CALLBACK(CC_SYST_CLOC_Q), bsp::NotStashed, {}),
};
