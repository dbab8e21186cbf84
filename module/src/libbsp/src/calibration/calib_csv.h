// The readers of the calibration files, over one file held in memory: the calibration tables
// (one DSA or DAC table of a power path) and the VHF index files. They only parse; reading the
// file, its identity and the logs are CalibTable's.
//
// Error texts are "<file>: line <n>, column <m>: <message>" for the first error met. Besides
// the file's own grammar, rows whose frequency does not rise and cells whose code does not fit
// 16 bits are record errors: a table read from them would make the lookups divide by zero or
// aim at a wrong level.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Which table of a path a file or search is about.
enum Device : uint8_t {
    Device_DAC = 0,
    Device_DSA = 1,
};

// One frequency row of a DSA or DAC table. A cell holds (value + 20) x 100, -32768 for no value.
struct CalibData {
    double freq = 0.0;  // MHz
    float temperature = 0.0f;
    float correction = 0.0f;  // dB
    float gradient = 0.0f;    // dB per degree Celsius
    std::vector<int16_t> data;
};

struct dbDim_t {
    int16_t records = 0;
    int16_t columns = 0;
};

struct idxPair_t {
    int16_t idx[2] = {0, 0};
};

struct idxTable_t {
    int16_t valNo = 0;
    std::vector<idxPair_t> data;
};

namespace calib {

constexpr int16_t kNoValue = -32768;

// Result codes of the readers.
constexpr int kLoaded = 0;
constexpr int kNoFile = -2;
constexpr int kReadFailed = -3;
constexpr int kPathExcluded = -4;
constexpr int kRecordError = -5;
constexpr int kEmptyFile = -6;
constexpr int kHeaderError = -7;
constexpr int kNoMemory = -8;

// The cursor over one file; `error` keeps the first error.
struct CsvParserState {
    const char* fileName = nullptr;  // base name, for the messages
    const char* cur = nullptr;
    const char* end = nullptr;
    const char* lineStart = nullptr;
    int32_t line = 1;
    std::string error;

    CsvParserState(const char* name, const char* text, size_t size)
        : fileName(name), cur(text), end(text + size), lineStart(text)
    {}
};

// A calibration table: `defaultColumns` when the first line names none. kLoaded with the rows
// and their dimensions, or a record error (kRecordError, kNoMemory) or a header or trailer
// error (kHeaderError) with the state's error text set; rows stay empty on failure.
int parseCalibrationTable(CsvParserState& state, int16_t defaultColumns, std::vector<CalibData>& rows, dbDim_t& dim);

// A VHF index file: kLoaded, kHeaderError or kNoMemory; the table is empty on failure.
int parseIndexTable(CsvParserState& state, idxTable_t& table);

}  // namespace calib
