// Data base shapes of stored setups and the power-up setup (positions 133-139).
#include "command_shapes.h"

namespace bsp::shapes {

const ShapeList& setup()
{
    static const ShapeList rows = {
        {133, 1, {{PVT_U_INTEGER}}},
        {134, 1, {{PVT_U_INTEGER}}},
        {135, 1, {{PVT_U_INTEGER}}},
        {136, 1, {{PVT_U_INTEGER}}},
        {137, 1, {{PVT_U_INTEGER}}},
        {138, 1, {{PVT_U_INTEGER}}},
        {139, 0, {}},
    };
    return rows;
}

}  // namespace bsp::shapes
