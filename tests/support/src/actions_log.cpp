/*
 * Reads the actions log under a root folder and returns each line with everything up to its first
 * "] " removed. recordedCommands then also cuts each action at its last " => ".
 */
#include "testsupport/actions_log.h"

#include "testsupport/temp_root.h"

#include <sstream>

namespace kavri::testsupport {

std::vector<std::string> recordedActions(const std::string& root)
{
    std::vector<std::string> actions;
    std::istringstream lines(readWholeFile(root + "/var/log/kavri-actions.log"));
    std::string line;
    while (std::getline(lines, line)) {
        // A line without "] " is kept whole.
        const size_t start = line.find("] ");
        actions.push_back(start == std::string::npos ? line : line.substr(start + 2));
    }
    return actions;
}

std::vector<std::string> recordedCommands(const std::string& root)
{
    std::vector<std::string> commands = recordedActions(root);
    // When " => " is absent, rfind gives npos and substr(0, npos) keeps the whole action.
    for (std::string& command : commands) command = command.substr(0, command.rfind(" => "));
    return commands;
}

}  // namespace kavri::testsupport
