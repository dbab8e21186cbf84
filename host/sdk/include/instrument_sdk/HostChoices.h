// The words the host's own handlers accept for their choice parameters. The handlers parse
// with these tables and the command reference (docs/commands.md) prints them, so the two
// never differ.
#pragma once

#include "scpi/scpi.h"

namespace host_choices {

// :INSTrument: the GUI selects with the bare digit, a remote program with the CH form.
extern const scpi_choice_def_t kChannels[];
// :SYSTem:COMMunicate:LAN:DNS: which of the two servers.
extern const scpi_choice_def_t kDnsServers[];
// :TRIGger:COUPle: the words name the coupling index: "0" is "NONE", "2".."4" are 1..3.
extern const scpi_choice_def_t kCoupling[];
// [:SOURce]:AM:SOURce and [:SOURce]:FM:SOURce.
extern const scpi_choice_def_t kModulationSource[];
// :TRIGger:SOURce.
extern const scpi_choice_def_t kTriggerSource[];
// [:INTernal]:OUTPut:RESTore:MODE.
extern const scpi_choice_def_t kRestoreMode[];
// :SYSTem:FAN:MODE.
extern const scpi_choice_def_t kFanMode[];

}  // namespace host_choices
