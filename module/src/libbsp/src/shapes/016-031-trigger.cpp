// Data base shapes of triggers and run modes (positions 16-31).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& trigger()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
