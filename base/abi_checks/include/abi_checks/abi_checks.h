/* The boards run 32-bit ARM Linux. Everything is built with 64-bit time_t and file
 * offsets (-D_TIME_BITS=64 -D_FILE_OFFSET_BITS=64, set at the top level) so that times
 * after January 2038 and files beyond 2 GiB work there as on a 64-bit machine.
 * Including this header stops the build of a configuration that lost them. */
#ifndef KAVRI_ABI_CHECKS_H
#define KAVRI_ABI_CHECKS_H

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#ifdef __cplusplus
#define KAVRI_STATIC_ASSERT static_assert
#else
#define KAVRI_STATIC_ASSERT _Static_assert
#endif

KAVRI_STATIC_ASSERT(sizeof(time_t) == 8, "time_t must be 64 bits: build with -D_TIME_BITS=64");
KAVRI_STATIC_ASSERT(sizeof(((struct timespec*)0)->tv_sec) == 8,
                    "struct timespec must carry 64-bit seconds: build with -D_TIME_BITS=64");
KAVRI_STATIC_ASSERT(sizeof(((struct stat*)0)->st_mtim.tv_sec) == 8,
                    "struct stat must carry 64-bit times: build with -D_TIME_BITS=64");
KAVRI_STATIC_ASSERT(sizeof(off_t) == 8, "off_t must be 64 bits: build with -D_FILE_OFFSET_BITS=64");
KAVRI_STATIC_ASSERT(sizeof(((struct stat*)0)->st_size) == 8,
                    "struct stat must carry 64-bit sizes: build with -D_FILE_OFFSET_BITS=64");

#endif
