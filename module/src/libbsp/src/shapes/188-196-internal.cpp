// Data base shapes of internal log, restore mode and board information (positions 188-196).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& internal()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
