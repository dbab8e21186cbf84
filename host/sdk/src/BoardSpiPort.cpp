#include "BoardSpiPort.h"

namespace OrvakElec::Kavri {

// The kernel's port answers the channel through the multiplexer pins, never by asking.
std::unique_ptr<SpiIo> makeBoardSpiIo(std::function<uint32_t()>)
{
    return makeLinuxSpiIo();
}

}  // namespace OrvakElec::Kavri
