// Data base shapes of output, frequency, power, phase and reference (positions 32-42).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& output()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
