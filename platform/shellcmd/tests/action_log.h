// Reading the action log of the simulated board in tests.
#pragma once

#include "testsupport/temp_root.h"

#include <sstream>
#include <string>
#include <vector>

// The lines of $KAVRI_ROOT/var/log/kavri-actions.log without their time and pid.
inline std::vector<std::string> recordedActions(const kavri::testsupport::TempRoot& root)
{
    std::vector<std::string> actions;
    std::istringstream lines(root.readFile("var/log/kavri-actions.log"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find("] ");
        actions.push_back(start == std::string::npos ? line : line.substr(start + 2));
    }
    return actions;
}
