// One parameter of a data base command: value type, limits, default, current value,
// unit, granularity and an optional choice list.
#ifndef SCPI_YAML_PARAMETER_H
#define SCPI_YAML_PARAMETER_H

#include "scpi_yaml/scpi_yaml_options.h"

struct SCPI_Parameter_t {
    char* m_name;         // owned copy
    char* m_description;  // owned copy
    scpi_yaml_param_t m_type;
    scpi_yaml_boundval_t m_min;
    scpi_yaml_boundval_t m_max;
    scpi_yaml_boundval_t m_default;
    scpi_yaml_boundval_t m_current_val;
    SCPI_Options_t* m_choice;  // owned; null without choice list
    char* m_units;             // owned copy
    float m_granularity;
    bool m_mandatory;

    // Null texts, PVT_END_DATA_TYPES, zero values, no choices, granularity 1.0, optional.
    SCPI_Parameter_t();
    ~SCPI_Parameter_t();
    SCPI_Parameter_t(const SCPI_Parameter_t&) = delete;
    SCPI_Parameter_t& operator=(const SCPI_Parameter_t&) = delete;

    // Replace the text with a copy (null clears it); 0.
    int set_name(const char* name);
    int set_description(const char* description);
    int set_units(const char* units);
    // A change of type clears the four values (the union is read by type); set the type first.
    int set_type(scpi_yaml_param_t type);
    int set_mandatory(bool mandatory);
    // g <= 0 stores 1.0 with a warning and returns 1.
    int set_granularity(float g);
    // Takes over the list (replacing and freeing an earlier one); null is refused (1).
    int add_options(SCPI_Options_t* options);

    const char* get_name() const;
    const char* get_description() const;
    const char* get_units() const;
    scpi_yaml_param_t get_type() const;
    bool get_mandatory() const;
    SCPI_Options_t* get_options() const;
    scpi_yaml_boundval_t get_min_val() const;
    scpi_yaml_boundval_t get_max_val() const;
    scpi_yaml_boundval_t get_default_val() const;
    scpi_yaml_boundval_t get_current_val() const;

    // Stores v into slot b; the text types keep a private copy of v.str. b > 3 gives 1.
    int set_boundary(scpi_yaml_boundary_t b, scpi_yaml_boundval_t v);
    // Text of slot b by the parameter's type; b > 3 writes "" and gives 0.
    int toString(char* buf, unsigned size, scpi_yaml_boundary_t b) const;
    // Converts the text by the parameter's type into slot b; a null text gives 1.
    int fromString(const char* text, scpi_yaml_boundary_t b);

    // Length of the formatted text (as snprintf reports it); "" and 0 for no value.
    static int boundValToStr(scpi_yaml_param_t type, scpi_yaml_boundval_t v, char* buf, unsigned size);
    // Zero-filled union holding the text's value; the text types hold `text` itself.
    static scpi_yaml_boundval_t stringToBoundVal(const char* text, scpi_yaml_param_t type);

    void print_parameter_info() const;

private:
    scpi_yaml_boundval_t* slot(scpi_yaml_boundary_t b);
    const scpi_yaml_boundval_t* slot(scpi_yaml_boundary_t b) const;
    void releaseValues();
};

#endif
