// Started by abi_checks_test: prints the sizes of the platform types as this program
// of the build tree sees them.
#include "abi_checks/abi_checks.h"

#include <cstdio>

int main()
{
    std::printf("time_t=%zu off_t=%zu pointer=%zu\n", sizeof(time_t), sizeof(off_t), sizeof(void*));
    return 0;
}
