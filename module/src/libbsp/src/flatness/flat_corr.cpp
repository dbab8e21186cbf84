/*
 * Holds one process-wide flatness correction list behind a lazily created singleton and answers
 * correction lookups from it. Points live in a fixed 2048-entry array sorted by strictly rising
 * frequency; pointsNo counts the live prefix and the slots past it stay zeroed. Block loads,
 * single adds and deletes all keep that order, and lowerBound's binary search and brackets depend
 * on it. Public members reach the list only under m_mutex, while the private lowerBound and
 * brackets expect the caller to hold it already. decodeFCPoint and encodeFCPoint convert between
 * points and the 8-byte little-endian records used by loads and downloads.
 */
#include "flatness/flat_corr.h"

#include "bsp_log.h"
#include "output/clamped_words.h"

#include <algorithm>
#include <vector>

namespace {
const char* const kLogSource = "flat_corr";
const char* const kDefaultConfigDir = "./conf/";
const char* const kUntitled = "UNTITLED";
constexpr int kBadArgument = -1;
constexpr int kNoPoints = -6;
constexpr uint64_t kFreqMask = (uint64_t{1} << 48) - 1;

std::mutex g_instanceMutex;
}  // namespace

stFCPointReq_t decodeFCPoint(const uint8_t* record)
{
    uint64_t word = 0;
    // Builds the word least significant byte first, so record[0] supplies bits 0-7 whatever the
    // host byte order.
    for (size_t i = 0; i < kFCPointRecordSize; ++i) word |= static_cast<uint64_t>(record[i]) << (8 * i);
    stFCPointReq_t point{};
    // The low 48 bits are the frequency and the top 16 the power, so a 1 GHz point at 2.50 dB
    // reads back as freq 1000000000 and power 250.
    point.freq = word & kFreqMask;
    point.power = static_cast<uint16_t>(word >> 48);
    return point;
}

void encodeFCPoint(const stFCPointReq_t& point, uint8_t* record)
{
    // Masking the frequency keeps any stray high bits from spilling into the power field.
    const uint64_t word = (static_cast<uint64_t>(point.freq) & kFreqMask) | (static_cast<uint64_t>(point.power) << 48);
    for (size_t i = 0; i < kFCPointRecordSize; ++i) record[i] = static_cast<uint8_t>(word >> (8 * i));
}

std::unique_ptr<FlatCorr> FlatCorr::instance;

FlatCorr* FlatCorr::getInstance()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Created on first use under g_instanceMutex, so two threads asking at once still share one
    // object.
    if (!instance) instance.reset(new FlatCorr());
    return instance.get();
}

void FlatCorr::resetInstanceForTests()
{
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    // Pointers handed out by earlier getInstance calls must not be used after this.
    instance.reset();
}

void FlatCorr::setConfigPath(const char* path)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A null path falls back to "./conf/".
    m_configDir = path ? path : kDefaultConfigDir;
}

int FlatCorr::loadFlatCorrData(const uint8_t* data, uint32_t length)
{
    if (!data || length == 0) return kBadArgument;
    // Integer division drops a partial record: 20 bytes give 2 records and 4 bytes are ignored.
    const uint32_t records = length / kFCPointRecordSize;
    const uint32_t taken = std::min(records, kMaxPoints);
    // Decoded aside first: a refused block leaves the list as it was.
    std::vector<stFCPointReq_t> points(taken);
    for (uint32_t i = 0; i < taken; ++i) {
        points[i] = decodeFCPoint(data + static_cast<size_t>(i) * kFCPointRecordSize);
        // Equal neighbours are refused as well as falling ones, which keeps the span in getFCValue
        // above zero; the log counts points from 1.
        if (i > 0 && !(points[i].freq > points[i - 1].freq)) {
            BSP_LOG(LogLevel_ERROR, "correction point %u: frequency %llu Hz not above the previous point", i + 1,
                    static_cast<unsigned long long>(points[i].freq));
            return kBadArgument;
        }
    }
    if (records > kMaxPoints) BSP_LOG(LogLevel_WARN, "only %d points loaded out of %d", kMaxPoints, records);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Clearing the whole array before copying keeps the slots past the new count zeroed. The mode
    // and the enable flag are not changed, and the file name is cleared.
    m_FCPoints.list.fill(stFCPointReq_t{});
    std::copy(points.begin(), points.end(), m_FCPoints.list.begin());
    m_FCPoints.pointsNo = taken;
    m_FCPoints.fileName.clear();
    return 0;
}

int FlatCorr::downloadFlatCorrData(uint8_t* buffer, uint32_t length) const
{
    if (!buffer || length == 0) return kBadArgument;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only whole stored points are encoded. A short buffer takes a truncated last record: 12 bytes
    // with 2 points copies the first record and 4 bytes of the second.
    const size_t bytes = std::min<size_t>(length, static_cast<size_t>(m_FCPoints.pointsNo) * kFCPointRecordSize);
    uint8_t record[kFCPointRecordSize];
    for (size_t at = 0; at < bytes; at += kFCPointRecordSize) {
        encodeFCPoint(m_FCPoints.list[at / kFCPointRecordSize], record);
        std::copy(record, record + std::min(kFCPointRecordSize, bytes - at), buffer + at);
    }
    return 0;
}

uint32_t FlatCorr::getFCPointsCounter() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_FCPoints.pointsNo;
}

std::string FlatCorr::getFCFilename() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_FCPoints.fileName.empty() ? kUntitled : m_FCPoints.fileName;
}

void FlatCorr::setFCFilename(const char* name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Names longer than 127 characters are cut; a null name clears it, so getFCFilename then
    // reports "UNTITLED".
    m_FCPoints.fileName = name ? std::string(name).substr(0, kMaxFileName) : std::string();
}

int FlatCorr::setFCEnable(bool enable)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Only switching on needs points; switching off always succeeds.
    if (enable && m_FCPoints.pointsNo == 0) return kNoPoints;
    m_FCPoints.enabled = enable;
    return 0;
}

bool FlatCorr::getFCEnable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_FCPoints.enabled;
}

void FlatCorr::resetFC()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The enable flag is untouched, so an enabled correction can be left with no points.
    m_FCPoints.list.fill(stFCPointReq_t{});
    m_FCPoints.fileName.clear();
    m_FCPoints.pointsNo = 0;
    m_FCPoints.mode = eFCModeInterp;
}

// Returns the first index whose frequency is not below freqHz, or pointsNo when none is; with 100,
// 200, 300 Hz held, 250 gives 2, 200 gives 1 and 400 gives 3.
uint32_t FlatCorr::lowerBound(uint64_t freqHz) const
{
    uint32_t lo = 0;
    uint32_t hi = m_FCPoints.pointsNo;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (m_FCPoints.list[mid].freq < freqHz)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

uint32_t FlatCorr::freqIndexBinarySearch(uint64_t freqHz) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return lowerBound(freqHz);
}

int FlatCorr::addFCPoint(stFCPointReq_t point)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const uint32_t at = lowerBound(point.freq);
    auto& list = m_FCPoints.list;
    // An existing frequency only has its power replaced, and this is allowed even when the list is
    // full.
    if (at < m_FCPoints.pointsNo && list[at].freq == point.freq) {
        list[at].power = point.power;
        return 0;
    }
    // Inserting at most while 2046 points are held means the shift up to index pointsNo stays
    // inside the 2048-entry array.
    if (m_FCPoints.pointsNo >= kMaxAddPoints) return kBadArgument;
    std::copy_backward(list.begin() + at, list.begin() + m_FCPoints.pointsNo, list.begin() + m_FCPoints.pointsNo + 1);
    list[at] = point;
    ++m_FCPoints.pointsNo;
    return 0;
}

bool FlatCorr::getFCPoint(uint32_t index, stFCPointReq_t& point) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= m_FCPoints.pointsNo) return false;
    point = m_FCPoints.list[index];
    return true;
}

int FlatCorr::deleteFCPoint(uint32_t index)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index >= m_FCPoints.pointsNo) return kBadArgument;
    auto& list = m_FCPoints.list;
    std::copy(list.begin() + index + 1, list.begin() + m_FCPoints.pointsNo, list.begin() + index);
    --m_FCPoints.pointsNo;
    // Zeroing the vacated last slot keeps everything past the count cleared.
    list[m_FCPoints.pointsNo] = stFCPointReq_t{};
    return 0;
}

eFCMode_t FlatCorr::getFCMode() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_FCPoints.mode;
}

void FlatCorr::setFCMode(eFCMode_t mode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_FCPoints.mode = mode;
}

void FlatCorr::brackets(uint64_t freqHz, stFCPointReq_t& lo, stFCPointReq_t& hi) const
{
    // Needs at least one point. Below the first point both outputs are the first point, and above
    // the last both are the last.
    const uint32_t count = m_FCPoints.pointsNo;
    const uint32_t at = lowerBound(freqHz);
    const auto& list = m_FCPoints.list;
    if (at == 0) {
        lo = hi = list[0];
    } else if (at == count) {
        lo = hi = list[count - 1];
    } else if (list[at].freq == freqHz) {
        lo = hi = list[at];
    } else {
        lo = list[at - 1];
        hi = list[at];
    }
}

int FlatCorr::getFCBrackets(uint64_t freqHz, stFCPointReq_t& lo, stFCPointReq_t& hi) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_FCPoints.pointsNo == 0) return kNoPoints;
    brackets(freqHz, lo, hi);
    return 0;
}

int FlatCorr::getFCValue(uint64_t freqHz, float& value) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_FCPoints.pointsNo == 0) return kNoPoints;
    stFCPointReq_t lo{};
    stFCPointReq_t hi{};
    brackets(freqHz, lo, hi);
    const uint32_t loPower = lo.power;
    const uint32_t hiPower = hi.power;
    const bool below = freqHz < lo.freq;
    const bool above = freqHz > hi.freq;
    // An exact hit returns that point's power in every mode.
    if (lo.freq == hi.freq && freqHz == lo.freq) {
        value = static_cast<float>(loPower);
    } else if (m_FCPoints.mode == eFCModeLower) {
        value = below ? 0.0f : static_cast<float>(loPower);
    } else if (m_FCPoints.mode == eFCModeHigher) {
        value = above ? 0.0f : static_cast<float>(hiPower);
    } else if (below || above) {
        value = 0.0f;
    } else {
        // Sorted loads keep hi above lo here, so the span is never zero.
        const double span = static_cast<double>(hi.freq - lo.freq);
        const double offset = static_cast<double>(freqHz - lo.freq);
        const int32_t rise = static_cast<int32_t>(hiPower) - static_cast<int32_t>(loPower);
        // Linear between the neighbours: (1 GHz, 100) and (2 GHz, 300) give 100 + 0.5 × 200 = 200
        // at 1.5 GHz.
        value = static_cast<float>(loPower + offset / span * rise);
    }
    return 0;
}

bool FlatCorr::correctionDb(double freqMHz, float& dB) const
{
    // When enabled with no points, getFCValue leaves hundredths at 0, so the result is true with 0
    // dB.
    if (!getFCEnable()) return false;
    float hundredths = 0.0f;
    // MHz become whole Hz by truncation: 1500.5 MHz looks up 1500500000 Hz.
    getFCValue(bsp::truncToU64(freqMHz * 1e6), hundredths);
    dB = hundredths / 100.0f;
    return true;
}
