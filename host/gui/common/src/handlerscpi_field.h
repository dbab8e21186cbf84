// One field of a channel record, copied out byte for byte, as both halves of EventHandler
// read it.
#pragma once

#include "gui_common/handlerscpi.h"

#include <QVariant>

#include <cstring>
#include <string>

struct EventHandler::Field {
    bool valid = false;  // false: there was no record to copy from
    ValueTypes type = TYPE_INT32;
    uint32_t size = 0;
    char bytes[KAVRI_TEXT_SIZE] = {};

    // The field of `element` in a whole record (not valid without a record).
    static Field of(const char* record, KavriElement element)
    {
        const KavriElementData& row = KavriData::kavriMap[element];
        Field field;
        field.type = row.type;
        field.size = row.size <= KAVRI_TEXT_SIZE ? row.size : KAVRI_TEXT_SIZE;
        if (!record) return field;
        std::memcpy(field.bytes, record + row.pos, field.size);
        field.valid = true;
        return field;
    }

    double number() const
    {
        switch (type) {
        case TYPE_UINT32:
            return static_cast<double>(load<uint32_t>());
        case TYPE_INT64:
            return static_cast<double>(load<int64_t>());
        case TYPE_UINT64:
            return static_cast<double>(load<uint64_t>());
        case TYPE_FLOAT:
            return static_cast<double>(load<float>());
        case TYPE_DOUBLE:
            return load<double>();
        case TYPE_STRING:
            return 0;
        default:
            return static_cast<double>(load<int32_t>());
        }
    }

    // Bounded by the field: a text caught mid-write may lack its terminator.
    std::string text() const { return std::string(bytes, ::strnlen(bytes, sizeof bytes)); }

    template <typename T>
    T load() const
    {
        T value{};
        std::memcpy(&value, bytes, sizeof value <= size ? sizeof value : size);
        return value;
    }
};

namespace handlerscpi {

// A critical line in the program log (when there is one).
void logCritical(const char* function, int line, const char* format, const QVariant& a1 = QVariant(),
                 const QVariant& a2 = QVariant());

// printf's fixed notation with `decimals` digits, in every locale.
std::string fixed(double value, int decimals);

}  // namespace handlerscpi
