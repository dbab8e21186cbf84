// Results: each value leaves in one write, a second value of the same command is preceded by
// a "," of its own, and a block header is written after arbitrary_remaining is set.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "c_locale.h"
#include "context.h"

namespace scpi {
namespace {

// The attribute lets the compiler check each call's arguments against its format string.
size_t writeFormatted(scpi_t* context, const char* format, ...) __attribute__((format(printf, 2, 3)));

size_t writeFormatted(scpi_t* context, const char* format, ...)
{
    // An error, an empty result or output that would not fit in 64 bytes writes nothing and
    // returns 0, rather than sending a cut-off number.
    char text[64];
    va_list args;
    va_start(args, format);
    int n = 0;
    {
        // The scope encloses only the formatting call, so it has ended before writeValue reaches
        // the interface.
        CLocaleScope cNumbers;
        n = std::vsnprintf(text, sizeof text, format, args);
    }
    va_end(args);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof text) return 0;
    return writeValue(context, text, static_cast<size_t>(n));
}

size_t writeUnsigned(scpi_t* context, uint64_t value, int8_t base)
{
    const char* prefix = nullptr;
    unsigned bitsPerDigit = 0;
    switch (base) {
    case 10:
        // Decimal and hexadecimal go through printf. Octal and binary have no printf conversion,
        // so they are built by hand below.
        return writeFormatted(context, "%" PRIu64, value);
    case 16:
        return writeFormatted(context, "#H%" PRIX64, value);
    case 8:
        prefix = "#Q";
        bitsPerDigit = 3;
        break;
    case 2:
        prefix = "#B";
        bitsPerDigit = 1;
        break;
    default:
        return 0;
    }
    // The longest result is 64 binary digits plus the 2 prefix characters, which fits in 72.
    char digits[72];
    size_t n = sizeof digits;
    const uint64_t mask = (uint64_t{1} << bitsPerDigit) - 1;
    // Digits fill the buffer from its end, so the most significant digit comes first: 10 in base 2
    // gives "#B1010". The do-while makes 0 give "#B0" rather than a bare prefix.
    do {
        digits[--n] = static_cast<char>('0' + (value & mask));
        value >>= bitsPerDigit;
    } while (value != 0);
    digits[--n] = prefix[1];
    digits[--n] = prefix[0];
    return writeValue(context, digits + n, sizeof digits - n);
}

}  // namespace

size_t writeRaw(scpi_t* context, const char* data, size_t len)
{
    const Context& s = state(context);
    // Returns 0 without writing when no write callback is set or len is 0.
    if (s.interface == nullptr || s.interface->write == nullptr || len == 0) return 0;
    return s.interface->write(context, data, len);
}

size_t writeValue(scpi_t* context, const char* data, size_t len)
{
    if (context == nullptr) return 0;
    Context& s = state(context);
    // The separator's own result is ignored, so the return value counts only the value's bytes.
    if (s.params.valuesWritten > 0) writeRaw(context, ",", 1);
    ++s.params.valuesWritten;
    // Set even when the write below fails.
    s.messageWroteResults = true;
    return writeRaw(context, data, len);
}

}  // namespace scpi

using scpi::Context;
using scpi::state;

extern "C" {

size_t SCPI_ResultBool(scpi_t* context, scpi_bool_t value)
{
    return scpi::writeValue(context, value ? "1" : "0", 1);
}

size_t SCPI_ResultInt32(scpi_t* context, int32_t value)
{
    return scpi::writeFormatted(context, "%" PRId32, value);
}

size_t SCPI_ResultUInt32Base(scpi_t* context, uint32_t value, int8_t base)
{
    return scpi::writeUnsigned(context, value, base);
}

size_t SCPI_ResultUInt64Base(scpi_t* context, uint64_t value, int8_t base)
{
    return scpi::writeUnsigned(context, value, base);
}

size_t SCPI_ResultFloat(scpi_t* context, float value)
{
    return scpi::writeFormatted(context, "%g", static_cast<double>(value));
}

size_t SCPI_ResultDouble(scpi_t* context, double value)
{
    return scpi::writeFormatted(context, "%.15g", value);
}

size_t SCPI_ResultText(scpi_t* context, const char* data)
{
    // A null text is sent as the empty string "".
    if (data == nullptr) data = "";
    std::string quoted;
    quoted.reserve(64);
    quoted.push_back('"');
    for (const char* p = data; *p != '\0'; ++p) {
        // For example, a"b is sent as "a""b".
        if (*p == '"') quoted.push_back('"');  // a quote inside is doubled
        quoted.push_back(*p);
    }
    quoted.push_back('"');
    return scpi::writeValue(context, quoted.data(), quoted.size());
}

size_t SCPI_ResultCharacters(scpi_t* context, const char* data, size_t len)
{
    // An empty text writes nothing and does not count as a value, so it adds no comma.
    if (data == nullptr || len == 0) return 0;
    return scpi::writeValue(context, data, len);
}

size_t SCPI_ResultArbitraryBlockHeader(scpi_t* context, size_t len)
{
    if (context == nullptr) return 0;
    char digits[24];
    // For len 1500, digits is "1500", n is 4 and the header is "#41500". A length of 0 gives
    // "#10".
    const int n = std::snprintf(digits, sizeof digits, "%zu", len);
    char header[32];
    const int h = std::snprintf(header, sizeof header, "#%d%s", n, digits);
    // Set before the header is written, so later data calls are capped by it even if this write
    // fails.
    context->arbitrary_remaining = len;
    return scpi::writeValue(context, header, static_cast<size_t>(h));
}

size_t SCPI_ResultArbitraryBlockData(scpi_t* context, const void* data, size_t len)
{
    if (context == nullptr || data == nullptr) return 0;
    // Bytes beyond the announced length are not written.
    if (len > context->arbitrary_remaining) len = context->arbitrary_remaining;
    const size_t written = scpi::writeRaw(context, static_cast<const char*>(data), len);
    context->arbitrary_remaining -= written < len ? written : len;
    return written;
}

size_t SCPI_ResultArbitraryBlock(scpi_t* context, const void* data, size_t len)
{
    const size_t header = SCPI_ResultArbitraryBlockHeader(context, len);
    if (header == 0) return 0;
    // An empty block consists of its header "#10" alone.
    if (len == 0) return header;
    const size_t body = SCPI_ResultArbitraryBlockData(context, data, len);
    // A failed body returns 0 even though the header has already gone out.
    return body == 0 ? 0 : header + body;
}

}  // extern "C"
