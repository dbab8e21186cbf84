// FpgaControl: the board-support library's one hardware object. It owns the master register
// device, the two FPGA I2C masters with their three IO expanders and the FPGA flash
// programmer, and holds the state of every signal function. Built by the first getInstance
// over the folder given to setInitConfigPath; lives as long as the process.
//
// The operations are declared here by function group and defined in the group's folder
// (src/<group>/<group>_control.cpp) beside the group's commands; construction, identity,
// options, flash and board start-up are in src/controller/. An operation of a group not built yet
// only logs one warning ("<operation>: not available in this build").
//
// Without a register device (DAL_Open failed) the FPGA cannot be used: getFPGAVersion
// answers "bad fpga!" (so the start-up path refuses every FPGA command) and the board
// start-up leaves the hardware alone.
//
// Tests build the controller against a folder of their own with
//   FpgaControl::resetInstanceForTests(); FpgaControl::setInitConfigPath(dir);
//   FpgaControl::getInstance();
// resetInstanceForTests destroys the instance and forgets the folder; nothing else calls it.
#pragma once

#include "bsp/bsp_types.h"
#include "bsp/frequency_plan.h"
#include "bsp/i2cExpander.h"
#include "bsp/owner_lock.h"
#include "bsp/register_transfers.h"

#include "maint/fpga_image.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class FlashPrg;
class CalibTable;
class RTConfig;

// Releases the loaded calibration data; the tables themselves are a singleton of their own.
struct CalibTableRelease {
    void operator()(CalibTable* calib) const;
};

class FpgaControl final {
public:
    using EnableFunc = int (FpgaControl::*)(bool);

    static FpgaControl* getInstance();
    // The configuration folder (no trailing "/"); ignored once the instance exists.
    static void setInitConfigPath(const std::string& path);
    static std::string getInitConfigPath();
    // Tests only: destroys the instance and clears the folder (see the top of this file).
    static void resetInstanceForTests();

    ~FpgaControl();
    FpgaControl(const FpgaControl&) = delete;
    FpgaControl& operator=(const FpgaControl&) = delete;

    // Stored setups are recalled by the parameter stash (src/setups).
    virtual bool recallSetup(const char* name);

    // Logger (src/controller, as the rest up to the register device).
    void init_logger();
    void setLogLevel(int level);
    int getLogLevel() const { return m_logLevel; }
    bool isDebugMode() const { return m_debug; }

    // Board start-up and reset.
    void boardInit();
    void boardReset();
    void bit_register();

    // FPGA identity, board revision and calibration identity. The texts live in the
    // controller and are overwritten by the next call.
    const char* getFPGAVersion();
    char get_boardRevision() const { return m_boardRevision; }
    void set_boardRevision(char revision) { m_boardRevision = revision; }
    bool boardRevCheck();
    const char* updateCalibVersion();
    bool CalibCrc32Check();
    const char* getDigiCatNo() const { return m_digiCatNo; }
    uint32_t getCalibVerCrc32() const { return m_calibVerCrc32; }

    // Hardware options.
    options_t parseCustomerOptions(const char* optionText);
    bool applyCustomerOptions();
    options_t getCustomerOptions() const { return m_customerOptions; }
    double getFreqMaxSupport() const { return m_freqMaxSupport; }
    double getFreqMinSupport() const { return m_freqMinSupport; }
    double getPowMinSupport() const { return m_powMinSupport; }
    double getPowMaxSupport() const { return m_powMaxSupport; }

    // FPGA flash; a failed load drops the programmer, the next load or verify builds a new one.
    bool fpgaLoad(const uint8_t* image, uint32_t len);
    bool fpgaVerify(uint8_t* image, uint32_t len);
    // The trailer check of a signed image for this board: its revision letter and its FPGA
    // version register (src/update).
    kavri::maint::ImageCheck checkFpgaImage(const uint8_t* image, size_t length);

    // Output restore mode (src/internal): AUTO (true) lets a recalled setup switch the RF
    // output on. The setter keeps the mode in rt_config.txt (PWR_ON_RCL); false when the file
    // could not be saved (the mode is set all the same).
    bool getPwrOnRecall() const { return m_pwr_on_rcall; }
    bool setPwrOnRecall(bool on);

    // The device the register back end opened (null when none could be): the transfers a
    // caller makes on it are not counted (see bsp/register_transfers.h).
    DalDevice* regDevice() const { return m_spiMaster ? m_spiMaster->device() : nullptr; }
    bool hasRegisterDevice() const { return m_spiMaster != nullptr; }
    // FPGA I2C master 0 or 1 (null for another index).
    I2CController* i2cController(int index) const
    {
        return index >= 0 && index < I2C_CONTROLLER_COUNT ? m_pI2cCtrl[index].get() : nullptr;
    }

    // Triggers and run modes (src/trigger). Sources: 1 external, 2 bus, 3 timer, 4 SPI;
    // edges: 1 positive, 2 negative; advance: 0 once, 1 step; other codes change nothing.
    // Continuous and gated share one field: switching one on ends the other, switching one
    // off acts only while it runs. Delay and timer in seconds, kept in 8 ns ticks.
    bool getModeContinue();
    void setModeContinue(bool enable);
    bool getModeGated();
    void setModeGated(bool enable);
    void setTrigSource(int source);
    int getTrigSource();
    void setTrigEdge(int edge);
    int getTrigEdge();
    void setTrigAdv(int advance);
    int getTrigAdv();
    void setTrigCount(uint32_t count);
    uint32_t getTrigCount();
    void setTrigDelay(double seconds);
    double getTrigDelay();
    void setTrigTime(double seconds);
    double getTrigTime();
    // Fires one trigger; false (nothing written) unless the source is the bus.
    bool setSWTrigger();

    // Waits of the DDS and ADC sequences (src/output); tests record them instead of waiting.
    using Sleeper = std::function<void(std::chrono::microseconds)>;
    void setSleeper(Sleeper sleeper) { m_sleep = std::move(sleeper); }

    // DDS and frequency plan (src/output). Frequencies in MHz unless named otherwise.
    void setFrequency(double freqMhz, bool directWrite);
    double getCurrectFrequency() const { return m_curFrequency * 1e6; }  // Hz
    stFreqParam_t getFrequencyParam(double freq) const;
    static double calcCWConfReg(double freq, uint32_t& cwRegConf);
    uint32_t calcDdsClk(double ddsFreq) const;
    static void calculateFTW(double cwFreqMhz, double ddsClkGHz, uint32_t cwRegConf, sftw_t& ftw);
    static void calculateFTW_old(double ddsFreqMhz, double ddsClkGHz, sftw_t& ftw);
    static uint64_t gcd(uint64_t num_1, uint64_t num_2);
    void writeDDSFreq(double cwFreqMhz, double ddsFreq, uint32_t cwRegConf, bool directWrite);
    void setDdsClk(uint32_t clk);
    static bool getTopLevelBand(double freqMHz, TopLvlBand& bandOut);
    static TopLvlBand getFreqBand(double freqMHz);
    void setIOExpBand(TopLvlBand band);
    void resetDDS();
    int initDDS();
    void sendIOUpdate();
    void ddsDacCal(int delay);
    void writeDDSreg(uint32_t addr, uint32_t data);
    uint32_t readDDSreg(uint32_t addr);
    void writeDDSAmp(uint32_t amp);
    void setPhase(double phase);
    double getPhase() const { return m_curPhase; }
    void ddsClk_ChangeEnable(bool enable) { m_ddsClkChangeEna = enable; }
    // Fields of the CW configuration word; each replaces its field and keeps the other bits.
    static void setTopLVlFreqBand(uint32_t& cwRegConf, TopLvlBand band);
    static void setPLL500_8000MHzFreqBand(uint32_t& cwRegConf, uint32_t band);
    static void setMFFreqBand(uint32_t& cwRegConf, uint32_t band);
    static void setPLL5_40FreqBand(uint32_t& cwRegConf, uint32_t band);
    static void setHFFreqBand(uint32_t& cwRegConf, uint32_t band);
    static void setHFDivVal(uint32_t& cwRegConf, uint32_t divider);
    static void setVHFDoublerFreqBand(uint32_t& cwRegConf, uint32_t band);

    // Power path and level control (src/output). A level request (dBm at the current
    // frequency) becomes one power page, attenuator setting and level DAC code from the
    // calibration (with the user's flatness correction added) and is written in that order.
    // setPower is the one entry for the level; it holds the power lock (see powerLock()) for
    // the whole operation, and m_curPower changes only when the level was written whole.
    bool setPower(float dBm);
    float getCurrentPower() const { return m_curPower; }
    bool readPowerCfg(PowerCfgIn_t& in, PowerCfgOut_t& out);
    bool writePowerCfg(TopLvlBand band, PowerCfgOut_t& out);
    // Off: every band line, path switch and modulator off, lists stopped. On: the stored
    // frequency and level applied again. Switching to the state it has does nothing. Holds
    // the power lock throughout.
    void setRfOff(bool off);
    bool getRfOff() const { return m_rfOff; }
    // RF path words: each composer replaces its band's page field and keeps the other bits.
    static uint32_t setLFPowerPath(uint32_t page, uint32_t word);
    static uint32_t setMFPowerPath(uint32_t page, uint32_t word);
    static uint32_t setHFPowerPath(uint32_t page, uint32_t word);
    static uint32_t setVHFPowerPath(uint32_t page, uint32_t word);
    static uint32_t setVHFDoublerPowerPath(uint32_t word, bool on);
    // The RF path word of a band and page; 0 for a band or page that does not exist.
    static uint32_t getPowerPathConfig(TopLvlBand band, PowerPath page);
    bool setPowerPath(TopLvlBand band, PowerPath page);
    // The path word with the output switched off (value 0: the register's word); written
    // when `write` is set.
    uint32_t turnOffRFPower(bool write, uint32_t value);
    // Step attenuators in dB (0.25 dB steps) and the VHF attenuator pair (DPP values).
    void setLFDsaAtt(double dB);
    void setMFDsaAtt(double dB);
    void setHFDsaAtt(double dB);
    void setVHFDsaAtt(int16_t dpp1, int16_t dpp2);
    // idx: the calibration's DSA column (0.5 dB) or, on VHF, the two DPP values.
    bool setDsaAttenuation(TopLvlBand band, const int32_t* idx);
    void setMFDac(uint32_t code);
    void setHFDac(uint32_t code);
    void setVHFDac(int32_t dac1, int32_t dac2);
    // dac: the level DAC code (LF: the DDS amplitude) or, on VHF, the two DAC values.
    bool setDacValue(TopLvlBand band, const int32_t* dac);
    // The lock of the level and of the list and pattern tables: its holder may take it
    // again, other threads wait for it.
    bsp::OwnerLock& powerLock() { return m_powerLock; }
    // Set by the temperature watch while the module is too hot: every path write then
    // clears the amplifier enables.
    bool getOverHeating() const { return m_overHeating; }

    // Clocks, converters and debug access (src/output, src/debug). Reference and system
    // clock codes: 1 internal, 2 external; reference output: 1 = 10 MHz, 2 = 100 MHz.
    int getOscilatorInClk();
    void setOscilatorOutClk(int32_t clkFreq);
    int getOscilatorOutClk();
    int getSystemClkSource();
    void setSystemClkSource(int source);
    void adcInit();
    void dppInit();
    void writeDAC5405(uint32_t dacVal, uint32_t dacSel);
    // The two read-back words; overwritten by the next call.
    const uint32_t* readDAC5405(uint32_t dacSel);
    void setDelayLine(uint32_t value);
    // Degrees Celsius, read from the sensor at most once per watch period (the first call reads
    // it).
    float readTemperatureSensor();
    // Tests only: one period of the temperature watch on the caller's thread; false (nothing
    // done) when the watch does not run. The watch thread itself waits a whole period.
    bool temperatureWatchPeriodForTests();
    // Where the temperature cache reads the time (seconds); setting it starts a new period.
    using Clock = std::function<time_t()>;
    void setTemperatureClock(Clock clock);
    uint32_t debugReadReg32(uint32_t address);
    void debugWriteReg32(uint32_t address, uint32_t value);
    void debugListInfo(char* buffer, uint32_t buffSize);
    uint32_t debugIOExpanderRead(int expanderIndex, uint32_t reg);

    // Calibration tables (src/calibration); null when none could be built.
    CalibTable* calibTable() const { return m_calib.get(); }

    // Frequency list (src/list): a table of up to FREQ_LIST_MAX_STEPS steps that the list
    // engine plays; the sweeps build their steps into the same table. Table edits and the
    // write to the FPGA hold powerLock(), so the temperature watch never writes a table the
    // command thread is changing.
    // Stores one step (index at most the count: 0 starts a new table, the count appends);
    // false when the index is beyond the count or the table is full (a full table that a
    // sweep wrote still takes step 0). A step flagged last writes the table. The steps a
    // sweep stores count as the sweep's; any other stored step makes the table the user's.
    bool freqListStepUpdate(const stStepUpdate_t& step);
    // Stores a block of list records (list/list_entry.h) in order. ERR_LIST_RUN: another list
    // user runs, nothing stored. ERR_OUT_OF_RANGE: a record's frequency, ERR_INPUT: its power
    // is outside the option limits; the records before it stay stored. ERR_MEMORY: the table
    // is full and nothing was stored. Records the step update refuses are left out (ERR_OK).
    int loadFreqList(const char* data, uint32_t length);
    // Fills the buffer with the stored steps as list records; never writes past `size`.
    void uploadFreqList(char* buffer, uint32_t size);
    // The stored step of an index; null when the index is not below the count.
    const stStepUpdate_t* freqListRead(uint32_t index);
    // Writes every stored step and the amplifier word to the FPGA.
    void freqListWrite();
    // Removes one step, closes the gap and writes the table; false for an undefined index.
    bool freqListStepDelete(uint32_t index);
    // Stops the list and clears the table with its settings.
    void freqListDeleteAll();
    // Marks the list and both sweeps stopped; with `stopHardware` also stops the engine.
    void freqScanlistDisable(bool stopHardware);
    int setFreqListEnable(bool on);
    bool getFreqListEnable() const { return m_freqList.enabled; }
    uint32_t getFreqListCounter() const { return m_freqList.stepsNo; }
    void setFreqListDirection(bool upDown);
    bool getFreqListDirection() const { return m_freqList.direction; }
    void setFreqListReverse(bool reverse);
    bool getFreqListReverse() const { return m_freqList.reversed; }
    // Step number from 1; 0 or a number beyond the table leaves the start step alone. Always
    // false: its callers take that as accepted.
    bool setListInitialStep(uint32_t number);
    // What the engine was last given (the start register + 1).
    uint32_t getListInitialStep();
    // Moves a start step beyond the table to its last step.
    void checkFreqListStartStep();
    void freqListSingleStepExec();
    void updateListParams();
    void listEnableAllBands();
    void debugShowFreqStepHw();
    // One register write of a table write: into a batch buffer at the cursor (burst, returns
    // the cursor after the record) or at once to the register device (legacy, returns the
    // cursor unchanged). The pattern writer uses the same pair.
    using UpdateFn = uint8_t* (FpgaControl::*)(uint8_t* cursor, uint32_t address, uint32_t value);
    uint8_t* updateRegBurst(uint8_t* cursor, uint32_t address, uint32_t value);
    uint8_t* updateRegLegacy(uint8_t* cursor, uint32_t address, uint32_t value);

    // Frequency and power sweeps (src/sweep). Each plays as a step table of the list engine:
    // the frequency sweep at the current power, the power sweep at the current frequency,
    // in at least 2 steps. A setter of a running sweep rebuilds and rewrites its table with
    // the engine stopped meanwhile; the direction is written without a rebuild.
    bool getSweepFreqEnable() const { return m_freqSweepCtrl.enabled; }
    double getSweepFreqStart() const { return m_freqSweepCtrl.startFreq; }
    double getSweepFreqStop() const { return m_freqSweepCtrl.stopFreq; }
    double getSweepFreqDwellTime() const { return m_freqSweepCtrl.dwellTime; }
    uint32_t getSweepFreqStepsNumber() const { return m_freqSweepCtrl.numSteps; }
    bool getSweepFreqDirection() const { return m_freqSweepCtrl.direction; }
    bool getSweepPowerEnable() const { return m_powerSweepCtrl.enabled; }
    float getSweepPowerStart() const { return m_powerSweepCtrl.startPower; }
    float getSweepPowerStop() const { return m_powerSweepCtrl.stopPower; }
    double getSweepPowerDwellTime() const { return m_powerSweepCtrl.dwellTime; }
    uint32_t getSweepPowerStepsNumber() const { return m_powerSweepCtrl.numSteps; }
    bool getSweepPowerDirection() const { return m_powerSweepCtrl.direction; }
    void setSweepFreqStart(double hz);
    void setSweepFreqStop(double hz);
    void setSweepFreqDwellTime(double seconds);
    void setSweepFreqStepsNumber(uint32_t steps);
    void setSweepFreqDirection(bool upDown);
    void setSweepPowerStart(float dBm);
    void setSweepPowerStop(float dBm);
    void setSweepPowerDwellTime(double seconds);
    void setSweepPowerStepsNumber(uint32_t steps);
    void setSweepPowerDirection(bool upDown);
    // Builds the sweep's table and writes it to the engine; false when it could not be stored
    // whole (a full table the user filled, or more steps than the table holds), the engine
    // then keeps what it held. A table a sweep wrote is replaced even when it is full.
    bool sendSweepFreqList();
    bool sendSweepPowerList();
    // Start step 0, no reverse, and the sweep's direction.
    void updateFSWParams();
    void updatePSWParams();
    // bsp_err: ERR_RF_OFF, ERR_LIST_RUN (another list user runs), ERR_MEMORY (the user's full
    // table), ERR_ERROR (flag and engine disagree, or the table could not be stored), ERR_OK
    // (also when already in that state).
    int setSweepFreqEnable(bool on);
    int setSweepPowerEnable(bool on);

    // AM, FM and PM (src/modulation). Rates in Hz, AM depth in percent, FM deviation in Hz at
    // the output, PM deviation in degrees; sources are ClkSource codes. A setting reaches the
    // registers at once only while its modulator is on, otherwise at its next enable. The
    // enable operations give a bsp_err: ERR_RF_OFF while the output is off, ERR_ERROR when the
    // AM set-up failed (AM is then off). While AM is on, the level goes through its set-up.
    // Calls mod_enableFunctions for each modulation in modMask (results dropped).
    void mod_enable(uint32_t modMask, bool enable);
    int setAMEnable(bool enable);
    bool getAMEnable();
    bool setAMClkSource(int source);
    int getAMClkSource();
    bool setAMDepth(float depth);
    float getAMDepth() const { return m_amCtrl.depth; }
    void setAMFrequency(double hz);
    double getAMFrequency() const { return m_amCtrl.frequencyHz; }
    bool updateAMProperties(float power);
    int setFMEnable(bool enable);
    bool getFMEnable();
    void setFMClkSource(int source);
    int getFMClkSource() const;
    void setFMDeviation(double hz);
    double getFMDeviation() const { return m_fmCtrl.deviationHz; }
    void setFMFrequency(double hz);
    double getFMFrequency() const { return m_fmCtrl.frequencyHz; }
    void updateFMFrequency();
    int setPMEnable(bool enable);
    bool getPMEnable();
    void setPMDeviation(double degrees);
    double getPMDeviation() const { return m_pmCtrl.deviation; }
    void setPMFrequency(double hz);
    double getPMFrequency() const { return m_pmCtrl.frequencyHz; }
    void updatePMFrequency();

    // Pulse and pulse pattern (src/pulse_pattern): one engine that plays a table of up to
    // PATT_LIST_MAX_STEPS on/off steps; the pulse is a table of one step built from its
    // frequency and width. Table edits and the write to the FPGA hold powerLock().
    // Start or stop. ERR_RF_OFF (start only), ERR_LIST_RUN (another list user runs),
    // ERR_ERROR (engine bit and flag disagree, or the pulse step could not be stored),
    // ERR_OUT_OF_RANGE (pulse start: period and width in whole engine clocks leave less than
    // one clock on or off).
    int setPulseEnable(bool enable);
    bool getPulseEnable() const { return m_pulseCtrl.enabled; }
    // The setters store; while the pulse runs they rebuild it, and a change that leaves no
    // valid pulse (ERR_OUT_OF_RANGE) or cannot be stored (ERR_MEMORY) changes nothing.
    int setPulseClkSource(int source);  // CLK_SOURCE_EXTERNAL (2) or internal
    int getPulseClkSource() const { return m_pulseCtrl.source ? CLK_SOURCE_EXTERNAL : CLK_SOURCE_INTERNAL; }
    int setPulseFrequency(double hz);
    double getPulseFrequency() const { return m_pulseCtrl.frequencyHz; }
    int setPulseWidth(double seconds);
    double getPulseWidth() const { return m_pulseCtrl.widthSec; }
    // Stores the pulse as the table's one step and writes it; false when it could not be stored.
    bool updatePulseFrequency();
    int setPulsePatternEnable(bool enable);
    bool getPulsePatternEnable() const { return m_pattList.enabled; }
    // Stores one step (index at most the count: 0 starts a new table, the count appends);
    // false when the index is beyond the count or the table is full (a full table that a
    // sweep wrote still takes step 0). A step flagged last writes the table. The steps a
    // sweep stores count as the sweep's; any other stored step makes the table the user's.
    bool pulsePatternStepUpdate(const stPatternReq_t& step);
    // The stored step of an index; null when the index is not below the count.
    const stPatternReq_t* pulsePatternStepRead(uint32_t index);
    // Removes one step, closes the gap and writes the table; false for an undefined index.
    bool pulsePatternStepDelete(uint32_t index);
    // Stops the pattern and empties the table.
    void pulsePatternDeleteAll();
    // Stores a block of pattern records (pulse_pattern/pattern_entry.h) in order, skipping
    // those the step update refuses. ERR_LIST_RUN: another list user runs (the pulse too);
    // ERR_MEMORY: the table is full and nothing was stored.
    int loadPulsePatternList(const char* data, uint32_t length);
    uint32_t getPulsePatternListCounter() const { return m_pattList.stepsNo; }
    // Fills the buffer with the stored steps as pattern records; never writes past `size`.
    void uploadPulsePatternList(char* buffer, uint32_t size);
    // Marks pulse and pattern stopped; with `hard` also stops the engine.
    void pattScanlistDisable(bool hard);
    // Writes every stored step to the FPGA.
    void pulsePatternWrite();
    void debugShowPattStepHw();

private:
    FpgaControl();
    void readStartupKeys(const RTConfig& config, int32_t& bitEnable, int32_t& cbitPeriod);
    void openRegisterDevice();
    void buildI2c();
    void setUpHardware();
    // A failed or impossible read gives 0.
    uint32_t readReg(uint32_t address);
    bool writeReg(uint32_t address, uint32_t value);
    FlashPrg* flashProgrammer();
    // The table of this controller's folder.
    RTConfig& rtConfig();
    // Calibration tables (src/calibration).
    static CalibTable* calibTableInstance(const std::string& confDir, int maxBand);
    // The identity of the loaded tables; false when none is loaded.
    static bool calibTableCrc32(const CalibTable* calib, uint32_t& crc);
    static void calibSetCompensation(CalibTable* calib, bool power, bool temperature);
    // The temperature watch (src/output): started by construction, stopped by destruction.
    void startTemperatureWatch();
    void stopTemperatureWatch();
    void temperature_watch();
    void temperatureWatchPass();
    void applyOverHeating(bool on);
    // The temperature a level or a table was written at: the watch's drift reference.
    void noteLevelTemperature();
    // The register writes of list step i (src/list); false when the step cannot be configured.
    bool buildFreqListStep(uint32_t index, const stStepUpdate_t& entry, UpdateFn updateReg, uint8_t*& cursor,
                           uint32_t& listPowerBand, bool (&bandOn)[TopLvlBand_Number]);
    // The start and stop sequence the pulse and the pattern share (src/pulse_pattern).
    int setPatternEngine(bool enable, listTypesMask feature);
    // A pulse setting changed: stored, and the running pulse rebuilt (src/pulse_pattern).
    int changePulse(const PulseCtrl_t& next);
    // The enable sequence of one modulation (MOD_AM, MOD_FM or MOD_PM).
    int switchModulation(uint32_t modBit, bool enable);
    // The modulation clock-source bit: set while AM or FM runs on its external source.
    void updateExternalSourceBit();
    // The checks before a user of an engine (`ownBit` of m_listTracker, `enabled` its flag,
    // `running` the engine's run bit) starts or stops: ERR_OK with `change` set when it is to
    // start or stop. The list engine's form reads its run bit itself.
    int engineUserTransition(bool on, bool enabled, bool running, uint32_t ownBit, const char* name, bool& change);
    int listUserTransition(bool on, bool enabled, uint32_t ownBit, const char* name, bool& change);
    // Stops the engine for a user and restores the CW output (the frequency too when asked).
    void stopListUser(bool& enabled, uint32_t ownBit, bool restoreFrequency);
    // Sweeps (src/sweep): fills frequency and power of each step in order.
    using SweepPoint = std::function<void(stStepUpdate_t& step)>;
    // Replaces the list table with the sweep's steps; false (logged) when a step was refused.
    bool storeSweepTable(uint32_t numSteps, double dwellTime, bool running, const SweepPoint& point);
    void rebuildRunningSweep(bool& enabled, uint32_t ownBit, bool (FpgaControl::*send)());
    // Sets one parameter of a sweep and rebuilds its table when that sweep runs.
    template <class Field>
    void setFreqSweepParam(Field freqSweepCtrl_t::*field, Field value)
    {
        m_freqSweepCtrl.*field = value;
        rebuildRunningSweep(m_freqSweepCtrl.enabled, LIST_FRSW, &FpgaControl::sendSweepFreqList);
    }
    template <class Field>
    void setPowerSweepParam(Field powerSweepCtrl_t::*field, Field value)
    {
        m_powerSweepCtrl.*field = value;
        rebuildRunningSweep(m_powerSweepCtrl.enabled, LIST_PRSW, &FpgaControl::sendSweepPowerList);
    }
    int setSweepEnable(bool on, bool& enabled, uint32_t ownBit, const char* name, bool (FpgaControl::*send)(),
                       bool restoreFrequency);
    // The waits of the DDS and converter sequences.
    void pause(std::chrono::microseconds duration) const;
    // The expander of an index (null without one).
    IOExpander* expander(int index) const;
    // A register of an expander; 0 when there is none or the read failed.
    uint8_t expanderRead(int index, uint8_t reg) const;

    static std::unique_ptr<FpgaControl> single_;
    static std::mutex m_mtx_lck;
    static std::string m_init_config_path;

    std::string m_config_path;
    std::unique_ptr<bsp::CheckedRegisterDevice> m_spiMaster;  // counts failed transfers
    std::unique_ptr<FlashPrg> m_pFlash;
    bool m_debug = false;
    int32_t m_logLevel = 2;
    char m_boardRevision = 'B';
    char m_digiCatNo[128] = {};
    stFreqListCtrl_t m_freqList{};
    bool m_freqListBySweep = false;  // the list table holds the steps a sweep wrote
    stPattListCtrl_t m_pattList{};
    freqSweepCtrl_t m_freqSweepCtrl{};
    powerSweepCtrl_t m_powerSweepCtrl{};
    FMCtrl_t m_fmCtrl{};
    AMCtrl_t m_amCtrl{};
    PMCtrl_t m_pmCtrl{};
    PulseCtrl_t m_pulseCtrl{};
    double m_decisionTh = 100.0;
    std::atomic<uint32_t> m_listTracker{0};  // read by the temperature watch
    std::atomic<uint32_t> m_modTracker{0};   // read by the temperature watch
    EnableFunc mod_enableFunctions[3] = {&FpgaControl::setAMEnable, &FpgaControl::setFMEnable,
                                         &FpgaControl::setPMEnable};
    std::thread m_tempThread;
    std::mutex m_tempMutex;  // also the temperature watch's wake-up
    std::condition_variable m_tempWake;
    std::atomic<bool> m_tempWatchOn{false};
    int32_t m_tempWatchPeriod = 15;
    float m_tempDiff = 5.0f;
    time_t m_tempTimestamp = 0;
    bool m_tempRead = false;  // the sensor was read at least once
    float m_pwrTemp = 0.0f;   // drift reference; the tables keep the latest reading apart
    float m_periodTemp = 0.0f;
    // The last band and page written to the RF path, so an over-temperature change can
    // rewrite it at once.
    TopLvlBand m_pathBand = TopLvlBand_NotSet;
    PowerPath m_pathPage = PowerPath_NotSet;
    bsp::OwnerLock m_powerLock;
    bool m_usePwrCompensation = false;
    bool m_useTempCompensation = false;
    bool m_list_optimization = true;
    bool m_pwr_on_rcall = false;
    std::atomic<bool> m_overHeating{false};
    std::unique_ptr<CalibTable, CalibTableRelease> m_calib;
    uint32_t m_calibVerCrc32 = 0;
    bool m_calibVerKnown = false;  // calib_info.txt gave a CRC32
    std::unique_ptr<I2CController> m_pI2cCtrl[I2C_CONTROLLER_COUNT];
    std::unique_ptr<IOExpander> m_pExpander[IOEXP_MAX];
    double m_freqMaxSupport = 8e9;
    double m_freqMinSupport = 50e3;
    double m_powMinSupport = -30.0;
    double m_powMaxSupport = 20.0;
    options_t m_customerOptions{};
    double m_ddsFreq = 1000.0;
    bool m_ddsClkChangeEna = true;
    int32_t m_ufsClk_us = 10;
    uint32_t m_ddsClk = 1;
    bool m_rfOff = false;
    std::string m_confDir;
    double m_curFrequency = 1000.0;
    float m_curPower = 0.0f;
    double m_curPhase = 0.0;

    std::unique_ptr<RTConfig> m_ownConfig;  // when the shared table is of another folder
    char m_fpgaVersionText[64] = {};
    char m_calibTimeText[128] = {};
    Sleeper m_sleep;
    Clock m_clock;
    uint32_t m_dac5405Readback[2] = {};
};
