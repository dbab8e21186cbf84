// The answer to a block of list records the controller took or refused
// (FpgaControl::loadFreqList), shared by the commands that load one: the data block and the
// stored-file load.
#pragma once

#include "bsp/bsp_record.h"

namespace bsp {

// Pushes the error of a refused load and logs its warning, naming the command; nothing for a
// load that was taken. The records before a refused one stay stored.
void reportFreqListLoad(scpi_t* context, const char* pattern, int result);

}  // namespace bsp
