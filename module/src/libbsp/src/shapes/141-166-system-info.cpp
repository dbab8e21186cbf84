// Data base shapes of system information and network (positions 141-166).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& systemInfo()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
