#include "instrument_sdk/ChannelElements.h"

#include <strings.h>
#include <syslog.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "sim_env/sim_env.h"

namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// from_chars takes no "+" sign; "+-1" and "++1" stay refused.
std::string_view withoutPlus(std::string_view text)
{
    if (text.size() >= 2 && text[0] == '+' && text[1] != '+' && text[1] != '-') text.remove_prefix(1);
    return text;
}

// A plain decimal number (sign, digits, point, exponent) that is the whole text and finite.
bool wholeNumber(std::string_view text, double& value)
{
    text = withoutPlus(text);
    const char* end = text.data() + text.size();
    const std::from_chars_result result = std::from_chars(text.data(), end, value, std::chars_format::general);
    return !text.empty() && result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

// A whole number of type T; a fraction is cut toward zero, a value outside T is refused.
template <typename T>
bool wholeInteger(std::string_view text, T& value)
{
    const std::string_view digits = withoutPlus(text);
    const char* end = digits.data() + digits.size();
    // Digits alone are read exactly, so 64-bit values keep every digit.
    const std::from_chars_result exact = std::from_chars(digits.data(), end, value, 10);
    if (exact.ec == std::errc() && exact.ptr == end) return true;
    double number = 0;
    if (!wholeNumber(text, number)) return false;
    number = std::trunc(number);
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    const double lowest = std::is_signed<T>::value ? -limit : 0.0;
    if (number < lowest || number >= limit) return false;
    value = static_cast<T>(number);
    return true;
}

// value x factor, the factor cut to T; false when the factor or the product leaves T.
template <typename T>
bool scaled(T& value, double factor)
{
    if (factor == 1.0) return true;
    const double cut = std::trunc(factor);
    const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!(cut >= (std::is_signed<T>::value ? -limit : 0.0) && cut < limit)) return false;
    return !__builtin_mul_overflow(value, static_cast<T>(cut), &value);
}

// One store for a field of the value's width (so a reader sees the old or the new value),
// else the value's first `size` bytes (little-endian).
template <typename T>
void storeField(uint8_t* field, uint32_t size, T value)
{
    if (size >= sizeof(T) && reinterpret_cast<uintptr_t>(field) % alignof(T) == 0) {
        __atomic_store(reinterpret_cast<T*>(field), &value, __ATOMIC_RELEASE);
        return;
    }
    std::memcpy(field, &value, std::min<size_t>(size, sizeof(T)));
}

template <typename T>
T loadField(const uint8_t* field, uint32_t size)
{
    T value{};
    if (size >= sizeof(T) && reinterpret_cast<uintptr_t>(field) % alignof(T) == 0)
        __atomic_load(reinterpret_cast<const T*>(field), &value, __ATOMIC_ACQUIRE);
    else
        std::memcpy(&value, field, std::min<size_t>(size, sizeof(T)));
    return value;
}

template <typename T>
bool storeInteger(uint8_t* field, const KavriElementData& e, std::string_view text)
{
    T value{};
    if (!wholeInteger(text, value) || !scaled(value, e.factor)) return false;
    storeField(field, e.size, value);
    return true;
}

bool storeSwitch(uint8_t* field, const KavriElementData& e, std::string_view text)
{
    int32_t value = 0;
    if (text == "1" || (text.size() == 2 && ::strncasecmp(text.data(), "ON", 2) == 0))
        value = 1;
    else if (text == "0" || (text.size() == 3 && ::strncasecmp(text.data(), "OFF", 3) == 0))
        value = 0;
    else
        return false;
    storeField(field, e.size, value);
    return true;
}

bool storeText(uint8_t* field, const KavriElementData& e, std::string_view text)
{
    if (e.size == 0) return false;
    const size_t length = std::min<size_t>(text.size(), e.size - 1);
    // The last byte stays a terminator, so a reader stops inside the field during the copy.
    if (field[e.size - 1] != 0) __atomic_store_n(&field[e.size - 1], uint8_t{0}, __ATOMIC_RELEASE);
    std::memcpy(field, text.data(), length);
    __atomic_store_n(&field[length], uint8_t{0}, __ATOMIC_RELEASE);
    return true;
}

bool storeValue(uint8_t* field, const KavriElementData& e, std::string_view text)
{
    switch (e.type) {
    case TYPE_BOOL:
        return storeSwitch(field, e, trimmed(text));
    case TYPE_INT32:
        return storeInteger<int32_t>(field, e, trimmed(text));
    case TYPE_UINT32:
        return storeInteger<uint32_t>(field, e, trimmed(text));
    case TYPE_INT64:
        return storeInteger<int64_t>(field, e, trimmed(text));
    case TYPE_UINT64:
        return storeInteger<uint64_t>(field, e, trimmed(text));
    case TYPE_FLOAT: {
        double number = 0;
        if (!wholeNumber(trimmed(text), number)) return false;
        const float value = static_cast<float>(number) * static_cast<float>(e.factor);
        if (!std::isfinite(value)) return false;
        storeField(field, e.size, value);
        return true;
    }
    case TYPE_DOUBLE: {
        double value = 0;
        if (!wholeNumber(trimmed(text), value)) return false;
        value *= e.factor;
        if (!std::isfinite(value)) return false;
        storeField(field, e.size, value);
        return true;
    }
    case TYPE_STRING:
        return storeText(field, e, text);
    }
    return false;
}

// The stored integer divided by the factor cut to T; a factor below 2 or outside T divides
// nothing (there is no such row, and a zero divisor must not be reached).
template <typename T>
T unscaled(T value, double factor)
{
    const double cut = std::trunc(factor);
    if (!(cut >= 2.0 && cut < std::ldexp(1.0, std::numeric_limits<T>::digits))) return value;
    return value / static_cast<T>(cut);
}

// The fewest digits, from 12 up to 17, that read back as the same double: the usual values
// keep their short text, and a pushed value reaches the module whole.
void writeDouble(char* buffer, size_t bufSize, double value)
{
    constexpr int kShortDigits = 12;
    constexpr int kExactDigits = 17;
    char text[64];
    for (int digits = kShortDigits; digits <= kExactDigits; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (digits == kExactDigits || std::strtod(text, nullptr) == value) break;
    }
    std::snprintf(buffer, bufSize, "%s", text);
}

}  // namespace

bool update_kavri_DB(uint8_t* base, const KavriElementData* e, const char* str)
{
    if (str == nullptr) return false;
    return update_kavri_DB(base, e, std::string_view(str));
}

bool update_kavri_DB(uint8_t* base, const KavriElementData* e, std::string_view text)
{
    if (base == nullptr || e == nullptr || text.data() == nullptr) return false;
    if (storeValue(base + e->pos, *e, text)) return true;
    // Cut and made printable for the log line; the field is left as it was.
    char shown[48];
    const size_t length = std::min(text.size(), sizeof shown - 1);
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        shown[i] = (c < 0x20 || c >= 0x7F) ? '?' : static_cast<char>(c);
    }
    shown[length] = '\0';
    kavri::syslogMirror(LOG_WARNING, "update_kavri_DB: \"%s\" is no value of type %d; element at %u unchanged", shown,
                        static_cast<int>(e->type), static_cast<unsigned>(e->pos));
    return false;
}

bool format_element_value(const uint8_t* baseAddress, const KavriElementData& element, char* buffer, size_t bufSize)
{
    if (baseAddress == nullptr || buffer == nullptr) return false;
    const uint8_t* field = baseAddress + element.pos;
    const uint32_t size = element.size;
    switch (element.type) {
    case TYPE_BOOL:
        std::snprintf(buffer, bufSize, "%s", loadField<int32_t>(field, size) != 0 ? "ON" : "OFF");
        return true;
    case TYPE_INT32:
        std::snprintf(buffer, bufSize, "%d", unscaled(loadField<int32_t>(field, size), element.factor));
        return true;
    case TYPE_UINT32:
        std::snprintf(buffer, bufSize, "%u", unscaled(loadField<uint32_t>(field, size), element.factor));
        return true;
    case TYPE_INT64:
        std::snprintf(buffer, bufSize, "%lld",
                      static_cast<long long>(unscaled(loadField<int64_t>(field, size), element.factor)));
        return true;
    case TYPE_UINT64:
        std::snprintf(buffer, bufSize, "%llu",
                      static_cast<unsigned long long>(unscaled(loadField<uint64_t>(field, size), element.factor)));
        return true;
    case TYPE_FLOAT: {
        double value = loadField<float>(field, size);
        if (element.factor != 1.0) value /= element.factor;
        std::snprintf(buffer, bufSize, "%.6g", value);
        return true;
    }
    case TYPE_DOUBLE: {
        double value = loadField<double>(field, size);
        if (element.factor != 1.0) value /= element.factor;
        writeDouble(buffer, bufSize, value);
        return true;
    }
    case TYPE_STRING: {
        const char* text = reinterpret_cast<const char*>(field);
        std::snprintf(buffer, bufSize, "%.*s", static_cast<int>(::strnlen(text, size)), text);
        return true;
    }
    }
    return false;
}
