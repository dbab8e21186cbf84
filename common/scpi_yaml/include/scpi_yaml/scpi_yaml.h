// YAML command data base of the RF module (libscpi_cmddb): the records and the loader.
//
// File layout, read only through the nesting of mappings (sequences are transparent):
// a mapping at depth 2 is a command, at depth 3 a parameter of it, at depth 4 the
// parameter's choice list (name: tag). Keys may be abbreviated; the first keyword they
// begin wins. Within a parameter, `type` must precede min/max/default; within a command,
// `num_params` must precede the parameters. Names such as "*CLS" must be quoted, since an
// unquoted *CLS is a YAML alias. Keys longer than MAX_KEY_SIZE - 1 characters are cut.
// Content outside this layout (mappings below a choice list, lists of plain values,
// aliases) is reported and skipped; the entries after it load as if it were absent.
#ifndef SCPI_YAML_H
#define SCPI_YAML_H

#include "scpi_yaml/scpi_yaml_command.h"

extern "C" {

// Loads the data base file into cmdlist[0..]: one new SCPI_Command_t per command mapping,
// in file order, at most cmdlist_size of them; writes the number through cmd_num (when
// not null) and returns SCPI_YAML_STAT_OK. A file that cannot be opened or a parser that
// cannot start gives SCPI_YAML_STAT_ERR with nothing created; a YAML syntax error gives
// SCPI_YAML_STAT_ERR with the commands made so far left in the array and cmd_num not
// written. The caller owns the array and the records (free them below).
scpi_yaml_status_t scpi_yaml_load_data(const char* file_name, SCPI_Command_t** cmdlist, uint32_t cmdlist_size,
                                       uint32_t* cmd_num);

// Destroys every non-null record of cmdlist[0..cmdlist_size-1] and nulls the entry.
void scpi_yaml_free_command_resources(SCPI_Command_t** cmdlist, int32_t cmdlist_size);
}

#endif
