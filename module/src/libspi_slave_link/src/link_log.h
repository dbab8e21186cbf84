// The link's lines in the module log.
#pragma once

#include "logger.h"

#define LINK_LOG(level, ...) logger_log(level, "spi_slave_link", __LINE__, __VA_ARGS__)
