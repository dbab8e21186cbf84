// The contract between module_scpi_server and the board-support library libmodule_bsp.so:
// the interface record the library owns and the server fills, and the entry points the
// server looks up by name. Both sides include this header; the library exports the entry
// points and its CC_ callbacks with C linkage.
//
// Start-up order on the server side:
//   set_scpi_bsp_config_path(directory), set_scpi_bsp_config_file("zrx_scpi_db.yaml"),
//   get_scpi_bsp_if() (the library's first-call initialisation runs here),
//   data base load into scpi_yaml_cmdlist, parser table and callback binding,
//   SCPI_Init and the reply state,
//   bsp_check_command_db(record, message, size) when the library exports it,
//   bsp_param_stash_init(context, record),
//   then the server empties its reply state and starts listening.
#ifndef SCPI_BSP_IF_H
#define SCPI_BSP_IF_H

#include <cstddef>
#include <cstdint>

#include "scpi/scpi.h"
#include "scpi_yaml/scpi_yaml.h"

// Capacity of the command list: the data base holds at most this many commands.
#define SCPI_BSP_MAX_COMMANDS 1024

// The commands in data base order. The records are writable: the server stores each bound
// callback in its record, and the library keeps current values in them.
typedef SCPI_Command_t* scpi_yaml_cmdlist_t[SCPI_BSP_MAX_COMMANDS];

typedef struct _scpi_bsp_if_t {
    scpi_yaml_cmdlist_t scpi_yaml_cmdlist;      // written by the server (data base load)
    const scpi_command_t* scpi_parser_cmdlist;  // parser table built from them; entry i has tag i
    uint32_t scpi_cmdlist_size;                 // number of commands loaded
    bool in_recall;                             // a stored setup is being recalled
    bool in_powerup;                            // the power-up recall is running
    bool badFpga;                               // the FPGA version is unusable
    int logLevel;                               // current log level
    bool parser_ok;                             // replies get "+OK"; read once by the server
} scpi_bsp_if_t;

// Entry point types.
typedef void (*scpi_bsp_if_config_t)(const char* text);
typedef scpi_bsp_if_t* (*scpi_bsp_if_getter_t)(void);
typedef void (*bsp_param_stash_init_t)(scpi_t* context, scpi_bsp_if_t* bsp_if);

// Optional data base check, run after binding and before bsp_param_stash_init, so that no
// callback ever runs against a data base entry it cannot read. It compares every bound
// position's entry with what its callback reads (parameter count and types, choice list,
// save/recall priority of stashed commands). Returns 0 when everything matches; otherwise
// non-zero with a one-line reason naming the first mismatching position written into
// `message` (at most `message_size` bytes, terminator included). The server then ends
// start-up with exit status 1 and prints the reason.
typedef int (*bsp_check_command_db_t)(const scpi_bsp_if_t* bsp_if, char* message, size_t message_size);

extern "C" {
void set_scpi_bsp_config_path(const char* config_path);
void set_scpi_bsp_config_file(const char* config_file);
scpi_bsp_if_t* get_scpi_bsp_if(void);
void bsp_param_stash_init(scpi_t* context, scpi_bsp_if_t* bsp_if);
int bsp_check_command_db(const scpi_bsp_if_t* bsp_if, char* message, size_t message_size);
}

#endif
