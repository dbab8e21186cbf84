/*
 * Holds one SCPI parameter description: its texts, a type tag, four value slots (min, max,
 * default, current), a choice list and flags. The type decides how a slot is read. The two text
 * types keep an owned heap copy in the slot's str member, while the other types store the value
 * inline. set_type zeroes every slot whenever the type changes, so values only survive if they are
 * set after the type. fromString parses text under the current type with stringToBoundVal and
 * stores it through set_boundary, and toString renders a slot back through boundValToStr.
 */
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

#include "record_util.h"
#include "scpi_yaml/scpi_yaml_parameter.h"

using scpi_yaml_detail::isPrefixOf;
using scpi_yaml_detail::replaceText;

namespace {

bool isTextType(scpi_yaml_param_t type)
{
    // Only these two types keep an owned pointer in str, so releaseValues and set_boundary use
    // this test to choose between freeing or copying and plain assignment.
    return type == PVT_ASCII_CHAR || type == PVT_CHOICE;
}

scpi_yaml_boundval_t zeroValue()
{
    scpi_yaml_boundval_t v;
    v.uval64 = 0;  // the widest member covers every byte
    return v;
}

void writeEmpty(char* buf, unsigned size)
{
    if (buf != nullptr && size > 0) {
        buf[0] = '\0';
    }
}

}  // namespace

// m_type starts at PVT_END_DATA_TYPES, which isTextType rejects, so the zeroed slots are never
// freed before a text type is set. Granularity starts at 1.0, the same fallback that
// set_granularity uses.
SCPI_Parameter_t::SCPI_Parameter_t()
    : m_name(nullptr), m_description(nullptr), m_type(PVT_END_DATA_TYPES), m_min(zeroValue()), m_max(zeroValue()),
      m_default(zeroValue()), m_current_val(zeroValue()), m_choice(nullptr), m_units(nullptr), m_granularity(1.0f),
      m_mandatory(false)
{}

SCPI_Parameter_t::~SCPI_Parameter_t()
{
    free(m_name);
    free(m_description);
    free(m_units);
    // add_options hands the list over to this object, so it is deleted here.
    delete m_choice;
    releaseValues();
}

// For the text types all four slots hold private copies (min and max too, since
// set_boundary copies into any slot).
void SCPI_Parameter_t::releaseValues()
{
    if (!isTextType(m_type)) {
        return;
    }
    for (scpi_yaml_boundval_t* value : {&m_min, &m_max, &m_default, &m_current_val}) {
        free(value->str);
        // Nulling after the free means a second call, for example from the destructor after
        // set_type already released, frees nothing twice.
        value->str = nullptr;
    }
}

int SCPI_Parameter_t::set_name(const char* name)
{
    replaceText(m_name, name);
    return 0;
}

int SCPI_Parameter_t::set_description(const char* description)
{
    replaceText(m_description, description);
    return 0;
}

int SCPI_Parameter_t::set_units(const char* units)
{
    replaceText(m_units, units);
    return 0;
}

// The values are meaningful only under the type they were stored with; a text kept
// across a change to a number (or a number read as a pointer) would be freed wrongly.
int SCPI_Parameter_t::set_type(scpi_yaml_param_t type)
{
    if (type != m_type) {
        releaseValues();
        // A value stored before the type was set is lost here, so a default read before the type
        // comes back as zero.
        m_min = m_max = m_default = m_current_val = zeroValue();
        m_type = type;
    }
    return 0;
}

int SCPI_Parameter_t::set_mandatory(bool mandatory)
{
    m_mandatory = mandatory;
    return 0;
}

int SCPI_Parameter_t::set_granularity(float g)
{
    // Zero or negative values are refused, so -0.5 stores 1.0 and returns 1.
    if (g <= 0.0f) {
        printf("[WARN]: Granularity must be > 0. Setting to 1.0\n");
        m_granularity = 1.0f;
        return 1;
    }
    m_granularity = g;
    return 0;
}

int SCPI_Parameter_t::add_options(SCPI_Options_t* options)
{
    if (options == nullptr) {
        printf("[WARN]: Null options provided\n");
        return 1;
    }
    // If the list already held were passed again, it would be deleted and then kept as m_choice.
    if (options != m_choice) {
        delete m_choice;
        m_choice = options;
    }
    return 0;
}

const char* SCPI_Parameter_t::get_name() const
{
    return m_name;
}
const char* SCPI_Parameter_t::get_description() const
{
    return m_description;
}
const char* SCPI_Parameter_t::get_units() const
{
    return m_units;
}
scpi_yaml_param_t SCPI_Parameter_t::get_type() const
{
    return m_type;
}
bool SCPI_Parameter_t::get_mandatory() const
{
    return m_mandatory;
}
SCPI_Options_t* SCPI_Parameter_t::get_options() const
{
    return m_choice;
}
scpi_yaml_boundval_t SCPI_Parameter_t::get_min_val() const
{
    return m_min;
}
scpi_yaml_boundval_t SCPI_Parameter_t::get_max_val() const
{
    return m_max;
}
scpi_yaml_boundval_t SCPI_Parameter_t::get_default_val() const
{
    return m_default;
}
scpi_yaml_boundval_t SCPI_Parameter_t::get_current_val() const
{
    return m_current_val;
}

scpi_yaml_boundval_t* SCPI_Parameter_t::slot(scpi_yaml_boundary_t b)
{
    // The non-const overload reuses the const switch so the mapping from boundary to slot lives in
    // one place.
    return const_cast<scpi_yaml_boundval_t*>(static_cast<const SCPI_Parameter_t*>(this)->slot(b));
}

const scpi_yaml_boundval_t* SCPI_Parameter_t::slot(scpi_yaml_boundary_t b) const
{
    switch (b) {
    case DEFAULT_VAL:
        return &m_default;
    case MIN_VAL:
        return &m_min;
    case MAX_VAL:
        return &m_max;
    case CURRENT_VAL:
        return &m_current_val;
    }
    // A boundary outside the four enumerators gives null, which set_boundary reports as 1 and
    // toString turns into an empty string.
    return nullptr;
}

int SCPI_Parameter_t::set_boundary(scpi_yaml_boundary_t b, scpi_yaml_boundval_t v)
{
    scpi_yaml_boundval_t* target = slot(b);
    if (target == nullptr) {
        return 1;
    }
    if (isTextType(m_type)) {
        // The slot gets its own copy through replaceText, so the caller's text, for example the
        // pointer stringToBoundVal returns, may go away afterwards.
        replaceText(target->str, v.str);
    } else {
        *target = v;
    }
    return 0;
}

int SCPI_Parameter_t::toString(char* buf, unsigned size, scpi_yaml_boundary_t b) const
{
    const scpi_yaml_boundval_t* value = slot(b);
    if (value == nullptr) {
        writeEmpty(buf, size);
        return 0;
    }
    // Returns snprintf's count, which can exceed size - 1 when the output was cut.
    return boundValToStr(m_type, *value, buf, size);
}

int SCPI_Parameter_t::fromString(const char* text, scpi_yaml_boundary_t b)
{
    if (text == nullptr) {
        return 1;
    }
    return set_boundary(b, stringToBoundVal(text, m_type));
}

int SCPI_Parameter_t::boundValToStr(scpi_yaml_param_t type, scpi_yaml_boundval_t v, char* buf, unsigned size)
{
    switch (type) {
    case PVT_BOOLEAN:
        return snprintf(buf, size, "%u", v.bval ? 1u : 0u);
    case PVT_INTEGER:
        return snprintf(buf, size, "%i", static_cast<int>(v.val32));
    case PVT_L_INTEGER:
        return snprintf(buf, size, "%lld", static_cast<long long>(v.val64));
    case PVT_U_INTEGER:
        return snprintf(buf, size, "%u", static_cast<unsigned>(v.uval32));
    case PVT_UL_INTEGER:
        return snprintf(buf, size, "%llu", static_cast<unsigned long long>(v.uval64));
    case PVT_FLOAT:
        return snprintf(buf, size, "%g", static_cast<double>(v.fval));
    case PVT_DOUBLEFLOAT:
    case PVT_DOUBLEFLOAT_UL:
        return snprintf(buf, size, "%g", v.dval);
    case PVT_ASCII_CHAR:
        if (v.str != nullptr) {
            // Plain text is printed in quotes and a choice bare: abc gives "abc" with its quotes,
            // a count of 5.
            return snprintf(buf, size, "\"%s\"", v.str);
        }
        break;
    case PVT_CHOICE:
        if (v.str != nullptr) {
            return snprintf(buf, size, "%s", v.str);
        }
        break;
    case PVT_END_DATA_TYPES:
        break;
    }
    // A null text or an unknown type leaves an empty string and returns 0.
    writeEmpty(buf, size);
    return 0;
}

namespace {
// 32-bit values read as strtol/strtoul read them on the 32-bit boards (long is 32 bits
// there): out-of-range text clamps to the limit instead of wrapping, on every machine.
int32_t parseInt32(const char* text)
{
    // strtoll saturates at the 64-bit limits, and the checks then clamp: "3000000000" gives
    // INT32_MAX.
    const long long n = strtoll(text, nullptr, 10);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

uint32_t parseUInt32(const char* text)
{
    // Skips the same leading whitespace strtoull skips, only to find the sign.
    const char* digits = text;
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r')) ++digits;
    const bool negative = *digits == '-';
    errno = 0;
    const unsigned long long n = strtoull(text, nullptr, 10);
    // strtoull negates a negative input modulo 2^64, so 0 - n recovers its size: "-5" gives n =
    // 2^64-5 and magnitude 5, which is in range, and the cast returns 4294967291. "-4294967296"
    // has magnitude 2^32 and clamps to UINT32_MAX.
    const unsigned long long magnitude = negative ? 0ULL - n : n;
    if (errno == ERANGE || magnitude > UINT32_MAX) return UINT32_MAX;
    return static_cast<uint32_t>(n);
}
}  // namespace

scpi_yaml_boundval_t SCPI_Parameter_t::stringToBoundVal(const char* text, scpi_yaml_param_t type)
{
    scpi_yaml_boundval_t v = zeroValue();
    if (text == nullptr) {
        return v;
    }
    switch (type) {
    case PVT_BOOLEAN:
        v.bval = isPrefixOf(text, "1") || isPrefixOf(text, "true") || isPrefixOf(text, "TRUE");
        break;
    case PVT_INTEGER:
        v.val32 = parseInt32(text);
        break;
    case PVT_L_INTEGER:
        v.val64 = static_cast<int64_t>(strtoll(text, nullptr, 10));
        break;
    case PVT_U_INTEGER:
        v.uval32 = parseUInt32(text);
        break;
    case PVT_UL_INTEGER:
        v.uval64 = static_cast<uint64_t>(strtoull(text, nullptr, 10));
        break;
    case PVT_FLOAT:
        // atof reports no error, so text that is not a number stores 0.
        v.fval = static_cast<float>(atof(text));
        break;
    case PVT_DOUBLEFLOAT:
    case PVT_DOUBLEFLOAT_UL:
        v.dval = strtod(text, nullptr);
        break;
    case PVT_ASCII_CHAR:
    case PVT_CHOICE:
        v.str = const_cast<char*>(text);  // set_boundary makes the copy
        break;
    default:
        // The value stays all zero from zeroValue.
        printf("[ERROR]: Unsupported type: %d\n", static_cast<int>(type));
        break;
    }
    return v;
}

void SCPI_Parameter_t::print_parameter_info() const
{
    printf("--- Parameter Info ---\n");
    printf("Name: %s\n", m_name != nullptr ? m_name : "Unnamed");
    printf("Description: %s\n", m_description != nullptr ? m_description : "No description");
    const unsigned type = static_cast<unsigned>(m_type);
    // Casting to unsigned turns a negative type value into a large one, so this one comparison
    // guards both ends of the name table.
    printf("Type: %s\n", type < PVT_END_DATA_TYPES ? scpi_yaml_param_types[type] : "UNKNOWN_TYPE");
    if (m_units != nullptr) {
        printf("Units: %s\n", m_units);
    }
    printf("Mandatory: %s\n", m_mandatory ? "Yes" : "No");
    printf("Granularity: %f\n", static_cast<double>(m_granularity));
    printf("--- End Parameter Info ---\n");
}
