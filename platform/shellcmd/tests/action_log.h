// The action log of the simulated board as these tests read it, and checking that texts are refused.
#pragma once

#include "shellcmd.h"
#include "testsupport/actions_log.h"
#include "testsupport/temp_root.h"

#include <string>
#include <vector>

// The lines of $KAVRI_ROOT/var/log/kavri-actions.log without their time and pid.
inline std::vector<std::string> recordedActions(const kavri::testsupport::TempRoot& root)
{
    return kavri::testsupport::recordedActions(root.path());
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
