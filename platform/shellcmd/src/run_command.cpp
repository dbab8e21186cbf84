#include "shellcmd/run_command.h"

#include "action_record.h"
#include "exec_capture.h"

#include "sim_env/sim_env.h"

#include <cstdio>

namespace kavri {

int runCommand(const std::vector<std::string>& argv, std::string* output, size_t maxOutput)
{
    // Any word counts: a launcher (env, nice, a shell with -c) would start the program it names.
    bool privileged = false;
    for (const std::string& word : argv) privileged = privileged || detail::mentionsPrivilegedProgram(word);
    if (privileged && !hardwareBuild()) {
        if (output) output->clear();
        std::fprintf(stderr, "kavri: %s names a privileged program; it runs only through the privileged-action layer\n",
                     detail::commandText(argv).c_str());
        detail::recordAction(argv, -1, "refused: privileged program");
        return -1;
    }
    return detail::execCapture(argv, output, maxOutput);
}

}  // namespace kavri
