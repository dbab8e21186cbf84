// Where spi_bridge logs, chosen by its first argument: none, the file "/tmp/spi_bridge.log"
// (a built-in path, so under KAVRI_ROOT in simulation); "--debug" or "-d", standard output;
// anything else, standard error.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace spi_bridge {

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};
using LogFile = std::unique_ptr<FILE, FileCloser>;

struct LogDestination {
    // The log stream; null when the log file could not be opened (standard error then).
    FILE* stream = nullptr;
    LogFile file;
};

LogDestination open_log(int argc, char** argv);

// Opens the log file for writing from its start. It is opened only when it is a regular
// file reached without following a link, since the folder may be writable by anyone; null
// after a message otherwise.
LogFile open_log_file(const std::string& path);

}  // namespace spi_bridge
