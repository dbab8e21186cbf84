// Data base shapes of restart (position 187).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& restart()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
