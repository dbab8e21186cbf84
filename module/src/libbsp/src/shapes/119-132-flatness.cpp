// Data base shapes of flatness correction (positions 119-132).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& flatness()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
