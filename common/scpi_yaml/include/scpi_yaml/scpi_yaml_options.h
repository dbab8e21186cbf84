// Choice list of a parameter: up to SCPI_MAX_OPTIONS names, each with a numeric tag.
#ifndef SCPI_YAML_OPTIONS_H
#define SCPI_YAML_OPTIONS_H

#include "scpi_yaml/scpi_yaml_types.h"

typedef struct _st_option_t {
    char* name;  // owned (malloc'd)
    uint32_t tag;
} st_option_t;

struct SCPI_Options_t {
    st_option_t m_opt[SCPI_MAX_OPTIONS];
    uint32_t m_opt_count;

    // Empty: count 0, every slot without name and tagged DEAD_TAG.
    SCPI_Options_t();
    ~SCPI_Options_t();
    SCPI_Options_t(const SCPI_Options_t&) = delete;
    SCPI_Options_t& operator=(const SCPI_Options_t&) = delete;

    // Fills the next slot and takes over `name` (a malloc'd text, freed with the list).
    // Refused (1, the caller keeps the name) for a null name, DEAD_TAG or a full list.
    int add_option(char* name, uint32_t tag);

    // Accessors of choice i; i >= count gives SCPI_YAML_STAT_ERR and null / DEAD_TAG.
    st_option_t* get_option(uint8_t i, scpi_yaml_status_t* status = nullptr);
    const char* get_option_name(uint8_t i, scpi_yaml_status_t* status = nullptr) const;
    uint32_t get_option_tag(uint8_t i, scpi_yaml_status_t* status = nullptr) const;
    // Writes name and tag of choice i; both out-pointers are needed for SCPI_YAML_STAT_OK.
    scpi_yaml_status_t get_option_name_tag(uint8_t i, const char** name, uint32_t* tag,
                                           scpi_yaml_status_t* status = nullptr) const;
    uint32_t get_options_count(scpi_yaml_status_t* status = nullptr) const;

    // Empties `other` (this list when null): names freed, slots DEAD_TAG, count 0.
    void reset_option(SCPI_Options_t* other = nullptr);
    void print_options_info(const SCPI_Options_t* other = nullptr) const;
};

#endif
