// Writes the sample calibration set of the simulated module (options "40G,LP": bands LF to VHF)
// into the folder given: per band and included power page a DSA and a DAC table, the 41 VHF DPP
// index files (dsa/), the VHF DAC index file (dac/) and calib_info.txt with the set's CRC-32.
//
// The set is consistent rather than realistic: every row of a band is the same, measured at the
// simulated sensor's 30 degrees with no correction and no gradient (so compensation changes
// nothing); the pages of a band overlap and together reach -90..+20 dBm with the attenuator's
// 4 dB margin; the DAC removes up to 40.95 dB (wide) or 24.78 dB (narrow) in steps of 0.01 or
// 0.02 dB.
#include <modutils.h>

#include "posix/files.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const kBandNames[] = {"LF", "MF", "HF", "VHF"};
const char* const kPageNames[] = {"Page_0", "Page_1", "Page_2", "Page_3"};
// clang-format off
const bool kIncluded[4][4] = {
    {true, false, true,  true},
    {true, true,  false, true},
    {true, true,  false, true},
    {true, true,  true,  true},
};
// clang-format on
// Row frequencies of each band in MHz, spanning the band.
const std::vector<double> kRows[] = {
    {0.05, 100.0, 200.0, 300.0, 400.0, 500.0},
    {500.0, 2000.0, 3500.0, 5000.0, 6500.0, 8000.0},
    {8000.0, 10000.0, 12000.0, 14000.0, 16000.0, 18000.0, 20000.0},
    {20000.0, 24000.0, 28000.0, 32000.0, 36000.0, 40000.0},
};
constexpr int kDsaColumns = 80;  // 0.5 dB steps: 39.5 dB per page
constexpr int kWideColumns = 4096;
constexpr int kNarrowColumns = 1240;
constexpr double kTopPower = 24.0;  // highest page: +20 dBm with the 4 dB margin
constexpr double kSensorTemperature = 30.0;
constexpr int kDppFiles = 41;
const char* const kCalibrationTime = "01-06-2024 12:00";
const char* const kDevice = "ZR6391D";

bool isWide(int band, int page)
{
    return band == 0 || band == 3 || page == 0 || (band == 2 && page == 3);
}

std::string rowStart(double freq)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.2f,%.1f,0.0,0.0", freq, kSensorTemperature);
    return text;
}

// The DSA table of a page: its top power falls by 0.5 dB per column.
std::string dsaTable(int band, double top)
{
    std::ostringstream out;
    out << "Records: " << kRows[band].size() << ",Columns: " << kDsaColumns << ",\n";
    out << "Frequency,Temperature,Correction,Gradient,Power by attenuation\n";
    for (double freq : kRows[band]) {
        out << rowStart(freq);
        for (int column = 0; column < kDsaColumns; ++column) {
            char cell[32];
            std::snprintf(cell, sizeof cell, ",%.1f", top - 0.5 * column);
            out << cell;
        }
        out << "\n";
    }
    return out.str();
}

// The DAC table of a path: the level reduction rises with the code, except on LF where it falls.
std::string dacTable(int band, bool wide)
{
    const int columns = wide ? kWideColumns : kNarrowColumns;
    const double step = wide ? 0.01 : 0.02;
    std::ostringstream out;
    out << "Records: " << kRows[band].size() << ",Columns: " << columns << "\n";
    out << "Frequency,Temperature,Correction,Gradient,Reduction by code\n";
    for (double freq : kRows[band]) {
        out << rowStart(freq);
        for (int code = 0; code < columns; ++code) {
            const int steps = band == 0 ? columns - 1 - code : code;
            char cell[32];
            std::snprintf(cell, sizeof cell, ",%.2f", steps * step);
            out << cell;
        }
        out << "\n";
    }
    return out.str();
}

std::string indexTable(int rows)
{
    std::ostringstream out;
    out << "Records: " << rows << "\n"
        << "Row,First,Second\n";
    for (int row = 0; row < rows; ++row) out << row / 2 << "," << row - row / 2 << "\n";
    return out.str();
}

class SetWriter {
public:
    explicit SetWriter(std::string folder) : m_folder(std::move(folder)) {}

    bool write(const std::string& name, const std::string& content)
    {
        std::ofstream out(m_folder + "/" + name, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush()) {
            std::fprintf(stderr, "generate_calibration: cannot write %s/%s\n", m_folder.c_str(), name.c_str());
            return false;
        }
        const Utils* utils = Utils::getInstance();
        m_crc ^= utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), content.data(), content.size()));
        return true;
    }

    // The identity the module computes: the files' CRCs XORed over the initial value, signed off.
    uint32_t identity() const { return Utils::getInstance()->crc32_signoff(m_crc); }

private:
    std::string m_folder;
    uint32_t m_crc = Utils::getInstance()->crc32_init();
};

bool makeFolder(const std::string& path)
{
    if (kavri::makeDirectories(path)) return true;
    std::fprintf(stderr, "generate_calibration: cannot create %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: generate_calibration <folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    if (!makeFolder(folder) || !makeFolder(folder + "/dsa") || !makeFolder(folder + "/dac")) return 1;
    SetWriter set(folder);
    for (int band = 0; band < 4; ++band) {
        int pages = 0;
        for (bool included : kIncluded[band]) pages += included ? 1 : 0;
        // Pages in index order cover rising powers; the highest one reaches kTopPower.
        const double spacing = pages == 4 ? 29.0 : 38.0;
        int rank = 0;
        for (int page = 0; page < 4; ++page) {
            if (!kIncluded[band][page]) continue;
            const double top = kTopPower - (pages - 1 - rank++) * spacing;
            const std::string path = std::string(kBandNames[band]) + "_" + kPageNames[page];
            const bool wide = isWide(band, page);
            if (!set.write(path + "_dsa.csv", dsaTable(band, top)) ||
                !set.write(path + (wide ? "_dac_wide.csv" : "_dac_narrow.csv"), dacTable(band, wide)))
                return 1;
        }
    }
    for (int i = 0; i < kDppFiles; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "dsa/DPP_%.1fGHz_output.csv", 20.0 + 0.5 * i);
        if (!set.write(name, indexTable(kDsaColumns))) return 1;
    }
    if (!set.write("dac/DAC_22.0GHz_output.csv", indexTable(kWideColumns))) return 1;

    char info[256];
    std::snprintf(info, sizeof info, "Time: %s\nCRC32: %08X\nDevice: %s\n", kCalibrationTime, set.identity(), kDevice);
    std::ofstream out(folder + "/calib_info.txt", std::ios::binary | std::ios::trunc);
    out << info;
    return out.flush() ? 0 : 1;
}
