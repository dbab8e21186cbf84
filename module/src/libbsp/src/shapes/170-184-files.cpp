// Data base shapes of stored list, pattern and correction files (positions 170-184).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& files()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
