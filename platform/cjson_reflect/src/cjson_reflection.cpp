/*
 * Converts between a C record and a cJSON object by walking a table of rows. Each row gives a key,
 * a kind, a byte offset and, for text, a buffer size, and the table ends at the first row whose
 * key is null. Serialising checks each row with writable, builds its item with createItem and adds
 * it under the row's key; the whole object is dropped if an item cannot be made or added.
 * Deserialising looks each key up case-sensitively and converts it with deserializeMember. Absent
 * and refused members are left untouched, and refusals are counted.
 */
#include "cjson/cJSON_Reflection.h"

#include "sim_env/sim_env.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>

namespace {

// A member's address is the record's base plus the row's byte offset; nothing checks that the
// offset lies within the record.
const unsigned char* memberAt(const void* record, const cJSON_ReflectionEntry& row)
{
    return static_cast<const unsigned char*>(record) + row.offset;
}

unsigned char* memberAt(void* record, const cJSON_ReflectionEntry& row)
{
    return static_cast<unsigned char*>(record) + row.offset;
}

// The bytes are copied out rather than read through a cast pointer, so a member at an unaligned
// offset is still read correctly; the row's kind decides T, e.g. int32_t for both Int and Bool.
template <typename T>
T readMember(const void* record, const cJSON_ReflectionEntry& row)
{
    T value;
    std::memcpy(&value, memberAt(record, row), sizeof value);
    return value;
}

template <typename T>
void writeMember(void* record, const cJSON_ReflectionEntry& row, T value)
{
    std::memcpy(memberAt(record, row), &value, sizeof value);
}

// Shortest of "%.15g" and "%.17g" that reads back to the same bits. cJSON's own printer
// accepts 15 digits when they come back only approximately, and prints -0 as 0.
std::string exactNumberText(double value)
{
    // 40 bytes holds any %.17g double, e.g. "-2.2250738585072014e-308" is 24 characters.
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    // Comparing bytes rather than using == keeps -0.0 apart from 0.0. For 0.1 + 0.2 the 15-digit
    // "0.3" reads back as a different double, so 17 digits are printed.
    double back = std::strtod(text, nullptr);
    if (std::memcmp(&back, &value, sizeof value) != 0) std::snprintf(text, sizeof text, "%.17g", value);
    // JSON wants a point whatever the process locale says.
    std::string result(text);
    // snprintf and strtod use the C locale's decimal point, so a locale that uses "," would
    // otherwise put a comma into the JSON number.
    const char point = *std::localeconv()->decimal_point;
    if (point != '.') {
        for (char& c : result)
            if (c == point) c = '.';
    }
    return result;
}

cJSON* createItem(const void* record, const cJSON_ReflectionEntry& row)
{
    switch (row.type) {
    case cJSON_Field_Int:
        return cJSON_CreateNumber(readMember<int32_t>(record, row));
    case cJSON_Field_UInt:
        return cJSON_CreateNumber(readMember<uint32_t>(record, row));
    case cJSON_Field_Bool:
        return cJSON_CreateBool(readMember<int32_t>(record, row) != 0);
    case cJSON_Field_Double:
        // Raw text goes to the output exactly as given, so the digits chosen by exactNumberText
        // survive; writable has already refused NaN and infinity, which have no JSON number form.
        return cJSON_CreateRaw(exactNumberText(readMember<double>(record, row)).c_str());
    case cJSON_Field_String: {
        const char* text = reinterpret_cast<const char*>(memberAt(record, row));
        // At most size - 1 bytes are taken, so a buffer without a terminating zero is still read
        // within bounds; e.g. size 8 filled with 'x' gives "xxxxxxx". Size 0 never gets here
        // because writable rejects it first.
        return cJSON_CreateString(std::string(text, strnlen(text, row.size - 1)).c_str());
    }
    }
    return nullptr;
}

// A row whose value cannot be written is left out of the object (and logged).
bool writable(const void* record, const cJSON_ReflectionEntry& row)
{
    const bool knownKind = row.type == cJSON_Field_Int || row.type == cJSON_Field_UInt ||
                           row.type == cJSON_Field_Bool || row.type == cJSON_Field_Double ||
                           row.type == cJSON_Field_String;
    // A text row of size 0 has no room even for the terminator, and size - 1 in createItem would
    // wrap around.
    if (!knownKind || (row.type == cJSON_Field_String && row.size == 0)) {
        kavri::syslogMirror(LOG_ERR, "[cJSON_Serialize] \"%s\": bad table row (kind %d, size %zu); not written",
                            row.key, static_cast<int>(row.type), row.size);
        return false;
    }
    if (row.type == cJSON_Field_Double && !std::isfinite(readMember<double>(record, row))) {
        kavri::syslogMirror(LOG_WARNING, "[cJSON_Serialize] \"%s\" is not a finite number; not written", row.key);
        return false;
    }
    return true;
}

// A whole number in [low, high]: false for fractions, out-of-range values and non-finite ones.
bool wholeNumberIn(double value, double low, double high)
{
    // The check trunc(value) == value rejects fractions such as 1.5. Bounds are compared as
    // doubles before any cast, so 2147483648 fails for Int and -1 fails for UInt.
    return std::isfinite(value) && value >= low && value <= high && std::trunc(value) == value;
}

// Always false: the member was not read.
bool skipped(const cJSON_ReflectionEntry& row, const char* why)
{
    kavri::syslogMirror(LOG_WARNING, "[cJSON_Deserialize] \"%s\" %s; skipped, member unchanged", row.key, why);
    return false;
}

// False when the member was skipped.
bool deserializeMember(void* record, const cJSON_ReflectionEntry& row, const cJSON* item)
{
    switch (row.type) {
    case cJSON_Field_Int:
        if (!cJSON_IsNumber(item) || !wholeNumberIn(item->valuedouble, INT32_MIN, INT32_MAX))
            return skipped(row, "is not a 32-bit integer");
        // The cast is defined because the value was just shown to be whole and in range.
        writeMember<int32_t>(record, row, static_cast<int32_t>(item->valuedouble));
        return true;
    case cJSON_Field_UInt:
        if (!cJSON_IsNumber(item) || !wholeNumberIn(item->valuedouble, 0, UINT32_MAX))
            return skipped(row, "is not an unsigned 32-bit integer");
        writeMember<uint32_t>(record, row, static_cast<uint32_t>(item->valuedouble));
        return true;
    case cJSON_Field_Bool:
        if (!cJSON_IsBool(item)) return skipped(row, "is not true or false");
        writeMember<int32_t>(record, row, cJSON_IsTrue(item) ? 1 : 0);
        return true;
    case cJSON_Field_Double:
        if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return skipped(row, "is not a finite number");
        writeMember<double>(record, row, item->valuedouble);
        return true;
    case cJSON_Field_String: {
        // Size 0 goes to the bad-row log below instead of computing room as size - 1.
        if (row.size == 0) break;
        if (!cJSON_IsString(item) || item->valuestring == nullptr) return skipped(row, "is not a string");
        // One byte is kept for the terminator: size 8 gives room 7, so "0123456789" is stored as
        // "0123456".
        const size_t room = row.size - 1;
        size_t length = std::strlen(item->valuestring);
        if (length > room) {
            kavri::syslogMirror(LOG_WARNING, "[cJSON_Deserialize] \"%s\" longer than %zu bytes; cut", row.key, room);
            length = room;
        }
        unsigned char* target = memberAt(record, row);
        // Zeroing the whole buffer first clears the tail of a longer earlier text and ensures
        // termination; "ab" leaves six zero bytes.
        std::memset(target, 0, row.size);
        std::memcpy(target, item->valuestring, length);
        return true;
    }
    }
    // Reached for a kind outside the five and for a text row of size 0.
    kavri::syslogMirror(LOG_ERR, "[cJSON_Deserialize] \"%s\": bad table row (kind %d, size %zu); skipped", row.key,
                        static_cast<int>(row.type), row.size);
    return false;
}

}  // namespace

extern "C" cJSON* cJSON_Serialize(const void* record, const cJSON_ReflectionEntry* table)
{
    if (record == nullptr || table == nullptr) return nullptr;
    cJSON* object = cJSON_CreateObject();
    if (object == nullptr) return nullptr;
    // Rows are read until the null-key row, so a table without it is read past its end.
    for (const cJSON_ReflectionEntry* row = table; row->key != nullptr; ++row) {
        if (!writable(record, *row)) continue;
        cJSON* item = createItem(record, *row);
        // On failure both the item (which the object does not own if adding failed) and the object
        // are freed, so the caller gets either a complete object or null.
        if (item == nullptr || !cJSON_AddItemToObject(object, row->key, item)) {
            cJSON_Delete(item);
            cJSON_Delete(object);
            return nullptr;
        }
    }
    return object;
}

extern "C" int cJSON_Deserialize(void* record, const cJSON_ReflectionEntry* table, const cJSON* object)
{
    // Returns -1 before any member is touched, so the record is unchanged for a null record, a
    // null table, or a non-object such as an array.
    if (record == nullptr || table == nullptr || !cJSON_IsObject(object)) return -1;
    int skips = 0;
    for (const cJSON_ReflectionEntry* row = table; row->key != nullptr; ++row) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, row->key);
        // Absent keys are not counted; the result is the number of present keys that were refused.
        if (item != nullptr && !deserializeMember(record, *row, item)) ++skips;
    }
    return skips;
}
