/*
 * Finds a model's row by exact name in a table that ends with a row whose model is null, returning
 * null when nothing matches or when the table or the name is null.
 */
#include "instrument_sdk/DeviceSettings.h"

#include <cstring>

namespace OrvakElec::Kavri {

const sDevArch_t* findModelRow(const sDevArch_t* table, const char* name)
{
    if (!table || !name) return nullptr;
    for (const sDevArch_t* row = table; row->model; ++row)
        if (std::strcmp(row->model, name) == 0) return row;
    return nullptr;
}

const sDevArch_t* findModelRow(const sDevArch_t* table, const char (&field)[SETTINGS_TEXT_SIZE])
{
    // A field with no terminator inside its size is refused, so strcmp never reads past the field.
    if (!std::memchr(field, '\0', sizeof field)) return nullptr;
    return findModelRow(table, static_cast<const char*>(field));
}

}  // namespace OrvakElec::Kavri
