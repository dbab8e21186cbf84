// Reading the action log of the simulated board in tests, and checking that texts are refused.
#pragma once

#include "shellcmd.h"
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

// Runs each text with read_system_cmd: the texts that were not refused (-1 and nothing read).
template <typename Texts>
std::vector<std::string> textsNotRefused(const Texts& texts)
{
    std::vector<std::string> passed;
    for (const auto& text : texts) {
        char buffer[64];
        const std::string command(text);
        if (read_system_cmd(command.c_str(), buffer, sizeof buffer) != -1 || buffer[0] != '\0')
            passed.push_back(command);
    }
    return passed;
}
