// Data base shapes of system clock (positions 185-186).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& clock()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
