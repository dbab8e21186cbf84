// What every local handler of the host does the same way: reaching the module-link manager and
// the device through the context, the parameter failure ("Param n" and its log line), the
// refusal of a parameter beyond the handler's own (-108, before the handler acts), the
// reply that was not written (-223), the record write into a channel's record, and the
// request to the selected module (-360 on refusal, with nothing on the host changed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "instrument_sdk/IKavriDeviceManager.h"
#include "instrument_sdk/ScpiParser.h"
#include "instrument_sdk/Scpi_Kavrix.h"
#include "scpi/scpi.h"

namespace OrvakElec::Kavri::handler {

// A text parameter or value is read or formatted into this many bytes (terminator included).
constexpr size_t kTextSize = 256;

// The context's record, manager and device; null when the context has none.
userContext_t* record(scpi_t* context);
Scpi_Kavrix* manager(scpi_t* context);
IKavriDeviceManager* device(scpi_t* context);

// The log lines of a parameter that could not be read.
constexpr const char* kParameter0 = "%s: Failed to retrieve a mandatory parameter 0\n";
constexpr const char* kParameter1 = "%s: Failed to retrieve a mandatory parameter 1\n";
constexpr const char* kChannelParameter = "%s: Failed to retrieve a mandatory channel parameter\n";
constexpr const char* kSourceParameter = "%s: Failed to retrieve a mandatory clk source parameter\n";

// The library queued its error for parameter `index`: its text becomes "Param <index>", the
// line `logFormat` (one "%s" for the handler) is logged. Always SCPI_RES_ERR.
scpi_result_t parameterFailed(scpi_t* context, const char* name, int index, const char* logFormat);

// True when the command carries no parameter the handler has not read. Otherwise -108 is
// queued, "<name>: parameter not allowed" logged, and the handler must not act: a surplus
// parameter refuses the whole command. Each handler asks once it read its own parameters.
bool noParameterLeft(scpi_t* context, const char* name);

// Queues an error of the handler's own with `text` and logs "<name>: <text>". SCPI_RES_ERR.
scpi_result_t refuse(scpi_t* context, const char* name, int16_t code, std::string_view text);

// -310 "Target is not initialized" for a context without its record. SCPI_RES_ERR.
scpi_result_t notInitialized(scpi_t* context, const char* name);

// True when the result call wrote something; otherwise -223 "copy data out failed" is queued
// and logged.
bool resultWritten(scpi_t* context, const char* name, size_t written);
// The text as characters; false (-223 queued) when nothing was written, an empty text too.
bool replyText(scpi_t* context, const char* name, std::string_view text);

// The text of a zero-filled value buffer the device wrote into (at most kTextSize - 1 bytes).
std::string_view bufferText(const char (&buffer)[kTextSize]);

// Writes the text into element `tag` of channel `channel`'s record; nothing without the
// manager or the record.
void writeRecord(Scpi_Kavrix* kavrix, int channel, int tag, std::string_view text);
// The same into the selected channel's record.
void writeSelected(Scpi_Kavrix* kavrix, int tag, std::string_view text);

// A query of the device whose value is a text: the device fills a zero-filled buffer, the text
// is answered as characters and written into element `tag` of the selected channel's record,
// after the reply, or before it (the written value then stays when the reply fails). A failing
// device (or none) answers nothing and queues nothing: SCPI_RES_ERR.
enum class RecordFirst : bool {
    No,
    Yes
};
using DeviceText = int (*)(IKavriDeviceManager& device, char (&buffer)[kTextSize]);
scpi_result_t answerDeviceText(scpi_t* context, const char* name, int tag, DeviceText read,
                               RecordFirst first = RecordFirst::No);

// Sends the message to the selected module and judges its answer. True with the reply when the
// module accepted; otherwise -360 "Module communication error" is queued, "<name>: <reply>"
// (or the failure's text) logged, and false.
bool askSelectedModule(scpi_t* context, Scpi_Kavrix& kavrix, const char* name, const std::string& message,
                       ModuleReply& reply);

}  // namespace OrvakElec::Kavri::handler
