/*
 * Holds the hand-written parameter text for the commands the host answers itself, one entry per
 * pattern, each with parameter rows and a note for the user. Choice words come from the host's own
 * choice tables and setup ranges from CONFIG_SETUP_NO, so those follow the host's code; all other
 * text is fixed here. Small builders fill ParameterText in its field order (name, kind, range,
 * unit, default, optional), always as mandatory and without unit or default. The table is built
 * once at start-up, and hostCommandText finds an entry by exact pattern.
 */
#include "host_parameters.h"

#include <string>

#include "instrument_sdk/HostChoices.h"
#include "instrument_sdk/Scpi_Kavrix.h"

namespace kavri::command_reference {

namespace {

// The words of a handler's own choice table, as the reference shows a choice.
ParameterText choice(const char* name, const scpi_choice_def_t* choices)
{
    // Walks the table until its null-named end, joining names with " | ": names A, B, C give "A |
    // B | C", and a table holding only its end gives an empty kind.
    std::string words;
    for (const scpi_choice_def_t* c = choices; c->name != nullptr; ++c)
        words += (words.empty() ? "" : " | ") + std::string(c->name);
    // Only the kind is filled; range, unit and default stay empty, and the parameter is marked
    // mandatory.
    return {name, words, "", "", "", false};
}

// The range text is shown as given; an empty string shows no range, as for the modulation mask.
ParameterText integer(const char* name, const std::string& range)
{
    return {name, "integer", range, "", "", false};
}

// The host's setups: 1 to CONFIG_SETUP_NO, and 0 for the factory setup where `from` is 0.
std::string setups(int from)
{
    // Both ends come from the call and from CONFIG_SETUP_NO, so with CONFIG_SETUP_NO at 10,
    // setups(1) gives "1 to 10" and setups(0) gives "0 to 10".
    return std::to_string(from) + " to " + std::to_string(CONFIG_SETUP_NO);
}

ParameterText text(const char* name)
{
    return {name, "text", "", "", "", false};
}

ParameterText onOff(const char* name)
{
    // The same wording as the module's boolean parameters in module_data_base.cpp, so host and
    // module rows read alike.
    return {name, "ON, OFF, 1 or 0", "", "", "", false};
}

ParameterText block(const char* name)
{
    // The kind text itself shows the block's shape: a digit count, the length in that many digits,
    // then the bytes.
    return {name, "definite-length block `#<d><length><bytes>`", "", "", "", false};
}

// The LAN queries read the host's settings, not the link.
const char* const kStoredSetting = "the stored setting (what the network start applies), not what the link has now";
// The host's :STATus: registers sum into nothing a client reads: *STB? and *ESR? are forwarded.
const char* const kStatusEnable =
    "the host's own status register, which feeds nothing a client reads; keeps bits 0 to 14 (65535 reads 32767)";
// The three shared notes let the stored-setting LAN queries and the :STATus: rows below carry the
// same sentence. Each pattern in the table must equal the host table's pattern character for
// character, brackets and "?" included, because lookup compares whole strings. A setting and its
// query are separate entries.
const char* const kStatusRegister = "the host's own status register, which feeds nothing a client reads (`*STB?` and "
                                    "`*ESR?` are the selected module's)";

// clang-format off
const std::vector<HostCommandText> kHostCommands = {
    {":INSTrument[:SELect]", {choice("channel", host_choices::kChannels)},
     "selects the channel (module) that every forwarded command goes to; a channel that is not installed is refused with -222"},
    {":INSTrument[:SELect]?", {}, "the selected channel, 1 to 4"},
    {":TRIGger:SOURce", {choice("source", host_choices::kTriggerSource)}, ""},
    {":TRIGger:COUPle", {choice("coupling", host_choices::kCoupling)},
     "the host's trigger coupling of the channels: NONE or 0 couples none; 2, 3 or 4 joins channel 2, 3 or 4 to channel 1, and a channel that is not installed is refused with -222; ALL joins every installed channel; 1 is refused (-224). The query answers NONE, 2, 3, 4 or ALL. Kept by the host until it restarts, not in setups"},
    {":OUTPut[:STATe]", {onOff("state")}, "the RF output of the selected channel; modulations, sweeps and lists need it on"},
    {"[:SOURce]:AM:SOURce", {choice("source", host_choices::kModulationSource)}, ""},
    {"[:SOURce]:FM:SOURce", {choice("source", host_choices::kModulationSource)}, ""},
    {":SYSTem:UPDate:SOFTware", {block("package")}, "stores the module software package and pushes it to the modules"},
    {":SYSTem:UPDate:FPGA", {block("image")}, "stores the FPGA image and pushes it to the modules"},
    {":SYSTem:SETup:STORe", {integer("setup", setups(1))},
     "stores every channel's settings as `preset/<channel>/preset-<setup>.json` in the host's home"},
    {":SYSTem:SETup:CLEar", {integer("setup", setups(1))}, "deletes the stored setup"},
    {":SYSTem:SETup:RECall", {integer("setup", setups(0))}, "0 recalls the factory setup"},
    {":SYSTem:POWerup:SETup", {integer("setup", setups(0))}, "the setup recalled at power-up; its files must exist"},
    {":SYSTem:COMMunicate:LAN:DHCP", {onOff("state")}, ""},
    {":SYSTem:COMMunicate:LAN:DHCP?", {}, "answers ON or OFF, not 1 or 0"},
    {":SYSTem:COMMunicate:LAN:IPADdress", {text("address")}, "dotted-quad address, quoted or not"},
    {":SYSTem:COMMunicate:LAN:IPADdress?", {}, kStoredSetting},
    {":SYSTem:COMMunicate:LAN:MASK", {text("mask")}, "dotted-quad contiguous mask"},
    {":SYSTem:COMMunicate:LAN:MASK?", {}, kStoredSetting},
    {":SYSTem:COMMunicate:LAN:GATeway", {text("address")}, "dotted-quad address"},
    {":SYSTem:COMMunicate:LAN:GATeway?", {}, kStoredSetting},
    {":SYSTem:COMMunicate:LAN:HOSTname", {text("name")}, ""},
    {":SYSTem:COMMunicate:LAN:HOSTname?", {}, kStoredSetting},
    {":SYSTem:COMMunicate:LAN:DNS", {choice("server", host_choices::kDnsServers), text("address")}, ""},
    {":SYSTem:COMMunicate:LAN:DNS?", {choice("server", host_choices::kDnsServers)}, kStoredSetting},
    {":SYSTem:COMMunicate:LAN:PORT", {integer("port", "1 to 65535")}, "the host's SCPI TCP port (5025 by default): the host stores it and restarts the instrument, which then listens on it; in simulation the restart is only recorded and the host serves the new port from its next start"},
    {":SYSTem:BATtery?", {},
     "the battery's own charge in percent (0 without a battery). The channel records, and so the front panel, hold another figure, written only by the charger supervision: on the portable the charge above the 30 % reserve (71 for a battery at 80 %, 0 at 30 % or less), which the panel's battery protection acts on; on the second-line model the battery's own charge"},
    {":SYSTem:FAN:MODE", {choice("mode", host_choices::kFanMode)}, ""},
    {":SYSTem:MODule:TEST?", {integer("module", "1 to the number of channels")}, "the module's self-test result"},
    {"*RST", {}, "resets every module, then recalls the default setup into every channel"},
    {"*TST", {}, "runs the host's self-test"},
    {"[:INTernal]:MODulation:ENABle:MASK", {integer("mask", "")}, "the modulation mask of the front panel"},
    {"[:INTernal]:OUTPut:RESTore:MODE", {choice("mode", host_choices::kRestoreMode)},
     "MANUAL (the default): setups are stored with the RF output off; AUTO: with the RF output as it is. The word 0 is AUTO and 1 is MANUAL"},
    {":STATus:QUEStionable[:EVENt]?", {}, kStatusRegister},
    {":STATus:QUEStionable:ENABle", {integer("mask", "0 to 65535")}, kStatusEnable},
    {":STATus:OPERation[:EVENt]?", {}, kStatusRegister},
    {":STATus:OPERation:CONDition?", {}, kStatusRegister},
    {":STATus:OPERation:ENABle", {integer("mask", "0 to 65535")}, kStatusEnable},
    {":STATus:PRESet", {}, "the host's own status registers, which feed nothing a client reads"},
    {"[:INTernal]:GUI:UPDate:SOFTware", {}, "pushes the module software package waiting in the host's update folder to the modules, then restarts the instrument"},
};
// clang-format on

}  // namespace

// The result points into the static table, so it stays valid for the program's life; null means
// the pattern has no entry.
const HostCommandText* hostCommandText(const std::string& pattern)
{
    // The scan is linear and case-sensitive, and the first equal pattern wins.
    for (const HostCommandText& entry : kHostCommands)
        if (pattern == entry.pattern) return &entry;
    return nullptr;
}

}  // namespace kavri::command_reference
