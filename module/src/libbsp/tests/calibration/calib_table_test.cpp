// Loading the calibration files of a folder, the calibration identity and the power lookup,
// over small tables written for each case.
#include "calibration/calib_table.h"

#include "../log_capture.h"
#include "flatness/flat_corr.h"
#include "testsupport/temp_root.h"

#include <modutils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using kavri::testsupport::TempRoot;

// A table file: a row per frequency, the same cells (dBm or dB) on every row unless a row
// gives its own.
std::string table(const std::vector<double>& freqs, const std::vector<std::vector<double>>& cells)
{
    // The header takes its column count from the first cell list only, so every list passed should
    // have the same width, and cells must not be empty. For example, table({100, 200}, {{16, 15}})
    // gives "Records: 2,Columns: 2", the column header, then "100,30,0,0,16,15" and
    // "200,30,0,0,16,15".
    char line[64];
    std::snprintf(line, sizeof line, "Records: %zu,Columns: %zu\n", freqs.size(), cells.front().size());
    std::string text = std::string(line) + "Frequency,Temperature,Correction,Gradient,Cells\n";
    for (size_t r = 0; r < freqs.size(); ++r) {
        // Each row starts with its frequency, then temperature 30, correction 0 and gradient 0. %g
        // keeps whole numbers short, so 100 prints as "100".
        std::snprintf(line, sizeof line, "%g,30,0,0", freqs[r]);
        text += line;
        // Rows past the last given list reuse it. With two frequencies and
        // {{16,15,14,13},{15,14,13,12}}, row 1 takes the second list; with a single list, both
        // rows share it.
        for (double cell : cells[std::min(r, cells.size() - 1)]) {
            std::snprintf(line, sizeof line, ",%g", cell);
            text += line;
        }
        text += "\n";
    }
    return text;
}

// Index files carry only a "Records:" header and a Row,A,B line, then one "a,b" line per pair.
std::string indexFile(const std::vector<std::pair<int, int>>& pairs)
{
    std::string text = "Records: " + std::to_string(pairs.size()) + "\nRow,A,B\n";
    for (const auto& [a, b] : pairs) text += std::to_string(a) + "," + std::to_string(b) + "\n";
    return text;
}

const std::vector<double> kReductions = {0, 1, 2, 3, 4, 5, 6, 7};  // DAC code k removes k dB
// This is the LF order, where code k removes 7 - k dB, so the highest level is code 7 rather than
// code 0.
const std::vector<double> kFallingReductions = {7, 6, 5, 4, 3, 2, 1, 0};

class CalibTableTest : public ::testing::Test {
protected:
    // Both singletons are reset after each test, so neither the tables nor the flatness point and
    // enable set by a test reach the next one.
    ~CalibTableTest() override
    {
        CalibTable::resetInstanceForTests();
        FlatCorr::resetInstanceForTests();
    }

    // A file written here is also kept in m_files under its data-relative name, and identityOf
    // hashes only that record. Files written straight through root are not counted. A failing
    // ASSERT returns from put, not from the test.
    void put(const std::string& name, const std::string& content)
    {
        ASSERT_TRUE(root.writeFile(m_set + "/data/" + name, content));
        m_files[name] = content;
    }
    // A DSA table and its DAC table (8 codes removing 0..7 dB; falling on LF).
    void path(const char* name, const std::vector<double>& freqs, const std::vector<std::vector<double>>& dsa,
              bool wide = true)
    {
        put(std::string(name) + "_dsa.csv", table(freqs, dsa));
        // Only names beginning with "LF" get the falling DAC table; "VHF_Page_0" compares "VH" and
        // gets the rising one.
        const bool lf = std::string(name).compare(0, 2, "LF") == 0;
        // The wide flag picks only the DAC file's name; both names get the same reductions.
        put(std::string(name) + (wide ? "_dac_wide.csv" : "_dac_narrow.csv"),
            table(freqs, {lf ? kFallingReductions : kReductions}));
    }
    // The VHF index files: DPP file i maps column r to (i, r), the DAC file code k to (100+k, 200+k).
    void vhfIndexFiles(int dppRows = 4)
    {
        // This writes 41 DPP files, from 20.0 to 40.0 GHz in 0.5 GHz steps. i = 40 gives
        // "dsa/DPP_40.0GHz_output.csv".
        for (int i = 0; i < 41; ++i) {
            std::vector<std::pair<int, int>> pairs;
            // With dppRows = 2, only columns 0 and 1 have a row, which
            // AnUnmappedVhfRowFailsTheLookup relies on.
            for (int r = 0; r < dppRows; ++r) pairs.push_back({i, r});
            char name[64];
            std::snprintf(name, sizeof name, "dsa/DPP_%.1fGHz_output.csv", 20.0 + 0.5 * i);
            put(name, indexFile(pairs));
        }
        std::vector<std::pair<int, int>> dac;
        // DAC code k maps to the pair (100 + k, 200 + k), so code 4 reads back as 104 and 204.
        for (int k = 0; k < 8; ++k) dac.push_back({100 + k, 200 + k});
        put("dac/DAC_22.0GHz_output.csv", indexFile(dac));
    }
    CalibTable& load(TopLvlBand maxBand)
    {
        // Resetting first makes getInstance read the current m_set with this maxBand. Callers use
        // the returned reference before the next load.
        CalibTable::resetInstanceForTests();
        EXPECT_TRUE(root.makeFolder(m_set + "/conf"));  // the tables are looked up through it
        // The path names conf/ with a trailing slash; the tables themselves sit in the sibling
        // data/ folder.
        return *CalibTable::getInstance(root.path() + "/" + m_set + "/conf/", maxBand);
    }
    // The identity of some of the files written, XORed in the reverse order of their names.
    uint32_t identityOf(const std::vector<std::string>& names) const
    {
        // Each file's signed-off CRC is XORed into one accumulator that starts at crc32_init, and
        // the result is signed off once more. Since XOR is order-free, the reverse walk gives the
        // same value as any other order, and two names swapping contents leave it unchanged. A
        // name never put makes at() throw.
        const Utils* utils = Utils::getInstance();
        uint32_t crc = utils->crc32_init();
        for (auto name = names.rbegin(); name != names.rend(); ++name) {
            const std::string& content = m_files.at(*name);
            // Each file's CRC starts from a fresh init, so its value does not depend on the files
            // before it.
            crc ^= utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), content.data(), content.size()));
        }
        return utils->crc32_signoff(crc);
    }
    // Names come out in m_files' sorted order, once for each prefix they match.
    std::vector<std::string> filesStartingWith(const std::vector<std::string>& prefixes) const
    {
        std::vector<std::string> names;
        for (const auto& entry : m_files) {
            for (const std::string& prefix : prefixes) {
                if (entry.first.compare(0, prefix.size(), prefix) == 0) names.push_back(entry.first);
            }
        }
        return names;
    }

    TempRoot root{false};
    LogCapture log;
    std::string m_set = "set";  // the folder holding conf/ and data/
    // m_files is keyed by data-relative name. put overwrites an entry of the same name, so it
    // holds the latest content only. OneBadFile clears it for each new folder.
    std::map<std::string, std::string> m_files;
};

// This flattens (band, page) into one index, with PowerPath_Number pages per band, in the form
// dsaCount and dacCount take.
int pathIndex(TopLvlBand band, PowerPath page)
{
    return band * PowerPath_Number + page;
}

TEST_F(CalibTableTest, MaxBandChoosesTheBandsAndTheIdentityCoversTheirFiles)
{
    const std::vector<double> freqs = {100, 200};
    // Each table has two rows of two cells, so every loaded DSA table reports 2 records.
    for (const char* name : {"LF_Page_0", "MF_Page_0", "HF_Page_0", "VHF_Page_0"}) path(name, freqs, {{16, 15}});
    vhfIndexFiles();

    CalibTable& calib = load(TopLvlBand_MF);
    EXPECT_TRUE(calib.hasCalibration());
    EXPECT_EQ(calib.dsaCount(pathIndex(TopLvlBand_LF, PowerPath_Page_0)).records, 2);
    // The DAC table's 8 reductions give its 8 columns.
    EXPECT_EQ(calib.dacCount(pathIndex(TopLvlBand_MF, PowerPath_Page_0)).columns, 8);
    // Loading up to MF leaves HF empty even though its files exist, and none of the 41 DPP files
    // is read.
    EXPECT_EQ(calib.dsaCount(pathIndex(TopLvlBand_HF, PowerPath_Page_0)).records, 0);
    EXPECT_EQ(calib.dsaTablesCount(), 0);
    EXPECT_FALSE(log.contains("HF_Page_0"));
    EXPECT_FALSE(log.contains("VHF DSA indices"));
    EXPECT_TRUE(log.contains("Partial loading of calibration tables"));  // pages without files
    EXPECT_EQ(calib.calibCrc32(), identityOf(filesStartingWith({"LF_", "MF_"})));

    // Loading up to VHF adds the 41 DPP tables and the single DAC index table, and every file
    // joins the identity.
    CalibTable& all = load(TopLvlBand_VHF);
    EXPECT_EQ(all.dsaCount(pathIndex(TopLvlBand_VHF, PowerPath_Page_0)).records, 2);
    EXPECT_EQ(all.dsaTablesCount(), 41);
    EXPECT_EQ(all.dacTablesCount(), 1);
    EXPECT_TRUE(log.contains("Loaded VHF DSA indices file: "));
    EXPECT_EQ(all.calibCrc32(), identityOf(filesStartingWith({"LF_", "MF_", "HF_", "VHF_", "dsa/", "dac/"})));
}

struct LoadCase {
    const char* what;
    // The file is relative to data/. A '/' in it turns the case into a folder standing where that
    // file's name should be.
    const char* file;     // written over the good set; empty content: an empty file
    std::string content;  // "<none>": the file is left out
    // calibrated is what hasCalibration must return after the load.
    bool calibrated;
    const char* logged;
};

TEST_F(CalibTableTest, OneBadFileDecidesBetweenPartialAndNoCalibration)
{
    // The record line has one cell where the header promises two. "100,30,0,0,5" is 12 characters,
    // so the missing ',' is reported at column 13.
    const std::string bad = "Records: 1,Columns: 2\nT\n100,30,0,0,5\n";
    const LoadCase cases[] = {
        {"missing DSA file", "LF_Page_2_dsa.csv", "<none>", true, "Partial loading of calibration tables"},
        {"empty file", "MF_Page_0_dsa.csv", "", false, "Calibration file is empty: MF_Page_0_dsa.csv"},
        {"record error in HF after LF and MF", "HF_Page_0_dsa.csv", bad, false,
         "HF_Page_0_dsa.csv: line 3, column 13: expected ','"},
        {"header error of a DAC table", "MF_Page_0_dac_wide.csv", "Rows: 1\n", false,
         "MF_Page_0_dac_wide.csv: line 1, column 1: expected 'Records:' at start of file"},
        {"a folder where a file is expected", "HF_Page_0_dsa.csv/x", "", true, "Partial loading"},
    };
    // Each case writes a fresh folder, set1 to set5, so an earlier case's broken file cannot
    // affect a later one.
    int set = 0;
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.what);
        m_set = "set" + std::to_string(++set);
        m_files.clear();
        // LF_Page_2 is part of the good set, so removing it leaves a page without files, a partial
        // load that stays calibrated.
        for (const char* name : {"LF_Page_0", "LF_Page_2", "MF_Page_0", "HF_Page_0"})
            path(name, {100, 200}, {{16, 15}});
        const std::string file = m_set + "/data/" + c.file;
        // The HF DSA file is removed and a folder path is made through its name. The case expects
        // this read like a missing page.
        if (std::string(c.file).find('/') != std::string::npos) {
            ASSERT_EQ(::remove(root.file(m_set + "/data/HF_Page_0_dsa.csv").c_str()), 0);
            ASSERT_TRUE(root.makeFolder(file));
        } else if (c.content == "<none>") {
            ASSERT_EQ(::remove(root.file(file).c_str()), 0);
        } else {
            // Empty content writes a zero-length file, which fails the whole load.
            ASSERT_TRUE(root.writeFile(file, c.content));
        }
        CalibTable& calib = load(TopLvlBand_HF);
        EXPECT_EQ(calib.hasCalibration(), c.calibrated);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        // A failed load must leave every path at zero records and refuse any lookup.
        if (!c.calibrated) {
            EXPECT_TRUE(log.contains("*** Calibration tables loading failure. No calibration! ***"));
            for (int index = 0; index < CalibTable::kPathCount; ++index) {
                EXPECT_EQ(calib.dsaCount(index).records, 0);
                EXPECT_EQ(calib.dacCount(index).records, 0);
            }
            PowerCfgIn_t in{TopLvlBand_LF, 100.0, 0.0f, 0.0f};
            PowerCfgOut_t out;
            EXPECT_FALSE(calib.getPowerPath(in, out));
        }
    }
}

TEST_F(CalibTableTest, TheIdentityIsTheSameWhateverTheFileOrder)
{
    // Two folders with the same two contents under swapped names give the same identity.
    const std::string a = table({100, 200}, {{16, 15}});
    // The two contents differ in both frequency and cells, so they hash to different per-file
    // values.
    const std::string b = table({100, 300}, {{12, 11}});
    uint32_t identities[2] = {};
    for (int order = 0; order < 2; ++order) {
        m_set = "order" + std::to_string(order);
        put("LF_Page_0_dsa.csv", order == 0 ? a : b);
        put("LF_Page_2_dsa.csv", order == 0 ? b : a);
        // Both folders load with LF as the top band, so only these two files count.
        identities[order] = load(TopLvlBand_LF).calibCrc32();
    }
    EXPECT_EQ(identities[0], identities[1]);
    EXPECT_EQ(identities[0], identityOf({"LF_Page_0_dsa.csv", "LF_Page_2_dsa.csv"}));
    // The identity must differ from the empty one, init signed off with nothing XORed.
    EXPECT_NE(identities[0], Utils::getInstance()->crc32_signoff(Utils::getInstance()->crc32_init()));
}

TEST(CalibSearch, FrequencyRows)
{
    std::vector<CalibData> rows(3);
    rows[0].freq = 100;
    rows[1].freq = 200;
    rows[2].freq = 300;
    // The search picks the last row at or below the frequency, clamped at both ends: 250 gives row
    // 1 and 299.9 still row 1, 50 gives row 0, 350 gives row 2.
    const std::pair<double, int> cases[] = {{50, 0}, {100, 0}, {200, 1}, {250, 1}, {299.9, 1}, {300, 2}, {350, 2}};
    for (const auto& [freq, expected] : cases) {
        int row = -1;
        EXPECT_TRUE(CalibTable::calibrationBinaryFrequencySearch(rows.data(), 3, freq, row));
        EXPECT_EQ(row, expected) << freq;
    }
    int row = -1;
    // With zero rows nothing is found.
    EXPECT_FALSE(CalibTable::calibrationBinaryFrequencySearch(rows.data(), 0, 100, row));
}

TEST(CalibSearch, CellsOfDsaAndDacRows)
{
    const int16_t dsa[] = {3500, 3000, 2500, 2000};
    const int16_t dac[] = {100, 200, 300};
    // The value -32768 marks a gap. Searches skip it, and both found columns here are past the two
    // leading gaps.
    const int16_t leadingGaps[] = {-32768, -32768, 3000, 2000, 1000};
    const int16_t empty[] = {-32768, -32768};
    struct Case {
        Device device;
        const int16_t* cells;
        uint32_t n;
        int16_t target;
        bool ascending;
        bool found;
        int column;
    } cases[] = {
        {Device_DSA, dsa, 4, 2700, false, true, 1},  // the cell at or above the target
        {Device_DSA, dsa, 4, 2900, false, true, 1},         {Device_DSA, dsa, 4, 3000, false, true, 1},
        {Device_DSA, dsa, 4, 3600, false, true, 0},         {Device_DSA, dsa, 4, 1900, false, true, 3},
        {Device_DAC, dac, 3, 250, true, true, 1},  // a tie goes to the lower column
        {Device_DAC, dac, 3, 260, true, true, 2},           {Device_DAC, dac, 3, 50, true, true, 0},
        {Device_DAC, dac, 3, 350, true, true, 2},           {Device_DSA, leadingGaps, 5, 3100, false, true, 2},
        {Device_DSA, leadingGaps, 5, 1500, false, true, 3}, {Device_DSA, empty, 2, 0, false, false, -1},
        {Device_DAC, dac, 0, 0, true, false, -1},
    };
    for (const Case& c : cases) {
        int column = -1;
        EXPECT_EQ(CalibTable::calibrationBinarySearch(c.device, c.cells, c.n, c.target, c.ascending, column), c.found)
            << c.target;
        EXPECT_EQ(column, c.column) << c.target;
    }
    // getMinDsa gives the first non-gap column, 2 here. For a row that is all gaps it returns the
    // cell count.
    EXPECT_EQ(CalibTable::getMinDsa(leadingGaps, 5), 2u);
    EXPECT_EQ(CalibTable::getMinDsa(empty, 2), 2u);
}

struct LookupCase {
    TopLvlBand band;
    double freqMHz;
    float power;
    bool found;
    PowerPath page;
    int dsa;
    int dac;
};

TEST_F(CalibTableTest, PageColumnAndCode)
{
    // MF: Page_0 the low page, Page_1 the high one; the second row 1 dB weaker.
    path("MF_Page_0", {1000, 2000}, {{-30, -31, -32, -33}});
    path("MF_Page_1", {1000, 2000}, {{16, 15, 14, 13}, {15, 14, 13, 12}}, false);
    path("LF_Page_0", {100, 200}, {{16, 15, 14, 13}});
    CalibTable& calib = load(TopLvlBand_MF);
    const LookupCase cases[] = {
        // 10 dBm on a row: DSA target (10 + 4 + 20) x 100 = 3400 -> column 2 (14 dBm); DAC removes 4 dB.
        {TopLvlBand_MF, 1000, 10.0f, true, PowerPath_Page_1, 2, 4},
        // Between rows the column stays and the code is interpolated: 4 on row 0, 3 on row 1.
        {TopLvlBand_MF, 1500, 10.0f, true, PowerPath_Page_1, 2, 3},
        {TopLvlBand_MF, 2000, 10.0f, true, PowerPath_Page_1, 1, 4},
        // The low page serves what it reaches.
        {TopLvlBand_MF, 1000, -32.0f, true, PowerPath_Page_0, 0, 2},
        // More than every page delivers: the strongest page, DAC at its highest level.
        {TopLvlBand_MF, 1000, 25.0f, true, PowerPath_Page_1, 0, 0},
        {TopLvlBand_LF, 100, 25.0f, true, PowerPath_Page_0, 0, 7},
        // Short of the page by less than 4 dB: no degrading, the DAC removes nothing.
        {TopLvlBand_MF, 1000, 17.0f, true, PowerPath_Page_1, 0, 0},
        {TopLvlBand_MF, 999, 0.0f, false, PowerPath_NotSet, -1, -1},
        {TopLvlBand_MF, 2001, 0.0f, false, PowerPath_NotSet, -1, -1},
        {TopLvlBand_HF, 10000, 0.0f, false, PowerPath_NotSet, -1, -1},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.freqMHz) + " MHz " + std::to_string(c.power) + " dBm");
        PowerCfgIn_t in{c.band, c.freqMHz, c.power, 0.0f};
        PowerCfgOut_t out;
        // Outputs are checked only where the lookup succeeds; a failed case leaves out unread.
        ASSERT_EQ(calib.getPowerPath(in, out), c.found);
        if (!c.found) continue;
        EXPECT_EQ(out.pwPage, c.page);
        EXPECT_EQ(out.dsaIdx[0], c.dsa);
        EXPECT_EQ(out.dacIdx[0], c.dac);
    }
    EXPECT_TRUE(log.contains("Unable to get requested power. degrading power"));
    // The out-of-range line comes from the 999 MHz case, measured against the MF tables' 1000 to
    // 2000 MHz rows.
    EXPECT_TRUE(log.contains("Frequency: 999.000000 MHz] out of range (1000.000000 to 2000.000000)"));
}

TEST_F(CalibTableTest, CompensationMovesTheRequest)
{
    // The single row has temperature 25, correction 1 and gradient -0.1 over cells 16..13 dBm, one
    // dB apart.
    put("MF_Page_0_dsa.csv", "Records: 1,Columns: 4\nT\n1000,25,1,-0.1,16,15,14,13\n");
    put("MF_Page_0_dac_wide.csv", table({1000}, {kReductions}));
    CalibTable& calib = load(TopLvlBand_MF);
    calib.setSensorTemperature(35.0f);
    // 10 dBm, plus the row's 1 dB correction, plus (35 - 25) x |-0.1| dB: one column per dB.
    const struct {
        bool power;
        bool temperature;
        int dsa;
    } cases[] = {{false, false, 2}, {true, false, 1}, {false, true, 1}, {true, true, 0}};
    for (const auto& c : cases) {
        calib.setCompensation(c.power, c.temperature);
        PowerCfgIn_t in{TopLvlBand_MF, 1000, 10.0f, 0.0f};
        PowerCfgOut_t out;
        float effective = 0.0f;
        ASSERT_TRUE(calib.getCalibrationDsaDac(in, PowerPath_Page_0, out, effective));
        EXPECT_FLOAT_EQ(effective, 10.0f + (c.power ? 1.0f : 0.0f) + (c.temperature ? 1.0f : 0.0f));
        EXPECT_EQ(out.dsaIdx[0], c.dsa) << c.power << c.temperature;
        // The DAC code stays at 4 in every case; only the DSA column follows the compensated
        // request.
        EXPECT_EQ(out.dacIdx[0], 4) << c.power << c.temperature;
    }
}

TEST_F(CalibTableTest, VhfIndexTablesMapColumnAndCode)
{
    path("VHF_Page_0", {19000, 40000}, {{16, 15, 14, 13}});
    vhfIndexFiles();
    CalibTable& calib = load(TopLvlBand_VHF);
    EXPECT_EQ(calib.getDPPIndex(20000), 0);
    EXPECT_EQ(calib.getDPPIndex(40000), 40);
    // DPP files are 500 MHz apart from 20000 MHz, and the nearest one is chosen. (24260 - 20000) /
    // 500 = 8.52 gives 9, 30200 gives 20.4 and so 20, and 30300 gives 20.6 and so 21.
    EXPECT_EQ(calib.getDPPIndex(24260), 9);
    const struct {
        double freqMHz;
        bool found;
        int dpp;  // the DPP table used
    } cases[] = {{30200, true, 20}, {30300, true, 21}, {40000, true, 40}, {19000, false, -1}};
    for (const auto& c : cases) {
        PowerCfgIn_t in{TopLvlBand_VHF, c.freqMHz, 10.0f, 0.0f};
        PowerCfgOut_t out;
        ASSERT_EQ(calib.getPowerPath(in, out), c.found) << c.freqMHz;
        if (!c.found) continue;
        EXPECT_EQ(out.dsaIdx[0], c.dpp);
        // 10 dBm picks column 2 and DAC code 4, as on MF. The DPP pair (i, 2) and the DAC pair
        // (104, 204) come from vhfIndexFiles.
        EXPECT_EQ(out.dsaIdx[1], 2);  // column 2
        EXPECT_EQ(out.dacIdx[0], 104);
        EXPECT_EQ(out.dacIdx[1], 204);
    }
}

TEST_F(CalibTableTest, AnUnmappedVhfRowFailsTheLookup)
{
    path("VHF_Page_0", {20000, 40000}, {{16, 15, 14, 13}});
    vhfIndexFiles(2);  // columns 2 and 3 have no DPP row
    CalibTable& calib = load(TopLvlBand_VHF);
    PowerCfgIn_t in{TopLvlBand_VHF, 30000, 10.0f, 0.0f};
    PowerCfgOut_t out;
    // 10 dBm needs column 2, which the two-row DPP files lack.
    EXPECT_FALSE(calib.getPowerPath(in, out));
    EXPECT_TRUE(log.contains("Failed to extract VHF indecies: base index=2"));
    in.powerReq = 12.0f;  // column 0
    EXPECT_TRUE(calib.getPowerPath(in, out));
}

TEST_F(CalibTableTest, AmLevelKeepsTheDacAtItsHighestLevel)
{
    path("MF_Page_0", {1000, 2000}, {{5, 4, 3, 2, 1}});
    path("LF_Page_0", {100, 200}, {{5, 4, 3, 2, 1}});
    CalibTable& calib = load(TopLvlBand_MF);
    // Depth 50 at 0 dBm: looked up for 0 + 3 - 4 = -1 dBm, so the DSA target is that of 3 dBm.
    PowerCfgIn_t in{TopLvlBand_MF, 1500, 0.0f, 0.0f};
    PowerCfgOut_t out;
    ASSERT_TRUE(calib.getParamsForAM(in, 50.0f, out));
    // getParamsForAM writes the adjusted request back into in.powerReq.
    EXPECT_FLOAT_EQ(in.powerReq, -1.0f);
    EXPECT_EQ(out.pwPage, PowerPath_Page_0);
    EXPECT_EQ(out.dsaIdx[0], 2);
    EXPECT_EQ(out.dacIdx[0], 0);
    EXPECT_EQ(out.dacIdx[1], 0);

    // With flatness correction on, its value at the output frequency joins the request.
    FlatCorr* flatness = FlatCorr::getInstance();
    // The point is at 1.5 GHz in Hz. Its value of 100 reads back below as an FCValue of 1.0 at
    // 1500 MHz.
    ASSERT_EQ(flatness->addFCPoint({1500000000, 100}), 0);
    ASSERT_EQ(flatness->setFCEnable(true), 0);
    PowerCfgIn_t lf{TopLvlBand_LF, 150, 0.0f, 0.0f};
    ASSERT_TRUE(calib.getParamsForAM(lf, 50.0f, out));
    EXPECT_FLOAT_EQ(lf.FCValue, 0.0f);  // 150 MHz lies below the only point
    EXPECT_EQ(out.dacIdx[0], 7);        // LF: the last code
    in = PowerCfgIn_t{TopLvlBand_MF, 1500, 0.0f, 0.0f};
    ASSERT_TRUE(calib.getParamsForAM(in, 50.0f, out));
    EXPECT_FLOAT_EQ(in.FCValue, 1.0f);
    // The 1 dB of flatness moves the DSA target from 3 to 4 dBm, one column stronger.
    EXPECT_EQ(out.dsaIdx[0], 1);  // 4 dBm
}

}  // namespace
