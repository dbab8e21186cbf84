// Checked in every configuration, the board build included, for C and for C++.
#include "kavri/abi_checks.h"
