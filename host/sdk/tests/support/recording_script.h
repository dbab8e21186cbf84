// A root script for the simulated board: runRootScript runs $KAVRI_ROOT/usr/local/bin/<name>
// when one is there, so this one writes the arguments it received, one per line and each call
// closed by "--", into a file of the root. Tests read the argument vectors back from it.
#pragma once

#include "testsupport/temp_root.h"

#include <sstream>
#include <string>
#include <vector>

namespace sdk_test {

inline bool installRecordingScript(const kavri::testsupport::TempRoot& root, const std::string& name)
{
    const std::string script = "#!/bin/sh\n"
                               "for word in \"$@\"; do printf '%s\\n' \"$word\"; done >> \"$KAVRI_ROOT/script-args\"\n"
                               "echo -- >> \"$KAVRI_ROOT/script-args\"\n";
    return root.writeFile("usr/local/bin/" + name, script, 0755);
}

// The argument vector of every recorded call, in order.
inline std::vector<std::vector<std::string>> recordedArguments(const kavri::testsupport::TempRoot& root)
{
    std::vector<std::vector<std::string>> calls;
    std::vector<std::string> call;
    std::istringstream lines(root.readFile("script-args"));
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "--") {
            calls.push_back(call);
            call.clear();
        } else {
            call.push_back(line);
        }
    }
    return calls;
}

}  // namespace sdk_test
