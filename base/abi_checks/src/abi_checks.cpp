// Checked in every configuration, the board build included, for C and for C++.
#include "abi_checks/abi_checks.h"
