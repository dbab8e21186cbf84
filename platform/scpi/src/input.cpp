// Set-up, input buffering and the execution of complete messages.
#include <algorithm>
#include <cstring>
#include <new>

#include "command_table.h"
#include "context.h"

extern "C" const scpi_unit_def_t scpi_units_def[] = {{nullptr, SCPI_UNIT_NONE, 0.0}};

namespace scpi {
namespace {

// One byte stays free for the '\0' that setFill writes: a 64-byte buffer holds 63 bytes, and a
// missing or empty one holds none.
size_t capacity(const scpi_t* context)
{
    return context->buffer.data == nullptr || context->buffer.length == 0 ? 0 : context->buffer.length - 1;
}

// SCPI_Input treats any difference between fill and buffer.position as the caller having moved
// position.
void setFill(scpi_t* context, size_t fill)
{
    state(context).fill = fill;
    context->buffer.position = fill;
    if (context->buffer.data != nullptr && context->buffer.length > 0) context->buffer.data[fill] = '\0';
}

void flush(scpi_t* context)
{
    const Context& s = state(context);
    if (s.interface != nullptr && s.interface->flush != nullptr) s.interface->flush(context);
}

// The header runs to the first blank; the rest becomes the source that the SCPI_Param functions
// read during the callback.
void executeCommand(scpi_t* context, const char* begin, const char* end)
{
    Context& s = state(context);
    const char* p = skipBlanks(begin, end);
    end = trimCommandEnd(p, end);
    if (p == end) return;  // empty command, e.g. after a trailing ";"
    const char* headerEnd = p;
    while (headerEnd < end && !isBlank(*headerEnd)) ++headerEnd;

    ParamSource& params = s.params;
    params = ParamSource();
    params.header = p;
    params.headerLen = static_cast<size_t>(headerEnd - p);
    params.begin = skipBlanks(headerEnd, end);
    params.end = end;
    params.pos = params.begin;
    // Marks where this command's errors begin; the check after the callback compares pushSerial
    // with it.
    params.firstPushSerial = s.pushSerial + 1;
    context->arbitrary_remaining = 0;

    Header header;
    if (!parseHeader(p, params.headerLen, header)) {
        pushError(context, SCPI_ERROR_SYNTAX, nullptr, 0);
        return;
    }
    // A header without leading ":" continues the path of the previous command.
    Keyword keywords[kMaxKeywords];
    int count = 0;
    // Example: ":SOUR:VOLT 5;CURR 1" leaves the path SOUR after its first header, so "CURR"
    // resolves to SOUR:CURR.
    if (!header.absolute && !header.common) {
        if (s.pathCount + header.count > kMaxKeywords) {
            pushError(context, SCPI_ERROR_UNDEFINED_HEADER, nullptr, 0);
            return;
        }
        std::copy(s.path, s.path + s.pathCount, keywords);
        count = s.pathCount;
    }
    std::copy(header.keywords, header.keywords + header.count, keywords + count);
    count += header.count;
    // Common headers leave the path alone; any other header makes it all its keywords but the
    // last.
    if (!header.common) {
        std::copy(keywords, keywords + count - 1, s.path);
        s.pathCount = count - 1;
    }

    const int index = s.table == nullptr ? -1 : s.table->find(keywords, count, header.query, header.common);
    if (index < 0 || s.commands[index].callback == nullptr) {
        pushError(context, SCPI_ERROR_UNDEFINED_HEADER, nullptr, 0);
        return;
    }
    params.tag = s.commands[index].tag;
    const scpi_result_t result = s.commands[index].callback(context);
    // s.params is read again because the callback may have replaced it; unread non-blank
    // parameters after a success give parameter-not-allowed.
    if (result < 0) {
        // A failure must reach the reply even when the callback queued nothing.
        if (s.pushSerial < s.params.firstPushSerial) pushError(context, SCPI_ERROR_EXECUTION_ERROR, nullptr, 0);
    } else if (skipBlanks(s.params.pos, s.params.end) < s.params.end) {
        pushError(context, SCPI_ERROR_PARAMETER_NOT_ALLOWED, nullptr, 0);
    }
}

// Commands run in order between ";" outside strings and blocks; the path restarts empty for each
// message.
void executeMessage(scpi_t* context, const char* begin, const char* end)
{
    Context& s = state(context);
    s.messageWroteResults = false;
    s.pathCount = 0;
    for (const char* p = begin;;) {
        const char* commandEnd = findUnquoted(p, end, ';');
        executeCommand(context, p, commandEnd);
        if (commandEnd >= end) break;
        p = commandEnd + 1;
    }
    // The line ending is written once per message, and only when some command wrote results.
    if (s.messageWroteResults) writeRaw(context, "\r\n", 2);
    s.params = ParamSource();
    s.params.firstPushSerial = s.pushSerial + 1;
    context->arbitrary_remaining = 0;
    flush(context);
}

// A message longer than the input buffer: answered with -363 and skipped up to its end.
void abandonMessage(scpi_t* context)
{
    // Only the unfinished message is held here. The scanner keeps its state, so the discarding in
    // SCPI_Input finds the true end even past a string or block.
    Context& s = state(context);
    setFill(context, 0);
    s.scanned = 0;
    s.discarding = true;
    s.params = ParamSource();
    s.params.firstPushSerial = s.pushSerial + 1;
    pushError(context, SCPI_ERROR_INPUT_BUFFER_OVERRUN, nullptr, 0);
    flush(context);
}

// Executes every complete message in the buffer, then keeps only the unfinished rest.
void processMessages(scpi_t* context)
{
    Context& s = state(context);
    char* data = context->buffer.data;
    size_t start = 0;
    while (true) {
        const size_t length = s.scanner.messageEnd(data + s.scanned, s.fill - s.scanned);
        if (length == 0) {
            s.scanned = s.fill;
            // A block announced longer than the buffer can hold can never complete here.
            const uint64_t needed = static_cast<uint64_t>(s.fill - start) + s.scanner.blockBytesLeft() + 1;
            if (s.scanner.blockBytesLeft() > 0 && needed > capacity(context)) {
                abandonMessage(context);
                return;
            }
            break;
        }
        const size_t next = s.scanned + length;
        // Callbacks read parameters straight from the buffer, so the tail moves only after the
        // loop.
        executeMessage(context, data + start, data + next - 1);  // without its newline
        start = next;
        s.scanned = next;
    }
    if (start > 0) {
        // Example: fill 30 and start 20 move 10 bytes to the front, and scanned drops from 30 to
        // 10.
        std::memmove(data, data + start, s.fill - start);
        s.scanned -= start;
        setFill(context, s.fill - start);
    }
}

}  // namespace
}  // namespace scpi

using scpi::Context;
using scpi::state;

extern "C" {

// The Context is built in place in context->internal.bytes; with a null buffer the capacity is 0
// and every message gets -363.
void SCPI_Init(scpi_t* context, const scpi_command_t* commands, scpi_interface_t* interface,
               const scpi_unit_def_t* /*units: suffixes are refused*/, const char* idn1, const char* idn2,
               const char* idn3, const char* idn4, char* input_buffer, size_t input_buffer_length,
               scpi_error_t* error_queue, int16_t error_queue_size)
{
    if (context == nullptr) return;
    context->user_context = nullptr;
    context->buffer.data = input_buffer;
    context->buffer.length = input_buffer == nullptr ? 0 : input_buffer_length;
    context->buffer.position = 0;
    context->arbitrary_remaining = 0;
    Context* s = new (context->internal.bytes) Context();
    s->commands = commands;
    s->table = &scpi::CommandTable::forCommands(commands);
    s->interface = interface;
    s->idn[0] = idn1;
    s->idn[1] = idn2;
    s->idn[2] = idn3;
    s->idn[3] = idn4;
    if (error_queue != nullptr && error_queue_size > 0) {
        s->queue = error_queue;
        s->queueSize = error_queue_size;
        for (int i = 0; i < error_queue_size; ++i) error_queue[i] = scpi_error_t{0, nullptr};
    }
    s->params.firstPushSerial = 1;
    scpi::setFill(context, 0);
}

// Returns true only when no unfinished message is held and nothing is being discarded; a call from
// inside a callback returns false without taking its bytes.
scpi_bool_t SCPI_Input(scpi_t* context, const char* data, int len)
{
    if (context == nullptr) return false;
    Context& s = state(context);
    if (s.inInput) return false;  // not re-entrant
    s.inInput = true;
    const size_t cap = scpi::capacity(context);
    // Bytes before position stay but are rescanned from 0; a position past the capacity is cut to
    // it.
    if (context->buffer.position != s.fill) {
        // The server dropped the unfinished message (position set to 0).
        s.scanner.reset();
        s.scanned = 0;
        scpi::setFill(context, std::min(context->buffer.position, cap));
    }
    size_t remaining = data != nullptr && len > 0 ? static_cast<size_t>(len) : 0;
    while (remaining > 0) {
        if (s.discarding) {
            // Skips to the end of the abandoned message; a chunk without one is dropped whole and
            // discarding goes on.
            const size_t length = s.scanner.messageEnd(data, remaining);
            if (length == 0) break;
            s.discarding = false;
            data += length;
            remaining -= length;
            continue;
        }
        const size_t n = std::min(cap - s.fill, remaining);
        if (n > 0) std::memcpy(context->buffer.data + s.fill, data, n);
        data += n;
        remaining -= n;
        scpi::setFill(context, s.fill + n);
        scpi::processMessages(context);
        // A full buffer after processMessages holds one message too long to fit.
        if (!s.discarding && remaining > 0 && s.fill == cap) scpi::abandonMessage(context);
    }
    s.inInput = false;
    return s.fill == 0 && !s.discarding;
}

}  // extern "C"
