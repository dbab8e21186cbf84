// Any bytes as a stored settings blob (EEPROM or backup file): classification and the
// reading of header and record never fault, and a blob judged VERIFIED is exactly the blob
// the store would build from its record, version and generation.
#include "instrument_sdk/SettingsBlob.h"

#include "support/settings_fixtures.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace OrvakElec::Kavri;
    // A shorter file fills only the start of the blob; of a longer one the first 1024 bytes count.
    uint8_t raw[TOTAL_BLOB_SIZE] = {};
    std::memcpy(raw, data, std::min(size, TOTAL_BLOB_SIZE));

    const DataState state = classifyBlob(raw, sdk_test::kModels);
    const SigningHeader header = readSigningHeader(raw);
    EEPROM_DEVICE_SETTINGS record;
    readSettingsRecord(raw, record);
    if (state == LEGACY_VALID && header.marker == SIGNING_MARKER) std::abort();
    const bool zeroFill =
        std::all_of(raw + DEVICE_SETTINGS_SIZE, raw + DATA_REGION_SIZE, [](uint8_t b) { return b == 0; });
    if (state == VERIFIED && zeroFill) {
        uint8_t rebuilt[TOTAL_BLOB_SIZE];
        buildSettingsBlob(rebuilt, record, header.structVersion, header.generation);
        if (std::memcmp(rebuilt, raw, TOTAL_BLOB_SIZE) != 0) std::abort();
    }
    if (state != INVALID && !findModelRow(sdk_test::kModels, record.modelName)) std::abort();
    return 0;
}
