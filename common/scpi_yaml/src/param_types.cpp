/*
 * Converts between parameter type names and scpi_yaml_param_t values through one name table, and
 * defines the shared texts "NONE" and "".
 */
#include <cstring>

#include "scpi_yaml/scpi_yaml_types.h"

extern "C" {

const char nonestr[] = "NONE";
const char emptystr[] = "";

const char* const scpi_yaml_param_types[PVT_END_DATA_TYPES] = {
    "PVT_BOOLEAN", "PVT_INTEGER",     "PVT_L_INTEGER",      "PVT_U_INTEGER",  "PVT_UL_INTEGER",
    "PVT_FLOAT",   "PVT_DOUBLEFLOAT", "PVT_DOUBLEFLOAT_UL", "PVT_ASCII_CHAR", "PVT_CHOICE"};

scpi_yaml_param_t scpi_yaml_str_2_param_type(const char* typestr)
{
    if (typestr == nullptr) {
        return PVT_END_DATA_TYPES;
    }
    for (int i = 0; i < PVT_END_DATA_TYPES; ++i) {
        const char* name = scpi_yaml_param_types[i];
        // Only the table name's length is compared, so the text must begin with the whole name:
        // "PVT_FLOAT_X" gives PVT_FLOAT, while "PVT_FLO" gives PVT_END_DATA_TYPES.
        if (strncmp(typestr, name, strlen(name)) == 0) {
            return static_cast<scpi_yaml_param_t>(i);
        }
    }
    return PVT_END_DATA_TYPES;
}

scpi_yaml_param_t scpi_yaml_str_to_param_type(const char* typestr)
{
    return scpi_yaml_str_2_param_type(typestr);
}

const char* scpi_yaml_param_type_to_str(scpi_yaml_param_t type)
{
    // The cast to unsigned also puts negative values past the table, so -1 gives " ".
    const unsigned index = static_cast<unsigned>(type);
    return index < PVT_END_DATA_TYPES ? scpi_yaml_param_types[index] : " ";
}

}  // extern "C"
