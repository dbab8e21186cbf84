/*
 * Implements the choice list: a fixed array of SCPI_MAX_OPTIONS name/tag slots filled in order,
 * with m_opt_count telling how many are used. Names passed to add_option become owned by the list
 * and are freed by reset_option, which the destructor also runs. Unused slots hold a null name and
 * DEAD_TAG, so add_option refuses DEAD_TAG as a real tag.
 */
#include <cstdio>
#include <cstdlib>

#include "record_util.h"
#include "scpi_yaml/scpi_yaml_options.h"

using scpi_yaml_detail::setStatus;

SCPI_Options_t::SCPI_Options_t() : m_opt{}, m_opt_count(0)
{
    // Zero-filling is not enough, because empty slots are marked by DEAD_TAG and 0 is a valid tag.
    for (st_option_t& option : m_opt) {
        option.name = nullptr;
        option.tag = DEAD_TAG;
    }
}

SCPI_Options_t::~SCPI_Options_t()
{
    reset_option();
}

int SCPI_Options_t::add_option(char* name, uint32_t tag)
{
    if (name == nullptr || tag == DEAD_TAG || m_opt_count >= SCPI_MAX_OPTIONS) {
        return 1;
    }
    m_opt[m_opt_count].name = name;
    m_opt[m_opt_count].tag = tag;
    ++m_opt_count;
    return 0;
}

st_option_t* SCPI_Options_t::get_option(uint8_t i, scpi_yaml_status_t* status)
{
    if (i >= m_opt_count) {
        setStatus(status, SCPI_YAML_STAT_ERR);
        return nullptr;
    }
    setStatus(status, SCPI_YAML_STAT_OK);
    // The pointer leads into the list itself; it stays valid until reset_option or destruction,
    // and either one frees the name it points to.
    return &m_opt[i];
}

const char* SCPI_Options_t::get_option_name(uint8_t i, scpi_yaml_status_t* status) const
{
    if (i >= m_opt_count) {
        setStatus(status, SCPI_YAML_STAT_ERR);
        return nullptr;
    }
    setStatus(status, SCPI_YAML_STAT_OK);
    return m_opt[i].name;
}

uint32_t SCPI_Options_t::get_option_tag(uint8_t i, scpi_yaml_status_t* status) const
{
    if (i >= m_opt_count) {
        setStatus(status, SCPI_YAML_STAT_ERR);
        return DEAD_TAG;
    }
    setStatus(status, SCPI_YAML_STAT_OK);
    return m_opt[i].tag;
}

scpi_yaml_status_t SCPI_Options_t::get_option_name_tag(uint8_t i, const char** name, uint32_t* tag,
                                                       scpi_yaml_status_t* status) const
{
    scpi_yaml_status_t result = SCPI_YAML_STAT_ERR;
    // With a null out-pointer nothing is written, even for a valid index.
    if (i < m_opt_count && name != nullptr && tag != nullptr) {
        *name = m_opt[i].name;
        *tag = m_opt[i].tag;
        result = SCPI_YAML_STAT_OK;
    }
    setStatus(status, result);
    return result;
}

uint32_t SCPI_Options_t::get_options_count(scpi_yaml_status_t* status) const
{
    setStatus(status, SCPI_YAML_STAT_OK);
    return m_opt_count;
}

void SCPI_Options_t::reset_option(SCPI_Options_t* other)
{
    SCPI_Options_t& list = other != nullptr ? *other : *this;
    // All slots are cleared, not only the first m_opt_count, and freeing a null name does nothing.
    for (st_option_t& option : list.m_opt) {
        free(option.name);
        option.name = nullptr;
        option.tag = DEAD_TAG;
    }
    list.m_opt_count = 0;
}

void SCPI_Options_t::print_options_info(const SCPI_Options_t* other) const
{
    const SCPI_Options_t& list = other != nullptr ? *other : *this;
    printf("\n\t\t--- Start: Options Info ---\n");
    for (uint32_t i = 0; i < list.m_opt_count && i < SCPI_MAX_OPTIONS; ++i) {
        printf("\t\tname = %s ; tag = %X\n", list.m_opt[i].name, list.m_opt[i].tag);
    }
    printf("\t\t--- End: Options Info ---\n");
}
