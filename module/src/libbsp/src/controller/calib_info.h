// The calibration information file "calib_info.txt" beside the calibration tables: lines
// "Time: <text>", "CRC32: <hex>" and "Device: <text>"; other lines are ignored and a later
// line of a kind replaces an earlier one. Lines count up to 127 characters; texts end at the
// first CR or LF.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

struct CalibInfo {
    bool hasTime = false;
    std::string time;
    bool hasCrc32 = false;
    uint32_t crc32 = 0;
    bool hasDevice = false;
    std::string device;
};

CalibInfo parseCalibInfo(std::istream& in);
