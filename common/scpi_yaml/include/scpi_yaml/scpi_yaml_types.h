// Constants, enumerations and the value union of the SCPI command data base, and the
// conversions between parameter type names and numbers. The enumerations have int as
// their underlying type, so any number read from a file or a caller is a valid value
// (and is refused where it names nothing).
#ifndef SCPI_YAML_TYPES_H
#define SCPI_YAML_TYPES_H

#include <cstdint>

#define MAX_KEY_SIZE     64  // loader key buffer, terminator included
#define MAX_SCPI_PARAMS  6   // parameter slots of a command
#define SCPI_MAX_OPTIONS 8   // choice slots of a choice list

#define NO_TAG   0xCAFECAFEu  // choice whose value text equals its name
#define BAD_TAG  0xFBADFBADu  // choice whose value text is not a number
#define DEAD_TAG 0xDEADDEADu  // empty choice slot; never a real tag

// Value type of a parameter; the comment names the member of scpi_yaml_boundval_t used.
typedef enum _scpi_yaml_param_t : int {
    PVT_BOOLEAN = 0,         // bval
    PVT_INTEGER = 1,         // val32
    PVT_L_INTEGER = 2,       // val64
    PVT_U_INTEGER = 3,       // uval32
    PVT_UL_INTEGER = 4,      // uval64
    PVT_FLOAT = 5,           // fval
    PVT_DOUBLEFLOAT = 6,     // dval
    PVT_DOUBLEFLOAT_UL = 7,  // dval
    PVT_ASCII_CHAR = 8,      // str (owned copy)
    PVT_CHOICE = 9,          // str (owned copy)
    PVT_END_DATA_TYPES = 10  // unknown or unset type: no value
} scpi_yaml_param_t;

// One stored value of a parameter. Records create it zero-filled (all 8 bytes).
typedef union _scpi_yaml_boundval_t {
    bool bval;
    char* str;
    uint32_t uval32;
    int32_t val32;
    uint64_t uval64;
    int64_t val64;
    float fval;
    double dval;
} scpi_yaml_boundval_t;

// Which stored value of a parameter an operation addresses.
typedef enum _scpi_yaml_boundary_t : int {
    DEFAULT_VAL = 0,
    MIN_VAL = 1,
    MAX_VAL = 2,
    CURRENT_VAL = 3
} scpi_yaml_boundary_t;

// Kind of a command (held in SCPI_Command_t::m_type as int).
enum _scpi_cmd_t : int {
    SCPI_CMD = 0,        // setting command
    SCPI_CMD_QUERY = 1,  // command that also has a query form
    SCPI_QUERY = 2,      // query
    SCPI_STD = 3         // IEEE 488.2 common command, bound by the server itself
};

// Result of the loader and status out-parameter of the accessors.
typedef enum _scpi_yaml_status_t : int {
    SCPI_YAML_STAT_OK = 0,
    SCPI_YAML_STAT_ERR = 1,
    SCPI_YAML_STAT_UNK = 2,
    SCPI_YAML_STAT_NO_PARAM = 3
} scpi_yaml_status_t;

// Mapping depth of the loader.
typedef enum {
    WAITING_FOR_NOTHING = 0,
    WAITING_FOR_DEVICE = 1,
    WAITING_FOR_COMMAND = 2,
    WAITING_FOR_PARAMETER = 3,
    WAITING_FOR_OPTIONS = 4,
    WAITING_DONE = 5
} scpi_yaml_event_t;

// Save/recall priority of a command; the data base stores the number as given and the
// board-support library orders recalls by it.
enum sr_priority {
    PRI_NONE = 0,
    PRI_FIRST = 1,
    PRI_SECOND = 2,
    PRI_LAST = 3
};

// Callback bound to a command by the server. The library only stores it; the server
// casts its parser callback type to and from this one.
typedef void (*scpi_yaml_callback_func_t)(void);

extern "C" {

extern const char nonestr[];   // "NONE"
extern const char emptystr[];  // ""

// "PVT_BOOLEAN" .. "PVT_CHOICE", indexed by scpi_yaml_param_t.
extern const char* const scpi_yaml_param_types[PVT_END_DATA_TYPES];

// First type name (in table order) that the text begins with; PVT_END_DATA_TYPES when none.
// "PVT_DOUBLEFLOAT_UL" therefore gives PVT_DOUBLEFLOAT; stored stash files rely on that.
scpi_yaml_param_t scpi_yaml_str_to_param_type(const char* typestr);
scpi_yaml_param_t scpi_yaml_str_2_param_type(const char* typestr);

// Table name of the type; " " for a value beyond the table.
const char* scpi_yaml_param_type_to_str(scpi_yaml_param_t type);
}

#endif
