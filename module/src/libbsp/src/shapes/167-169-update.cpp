// Data base shapes of software and FPGA update (positions 167-169).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& update()
{
    static const ShapeList rows = {
        // Not built yet.
    };
    return rows;
}

}  // namespace bsp::shapes
