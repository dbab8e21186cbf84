// Operations of FpgaControl whose function group is not built yet call this: one warning per
// call, so a log shows what a command would have needed.
#pragma once

namespace bsp {

void notBuilt(const char* operation);

}  // namespace bsp
