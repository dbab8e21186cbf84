// The board state files as this process last read them. A program polls its pins far more
// often than anything changes them, so a file is read again only after inotify reported a
// change in its folder (from any process: the program itself, kavri_hwsim, a test). Events are
// queued by the write itself, so a write that returned before a look-up is always seen by it.
//
// Only the content of a file read whole, or the fact that it is missing, is kept; a file that
// could not be read is never kept. Without inotify nothing is kept and every read goes to the
// file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavri::sim_board::state_cache {

struct Copy {
    bool missing = false;
    std::string content;
};

// The copy of the file, when it is still what the file holds.
std::optional<Copy> lookUp(const std::string& path);

// Before reading a file to keep: watches its folder and returns a ticket; nullopt when the
// folder cannot be watched (then the read is not kept).
std::optional<uint64_t> beforeRead(const std::string& path);
// Keeps what was read, unless the folder changed since the ticket was taken.
void keep(const std::string& path, uint64_t ticket, const Copy& copy);

}  // namespace kavri::sim_board::state_cache
