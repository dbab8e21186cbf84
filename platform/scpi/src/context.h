// Library state kept inside scpi_t::internal, so a context needs no allocation of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "lexer.h"
#include "pattern.h"
#include "scpi/scpi.h"

namespace scpi {

class CommandTable;

// Parameters of the running command: [begin, end) with the read position.
struct ParamSource {
    const char* begin = nullptr;
    const char* end = nullptr;
    const char* pos = nullptr;
    const char* header = nullptr;
    size_t headerLen = 0;
    int32_t tag = 0;               // tag of the running command (0 outside a command)
    uint32_t valuesWritten = 0;    // result values of this command so far (for the ",")
    uint32_t firstPushSerial = 1;  // pushes of this command have serials from here on
};

struct Context {
    const scpi_command_t* commands = nullptr;
    const CommandTable* table = nullptr;
    const scpi_interface_t* interface = nullptr;
    const char* idn[4] = {nullptr, nullptr, nullptr, nullptr};

    // Error queue: a ring over the caller's storage.
    scpi_error_t* queue = nullptr;
    int16_t queueSize = 0;
    int16_t queueHead = 0;
    int16_t queueCount = 0;
    uint32_t pushSerial = 0;    // serial of the last push
    uint32_t newestSerial = 0;  // serial of the newest queued entry (0: none, or the overflow mark)

    // IEEE 488.2 and SCPI status registers.
    uint8_t ese = 0;
    uint8_t esr = 0;
    uint8_t sre = 0;
    bool serviceRequested = false;
    uint16_t questionableEvent = 0;
    uint16_t questionableEnable = 0;
    uint16_t operationEvent = 0;
    uint16_t operationCondition = 0;
    uint16_t operationEnable = 0;

    // Input.
    size_t fill = 0;     // bytes in the input buffer (mirrored in buffer.position)
    size_t scanned = 0;  // bytes already scanned for the end of the pending message
    LexScanner scanner;
    bool discarding = false;  // skipping the rest of a message that did not fit
    bool inInput = false;

    // The message being executed.
    ParamSource params;
    bool messageWroteResults = false;
    Keyword path[kMaxKeywords];  // header path of the previous command, for relative headers
    int pathCount = 0;
};

static_assert(sizeof(Context) <= SCPI_CONTEXT_PRIVATE_SIZE, "scpi_t::internal is too small");
static_assert(sizeof(ParamSource) <= sizeof(scpi_param_source_t), "scpi_param_source_t is too small");

inline Context& state(scpi_t* context)
{
    return *std::launder(reinterpret_cast<Context*>(context->internal.bytes));
}

// Output through the write callback.
size_t writeRaw(scpi_t* context, const char* data, size_t len);
// One result value: the "," before the second and later values of a command, then the value.
size_t writeValue(scpi_t* context, const char* data, size_t len);

// Pushes an error with an optional device-dependent text.
void pushError(scpi_t* context, int16_t code, const char* info, size_t infoLen);
// Recomputes the status byte and raises a service request when it becomes due.
void updateStatus(scpi_t* context);
uint8_t statusByte(scpi_t* context);
// Drops every queued error with its text.
void clearErrorQueue(scpi_t* context);

}  // namespace scpi
