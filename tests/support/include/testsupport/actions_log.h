// The privileged actions the simulated board recorded under a KAVRI_ROOT
// ($KAVRI_ROOT/var/log/kavri-actions.log, one "<time> [<pid>] <command> => <result>" line each).
#pragma once

#include <string>
#include <vector>

namespace kavri::testsupport {

// "<command> => <result>" of every line, in order.
std::vector<std::string> recordedActions(const std::string& root);

// The commands alone, e.g. "sudo systemctl stop kavrix.service".
std::vector<std::string> recordedCommands(const std::string& root);

}  // namespace kavri::testsupport
