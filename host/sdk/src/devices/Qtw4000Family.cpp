// The second device line's models, factory identity and option table.
#include "instrument_sdk/DeviceFamilies.h"

namespace OrvakElec::Kavri {

// Vendor id written into each of the five model rows below.
constexpr uint32_t kQtw4000Vendor = 0x3C58;

// The lookup stops at the row with a null model, so new models go above it. Each row's fifth field
// repeats the model's four digits in hex.
const sDevArch_t g_qtw4000ModelsTable[] = {
    {"QTW-7160", _8GHz, 1, DEV_USB, 0x7160, kQtw4000Vendor, Qtw4000Device},
    {"QTW-7320", _20GHz, 1, DEV_USB, 0x7320, kQtw4000Vendor, Qtw4000Device},
    {"QTW-7640", _40GHz, 1, DEV_USB, 0x7640, kQtw4000Vendor, Qtw4000Device},
    {"QTW-8320", _20GHz, 1, DEV_USB, 0x8320, kQtw4000Vendor, Qtw4000Device},
    {"QTW-8640", _40GHz, 1, DEV_USB, 0x8640, kQtw4000Vendor, Qtw4000Device},
    {nullptr, 0, 0, 0, 0, 0, 0},
};

namespace qtw4000 {
// Names the second row's model as the default, in the same field order as the portable family's
// defaults.
const sDevDefaults_t g_devDefaults = {"QTW-7320", "Wendmoor Veltronics Corp.", "230000", "D"};
}

// Same layout as the portable table, but "FS" takes entry 6, "BAT" moves to entry 8 and "EMU" is
// absent. Entries 11 to 15 are empty.
optEntry_t optQtw4000_Tbl[kOptionEntries] = {
    {0, 4, 1, 8, ""},   {4, 1, 1, 1, "MOD"}, {5, 1, 1, 0, "PLS"}, {6, 1, 1, 0, "FS"},
    {7, 1, 1, 0, "LP"}, {8, 1, 1, 1, "BAT"}, {9, 1, 1, 0, "PAT"}, {10, 1, 1, 0, "UFS"},
    {11, 0, 0, 0, ""},  {12, 0, 0, 0, ""},   {13, 0, 0, 0, ""},   {14, 0, 0, 0, ""},
    {15, 0, 0, 0, ""},  {0, 0, 0, 0, ""},    {0, 0, 0, 0, ""},    {0, 0, 0, 0, ""},
};

}  // namespace OrvakElec::Kavri
