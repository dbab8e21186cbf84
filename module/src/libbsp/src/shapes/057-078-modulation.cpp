// Data base shapes of AM, FM and PM modulation (positions 57-78).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& modulation()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
