// The constant data of the three device families: models table, factory identity and option
// table, and the bit-field views of the option word. Each family's data is in its own source
// (src/devices/<Family>Family.cpp).
//
// The option tables are writable and process-wide: rendering the option text stores the
// current field values into `defaults` (CPersistentData::optToString), under the table's lock
// (OptionTables.h), so what the option-table query and the maintenance server send is the
// current option word once the text has been rendered.
#pragma once

#include "instrument_sdk/DeviceSettings.h"

#include <cstdint>
#include <cstring>

namespace OrvakElec::Kavri {

using kavri::maint::kOptionEntries;

extern const sDevArch_t g_portableModelsTable[];
extern const sDevArch_t g_benchtopModelsTable[];
extern const sDevArch_t g_qtw4000ModelsTable[];

extern optEntry_t optPortable_Tbl[kOptionEntries];
extern optEntry_t optBenchtop_Tbl[kOptionEntries];
extern optEntry_t optQtw4000_Tbl[kOptionEntries];

namespace portable {
extern const sDevDefaults_t g_devDefaults;
}
namespace benchtop {
extern const sDevDefaults_t g_devDefaults;
}
namespace qtw4000 {
extern const sDevDefaults_t g_devDefaults;
}

// The portable family's option word, field by field (bit 0 first).
struct uOptions_portable_t {
    uint16_t frequencyOption : 4;
    uint16_t modulationPackage : 1;
    uint16_t pulseGenerator : 1;
    uint16_t reserved : 1;
    uint16_t lowPower : 1;
    uint16_t emulatorPack : 1;
    uint16_t pattern : 1;
    uint16_t ultraSwitch : 1;
    uint16_t bat : 1;
    uint16_t reserved2 : 4;
};
static_assert(sizeof(uOptions_portable_t) == 2, "a view of the 16-bit option word");

// The second line's option word; bit 15 has no field.
struct uOptions_qtw4000_t {
    uint16_t frequencyOption : 4;
    uint16_t modulationPackage : 1;
    uint16_t pulseGenerator : 1;
    uint16_t fastSwitch : 1;
    uint16_t lowPower : 1;
    uint16_t bat : 1;
    uint16_t pattern : 1;
    uint16_t ultraSwitch : 1;
    uint16_t reserved : 4;
};
static_assert(sizeof(uOptions_qtw4000_t) == 2, "a view of the 16-bit option word");

// An option word seen through one of the views (copied, never cast).
template <typename View>
View optionBits(uint16_t word)
{
    View view;
    std::memcpy(&view, &word, sizeof view);
    return view;
}

}  // namespace OrvakElec::Kavri
