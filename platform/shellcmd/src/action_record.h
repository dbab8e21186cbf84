// Internal: the record of privileged actions.
#pragma once

#include <string>
#include <vector>

namespace kavri::detail {

// The command as one line of words separated by spaces.
std::string commandText(const std::vector<std::string>& command);

// Appends "<time> [<pid>] <command> => <result>[ (<note>)]" to the action log under KAVRI_ROOT
// with a single write. False (and a message on stderr) when there is no KAVRI_ROOT or the log
// cannot be written.
bool recordAction(const std::vector<std::string>& command, int result, const std::string& note = {});

}  // namespace kavri::detail
