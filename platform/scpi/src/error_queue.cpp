// Error queue: pushes call the error callback, set the event status bits of the error's class
// and keep the error with its device-dependent text until it is read.
#include <cstdlib>
#include <cstring>

#include "context.h"

namespace scpi {
namespace {

// Picks the event status bit from the hundreds class of the code. For example, -222 lies in (-300,
// -200] and gets SCPI_ESR_EXE. Positive codes and codes of -900 or below fall through to
// SCPI_ESR_DDE.
uint8_t eventBitOf(int16_t code)
{
    if (code <= -100 && code > -200) return SCPI_ESR_CME;
    if (code <= -200 && code > -300) return SCPI_ESR_EXE;
    if (code <= -300 && code > -400) return SCPI_ESR_DDE;
    if (code <= -400 && code > -500) return SCPI_ESR_QYE;
    if (code <= -500 && code > -600) return SCPI_ESR_PON;
    if (code <= -600 && code > -700) return SCPI_ESR_URQ;
    if (code <= -700 && code > -800) return SCPI_ESR_REQ;
    if (code <= -800 && code > -900) return SCPI_ESR_OPC;
    return SCPI_ESR_DDE;  // device-specific codes
}

// A length of 0 means "use the whole null-terminated string" through strlen. It returns null for
// null info or a failed malloc. The caller owns the copy and releases it with free.
char* copyText(const char* info, size_t len)
{
    if (info == nullptr) return nullptr;
    if (len == 0) len = std::strlen(info);
    char* text = static_cast<char*>(std::malloc(len + 1));
    if (text == nullptr) return nullptr;
    std::memcpy(text, info, len);
    text[len] = '\0';
    return text;
}

// Slot of the newest entry, wrapped around the ring. For example, head 3, count 2 and size 4 give
// slot 0. It needs queueCount > 0 and queueSize > 0.
scpi_error_t& newestEntry(Context& s)
{
    return s.queue[(s.queueHead + s.queueCount - 1) % s.queueSize];
}

}  // namespace

void pushError(scpi_t* context, int16_t code, const char* info, size_t infoLen)
{
    if (context == nullptr || code == 0) return;
    Context& s = state(context);
    // The serial advances even when there is no queue, so SCPI_ErrorUpdateEx can tell whether the
    // running command pushed anything.
    const uint32_t serial = ++s.pushSerial;
    if (s.queue != nullptr && s.queueSize > 0) {
        if (s.queueCount < s.queueSize) {
            // The count grows first so that newestEntry names the free slot just after the
            // previous newest entry.
            ++s.queueCount;
            scpi_error_t& entry = newestEntry(s);
            entry.error_code = code;
            entry.device_dependent_info = copyText(info, infoLen);
            s.newestSerial = serial;
        } else {
            // Full: the newest entry becomes the overflow mark (SCPI-99).
            scpi_error_t& entry = newestEntry(s);
            if (entry.error_code != SCPI_ERROR_QUEUE_OVERFLOW) {
                std::free(entry.device_dependent_info);
                entry.device_dependent_info = nullptr;
                entry.error_code = SCPI_ERROR_QUEUE_OVERFLOW;
            }
            // A zero serial keeps SCPI_ErrorUpdateEx from writing text onto the overflow mark.
            s.newestSerial = 0;
        }
    }
    // The event bit, the callback and the status update happen whether the error was queued,
    // folded into the overflow mark or dropped because there is no queue.
    s.esr |= eventBitOf(code);
    if (s.interface != nullptr && s.interface->error != nullptr) s.interface->error(context, code);
    updateStatus(context);
}

void clearErrorQueue(scpi_t* context)
{
    Context& s = state(context);
    while (s.queueCount > 0) {
        std::free(s.queue[s.queueHead].device_dependent_info);
        s.queue[s.queueHead].device_dependent_info = nullptr;
        s.queueHead = static_cast<int16_t>((s.queueHead + 1) % s.queueSize);
        --s.queueCount;
    }
    // With the ring empty, the head can restart at slot 0.
    s.queueHead = 0;
    s.newestSerial = 0;
}

}  // namespace scpi

using scpi::Context;
using scpi::state;

extern "C" {

void SCPI_ErrorPush(scpi_t* context, int16_t err)
{
    scpi::pushError(context, err, nullptr, 0);
}

void SCPI_ErrorPushEx(scpi_t* context, int16_t err, const char* info, size_t info_len)
{
    scpi::pushError(context, err, info, info_len);
}

void SCPI_ErrorUpdateEx(scpi_t* context, const char* info, size_t info_len)
{
    if (context == nullptr) return;
    Context& s = state(context);
    // Nothing was pushed since the command started, so the text arrives as a new execution error
    // instead.
    if (s.pushSerial < s.params.firstPushSerial) {
        scpi::pushError(context, SCPI_ERROR_EXECUTION_ERROR, info, info_len);
        return;
    }
    // The running command pushed an error; its text changes only while it is still the newest
    // queued entry (not read meanwhile, not lost to an overflow).
    if (s.newestSerial != s.pushSerial || s.newestSerial == 0 || s.queueCount == 0) return;
    scpi_error_t& entry = scpi::newestEntry(s);
    // The new text is copied before the old one is freed, so info may point into the entry's
    // current text.
    char* text = scpi::copyText(info, info_len);
    std::free(entry.device_dependent_info);
    entry.device_dependent_info = text;
}

scpi_bool_t SCPI_ErrorPop(scpi_t* context, scpi_error_t* error)
{
    // On failure the caller still gets code 0 and a null text.
    if (error != nullptr) {
        error->error_code = 0;
        error->device_dependent_info = nullptr;
    }
    if (context == nullptr) return false;
    Context& s = state(context);
    if (s.queueCount == 0) return false;
    scpi_error_t& entry = s.queue[s.queueHead];
    if (error != nullptr) {
        *error = entry;
    } else {
        std::free(entry.device_dependent_info);
    }
    // Ownership of the text has passed to the caller, or the text was freed, so the slot must not
    // free it again on a later clear or overflow.
    entry.device_dependent_info = nullptr;
    s.queueHead = static_cast<int16_t>((s.queueHead + 1) % s.queueSize);
    if (--s.queueCount == 0) s.newestSerial = 0;
    scpi::updateStatus(context);
    return true;
}

int32_t SCPI_ErrorCount(scpi_t* context)
{
    return context == nullptr ? 0 : state(context).queueCount;
}

const char* SCPI_ErrorTranslate(int16_t err)
{
    switch (err) {
#define SCPI_ERROR_TEXT_CASE_(name, code, text)                                                                        \
    case (code):                                                                                                       \
        return text;
        // The X-macro turns each standard error into one case returning its text.
        SCPI_STANDARD_ERRORS(SCPI_ERROR_TEXT_CASE_)
#undef SCPI_ERROR_TEXT_CASE_
    default:
        return "Unknown error";
    }
}

}  // extern "C"
