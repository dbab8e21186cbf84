// CalibTable: the singleton, loading the files and the calibration identity.
#include "calibration/calib_table.h"

#include "bsp_log.h"

#include <modutils.h>

#include <cstdarg>
#include <cstdio>
#include <new>

namespace {
const char* const kLogSource = "calib_table";

// Column counts handed to the CSV parser as defaults: one for a DSA table, one for the DAC table
// of a wide path (see isDacWidePath) and one for the DAC table of a narrow path.
constexpr int16_t kDsaColumns = 63;
constexpr int16_t kWideDacColumns = 4096;
constexpr int16_t kNarrowDacColumns = 1240;
// The single VHF DAC index file is read at this frequency; printed with "%.1f", its name ends in
// "22.0GHz_output.csv".
constexpr float kDacIndexGHz = 22.0f;

// Keeps what follows the last '/', or the whole path when there is none:
// "conf/../data/LF_Page_0_dsa.csv" gives "LF_Page_0_dsa.csv", and a path ending in '/' gives an
// empty name.
std::string baseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Logs a line and prints it to standard output, as the factory tools watch the console.
__attribute__((format(printf, 2, 3))) void logAndPrint(int level, const char* format, ...)
{
    // A longer line is cut to 1023 characters, and that same cut text goes to both the log and the
    // console.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    BSP_LOG(level, "%s", line);
    std::printf("%s\n", line);
}

// The CRC-32 of one whole file.
uint32_t fileCrc(const std::vector<char>& buffer, size_t size)
{
    // Each file gets its own finished CRC from init, accumulate and signoff, so callers can XOR it
    // into a running identity in any order. Only the first size bytes are hashed, never the zero
    // that readWhole appends.
    const Utils* utils = Utils::getInstance();
    return utils->crc32_signoff(utils->calculate_crc32(utils->crc32_init(), buffer.data(), size));
}

// The log texts of the ways reading a whole file fails (null: no log).
struct ReadTexts {
    // Each text is a printf format whose single %s takes the file name, filled in by logRead.
    const char* noSize;
    const char* empty;
    const char* noMemory;
    const char* readFailed;
};

void logRead(const char* format, const std::string& name)
{
    if (format) BSP_LOG(LogLevel_ERROR, format, name.c_str());
}

// Reads a whole file into a buffer of size + 1 bytes, the last one zero: kLoaded or the
// reader's code, logged with the file's name.
int readWhole(const std::string& path, const std::string& name, const ReadTexts& texts, std::vector<char>& buffer,
              size_t& size)
{
    const Utils* utils = Utils::getInstance();
    const long fileSize = utils->getFileSize(path);
    if (fileSize < 0) {
        logRead(texts.noSize, name);
        return calib::kNoFile;
    }
    // An empty file is refused before any allocation, so the buffer is never sized for it.
    if (fileSize == 0) {
        logRead(texts.empty, name);
        return calib::kEmptyFile;
    }
    size = static_cast<size_t>(fileSize);
    try {
        // Zero-filled so the byte after the data stays '\0': a 10-byte file gets an 11-byte
        // buffer, and the parser can read it as a C string.
        buffer.assign(size + 1, '\0');
    } catch (const std::bad_alloc&) {
        logRead(texts.noMemory, name);
        return calib::kNoMemory;
    }
    // A file that shrank since its size was taken is not read whole: a failed read.
    if (utils->readFile(path, buffer.data(), size) != fileSize) {
        logRead(texts.readFailed, name);
        return calib::kReadFailed;
    }
    return calib::kLoaded;
}

// A calibration file that cannot be sized logs nothing here; the kNoFile code it returns is left
// for the constructor's loop to judge.
const ReadTexts kTableTexts = {nullptr, "Calibration file is empty: %s", "Memory allocation failed for file buffer: %s",
                               "Failed reading calibration file: %s"};
const ReadTexts kIndexTexts = {"Unable to get VHF indices file size: %s", "VHF indices file is empty: %s",
                               "Memory allocation failed for VHF indices file buffer: %s",
                               "Failed reading VHF indices file: %s"};
}  // namespace

// clang-format off
const bool supportPaths[TopLvlBand_Number][PowerPath_Number] = {
    {true, false, true,  true},  // LF
    {true, true,  false, true},  // MF
    {true, true,  false, true},  // HF
    {true, true,  true,  true},  // VHF
};
// clang-format on

std::unique_ptr<CalibTable> CalibTable::instance;

CalibTable* CalibTable::getInstance(const std::string& confDir, TopLvlBand maxBand)
{
    // First called by FpgaControl construction, before any other thread exists.
    if (!instance) instance.reset(new CalibTable(confDir, maxBand));
    return instance.get();
}

void CalibTable::releaseInstance()
{
    // The tables are emptied before the reset, and the reset leaves instance null, so the next
    // getInstance builds a new one and rereads the files.
    if (instance) instance->cleanLoadedCalibrationData();
    instance.reset();
}

CalibTable::CalibTable(const std::string& confDir, TopLvlBand maxBand) : m_confDir(confDir)
{
    const Utils* utils = Utils::getInstance();
    // The identity starts at the CRC init value; each file XORs in its own finished CRC, and the
    // signoff after loading closes it.
    m_calibCrc32 = utils->crc32_init();
    // A band past VHF is clamped to it, so the loop reads no band beyond the last named one.
    if (maxBand > TopLvlBand_VHF) maxBand = TopLvlBand_VHF;

    int result = calib::kLoaded;
    bool partial = false;
    // A code below kPathExcluded is fatal: everything loaded so far is dropped and both loops end.
    // Any other negative code only marks the load partial, and loading goes on with the next page.
    for (int band = TopLvlBand_LF; band <= maxBand && result >= calib::kPathExcluded; ++band) {
        for (int page = PowerPath_Page_0; page < PowerPath_Number; ++page) {
            result = readCalibrationData(static_cast<TopLvlBand>(band), static_cast<PowerPath>(page));
            if (result < calib::kPathExcluded) {
                cleanLoadedCalibrationData();
                break;
            }
            if (result < 0) partial = true;
        }
    }
    // The VHF index tables are read only when VHF was requested and the band tables had no fatal
    // code; the DAC index is read after the DSA index, and a fatal code from either clears the
    // band tables too.
    if (maxBand == TopLvlBand_VHF && result >= calib::kPathExcluded) {
        result = VHF_LoadDsaIndecies();
        if (result >= calib::kPathExcluded) result = VHF_LoadDacIndecies();
        if (result < calib::kPathExcluded) cleanLoadedCalibrationData();
    }
    // Signed off even after a failure, so calibCrc32 always holds a closed value; hasCalibration
    // is what tells whether any table stands behind it.
    m_calibCrc32 = utils->crc32_signoff(m_calibCrc32);

    if (result < calib::kPathExcluded)
        logAndPrint(LogLevel_FATAL, "*** Calibration tables loading failure. No calibration! ***");
    else
        logAndPrint(LogLevel_INFO, "%s loading of calibration tables", partial ? "Partial" : "Full");
}

// DSA is read before DAC, and DAC only when DSA returned kLoaded, so an excluded or failing DSA
// file leaves that path's DAC slot untouched.
int CalibTable::readCalibrationData(TopLvlBand band, PowerPath page)
{
    int index = 0;
    if (!isPathIncluded(band, page)) return calib::kPathExcluded;
    if (!getCalibrationDataIdx(band, page, index)) return calib::kRecordError;
    const int result = readCalibrationFile(band, page, Device_DSA);
    if (result != calib::kLoaded) return result;
    return readCalibrationFile(band, page, Device_DAC);
}

std::string CalibTable::getCalibrationFilePath(TopLvlBand band, PowerPath page, Device device) const
{
    // A band or page out of range gives an empty path.
    if (band < TopLvlBand_LF || band >= TopLvlBand_Number || page < PowerPath_Page_0 || page >= PowerPath_Number)
        return {};
    const char* suffix = device == Device_DSA        ? "_dsa.csv"
                         : isDacWidePath(band, page) ? "_dac_wide.csv"
                                                     : "_dac_narrow.csv";
    // With conf "conf/", HF, Page_3 and DAC this gives "conf/../data/HF_Page_3_dac_wide.csv",
    // because HF Page_3 is a wide path.
    return m_confDir + "../data/" + m_arrTopLvlBandNames[band] + "_" + m_arrPowerPathNames[page] + suffix;
}

int CalibTable::readCalibrationFile(TopLvlBand band, PowerPath page, Device device)
{
    // The checks are repeated because tests call this directly.
    int index = 0;
    if (!isPathIncluded(band, page)) return calib::kPathExcluded;
    if (!getCalibrationDataIdx(band, page, index)) return calib::kRecordError;
    const std::string path = getCalibrationFilePath(band, page, device);
    const std::string name = baseName(path);

    std::vector<char> buffer;
    size_t size = 0;
    const int read = readWhole(path, name, kTableTexts, buffer, size);
    if (read != calib::kLoaded) return read;
    // The CRC enters before parsing, so a file that is read whole but rejected by the parser still
    // counts in the identity.
    m_calibCrc32 ^= fileCrc(buffer, size);

    const int16_t defaultColumns = device == Device_DSA        ? kDsaColumns
                                   : isDacWidePath(band, page) ? kWideDacColumns
                                                               : kNarrowDacColumns;
    calib::CsvParserState state(name.c_str(), buffer.data(), size);
    std::vector<CalibData> rows;
    dbDim_t dim;
    const int result = calib::parseCalibrationTable(state, defaultColumns, rows, dim);
    // Only a record error is also printed to the console, with a fallback text when the parser
    // gave none; other codes go only to the log, with the parser's text, which may be empty.
    if (result != calib::kLoaded) {
        if (result == calib::kRecordError)
            logAndPrint(LogLevel_ERROR, "%s",
                        state.error.empty() ? (name + ": load failed").c_str() : state.error.c_str());
        else
            BSP_LOG(LogLevel_ERROR, "%s", state.error.c_str());
        return result;
    }
    // A path's slot is replaced only on success; a failed parse leaves whatever the slot held.
    if (device == Device_DSA) {
        m_dsaData[static_cast<size_t>(index)] = std::move(rows);
        m_dsaCount[static_cast<size_t>(index)] = dim;
    } else {
        m_dacData[static_cast<size_t>(index)] = std::move(rows);
        m_dacCount[static_cast<size_t>(index)] = dim;
    }
    logAndPrint(LogLevel_INFO, "Loaded calibration file: %s", name.c_str());
    return calib::kLoaded;
}

int CalibTable::VHF_LoadIdxTableFile(const char* path, idxTable_t& table, uint32_t& crc)
{
    // The table is reset first, so on any failure the caller holds an empty table, not stale data.
    table = idxTable_t{};
    if (!path) return calib::kRecordError;
    std::vector<char> buffer;
    size_t size = 0;
    // The full path is passed as the name, so a failed read logs the whole path, whereas
    // calibration files log only their base name.
    const int read = readWhole(path, path, kIndexTexts, buffer, size);
    if (read != calib::kLoaded) return read;
    // XORed into the caller's CRC before parsing, as the calibration files are.
    crc ^= fileCrc(buffer, size);
    const std::string name = baseName(path);
    calib::CsvParserState state(name.c_str(), buffer.data(), size);
    const int result = calib::parseIndexTable(state, table);
    if (result != calib::kLoaded) BSP_LOG(LogLevel_ERROR, "%s", state.error.c_str());
    return result;
}

int CalibTable::loadIndexSet(std::vector<idxTable_t>& tables, int count, const char* folder, float firstGHz,
                             const char* kind)
{
    // Each table starts value-initialised. A failure part-way leaves the earlier tables filled and
    // the rest empty, and the constructor then clears them all.
    tables.clear();
    try {
        tables.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        BSP_LOG(LogLevel_ERROR, "memory allocation %s failed", std::string(kind) == "DSA" ? "dsa pairs" : "dac Tables");
        return calib::kNoMemory;
    }
    for (int i = 0; i < count; ++i) {
        char frequency[32];
        // The index is scaled by m_vhfDelta and printed with one decimal: with 20.0 and 0.5, i = 3
        // gives "21.5", so the path ends in "DPP_21.5GHz_output.csv".
        std::snprintf(frequency, sizeof frequency, "%.1f", static_cast<double>(firstGHz + i * m_vhfDelta));
        const std::string path = m_confDir + folder + frequency + "GHz_output.csv";
        // The first file that fails ends the whole set.
        if (VHF_LoadIdxTableFile(path.c_str(), tables[static_cast<size_t>(i)], m_calibCrc32) != calib::kLoaded) {
            BSP_LOG(LogLevel_ERROR, "Failed loading VHF %s indices file: %s", kind, path.c_str());
            return calib::kRecordError;
        }
        logAndPrint(LogLevel_INFO, "Loaded VHF %s indices file: %s", kind, path.c_str());
    }
    return calib::kLoaded;
}

int CalibTable::VHF_LoadDsaIndecies()
{
    // (40 - 20) / 0.5 + 1 = 41 files, from 20.0 to 40.0 GHz; the quotient 40 is exact in float, so
    // the cast keeps the last file.
    const int count = static_cast<int>((m_vhfHigh - m_vhfLow) / m_vhfDelta + 1);
    return loadIndexSet(m_dsaTables, count, "../data/dsa/DPP_", m_vhfLow, "DSA");
}

int CalibTable::VHF_LoadDacIndecies()
{
    return loadIndexSet(m_dacTables, 1, "../data/dac/DAC_", kDacIndexGHz, "DAC");
}

bool CalibTable::cleanLoadedCalibrationData()
{
    // Every path slot and both index sets are emptied; the result is true in every case.
    for (int index = 0; index < kPathCount; ++index) cleanCalibrationData(index);
    m_dsaTables.clear();
    m_dacTables.clear();
    return true;
}

void CalibTable::cleanCalibrationData(int index)
{
    if (index < 0 || index >= kPathCount) return;
    const size_t at = static_cast<size_t>(index);
    m_dsaData[at].clear();
    // After clear, shrink_to_fit asks for the memory back.
    m_dsaData[at].shrink_to_fit();
    m_dacData[at].clear();
    m_dacData[at].shrink_to_fit();
    // A value-initialised dbDim_t has zero records, which is what hasCalibration reads.
    m_dsaCount[at] = dbDim_t{};
    m_dacCount[at] = dbDim_t{};
}

bool CalibTable::hasCalibration() const
{
    // Only the DSA record counts are consulted: a path holding DSA rows counts as calibrated.
    for (int index = 0; index < kPathCount; ++index) {
        if (m_dsaCount[static_cast<size_t>(index)].records > 0) return true;
    }
    return false;
}

bool CalibTable::getCalibrationDataIdx(TopLvlBand band, PowerPath page, int& index) const
{
    if (band < TopLvlBand_LF || band >= TopLvlBand_Number || page < PowerPath_Page_0 || page >= PowerPath_Number) {
        BSP_LOG(LogLevel_ERROR, "Unable to get calibration data index: Sanity check failed");
        return false;
    }
    // With four pages, HF (the third band, index 2) and Page_3 give 2 * 4 + 3 = 11.
    index = band * PowerPath_Number + page;
    return true;
}

bool CalibTable::isPathIncluded(TopLvlBand band, PowerPath page) const
{
    if (band < TopLvlBand_LF || band >= TopLvlBand_Number || page < PowerPath_Page_0 || page >= PowerPath_Number) {
        BSP_LOG(LogLevel_ERROR, "Excluded path check: Sanity check failed");
        return false;
    }
    // Per supportPaths, LF has no Page_1, and MF and HF have no Page_2.
    return supportPaths[band][page];
}

bool CalibTable::isDacWidePath(TopLvlBand band, PowerPath page)
{
    // Every LF and VHF page is wide, as is Page_0 of any band and HF Page_3; the rest are narrow,
    // for example MF Page_3 and HF Page_1.
    return band == TopLvlBand_LF || band == TopLvlBand_VHF || page == PowerPath_Page_0 ||
           (band == TopLvlBand_HF && page == PowerPath_Page_3);
}
