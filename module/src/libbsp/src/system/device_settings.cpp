/*
 * Serves the system commands' DeviceConfig access. report pushes a Failure onto the error queue
 * and logs it; answerValue looks a key up and passes it to answerText, which escapes it or answers
 * nothing when empty. readText copies a parameter and checks it against the address or host-name
 * rule before store writes it through modifyValue.
 */
#include "system/device_settings.h"

#include "bsp/reply_text.h"
#include "bsp_log.h"
#include "net_text/net_text.h"

#include <cstring>

namespace bsp::settings {

namespace {

constexpr const char* kLogSource = "scpi_bsp_if";

}  // namespace

const Failure kFlashLocked = {SCPI_ERROR_EXECUTION_ERROR, "Flash locked: simultaneous access. Please retry.",
                              "%s: Flash locked: simultaneous access. Please retry\n"};
const Failure kModifyFailed = {SCPI_ERROR_PARAMETER_ERROR, "Failed to modify flash configuration",
                               "%s: Failed to modify flash configuration\n"};

void report(CommandFrame& frame, const Failure& failure)
{
    pushError(frame.context(), failure.code, "%s", failure.text);
    // A log pattern gets the command's pattern as its only argument; without one the line is built
    // as "<pattern>: <text>".
    if (failure.log)
        BSP_LOG(LogLevel_TRACE, failure.log, frame.pattern());
    else
        BSP_LOG(LogLevel_TRACE, "%s: %s\n", frame.pattern(), failure.text);
}

scpi_result_t answerValue(CommandFrame& frame, KeyName key, const Failure& missing)
{
    const char* value = DeviceConfig::getInstance()->getValue(key);
    // Only a null value counts as missing; an empty string goes on to answerText.
    if (!value) {
        report(frame, missing);
        return SCPI_RES_ERR;
    }
    return answerText(frame, value);
}

scpi_result_t answerText(CommandFrame& frame, const char* text)
{
    // An empty value answers nothing. flash.inf is written from outside too (the maintenance
    // tool, by hand), so a value may hold reply grammar.
    return *text == '\0' ? frame.answerNothing() : frame.answerCharacters(escaped(text));
}

bool readText(CommandFrame& frame, unsigned i, TextKind kind, char (&text)[kTextSize])
{
    // A failed read pushes no error here; the frame reports it.
    if (!frame.readText(i, text, sizeof text)) return false;
    const bool accepted =
        kind == TextKind::Address ? kavri::net_text::isDottedQuad(text) : kavri::net_text::isHostName(text);
    if (accepted) return true;
    // The queue text names only the parameter index, never the refused text.
    pushError(frame.context(), SCPI_ERROR_ILLEGAL_PARAMETER_VALUE, "Param %u", i);
    BSP_LOG(LogLevel_TRACE, "%s: parameter %u is not %s\n", frame.pattern(), i,
            kind == TextKind::Address ? "an IPv4 address" : "a host name");
    return false;
}

bool store(KeyName key, const char* value)
{
    return DeviceConfig::getInstance()->modifyValue(key, value, true);
}

}  // namespace bsp::settings
