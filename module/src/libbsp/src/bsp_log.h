// Logging of the board-support library: every line goes to the module logger with the
// source name the including file sets in kLogSource.
#pragma once

#include "logger.h"

// The arguments are evaluated only when the line is written: a setting must not pay for the
// text of a debug line at the product's log level.
#define BSP_LOG(level, ...)                                                                                            \
    do {                                                                                                               \
        if (logger_enabled(level)) logger_log((level), kLogSource, __LINE__, __VA_ARGS__);                             \
    } while (0)
