// Failures a test asks for through KAVRI_FPGABURN_FAIL (format in FlashPrg.h).
#pragma once

namespace fpgaburn {

enum class Operation {
    Load,
    Verify
};

// Counts one call of the operation; the result the variable asks for this call, else 0.
int injectedResult(Operation op);
void resetCallCounts();

}  // namespace fpgaburn
