// Data base shapes of frequency list (positions 43-56).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& list()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
