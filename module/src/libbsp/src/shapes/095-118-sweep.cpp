// Data base shapes of frequency and power sweeps (positions 95-118).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& sweep()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
