// The correction block decoder over any bytes, then the lookups over what it accepted.
#include "flatness/flat_corr.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FlatCorr* fc = FlatCorr::getInstance();
    fc->resetFC();
    if (fc->loadFlatCorrData(data, static_cast<uint32_t>(size)) != 0) return 0;
    const uint32_t count = fc->getFCPointsCounter();
    if (count > FlatCorr::kMaxPoints) __builtin_trap();
    std::vector<uint8_t> out(static_cast<size_t>(count) * kFCPointRecordSize + 1);
    fc->downloadFlatCorrData(out.data(), static_cast<uint32_t>(out.size()));
    // Probe the points and between them in every mode: the value stays within the corrections.
    for (eFCMode_t mode : {eFCModeLower, eFCModeHigher, eFCModeInterp}) {
        fc->setFCMode(mode);
        for (size_t i = 0; i + kFCPointRecordSize <= size && i < 64; i += kFCPointRecordSize) {
            const stFCPointReq_t point = decodeFCPoint(data + i);
            for (uint64_t hz : {uint64_t{point.freq}, uint64_t{point.freq} + 1, uint64_t{point.freq} - 1}) {
                float value = 0.0f;
                if (fc->getFCValue(hz, value) == 0 && !(value >= 0.0f && value <= 65535.0f)) __builtin_trap();
            }
        }
    }
    return 0;
}
