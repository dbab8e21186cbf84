// Data base shapes of pulse and pulse pattern (positions 79-94).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& pulsePattern()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
