// The calibration file readers over any bytes: a table with each default column count and an
// index file. The buffer is exactly the input, with no terminating zero.
#include "calibration/calib_csv.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<char> text(data, data + size);
    for (int16_t columns : {int16_t{63}, int16_t{1240}, int16_t{4096}}) {
        calib::CsvParserState state("fuzz.csv", text.data(), text.size());
        std::vector<CalibData> rows;
        dbDim_t dim;
        if (calib::parseCalibrationTable(state, columns, rows, dim) == calib::kLoaded) {
            if (rows.size() != static_cast<size_t>(dim.records)) __builtin_trap();
            for (const CalibData& row : rows) {
                if (row.data.size() != static_cast<size_t>(dim.columns)) __builtin_trap();
            }
        } else if (!rows.empty() || state.error.empty()) {
            __builtin_trap();
        }
    }
    calib::CsvParserState state("fuzz.csv", text.data(), text.size());
    idxTable_t table;
    if (calib::parseIndexTable(state, table) == calib::kLoaded && table.data.size() != static_cast<size_t>(table.valNo))
        __builtin_trap();
    return 0;
}
