// Data base shapes of internal clock source and debug access (positions 199-205).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& debug()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
