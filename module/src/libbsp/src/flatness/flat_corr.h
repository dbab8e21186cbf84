// FlatCorr: the user's flatness correction, a list of up to 2047 points (frequency, correction)
// sorted by frequency, and the mode that says how the correction between and beyond the points
// is found. The level chain and the AM level lookup ask it for the correction at the output
// frequency; the commands edit it and move it as 8-byte records (SCPI blocks, ".clist" files).
//
// The list has a lock of its own: the temperature watch reads it through FpgaControl::setPower
// while the SCPI thread changes it. A block whose frequencies do not strictly rise is refused
// with the list unchanged, so the brackets and the interpolation never meet a repeated or
// falling frequency.
//
// Tests: FlatCorr::resetInstanceForTests() destroys the singleton.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// One correction point: in the files and blocks one little-endian 64-bit word, bits 0-47 the
// frequency in Hz, bits 48-63 the correction in hundredths of a dB (unsigned).
struct stFCPointReq_t {
    uint64_t freq : 48;
    uint64_t power : 16;
};
constexpr size_t kFCPointRecordSize = 8;
static_assert(sizeof(stFCPointReq_t) == kFCPointRecordSize, "a correction point is one 8-byte record");

enum eFCMode_t : int32_t {
    eFCModeLower = 1,
    eFCModeHigher = 2,
    eFCModeInterp = 3,
    eFCModeErr = 4,
};

// Record codec of the blocks and files.
stFCPointReq_t decodeFCPoint(const uint8_t* record);
void encodeFCPoint(const stFCPointReq_t& point, uint8_t* record);

class FlatCorr final {
public:
    static constexpr uint32_t kMaxPoints = 2048;  // a block or file load
    static constexpr uint32_t kMaxAddPoints = 2047;
    static constexpr size_t kMaxFileName = 127;

    static FlatCorr* getInstance();
    static void resetInstanceForTests();

    // The configuration folder given at start-up; "./conf/" for none.
    void setConfigPath(const char* path);

    // Loads whole records (a trailing part of one is dropped), at most 2048: 0, or -1 for no
    // data or frequencies that do not strictly rise (the list is then unchanged).
    int loadFlatCorrData(const uint8_t* data, uint32_t length);
    // Copies min(length, points x 8) bytes of the list: 0, or -1 for no buffer.
    int downloadFlatCorrData(uint8_t* buffer, uint32_t length) const;
    uint32_t getFCPointsCounter() const;

    // "UNTITLED" when no name is set.
    std::string getFCFilename() const;
    void setFCFilename(const char* name);

    // Switching on without points: -6, nothing changes.
    int setFCEnable(bool enable);
    bool getFCEnable() const;
    // Empties the list and the name, mode back to interpolation; the enable flag stays.
    void resetFC();

    uint32_t freqIndexBinarySearch(uint64_t freqHz) const;
    // Replaces the correction of a point at the same frequency, else inserts in order; -1 when
    // 2047 points are held.
    int addFCPoint(stFCPointReq_t point);
    // The point at index (from 0); false past the end.
    bool getFCPoint(uint32_t index, stFCPointReq_t& point) const;
    int deleteFCPoint(uint32_t index);
    eFCMode_t getFCMode() const;
    void setFCMode(eFCMode_t mode);
    // -6 without points.
    int getFCBrackets(uint64_t freqHz, stFCPointReq_t& lo, stFCPointReq_t& hi) const;
    // The correction in hundredths of a dB; -6 without points (value untouched).
    int getFCValue(uint64_t freqHz, float& value) const;
    // What a level request at this frequency adds: false while the correction is off;
    // otherwise true with the correction in dB (0 without points).
    bool correctionDb(double freqMHz, float& dB) const;

private:
    FlatCorr() = default;
    uint32_t lowerBound(uint64_t freqHz) const;
    void brackets(uint64_t freqHz, stFCPointReq_t& lo, stFCPointReq_t& hi) const;

    struct stFCPointsCtrl_t {
        std::array<stFCPointReq_t, kMaxPoints> list{};
        std::string fileName;
        uint32_t pointsNo = 0;
        eFCMode_t mode = eFCModeInterp;
        bool enabled = false;
    };

    static std::unique_ptr<FlatCorr> instance;

    mutable std::mutex m_mutex;
    std::string m_configDir = "./conf/";
    stFCPointsCtrl_t m_FCPoints;
};
