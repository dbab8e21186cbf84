// Internal: the record of privileged actions and the names that count as privileged.
#pragma once

#include <string>
#include <vector>

namespace kavri::detail {

// A program whose start is a privileged action: sudo, reboot, systemctl, date, the root
// scripts and the like. Looks at the file name only ("/sbin/reboot" counts as "reboot").
bool isPrivilegedProgram(const std::string& word);

// The command as one line of words separated by spaces.
std::string commandText(const std::vector<std::string>& command);

// Appends "<time> [<pid>] <command> => <result>[ (<note>)]" to the action log under KAVRI_ROOT
// with a single write. False (and a message on stderr) when there is no KAVRI_ROOT or the log
// cannot be written.
bool recordAction(const std::vector<std::string>& command, int result, const std::string& note = {});

}  // namespace kavri::detail
