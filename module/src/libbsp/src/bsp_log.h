// Logging of the board-support library: every line goes to the module logger with the
// source name the including file sets in kLogSource.
#pragma once

#include "logger.h"

#define BSP_LOG(level, ...) logger_log((level), kLogSource, __LINE__, __VA_ARGS__)
