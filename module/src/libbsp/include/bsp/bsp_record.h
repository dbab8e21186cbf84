// The board-support library's interface record and configuration names, as the callbacks
// see them.
#pragma once

#include "scpi_bsp_if.h"

#include <cstdint>

#if defined(__GNUC__)
#define BSP_EXPORT __attribute__((visibility("default")))
#else
#define BSP_EXPORT
#endif

extern "C" {
BSP_EXPORT const char* get_scpi_bsp_config_path(void);
BSP_EXPORT const char* get_scpi_bsp_config_file(void);
}

namespace bsp {

// The one interface record (without the first-call start-up that get_scpi_bsp_if runs).
scpi_bsp_if_t* record();

// The data base entry at a position; null when the data base holds none there.
SCPI_Command_t* commandAt(uint32_t position);

// Clears the record's command list and flags, for tests that fill it from a fixture.
void resetRecordForTests();

}  // namespace bsp
