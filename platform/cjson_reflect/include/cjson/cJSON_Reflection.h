/*
 * Reflection functions of the host's cJSON build: a record is turned into a JSON object
 * and back through a table that names, for each member, its JSON key, its kind, its
 * offset in the record and (for texts) its buffer size. The table ends with a row whose
 * key is NULL.
 *
 * Kinds and the member each one reads and writes:
 *   cJSON_Field_Int     int32_t, a JSON number that is a whole number in int32 range
 *   cJSON_Field_UInt    uint32_t, a JSON number that is a whole number in 0..4294967295
 *   cJSON_Field_Double  double, a JSON number; written so that it reads back bit for bit
 *   cJSON_Field_Bool    int32_t switch (0 or not 0), a JSON true or false
 *   cJSON_Field_String  char[size], a JSON string of at most size - 1 bytes; the bytes
 *                       behind the terminator are zero after a load
 *
 * A JSON member of the wrong kind or out of range is skipped and logged (syslog, mirrored
 * under KAVRI_ROOT); the record's member keeps its value and the rest still loads. Doubles
 * that are not finite are not written. Longer texts are cut to size - 1 bytes and logged.
 */
#ifndef CJSON_REFLECTION_H
#define CJSON_REFLECTION_H

#include <stddef.h>

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    cJSON_Field_Int = 0,
    cJSON_Field_UInt = 1,
    cJSON_Field_Double = 2,
    cJSON_Field_Bool = 3,
    cJSON_Field_String = 4
} cJSON_FieldType;

typedef struct {
    const char* key;      /* JSON key; NULL ends the table */
    cJSON_FieldType type; /* kind of the member */
    size_t offset;        /* offset of the member in the record */
    size_t size;          /* buffer size of a String member, 0 for the other kinds */
} cJSON_ReflectionEntry;

/* A new JSON object with one member per row, in table order; NULL when an argument is
 * NULL or memory runs out. The caller deletes it with cJSON_Delete. */
cJSON* cJSON_Serialize(const void* record, const cJSON_ReflectionEntry* table);

/* Sets every member whose key is present in `object`; absent keys leave their member
 * unchanged and keys no row names are ignored. -1 (record untouched) when an argument is
 * NULL or `object` is not a JSON object, else the number of members skipped (0 when every
 * present member was read). */
int cJSON_Deserialize(void* record, const cJSON_ReflectionEntry* table, const cJSON* object);

#ifdef __cplusplus
}
#endif

#endif /* CJSON_REFLECTION_H */
