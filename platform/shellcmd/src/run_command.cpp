/*
 * Runs an argument vector through execCapture, with or without a time limit; runCommand is
 * runCommandWithin with no limit. In a simulation build, a vector that starts a privileged
 * program, directly or through a launcher or shell text, is refused: the output is cleared, the
 * refusal is reported and recorded, and the result is -1.
 */
#include "shellcmd/run_command.h"

#include "action_record.h"
#include "exec_capture.h"
#include "program_words.h"

#include "sim_env/sim_env.h"

#include <cstdio>

namespace kavri {

int runCommand(const std::vector<std::string>& argv, std::string* output, size_t maxOutput)
{
    return runCommandWithin(argv, std::chrono::milliseconds::zero(), output, maxOutput);
}

int runCommandWithin(const std::vector<std::string>& argv, std::chrono::milliseconds timeLimit, std::string* output,
                     size_t maxOutput)
{
    // A board build skips the check and runs any program.
    if (!hardwareBuild() && detail::startsPrivilegedProgram(argv)) {
        if (output) output->clear();
        std::fprintf(stderr, "kavri: %s names a privileged program; it runs only through the privileged-action layer\n",
                     detail::commandText(argv).c_str());
        detail::recordAction(argv, -1, "refused: privileged program");
        return -1;
    }
    return detail::execCapture(argv, output, maxOutput, timeLimit);
}

}  // namespace kavri
