// The mark the maintenance server writes: the folder of the staged release, checked before
// anything is stopped or run.
#pragma once

#include <cstddef>
#include <string>

namespace fw_installer {

// Longest mark that is read whole (the text buffer holds 511 characters).
constexpr size_t kMaxMarkLength = 511;

struct ReleaseMark {
    std::string folder;   // the mark's text
    std::string refusal;  // empty when the folder may be installed from, else why not
};

// Reads the mark of `length` bytes (its size as measured, not 0) at `markPath` and judges its
// folder: absolute, free of control characters and resolving to a folder strictly inside
// `upgradeFolder`. A longer mark, or one that changed or holds a NUL, is refused unread.
ReleaseMark readReleaseMark(const std::string& markPath, size_t length, const std::string& upgradeFolder);

// The text with each control character shown as "?", for one log line.
std::string printable(const std::string& text);

}  // namespace fw_installer
