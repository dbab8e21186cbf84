// CalibTable: the module's factory calibration and the power lookup over it. For a band, a
// frequency and a requested power, the lookup gives the power page, the step-attenuator (DSA)
// column and the level-DAC code; for the VHF band it maps both through the VHF index tables.
//
// The tables are CSV files in the data folder beside the configuration folder
// ("<conf>/../data/"): per band and page a DSA table and a DAC table, plus 41 DPP index files
// (data/dsa/) and one DAC index file (data/dac/) for VHF. They are read once, when the
// singleton is built during FpgaControl construction; a fatal error in any file leaves no
// table at all, so every lookup fails. Every file read feeds the calibration identity, a CRC-32
// independent of the order of the files; nothing loaded reads as "not calibrated".
//
// Lookups run under FpgaControl's power lock (they write m_dacTargetFreqInd); the temperature
// the compensation uses is written by the sensor read of another thread.
//
// Tests: CalibTable::resetInstanceForTests() destroys the singleton, so the next getInstance
// reads the folder it is given.
#pragma once

#include "bsp/bsp_types.h"
#include "calibration/calib_csv.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Power pages each band has (band by page).
extern const bool supportPaths[TopLvlBand_Number][PowerPath_Number];

class CalibTable final {
public:
    static constexpr int kPathCount = TopLvlBand_Number * PowerPath_Number;

    // Built on the first call over confDir (ending in "/") with the tables of bands LF up to
    // maxBand; later calls return it and ignore their arguments.
    static CalibTable* getInstance(const std::string& confDir, TopLvlBand maxBand);
    // Releases the tables and destroys the singleton (the owner's end, and tests).
    static void releaseInstance();
    static void resetInstanceForTests() { releaseInstance(); }

    ~CalibTable() = default;
    CalibTable(const CalibTable&) = delete;
    CalibTable& operator=(const CalibTable&) = delete;

    // Loading (all called by the constructor; public for the tests of one file).
    int readCalibrationData(TopLvlBand band, PowerPath page);
    int readCalibrationFile(TopLvlBand band, PowerPath page, Device device);
    std::string getCalibrationFilePath(TopLvlBand band, PowerPath page, Device device) const;
    int VHF_LoadDsaIndecies();
    int VHF_LoadDacIndecies();
    int VHF_LoadIdxTableFile(const char* path, idxTable_t& table, uint32_t& crc);
    bool cleanLoadedCalibrationData();
    void cleanCalibrationData(int index);

    // Path accessors.
    bool getCalibrationDataIdx(TopLvlBand band, PowerPath page, int& index) const;
    bool isPathIncluded(TopLvlBand band, PowerPath page) const;
    static bool isDacWidePath(TopLvlBand band, PowerPath page);

    // Lookups (false on failure, logged).
    static uint32_t getMinDsa(const int16_t* cells, uint32_t n);
    static bool calibrationBinarySearch(Device device, const int16_t* cells, uint32_t n, int16_t target, bool ascending,
                                        int& column);
    static bool calibrationBinaryFrequencySearch(const CalibData* rows, uint32_t n, double freqMHz, int& row);
    bool isFrequencyInLoadedCalibration(TopLvlBand band, PowerPath page, double freqMHz) const;
    bool getDacAttFromCalibration(TopLvlBand band, PowerPath page, int16_t target, int& column) const;
    bool getCalibrationDsaDac(PowerCfgIn_t& in, PowerPath page, PowerCfgOut_t& out, float& effective);
    bool getPowerPath(PowerCfgIn_t& in, PowerCfgOut_t& out);
    int getDPPIndex(double freqMHz) const;
    bool getParamsForAM(PowerCfgIn_t& in, float depth, PowerCfgOut_t& out);

    // Identity of the loaded calibration; hasCalibration() is false when no table is held.
    uint32_t calibCrc32() const { return m_calibCrc32; }
    bool hasCalibration() const;

    void setCompensation(bool power, bool temperature)
    {
        m_usePwrCompensation = power;
        m_useTempCompensation = temperature;
    }
    // The latest module temperature (degrees Celsius), from the sensor read.
    void setSensorTemperature(float celsius) { m_sensorTemp = celsius; }
    float sensorTemperature() const { return m_sensorTemp; }

    // Read access for tests and the level chain.
    const std::vector<CalibData>& dsaRows(int index) const { return m_dsaData[static_cast<size_t>(index)]; }
    const std::vector<CalibData>& dacRows(int index) const { return m_dacData[static_cast<size_t>(index)]; }
    dbDim_t dsaCount(int index) const { return m_dsaCount[static_cast<size_t>(index)]; }
    dbDim_t dacCount(int index) const { return m_dacCount[static_cast<size_t>(index)]; }
    int dsaTablesCount() const { return static_cast<int>(m_dsaTables.size()); }
    int dacTablesCount() const { return static_cast<int>(m_dacTables.size()); }

private:
    CalibTable(const std::string& confDir, TopLvlBand maxBand);
    // Reads a whole file into buf (with a terminating zero) and XORs its CRC into crc:
    // 0 or the reader's code; logs with the given texts.
    int loadIndexSet(std::vector<idxTable_t>& tables, int count, const char* folderFormat, float firstGHz,
                     const char* kind);
    // The cell of a path's DSA row at m_dacTargetFreqInd, in dBm.
    float dsaPower(int index, int column) const;

    static std::unique_ptr<CalibTable> instance;

    const float m_vhfLow = 20.0f;
    const float m_vhfHigh = 40.0f;
    const float m_vhfDelta = 0.5f;
    std::string m_confDir;
    std::array<std::vector<CalibData>, kPathCount> m_dsaData;
    std::array<dbDim_t, kPathCount> m_dsaCount{};
    std::array<std::vector<CalibData>, kPathCount> m_dacData;
    std::array<dbDim_t, kPathCount> m_dacCount{};
    std::vector<idxTable_t> m_dsaTables;
    std::vector<idxTable_t> m_dacTables;
    int16_t m_dacTargetFreqInd = 0;
    bool m_usePwrCompensation = false;
    bool m_useTempCompensation = false;
    uint32_t m_calibCrc32 = 0;
    // Not FpgaControl's drift reference: this one follows the sensor.
    std::atomic<float> m_sensorTemp{0.0f};
    const char* const m_arrTopLvlBandNames[TopLvlBand_Number] = {"LF", "MF", "HF", "VHF"};
    const char* const m_arrPowerPathNames[PowerPath_Number] = {"Page_0", "Page_1", "Page_2", "Page_3"};
};
