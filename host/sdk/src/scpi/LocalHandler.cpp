/*
 * Shared steps of the local handlers: reaching the context's manager and device, queuing an error
 * and mirroring a log line that names the handler, writing replies and channel records, and asking
 * the selected module. Every failure path returns a value that the handler passes straight up.
 */
#include "LocalHandler.h"

#include <syslog.h>

#include <cstdio>
#include <cstring>

#include "sim_env/sim_env.h"

namespace OrvakElec::Kavri::handler {

namespace {

// Bounds the "Param n" text and refusal texts: anything longer is cut to 127 bytes.
constexpr size_t kErrorTextSize = 128;

}  // namespace

userContext_t* record(scpi_t* context)
{
    // A null context gives null here, and so does a context without a record, so manager and
    // device give null for both.
    return context != nullptr ? static_cast<userContext_t*>(context->user_context) : nullptr;
}

Scpi_Kavrix* manager(scpi_t* context)
{
    userContext_t* r = record(context);
    return r != nullptr ? static_cast<Scpi_Kavrix*>(r->ptrParser) : nullptr;
}

IKavriDeviceManager* device(scpi_t* context)
{
    userContext_t* r = record(context);
    return r != nullptr ? static_cast<IKavriDeviceManager*>(r->ptrDevice) : nullptr;
}

scpi_result_t parameterFailed(scpi_t* context, const char* name, int index, const char* logFormat)
{
    char text[kErrorTextSize];
    const int length = std::snprintf(text, sizeof text, "Param %d", index);
    // This updates the text of the error the library already queued for the failed parameter;
    // index 1 gives "Param 1", of length 7.
    SCPI_ErrorUpdateEx(context, text, static_cast<size_t>(length));
    kavri::syslogMirror(LOG_ERR, logFormat, name);
    return SCPI_RES_ERR;
}

bool noParameterLeft(scpi_t* context, const char* name)
{
    if (SCPI_ParamUnreadCount(context) == 0) return true;
    SCPI_ErrorPush(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED);
    kavri::syslogMirror(LOG_ERR, "%s: parameter not allowed\n", name);
    return false;
}

scpi_result_t refuse(scpi_t* context, const char* name, int16_t code, std::string_view text)
{
    // The queued text and the logged text are the same cut: at most 127 bytes, given with an
    // explicit length.
    const std::string_view shown = text.substr(0, kErrorTextSize - 1);
    SCPI_ErrorPushEx(context, code, shown.data(), shown.size());
    kavri::syslogMirror(LOG_ERR, "%s: %.*s\n", name, static_cast<int>(shown.size()), shown.data());
    return SCPI_RES_ERR;
}

scpi_result_t notInitialized(scpi_t* context, const char* name)
{
    return refuse(context, name, SCPI_ERROR_SYSTEM_ERROR, "Target is not initialized");
}

bool resultWritten(scpi_t* context, const char* name, size_t written)
{
    if (written != 0) return true;
    static constexpr char kText[] = "copy data out failed";
    SCPI_ErrorPushEx(context, SCPI_ERROR_TOO_MUCH_DATA, kText, sizeof kText - 1);
    kavri::syslogMirror(LOG_ERR, "%s: Failed to copy output data\n", name);
    return false;
}

bool replyText(scpi_t* context, const char* name, std::string_view text)
{
    return resultWritten(context, name, SCPI_ResultCharacters(context, text.data(), text.size()));
}

std::string_view bufferText(const char (&buffer)[kTextSize])
{
    // strnlen stops at 255 bytes, so even a buffer with no zero ends before its last byte.
    return std::string_view(buffer, ::strnlen(buffer, kTextSize - 1));
}

void writeRecord(Scpi_Kavrix* kavrix, int channel, int tag, std::string_view text)
{
    if (kavrix == nullptr) return;
    const std::string value(text);
    // The size counts the terminator: "1" is written as 2 bytes.
    kavrix->update_db(channel, tag, value.c_str(), value.size() + 1);
}

void writeSelected(Scpi_Kavrix* kavrix, int tag, std::string_view text)
{
    if (kavrix != nullptr) writeRecord(kavrix, kavrix->getSelectedChannel(), tag, text);
}

scpi_result_t answerDeviceText(scpi_t* context, const char* name, int tag, DeviceText read, RecordFirst first)
{
    if (!noParameterLeft(context, name)) return SCPI_RES_ERR;
    IKavriDeviceManager* target = device(context);
    char buffer[kTextSize] = {};
    if (target == nullptr || read(*target, buffer) != 0) return SCPI_RES_ERR;
    const std::string_view text = bufferText(buffer);
    // With RecordFirst::Yes the record is written before the reply is attempted, so the value
    // stays in the record even when the reply fails.
    if (first == RecordFirst::Yes) writeSelected(manager(context), tag, text);
    if (!replyText(context, name, text)) return SCPI_RES_ERR;
    if (first == RecordFirst::No) writeSelected(manager(context), tag, text);
    return SCPI_RES_OK;
}

bool askSelectedModule(scpi_t* context, Scpi_Kavrix& kavrix, const char* name, const std::string& message,
                       ModuleReply& reply)
{
    const int channel = kavrix.getSelectedChannel();
    reply = kavrix.askModule(channel, message);
    // An accepted reply returns at once, with nothing queued.
    if (Scpi_Kavrix::checkKavriReply(reply)) return true;
    // A module that took the message late may run it.
    if (reply.transportFailed()) kavrix.readBackWhenAnswering(channel);
    static constexpr char kText[] = "Module communication error";
    SCPI_ErrorPushEx(context, SCPI_ERROR_COMMUNICATION_ERROR, kText, sizeof kText - 1);
    kavri::syslogMirror(LOG_ERR, "%s: %s\n", name, reply.shown().c_str());
    return false;
}

}  // namespace OrvakElec::Kavri::handler
