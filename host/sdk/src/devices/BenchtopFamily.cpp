// The bench family's models (one, two or four channels in a B and an R series), factory
// identity and option table.
#include "instrument_sdk/DeviceFamilies.h"

namespace OrvakElec::Kavri {

// The sixth field of every row in the models table below.
constexpr uint32_t kBenchtopVendor = 0x6B1E;

// Twelve B-series and twelve R-series rows, each series covering _8GHz, _14GHz, _20GHz and _40GHz
// with 1, 2 and 4 channels; an R row's fifth field differs from its B twin's by 0xa0 in the low
// byte (0x6305 and 0x63a5). The last row has a null name and zero fields and closes the table.
const sDevArch_t g_benchtopModelsTable[] = {
    {"ZRX6335B", _14GHz, 1, DEV_USB, 0x6305, kBenchtopVendor, BenchtopDevice},
    {"ZRX6336B", _14GHz, 2, DEV_USB, 0x6306, kBenchtopVendor, BenchtopDevice},
    {"ZRX6338B", _14GHz, 4, DEV_USB, 0x6308, kBenchtopVendor, BenchtopDevice},
    {"ZRX6535B", _20GHz, 1, DEV_USB, 0x6505, kBenchtopVendor, BenchtopDevice},
    {"ZRX6536B", _20GHz, 2, DEV_USB, 0x6506, kBenchtopVendor, BenchtopDevice},
    {"ZRX6538B", _20GHz, 4, DEV_USB, 0x6508, kBenchtopVendor, BenchtopDevice},
    {"ZRX6735B", _40GHz, 1, DEV_USB, 0x6705, kBenchtopVendor, BenchtopDevice},
    {"ZRX6736B", _40GHz, 2, DEV_USB, 0x6706, kBenchtopVendor, BenchtopDevice},
    {"ZRX6738B", _40GHz, 4, DEV_USB, 0x6708, kBenchtopVendor, BenchtopDevice},
    {"ZRX6135B", _8GHz, 1, DEV_USB, 0x6105, kBenchtopVendor, BenchtopDevice},
    {"ZRX6136B", _8GHz, 2, DEV_USB, 0x6106, kBenchtopVendor, BenchtopDevice},
    {"ZRX6138B", _8GHz, 4, DEV_USB, 0x6108, kBenchtopVendor, BenchtopDevice},
    {"ZRX6335R", _14GHz, 1, DEV_USB, 0x63a5, kBenchtopVendor, BenchtopDevice},
    {"ZRX6336R", _14GHz, 2, DEV_USB, 0x63a6, kBenchtopVendor, BenchtopDevice},
    {"ZRX6338R", _14GHz, 4, DEV_USB, 0x63a8, kBenchtopVendor, BenchtopDevice},
    {"ZRX6535R", _20GHz, 1, DEV_USB, 0x65a5, kBenchtopVendor, BenchtopDevice},
    {"ZRX6536R", _20GHz, 2, DEV_USB, 0x65a6, kBenchtopVendor, BenchtopDevice},
    {"ZRX6538R", _20GHz, 4, DEV_USB, 0x65a8, kBenchtopVendor, BenchtopDevice},
    {"ZRX6735R", _40GHz, 1, DEV_USB, 0x67a5, kBenchtopVendor, BenchtopDevice},
    {"ZRX6736R", _40GHz, 2, DEV_USB, 0x67a6, kBenchtopVendor, BenchtopDevice},
    {"ZRX6738R", _40GHz, 4, DEV_USB, 0x67a8, kBenchtopVendor, BenchtopDevice},
    {"ZRX6135R", _8GHz, 1, DEV_USB, 0x61a5, kBenchtopVendor, BenchtopDevice},
    {"ZRX6136R", _8GHz, 2, DEV_USB, 0x61a6, kBenchtopVendor, BenchtopDevice},
    {"ZRX6138R", _8GHz, 4, DEV_USB, 0x61a8, kBenchtopVendor, BenchtopDevice},
    {nullptr, 0, 0, 0, 0, 0, 0},
};

namespace benchtop {
// The first string names the one-channel _20GHz B-series row of the table above.
const sDevDefaults_t g_devDefaults = {"ZRX6535B", "Orvak Electronics Ltd.", "230000", "D"};
}

// Sixteen initialisers; in the first thirteen rows each first column is at least the previous
// row's first plus second column (0+4=4, 4+1=5, ...), so their spans do not overlap within 0 to
// 15. The entry at 13 has span zero, and the last three rows are all zero.
optEntry_t optBenchtop_Tbl[kOptionEntries] = {
    {0, 4, 1, 8, ""},     {4, 1, 1, 1, "MOD"},  {5, 1, 1, 0, "PLS"}, {6, 1, 1, 0, "FS"},
    {7, 1, 1, 1, "LP"},   {8, 1, 1, 0, "EMU"},  {9, 1, 1, 0, "PAT"}, {10, 1, 1, 0, "UFS"},
    {11, 1, 1, 0, "FIL"}, {12, 1, 1, 0, "ULN"}, {13, 0, 0, 0, ""},   {14, 1, 1, 0, "EPR"},
    {15, 1, 1, 0, "ELP"}, {0, 0, 0, 0, ""},     {0, 0, 0, 0, ""},    {0, 0, 0, 0, ""},
};

}  // namespace OrvakElec::Kavri
