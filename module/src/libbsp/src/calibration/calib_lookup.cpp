// CalibTable: the power lookup. Levels are compared in the tables' cell encoding, hundredths of
// a dB offset by 20 dB. The attenuator column is the most attenuating one still 4 dB above the
// request; the level DAC removes the excess, interpolated between frequency rows.
#include "calibration/calib_table.h"

#include "bsp_log.h"
#include "flatness/flat_corr.h"

#include <cmath>
#include <cstdlib>

namespace {
// The source name BSP_LOG attaches to every line of this file.
const char* const kLogSource = "calib_table";

// The margin the attenuator keeps above the request, in dB.
constexpr float kDsaMargin = 4.0f;
// A page that falls short by more than this many dB drives the DAC to its highest level.
constexpr float kDegradeLimit = 4.0f;
// Used only by getParamsForAM: the request is raised by the depth's share of kAmRangeDb and
// lowered by kAmMargin.
constexpr float kAmMargin = 4.0f;
constexpr double kAmRangeDb = 6.0;

int16_t to16(long value)
{
    // Keeps the low 16 bits of the value, the width of the table cells.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(value) & 0xFFFFu));
}

// The power request P of a row: the request with the flatness value and the row's compensation.
float compensated(const PowerCfgIn_t& in, const CalibData& row, bool temperature, bool power, float sensorTemp)
{
    // Example: request 5, flatness 0.5, sensor at 45 °C and row at 25 °C with gradient -0.02 gives
    // 5.5 + 20 x 0.02 = 5.9, and a correction of 0.3 makes 6.2. The gradient's sign is dropped, so
    // a sensor warmer than the row always raises P.
    float p = in.powerReq + in.FCValue;
    if (temperature) p += (sensorTemp - row.temperature) * std::fabs(row.gradient);
    if (power) p += row.correction;
    return p;
}

// DAC target of a row: the excess of the chosen cell over the request, as a DAC cell.
int16_t dacTarget(int16_t cell, float p)
{
    // Cell and P share the encoding (v + 20) x 100, so the difference plus 2000 is (v - P + 20) x
    // 100. A 6 dB cell (2600) against P = 1 dB gives 2600 + 2000 - 2100 = 2500, an excess of 5 dB.
    return to16(static_cast<long>(static_cast<uint16_t>(cell)) + 2000 -
                std::lroundf(static_cast<float>((static_cast<double>(p) + 20.0) * 100.0)));
}
}  // namespace

uint32_t CalibTable::getMinDsa(const int16_t* cells, uint32_t n)
{
    // Leading no-value columns are skipped; the result is n when the whole row has none.
    for (uint32_t i = 0; i < n; ++i) {
        if (cells[i] != calib::kNoValue) return i;
    }
    return n;
}

bool CalibTable::calibrationBinarySearch(Device device, const int16_t* cells, uint32_t n, int16_t target,
                                         bool ascending, int& column)
{
    if (n == 0 || !cells) {
        BSP_LOG(LogLevel_ERROR, "Binary search sanity check failed");
        return false;
    }
    const uint32_t first = getMinDsa(cells, n);
    // A row without any value fails without logging.
    if (first >= n) return false;
    const uint32_t last = n - 1;
    const int t = target;
    // Targets beyond either end are clamped. In descending order, a first cell already at or below
    // the target is taken as it is, and so is a last cell still at or above it.
    if (ascending ? cells[first] >= t : cells[first] <= t) {
        column = static_cast<int>(first);
        return true;
    }
    if (ascending ? cells[last] <= t : cells[last] >= t) {
        column = static_cast<int>(last);
        return true;
    }
    uint32_t lo = first;
    uint32_t hi = last;
    // Keeps cells[lo] <= t < cells[hi] in ascending order, or cells[lo] >= t > cells[hi] in
    // descending order, until the two columns are neighbours.
    while (hi > lo + 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ascending ? t >= cells[mid] : t <= cells[mid])
            lo = mid;
        else
            hi = mid;
    }
    const int loGap = std::abs(cells[lo] - t);
    const int hiGap = std::abs(cells[hi] - t);
    // The DAC takes the nearer neighbour, lo on a tie. The DSA, searched in descending order by
    // getCalibrationDsaDac, has t above cells[hi] and so takes lo, the column still at or above
    // the target: cells 3000, 2600, 2200 with target 2500 end at lo = 1, hi = 2 and choose column
    // 1.
    if (device == Device_DAC) {
        column = static_cast<int>(hiGap < loGap ? hi : lo);
    } else if (t > cells[lo]) {
        column = static_cast<int>(hi);
    } else if (t > cells[hi]) {
        column = static_cast<int>(lo);
    } else {
        column = static_cast<int>(hiGap < loGap ? hi : lo);
    }
    return true;
}

bool CalibTable::calibrationBinaryFrequencySearch(const CalibData* rows, uint32_t n, double freqMHz, int& row)
{
    if (n == 0 || !rows) {
        BSP_LOG(LogLevel_ERROR, "Binary search sanity check failed");
        return false;
    }
    // At or above the last row's frequency the last row is used; below the first row the search
    // ends at row 0.
    if (rows[n - 1].freq <= freqMHz) {
        row = static_cast<int>(n - 1);
        return true;
    }
    uint32_t lo = 0;
    uint32_t hi = n - 1;
    // Finds the last row whose frequency is not above the request: rows at 100, 200 and 300 MHz
    // with 250 MHz give row 1. This relies on rising frequencies, which the reader enforces.
    while (hi > lo + 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (rows[mid].freq <= freqMHz)
            lo = mid;
        else
            hi = mid;
    }
    row = static_cast<int>(lo);
    return true;
}

bool CalibTable::isFrequencyInLoadedCalibration(TopLvlBand band, PowerPath page, double freqMHz) const
{
    int index = 0;
    if (!getCalibrationDataIdx(band, page, index)) return false;
    const std::vector<CalibData>& rows = dsaRows(index);
    if (rows.empty()) {
        BSP_LOG(LogLevel_ERROR, "Calibration data is not present");
        return false;
    }
    // Unlike the frequency search, this check refuses frequencies outside the DSA table's first
    // and last rows.
    if (!(rows.front().freq <= freqMHz && freqMHz <= rows.back().freq)) {
        BSP_LOG(LogLevel_ERROR, "Frequency: %f MHz] out of range (%f to %f)", freqMHz, rows.front().freq,
                rows.back().freq);
        return false;
    }
    return true;
}

bool CalibTable::getDacAttFromCalibration(TopLvlBand band, PowerPath page, int16_t target, int& column) const
{
    column = -1;
    int index = 0;
    if (!getCalibrationDataIdx(band, page, index)) return false;
    const std::vector<CalibData>& rows = dacRows(index);
    // The DAC row is the DSA row index stored by getCalibrationDsaDac, so that call must come
    // first, and the DAC table must reach that row.
    if (m_dacTargetFreqInd < 0 || rows.size() <= static_cast<size_t>(m_dacTargetFreqInd)) {
        BSP_LOG(LogLevel_ERROR, "Calibration data is not present");
        return false;
    }
    const CalibData& row = rows[static_cast<size_t>(m_dacTargetFreqInd)];
    // DAC cells are searched as ascending in every band except LF.
    return calibrationBinarySearch(Device_DAC, row.data.data(), static_cast<uint32_t>(row.data.size()), target,
                                   band != TopLvlBand_LF, column);
}

bool CalibTable::getCalibrationDsaDac(PowerCfgIn_t& in, PowerPath page, PowerCfgOut_t& out, float& effective)
{
    if (!isFrequencyInLoadedCalibration(in.band, page, in.freqMHz)) return false;
    int index = 0;
    if (!getCalibrationDataIdx(in.band, page, index)) return false;
    const std::vector<CalibData>& rows = dsaRows(index);
    int r = 0;
    if (!calibrationBinaryFrequencySearch(rows.data(), static_cast<uint32_t>(rows.size()), in.freqMHz, r)) return false;
    const CalibData& row = rows[static_cast<size_t>(r)];
    const float sensorTemp = m_sensorTemp;
    const float p = compensated(in, row, m_useTempCompensation, m_usePwrCompensation, sensorTemp);

    // The search target is P plus the 4 dB margin: P = 1 dB gives (1 + 4 + 20) x 100 = 2500.
    const int16_t target =
        to16(std::lroundf(static_cast<float>(((static_cast<double>(p) + kDsaMargin) + 20.0) * 100.0)));
    int c = 0;
    if (!calibrationBinarySearch(Device_DSA, row.data.data(), static_cast<uint32_t>(row.data.size()), target, false, c))
        return false;

    // On the last row the next row is the row itself, so no interpolation happens.
    const size_t r2 = static_cast<size_t>(r) + 1 < rows.size() ? static_cast<size_t>(r) + 1 : static_cast<size_t>(r);
    const CalibData& next = rows[r2];
    const bool onRow = row.freq == in.freqMHz;
    if (!onRow && next.data[static_cast<size_t>(c)] == calib::kNoValue) {
        // The column must hold a value on both rows the DAC code is interpolated between.
        size_t later = static_cast<size_t>(c) + 1;
        while (later < next.data.size() && next.data[later] == calib::kNoValue) ++later;
        // When no later column has a value on the next row, the page fails.
        if (later >= next.data.size()) return false;
        c = static_cast<int>(later);
    }

    // Stored before the DAC lookups and kept afterwards for dsaPower.
    m_dacTargetFreqInd = static_cast<int16_t>(r);
    effective = p;
    int d1 = 0;
    if (!getDacAttFromCalibration(in.band, page, dacTarget(row.data[static_cast<size_t>(c)], p), d1)) return false;
    out.dsaIdx[0] = c;
    if (onRow || next.freq == row.freq) {
        out.dacIdx[0] = d1;
        return true;
    }
    const float p2 = compensated(in, next, m_useTempCompensation, m_usePwrCompensation, sensorTemp);
    int d2 = 0;
    if (!getDacAttFromCalibration(in.band, page, dacTarget(next.data[static_cast<size_t>(c)], p2), d2)) return false;
    // Both DAC codes come from DAC row r, with different targets. They are interpolated linearly
    // and truncated toward zero: 150 MHz between rows at 100 and 200 MHz with codes 10 and 20
    // gives 15.
    out.dacIdx[0] = static_cast<int32_t>((in.freqMHz - row.freq) * (d2 - d1) / (next.freq - row.freq) + d1);
    return true;
}

float CalibTable::dsaPower(int index, int column) const
{
    // Reads the row left by the last getCalibrationDsaDac and turns the cell back into dB: 2600
    // gives 6.
    const CalibData& row = dsaRows(index)[static_cast<size_t>(m_dacTargetFreqInd)];
    return row.data[static_cast<size_t>(column)] / 100.0f - 20.0f;
}

bool CalibTable::getPowerPath(PowerCfgIn_t& in, PowerCfgOut_t& out)
{
    out.dsaIdx[0] = -1;
    PowerCfgOut_t best;
    int bestIndex = -1;
    float bestPower = -2000.0f;
    float bestEffective = -2000.0f;
    float effective = -2000.0f;
    bool reached = false;
    // Pages are tried in order, and the first one whose column reaches P ends the loop. Excluded
    // pages and pages without DSA rows are skipped, but any failing lookup fails the whole call.
    for (int p = PowerPath_Page_0; p < PowerPath_Number && !reached; ++p) {
        const PowerPath page = static_cast<PowerPath>(p);
        int index = 0;
        if (!isPathIncluded(in.band, page) || !getCalibrationDataIdx(in.band, page, index) || dsaRows(index).empty())
            continue;
        if (!getCalibrationDsaDac(in, page, out, effective)) return false;
        const float delivered = dsaPower(index, out.dsaIdx[0]);
        // The page with the highest delivered level is kept in case no page reaches P.
        if (delivered > bestPower) {
            best = out;
            best.pwPage = page;
            bestIndex = index;
            bestPower = delivered;
            bestEffective = effective;
        }
        if (effective <= delivered) {
            out.pwPage = page;
            reached = true;
        }
    }
    if (!reached) {
        if (bestIndex < 0) return false;
        out = best;
        // The best page's own figures: the row index left by the last page may be another table's.
        if (bestEffective - bestPower > kDegradeLimit) {
            BSP_LOG(LogLevel_WARN, "Unable to get requested power. degrading power");
            // Example: a best page delivering 0 dB against P = 5 dB falls 5 dB short, beyond
            // kDegradeLimit. At or under the limit, the best page's own codes stand.
            out.dacIdx[0] = in.band == TopLvlBand_LF ? dacCount(bestIndex).columns - 1 : 0;
        }
    }
    if (in.band != TopLvlBand_VHF) return true;

    // VHF: the column and the code become the two attenuator and the two DAC values.
    const int k = getDPPIndex(in.freqMHz);
    // The chosen column becomes a row of the VHF attenuator index table picked by frequency, which
    // gives the two attenuator settings.
    const int dsaRow = out.dsaIdx[0];
    if (k < 0 || k >= dsaTablesCount() || dsaRow < 0 || dsaRow >= m_dsaTables[static_cast<size_t>(k)].valNo) {
        BSP_LOG(LogLevel_ERROR, "Failed to extract VHF indecies: base index=%d", dsaRow);
        return false;
    }
    const idxPair_t& dsa = m_dsaTables[static_cast<size_t>(k)].data[static_cast<size_t>(dsaRow)];
    out.dsaIdx[0] = dsa.idx[0];
    out.dsaIdx[1] = dsa.idx[1];
    BSP_LOG(LogLevel_INFO, "getting VHF indecies: freq =%fMHz row =%d dsa=[%d,%d]", in.freqMHz, dsaRow, out.dsaIdx[0],
            out.dsaIdx[1]);
    // The DAC code likewise becomes a row of the first VHF DAC index table.
    const int dacRow = out.dacIdx[0];
    if (m_dacTables.empty() || dacRow < 0 || dacRow >= m_dacTables[0].valNo) {
        BSP_LOG(LogLevel_ERROR, "Failed to extract VHF indecies: base index=%d", dacRow);
        return false;
    }
    const idxPair_t& dac = m_dacTables[0].data[static_cast<size_t>(dacRow)];
    out.dacIdx[0] = dac.idx[0];
    out.dacIdx[1] = dac.idx[1];
    BSP_LOG(LogLevel_INFO, "getting VHF indecies: freq =%fMHz row =%d dac=[%d,%d]", in.freqMHz, dacRow, out.dacIdx[0],
            out.dacIdx[1]);
    return true;
}

int CalibTable::getDPPIndex(double freqMHz) const
{
    // As a local static, steps is computed from m_vhfDelta on the first call and reused by every
    // later call. Example: delta 0.1 gives 10 steps, and 2350 MHz with m_vhfLow 2 gives
    // round(23.5) - 20 = 4.
    static const int steps = static_cast<int>(std::roundf(1.0f / m_vhfDelta));
    return static_cast<int>(std::round(freqMHz / 1000.0 * steps) - steps * static_cast<double>(m_vhfLow));
}

bool CalibTable::getParamsForAM(PowerCfgIn_t& in, float depth, PowerCfgOut_t& out)
{
    // The request is changed in the caller's object: 0 dB at 50 % depth becomes 0 + 3 - 4 = -1.
    in.powerReq = static_cast<float>(in.powerReq + depth / 100.0 * kAmRangeDb) - kAmMargin;
    out.pwPage = PowerPath_NotSet;
    float correction = 0.0f;
    // FCValue is replaced only when FlatCorr returns a correction; otherwise the caller's value
    // stays.
    if (FlatCorr::getInstance()->correctionDb(in.freqMHz, correction)) {
        in.FCValue = correction;
        BSP_LOG(LogLevel_DEBUG, "%s: Applying FC %f to %f (%f)", __func__, in.FCValue, in.powerReq, in.freqMHz);
    }
    if (!getPowerPath(in, out)) return false;
    int index = 0;
    if (!getCalibrationDataIdx(in.band, out.pwPage, index)) return false;
    // Both DAC values are then set to the band's end column, overriding the codes getPowerPath
    // chose, VHF pairs included.
    out.dacIdx[0] = out.dacIdx[1] = in.band == TopLvlBand_LF ? dacCount(index).columns - 1 : 0;
    BSP_LOG(LogLevel_DEBUG, "freq: %g power: %f band %d page: %d dsa:[%d,%d] dac:[%d,%d] at %f\u00b0C", in.freqMHz,
            in.powerReq, in.band, out.pwPage, out.dsaIdx[0], out.dsaIdx[1], out.dacIdx[0], out.dacIdx[1],
            m_sensorTemp.load());
    return true;
}
