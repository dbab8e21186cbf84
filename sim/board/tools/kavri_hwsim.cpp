// kavri_hwsim: the simulated host board from outside (sim_board/hwsim.h).
#include "sim_board/hwsim.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::string out;
    std::string err;
    // runHwsim collects its output in two strings, which are printed only after it returns, stdout
    // first. Its status becomes the exit code.
    const int status = kavri::sim_board::runHwsim(args, out, err);
    std::fputs(out.c_str(), stdout);
    std::fputs(err.c_str(), stderr);
    return status;
}
