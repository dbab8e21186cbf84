// Plug-in "regs_backend_memory.so": the register file simulated in memory.
//
// Device parameters (DalConfig::params):
//   db_path         register map (default "memory_map.db"), format in memory_map.h
//   i2c_expanders   simulated I2C masters and IO expanders, format in i2c_sim.h; absent: none.
//                   The masters' registers must be in the map: accesses pass its access
//                   rights first, then the simulation acts on them.
//
// Failures: KAVRI_SIM_FAIL entries of the area "reg" (sim_env/sim_fail.h) fail single register
// writes and reads, also those of block and batch writes, with DAL_ERR_GENERAL or the entry's
// code, before the map is touched. The setting is read when a device is made.
#pragma once

#include "dal.h"

extern "C" {
DalDevice* DAL_CreatePlugin(const void* cfg);
DalDevice* MemoryBackendFactory(const void* cfg);
// Registers MemoryBackendFactory as "memory"; the result of DAL_RegisterBackend.
int DAL_RegisterMemoryBackend();
}
