// Data base shapes of the error queue query (position 140).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& errorQueue()
{
    static const ShapeList rows = {
        {140, 0, {}},
    };
    return rows;
}

}  // namespace bsp::shapes
