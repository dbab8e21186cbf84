/*
 * Parses calibration tables and index tables from one file held in memory, through one
 * CsvParserState cursor that every helper moves forward and never past `end`. Each reader first
 * takes the "Records:" header (and, for a calibration table, an optional "Columns:"), then the end
 * of that line and the whole title line, then the declared rows, and then allows only blank lines.
 * A helper that fails returns false after recording the first error text with file, line and
 * column; later errors are dropped. Each reader fills a local object and hands it to the caller
 * only once everything has been read.
 */
#include "calibration/calib_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace calib {

namespace {

// snprintf cuts error texts longer than this.
constexpr size_t kMaxErrorText = 511;
// A number longer than this is cut; the rest of it then fails as the next token.
constexpr size_t kMaxNumberText = 127;

const char kRecordsTag[] = "Records:";
const char kColumnsTag[] = "Columns:";
// Both tags are exactly eight characters, so this one length serves startsWith and the skip past
// either tag.
constexpr size_t kTagLength = 8;

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

void csvSetError(CsvParserState& s, const char* message)
{
    // Only the first error is kept, so a caller that fails after a helper has failed leaves the
    // helper's more specific text in place.
    if (!s.error.empty()) return;
    char text[kMaxErrorText + 1];
    // The column counts from 1 at the start of the current line: a cursor on the line's first byte
    // reports column 1.
    std::snprintf(text, sizeof text, "%s: line %d, column %d: %s", s.fileName ? s.fileName : "<unknown>", s.line,
                  static_cast<int>(s.cur - s.lineStart + 1), message);
    s.error = text;
}

// A message of its own, outside the line and column frame.
void setPlainError(CsvParserState& s, const char* message)
{
    if (!s.error.empty()) return;
    s.error = std::string(s.fileName ? s.fileName : "<unknown>") + ": " + message;
}

// A lone CR ends a line without counting it, as the files of the factory tools expect.
void csvAdvanceLine(CsvParserState& s)
{
    if (s.cur >= s.end) return;
    // A CR LF pair counts as one line, and so does a lone LF.
    if (*s.cur == '\r') ++s.cur;
    if (s.cur < s.end && *s.cur == '\n') {
        ++s.cur;
        ++s.line;
        s.lineStart = s.cur;
    }
}

bool csvExpectChar(CsvParserState& s, char expected)
{
    char message[64];
    // On failure the cursor stays put, so the error column points at the offending character.
    if (s.cur >= s.end) {
        std::snprintf(message, sizeof message, "unexpected end of file, expected '%c'", expected);
        csvSetError(s, message);
        return false;
    }
    if (*s.cur != expected) {
        std::snprintf(message, sizeof message, "expected '%c'", expected);
        csvSetError(s, message);
        return false;
    }
    ++s.cur;
    return true;
}

void skipCommas(CsvParserState& s)
{
    while (s.cur < s.end && *s.cur == ',') ++s.cur;
}

bool startsWith(const CsvParserState& s, const char* tag)
{
    // With fewer than eight bytes left there is no match, so memcmp never reads past the buffer.
    return static_cast<size_t>(s.end - s.cur) >= kTagLength && std::memcmp(s.cur, tag, kTagLength) == 0;
}

enum class Number {
    Int,
    Float,
    Double
};

// Converts the number at the cursor. Leading blanks are allowed but not a line end, so a
// short line never borrows the next one's values. The text is copied out first: the file
// buffer need not end in a zero byte.
bool parseNumber(CsvParserState& s, Number kind, long& integer, double& real)
{
    // Indexed by Number, so the order must stay Int, Float, Double.
    static const char* const names[] = {"integer", "float", "double"};
    const char* name = names[static_cast<int>(kind)];
    char message[64];
    if (s.cur >= s.end) {
        std::snprintf(message, sizeof message, "unexpected end of file while parsing %s", name);
        csvSetError(s, message);
        return false;
    }
    const char* p = s.cur;
    while (p < s.end && (*p == ' ' || *p == '\t' || *p == '\v' || *p == '\f')) ++p;
    char text[kMaxNumberText + 1];
    size_t length = 0;
    // The token ends at a comma, a line end, a zero byte, a blank or a tab, or after 127
    // characters. The conversion then decides how much of it is a number: "12x" yields 12 and
    // leaves the cursor on 'x' for the caller's next check.
    while (p + length < s.end && length < kMaxNumberText && p[length] != ',' && !isLineEnd(p[length]) &&
           p[length] != '\0' && p[length] != ' ' && p[length] != '\t') {
        text[length] = p[length];
        ++length;
    }
    text[length] = '\0';
    char* stop = text;
    errno = 0;
    bool inRange = true;
    if (kind == Number::Int) {
        integer = std::strtol(text, &stop, 10);
        // errno was cleared just before, so an ERANGE here comes from this conversion only.
        inRange = errno != ERANGE;
    } else if (kind == Number::Float) {
        const float value = std::strtof(text, &stop);
        real = value;
        // isfinite also refuses "inf" and "nan" texts, which convert without ERANGE.
        inRange = errno != ERANGE && std::isfinite(value);
    } else {
        real = std::strtod(text, &stop);
        inRange = errno != ERANGE && std::isfinite(real);
    }
    if (stop == text) {
        std::snprintf(message, sizeof message, "expected %s", name);
        csvSetError(s, message);
        return false;
    }
    if (!inRange) {
        std::snprintf(message, sizeof message, "%s out of range", name);
        csvSetError(s, message);
        return false;
    }
    // Only the converted characters are consumed, counted from the first non-blank; on any failure
    // the cursor stays before the blanks.
    s.cur = p + (stop - text);
    return true;
}

bool csvParseInt16(CsvParserState& s, int16_t& out)
{
    long value = 0;
    double unused = 0.0;
    if (!parseNumber(s, Number::Int, value, unused)) return false;
    // Keeps the low 16 bits of the long: -5 stays -5, and 70000 becomes 4464.
    out = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu));
    return true;
}

bool csvParseFloat(CsvParserState& s, float& out)
{
    long unused = 0;
    double value = 0.0;
    if (!parseNumber(s, Number::Float, unused, value)) return false;
    // The value already went through strtof, so this narrowing is exact.
    out = static_cast<float>(value);
    return true;
}

bool csvParseDouble(CsvParserState& s, double& out)
{
    long unused = 0;
    return parseNumber(s, Number::Double, unused, out);
}

// The end of a record line: a line end or the end of the file.
bool expectLineEnd(CsvParserState& s)
{
    if (s.cur >= s.end) return true;
    if (!isLineEnd(*s.cur)) {
        csvSetError(s, "expected end of line");
        return false;
    }
    csvAdvanceLine(s);
    return true;
}

// The end of the first line, then the title line skipped whole; the file must go on.
bool finishHeader(CsvParserState& s)
{
    // The cursor must already sit at the end of the first line, after the count and any trailing
    // commas.
    if (s.cur < s.end && !isLineEnd(*s.cur)) {
        csvSetError(s, "expected end of line");
        return false;
    }
    // The first pass only consumes the first line's end; the second skips the title line, which
    // must itself end with a line end.
    for (int line = 0; line < 2; ++line) {
        while (s.cur < s.end && !isLineEnd(*s.cur)) ++s.cur;
        if (s.cur >= s.end) {
            csvSetError(s, "unexpected end of file while skipping line");
            return false;
        }
        csvAdvanceLine(s);
    }
    return true;
}

// "Records:" and the count; a negative count is refused.
bool parseRecordCount(CsvParserState& s, int16_t& count)
{
    if (!startsWith(s, kRecordsTag)) {
        csvSetError(s, "expected 'Records:' at start of file");
        return false;
    }
    s.cur += kTagLength;
    // The 16-bit wrap of csvParseInt16 applies here, so "65535" reads as -1 and is refused below.
    if (!csvParseInt16(s, count)) return false;
    if (count < 0) {
        setPlainError(s, "invalid negative record count");
        return false;
    }
    // Commas after the count are skipped, as they are after the column count.
    skipCommas(s);
    return true;
}

// Only empty lines may follow the declared records.
bool checkTrailer(CsvParserState& s)
{
    while (s.cur < s.end) {
        if (!isLineEnd(*s.cur)) {
            csvSetError(s, "extra data found after declared number of records");
            return false;
        }
        csvAdvanceLine(s);
    }
    return true;
}

// A cell: -2000 is the no-value mark, any other value must encode in 16 bits.
bool parseCell(CsvParserState& s, int16_t& cell)
{
    // Kept so that an out-of-range error points at the cell's first character rather than past it.
    const char* start = s.cur;
    float value = 0.0f;
    if (!csvParseFloat(s, value)) return false;
    if (value == -2000.0f) {
        cell = kNoValue;
        return true;
    }
    // Example: 3.25 dB gives (3.25 + 20) x 100 = 2325; the accepted range is about -347.68 to
    // 307.67 dB.
    const long code = std::lroundf(static_cast<float>((static_cast<double>(value) + 20.0) * 100.0));
    if (code < INT16_MIN || code > INT16_MAX) {
        s.cur = start;
        csvSetError(s, "cell value out of range");
        return false;
    }
    cell = static_cast<int16_t>(code);
    return true;
}

bool parseRecord(CsvParserState& s, CalibData& row, const CalibData* previous, int16_t columns)
{
    const char* start = s.cur;
    if (!csvParseDouble(s, row.freq)) return false;
    // Equal frequencies are refused as well as falling ones; the cursor goes back so the error
    // points at the frequency.
    if (previous && !(row.freq > previous->freq)) {
        s.cur = start;
        csvSetError(s, "frequency not above the previous row");
        return false;
    }
    // Temperature, correction and gradient follow the frequency, each after a comma, and one more
    // comma precedes the first cell.
    if (!csvExpectChar(s, ',') || !csvParseFloat(s, row.temperature) || !csvExpectChar(s, ',') ||
        !csvParseFloat(s, row.correction) || !csvExpectChar(s, ',') || !csvParseFloat(s, row.gradient) ||
        !csvExpectChar(s, ','))
        return false;
    try {
        // Every row gets exactly `columns` cells: a short line fails at a missing comma and a long
        // one at expectLineEnd.
        row.data.assign(static_cast<size_t>(columns), 0);
    } catch (const std::bad_alloc&) {
        setPlainError(s, "memory allocation failed");
        return false;
    }
    for (int16_t column = 0; column < columns; ++column) {
        if (column > 0 && !csvExpectChar(s, ',')) return false;
        if (!parseCell(s, row.data[static_cast<size_t>(column)])) return false;
    }
    return expectLineEnd(s);
}

}  // namespace

int parseCalibrationTable(CsvParserState& s, int16_t defaultColumns, std::vector<CalibData>& rows, dbDim_t& dim)
{
    // Outputs are reset first, so a failure leaves empty rows and zero dimensions.
    rows.clear();
    dim = dbDim_t{};
    int16_t records = 0;
    // A file without "Columns:" uses the caller's count.
    int16_t columns = defaultColumns;
    if (!parseRecordCount(s, records)) return kHeaderError;
    if (startsWith(s, kColumnsTag)) {
        s.cur += kTagLength;
        if (!csvParseInt16(s, columns)) return kHeaderError;
        if (columns < 1) {
            setPlainError(s, "invalid column count");
            return kHeaderError;
        }
        skipCommas(s);
    }
    if (!finishHeader(s)) return kHeaderError;

    std::vector<CalibData> parsed;
    // records is non-negative here, so at most 32767 rows are requested.
    try {
        parsed.resize(static_cast<size_t>(records));
    } catch (const std::bad_alloc&) {
        setPlainError(s, "memory allocation failed for records");
        return kNoMemory;
    }
    for (int16_t i = 0; i < records; ++i) {
        // Row 0 has no previous row for the rising-frequency check.
        const CalibData* previous = i > 0 ? &parsed[static_cast<size_t>(i - 1)] : nullptr;
        if (!parseRecord(s, parsed[static_cast<size_t>(i)], previous, columns)) return kRecordError;
    }
    // A trailer error is reported as a header error, not a record error.
    if (!checkTrailer(s)) return kHeaderError;
    rows = std::move(parsed);
    // Zero declared records is accepted: rows stay empty and dim is {0, columns}.
    dim = dbDim_t{records, columns};
    return kLoaded;
}

int parseIndexTable(CsvParserState& s, idxTable_t& table)
{
    table = idxTable_t{};
    int16_t records = 0;
    if (!parseRecordCount(s, records) || !finishHeader(s)) return kHeaderError;
    idxTable_t parsed;
    try {
        parsed.data.assign(static_cast<size_t>(records), idxPair_t{});
    } catch (const std::bad_alloc&) {
        setPlainError(s, "memory allocation failed for DSA index pairs");
        return kNoMemory;
    }
    // Every failure inside a row below is reported as kHeaderError.
    parsed.valNo = records;
    // Each line holds two integers; anything after a further comma is skipped up to the line end.
    for (idxPair_t& pair : parsed.data) {
        if (!csvParseInt16(s, pair.idx[0]) || !csvExpectChar(s, ',') || !csvParseInt16(s, pair.idx[1]))
            return kHeaderError;
        if (s.cur < s.end && *s.cur == ',') {
            while (s.cur < s.end && !isLineEnd(*s.cur)) ++s.cur;
        }
        if (!expectLineEnd(s)) return kHeaderError;
    }
    if (!checkTrailer(s)) return kHeaderError;
    table = std::move(parsed);
    return kLoaded;
}

}  // namespace calib
