// Types shared by the parts of the board-support library: result codes, what runs on the
// module, frequency bands and power pages, and the control records of FpgaControl.
#pragma once

#include <cstdint>

// Results of FpgaControl operations.
enum bsp_err : int {
    ERR_OK = 0,
    ERR_ERROR = -1,
    ERR_LIST_RUN = -2,  // another list feature runs
    ERR_OUT_OF_RANGE = -3,
    ERR_DISABLED = -4,
    ERR_RF_OFF = -5,
    ERR_EMPTY = -6,
    ERR_INPUT = -7,
    ERR_MEMORY = -8,
};

// m_listTracker: at most one of these runs.
enum listTypesMask : uint32_t {
    LIST_FREQ = 1,
    LIST_FRSW = 2,
    LIST_PRSW = 4,
    LIST_PATT = 8,
    LIST_PULS = 16,
    LIST_FREQ_ALL = LIST_FREQ | LIST_FRSW | LIST_PRSW,  // the users of the list engine
    LIST_PATT_ALL = LIST_PATT | LIST_PULS,
    LIST_ALL = LIST_FREQ_ALL | LIST_PATT_ALL,
};

// m_modTracker: the modulations that are on.
enum modTypesMask : uint32_t {
    MOD_AM = 1,
    MOD_FM = 2,
    MOD_PM = 4,
    MOD_ALL = 7,
};

// Source of a modulation or the pulse.
enum ClkSource : int {
    CLK_SOURCE_INTERNAL = 1,
    CLK_SOURCE_EXTERNAL = 2,
};

enum TopLvlBand : int32_t {
    TopLvlBand_NotSet = -1,
    TopLvlBand_LF = 0,   // 0.05 to 500 MHz
    TopLvlBand_MF = 1,   // above 500 to 8000 MHz
    TopLvlBand_HF = 2,   // above 8000 to 20000 MHz
    TopLvlBand_VHF = 3,  // above 20000 to 40000 MHz
    TopLvlBand_Number = 4,
};

enum PowerPath : int32_t {
    PowerPath_NotSet = -1,
    PowerPath_Page_0 = 0,
    PowerPath_Page_1 = 1,
    PowerPath_Page_2 = 2,
    PowerPath_Page_3 = 3,
    PowerPath_Number = 4,
};

// A power request.
struct PowerCfgIn_t {
    TopLvlBand band = TopLvlBand_NotSet;
    double freqMHz = 0.0;
    float powerReq = 0.0f;  // dBm
    float FCValue = 0.0f;   // flatness correction in dB, 0 when correction is off
};

// The answer to a power request; every field starts at -1.
struct PowerCfgOut_t {
    PowerPath pwPage = PowerPath_NotSet;
    int32_t dsaIdx[2] = {-1, -1};  // LF/MF/HF: [0] DSA column (0.5 dB); VHF: the two DPP codes
    int32_t dacIdx[2] = {-1, -1};  // LF/MF/HF: [0] level DAC code; VHF: the two VHF DAC values
};

// Hardware options: the option text decoded (flash.inf slot O).
union options_t {
    uint16_t value;
    struct {
        uint16_t band : 4;  // RF bands fitted: 1 up to 8 GHz, 2 up to 14 or 20 GHz, 3 up to 40 GHz
        uint16_t mod : 1;
        uint16_t fs : 1;
        uint16_t pls : 1;
        uint16_t pat : 1;
        uint16_t ufs : 1;
        uint16_t lp : 1;
        uint16_t reserved : 6;
    } bits;
};

// One step of the frequency list.
struct stStepUpdate_t {
    double stepDwellTime;  // seconds
    double freqHz;
    float power;  // dBm
    uint32_t step;
    bool advanced;
    bool lastStep;
};

constexpr uint32_t FREQ_LIST_MAX_STEPS = 4096;
struct stFreqListCtrl_t {
    stStepUpdate_t list[FREQ_LIST_MAX_STEPS];
    uint32_t stepsNo;
    uint32_t initial;
    bool enabled;
    bool direction;  // 0 normal, 1 up-down
    bool reversed;
};

// One step of the pulse pattern.
struct stPatternReq_t {
    double onTime;   // seconds
    double offTime;  // seconds
    uint32_t stepNum;
    uint32_t stepRep;
    bool lastStep;
};

constexpr uint32_t PATT_LIST_MAX_STEPS = 2048;
struct stPattListCtrl_t {
    stPatternReq_t list[PATT_LIST_MAX_STEPS];
    uint32_t stepsNo;
    bool enabled;
};

struct freqSweepCtrl_t {
    double startFreq;  // Hz
    double stopFreq;   // Hz
    double dwellTime;  // seconds
    uint32_t numSteps;
    bool enabled;
    bool direction;
};

struct powerSweepCtrl_t {
    float startPower;  // dBm
    float stopPower;   // dBm
    double dwellTime;  // seconds
    uint32_t numSteps;
    bool enabled;
    bool direction;
};

struct FMCtrl_t {
    double frequencyHz;
    double deviationHz;
    double devDivider;  // RF output frequency / DDS frequency
    bool source;        // true = external
    bool enabled;
};

struct AMCtrl_t {
    double frequencyHz;
    float depth;  // percent
    bool source;
    bool enabled;
};

struct PMCtrl_t {
    double frequencyHz;
    double deviation;  // degrees
    bool source;
    bool enabled;
};

struct PulseCtrl_t {
    double frequencyHz;
    double widthSec;
    bool source;
    bool enabled;
};
