// Register-access library ("libregaccess"): reads "dal_config.txt", loads the register
// back-end plug-ins and opens the register device of a role.
//
// dal_config.txt, one statement per line; "#" starts a comment, blank lines are free:
//   plugin_dir=<folder>                      optional: folder searched first for plug-ins
//   <Role> backend=<name> [key=value ...]    Role: "Master" or "Slave"; a later line replaces
// Keys of a role line (all of them are also handed to the back end in DalConfig::params):
//   backend       back-end name, e.g. "memory" or "spi" (required)
//   plugin        plug-in file, default "regs_backend_<backend>.so"
//   speed_hz      DalConfig::speedHz (default 0: the back end's default clock)
//   thread_safe   DalConfig::threadSafe, 0/1/true/false (default 1)
//   conn_id       DalConfig::connId (default 0)
//   host          DalConfig::hostStr (at most 31 characters)
//   any other key goes to the back end as it is, e.g. db_path=memory_map.db
// Values containing white space are written in double quotes. Relative paths in
// plugin_dir, plugin (when it names a folder) and every key ending in "_path" are taken
// relative to the folder of dal_config.txt. A plug-in file name without folder is looked
// for in plugin_dir, then in the folder that holds this library.
//
// Loading a back end: when no factory of that name is registered yet, the plug-in is
// loaded and its "DAL_Register<Name>Backend" function (e.g. DAL_RegisterMemoryBackend)
// is called; a plug-in without one is used through DAL_CreatePlugin.
// Messages go to standard error, prefixed "[regaccess]".
#pragma once

#include "dal.h"

extern "C" {

// Reads the configuration; 0 on success. On failure the previous configuration stays.
// Malformed lines are reported with their line number and skipped; a file without any
// valid role line fails.
int DAL_ConfigureSystem(const char* path);

// A new device for the role ("Master" or "Slave"), owned by the caller, who destroys it
// with delete; null when the role is not configured or its back end cannot build it.
// The flags are unused (0).
DalDevice* DAL_Open(const char* roleName, int flags);

// Makes a back end known under its name; a later registration replaces the factory.
int DAL_RegisterBackend(const char* name, DalBackendFactory factory);
}
