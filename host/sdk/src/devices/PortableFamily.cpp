// The portable family's models, factory identity and option table.
#include "instrument_sdk/DeviceFamilies.h"

namespace OrvakElec::Kavri {

// Vendor id shared by every row of the model table below.
constexpr uint32_t kPortableVendor = 0x6B1E;

// A reader walks the rows until the one with a null model, so that sentinel row must stay last. In
// each row the fifth field is the model's four digits written in hex.
const sDevArch_t g_portableModelsTable[] = {
    {"ZRX6335P", _14GHz, 1, DEV_USB, 0x6335, kPortableVendor, PortableDevice},
    {"ZRX6535P", _20GHz, 1, DEV_USB, 0x6535, kPortableVendor, PortableDevice},
    {"ZRX6735P", _40GHz, 1, DEV_USB, 0x6735, kPortableVendor, PortableDevice},
    {"ZRX6135P", _8GHz, 1, DEV_USB, 0x6135, kPortableVendor, PortableDevice},
    {nullptr, 0, 0, 0, 0, 0, 0},
};

namespace portable {
// The model string here is the one in the second table row.
const sDevDefaults_t g_devDefaults = {"ZRX6535P", "Orvak Electronics Ltd.", "230000", "D"};
}

// The first fields run from 0 to 15, followed by three all-zero padding rows. Rows 6 and 12 to 15
// hold zeros and no symbol.
optEntry_t optPortable_Tbl[kOptionEntries] = {
    {0, 4, 1, 8, ""},     {4, 1, 1, 1, "MOD"}, {5, 1, 1, 0, "PLS"}, {6, 0, 0, 0, ""},
    {7, 1, 1, 0, "LP"},   {8, 1, 1, 0, "EMU"}, {9, 1, 1, 0, "PAT"}, {10, 1, 1, 0, "UFS"},
    {11, 1, 1, 1, "BAT"}, {12, 0, 0, 0, ""},   {13, 0, 0, 0, ""},   {14, 0, 0, 0, ""},
    {15, 0, 0, 0, ""},    {0, 0, 0, 0, ""},    {0, 0, 0, 0, ""},    {0, 0, 0, 0, ""},
};

}  // namespace OrvakElec::Kavri
