// The fixed positions of the command data base: which callback reads which entry. Positions
// 0-10 are the common commands the server serves itself; 197 and 198 hold no command.
#pragma once

#include <cstdint>

namespace bsp {

inline constexpr uint32_t kPositionCount = 206;

// Callback bound at the positions that hold no command.
inline constexpr const char* kUnusedPositionCallback = "CC_UNUSED_POSITION";

struct PositionEntry {
    uint32_t position;
    const char* callback;  // null for the server's common commands
    bool stashed;          // the callback keeps its value in the parameter stash
};

// The row of a position; null beyond the table.
const PositionEntry* positionEntry(uint32_t position);

}  // namespace bsp
