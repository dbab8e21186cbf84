// One command of the data base: SCPI pattern, kind, enable flag, parameters, save/recall
// priority and the name of the callback that serves it.
#ifndef SCPI_YAML_COMMAND_H
#define SCPI_YAML_COMMAND_H

#include "scpi_yaml/scpi_yaml_parameter.h"

struct SCPI_Command_t {
    char* m_name;          // SCPI pattern, owned copy
    char* m_description;   // owned copy
    int m_type;            // _scpi_cmd_t
    bool m_status;         // enabled
    uint8_t m_num_params;  // declared parameter count
    bool m_has_query;
    char* m_callback_name;                            // owned copy
    scpi_yaml_callback_func_t m_callback_func;        // bound by the server, never called here
    SCPI_Parameter_t* m_parameters[MAX_SCPI_PARAMS];  // owned
    uint8_t m_params_counter;                         // parameters held
    uint8_t m_sr_priority;

    // Null texts, SCPI_CMD, enabled, no parameters, has a query form, priority 0.
    SCPI_Command_t();
    ~SCPI_Command_t();
    SCPI_Command_t(const SCPI_Command_t&) = delete;
    SCPI_Command_t& operator=(const SCPI_Command_t&) = delete;

    // Getters write SCPI_YAML_STAT_OK into `status` (when given); the text getters write
    // SCPI_YAML_STAT_ERR and return null for an unset text.
    const char* get_name(scpi_yaml_status_t* status = nullptr) const;
    const char* get_description(scpi_yaml_status_t* status = nullptr) const;
    int get_type(scpi_yaml_status_t* status = nullptr) const;
    bool get_status(scpi_yaml_status_t* status = nullptr) const;
    int get_num_params(scpi_yaml_status_t* status = nullptr) const;
    bool get_has_query(scpi_yaml_status_t* status = nullptr) const;
    const char* get_callback_name(scpi_yaml_status_t* status = nullptr) const;
    int get_sr_priority(scpi_yaml_status_t* status = nullptr) const;

    // Setters: 0 on success, 1 on refusal (with a warning where the text is null).
    int set_name(const char* name);
    int set_description(const char* description);
    int set_callback_name(const char* name);
    int set_type(int type);
    int set_type(const char* type);  // COMMAND, CMD_QUERY, STD, anything else a query
    int set_status(bool enabled);
    int set_status(const char* status);  // a prefix of ENABLE/enable enables
    int set_num_params(int count);       // negative refused; low 8 bits kept
    int set_has_query(bool has_query);
    int set_has_query(const char* has_query);  // a prefix of "true" is true
    int set_callback_func(scpi_yaml_callback_func_t func);
    int set_sr_priority(int priority);  // low 8 bits kept
    // Appends while fewer than m_num_params (and MAX_SCPI_PARAMS) parameters are held;
    // the command then owns it. A refused parameter stays with the caller.
    int add_parameter(SCPI_Parameter_t* parameter);

    // Parameter slot i; an index outside 0..5 warns and gives slot 0 (which may be null).
    SCPI_Parameter_t*& operator[](int i);
    SCPI_Parameter_t* const& operator[](int i) const;

    // Prints `other` (this command when null) and its parameters on standard output.
    void print_command_info(const SCPI_Command_t* other = nullptr) const;

private:
    int checkedIndex(int i) const;
};

#endif
