#include "kavri/run_command.h"

#include "action_record.h"
#include "exec_capture.h"

#include "kavri/sim_env.h"

#include <cstdio>

namespace kavri {

int runCommand(const std::vector<std::string>& argv, std::string* output, size_t maxOutput)
{
    if (!argv.empty() && !hardwareBuild() && detail::isPrivilegedProgram(argv.front())) {
        if (output)
            output->clear();
        std::fprintf(stderr, "kavri: %s is a privileged program; it runs only through the privileged-action layer\n",
                     argv.front().c_str());
        detail::recordAction(argv, -1, "refused: privileged program");
        return -1;
    }
    return detail::execCapture(argv, output, maxOutput);
}

}  // namespace kavri
