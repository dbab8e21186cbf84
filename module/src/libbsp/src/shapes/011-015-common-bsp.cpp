// Data base shapes of *TST, *TST?, *TRG, *RST and *OPT? (positions 11-15).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& commonCommands()
{
    static const ShapeList rows = {
        {11, 0, {}}, {12, 0, {}}, {13, 0, {}}, {14, 0, {}}, {15, 0, {}},
    };
    return rows;
}

}  // namespace bsp::shapes
