// FpgaControl: the frequency list engine. The step table in memory, its conversion into the
// engine's step registers (in batches of 32 steps or register by register), and the start,
// stop and steering of the engine that the list and both sweeps share.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "list/list_entry.h"
#include "list/list_registers.h"
#include "output/clamped_words.h"
#include "output/converter_registers.h"
#include "output/power_registers.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

const char* const kLogSource = "fpga_control";

// Wait between consecutive batch writes in burst mode. No wait follows the last chunk.
constexpr std::chrono::microseconds kChunkPause{1000};

// buildFreqListStep strips RF_PATH_AMPLIFIERS from a step when over-temperature is set. This check
// keeps that mask equal to the union of the four band bits that steps can add to the list-wide
// mask.
static_assert((g_powerBandArr[0] | g_powerBandArr[1] | g_powerBandArr[2] | g_powerBandArr[3]) ==
                  fpga_reg::RF_PATH_AMPLIFIERS,
              "over-temperature clears exactly the bands' amplifier bits");

// Builds the word that selects an engine step slot: the index masked into its field, the select
// bit always set, and the optional last and advance bits. With both flags clear it serves the
// debug read-back.
uint32_t stepWord(uint32_t index, bool last, bool advance)
{
    uint32_t word = (index & fpga_reg::LIST_STEP_INDEX_MASK) | fpga_reg::LIST_STEP_SELECT;
    if (last) word |= fpga_reg::LIST_STEP_LAST;
    if (advance) word |= fpga_reg::LIST_STEP_ADVANCE;
    return word;
}

}  // namespace

// This and updateRegLegacy are the two UpdateFn targets for buildFreqListStep. Burst appends the
// write to the batch buffer at cursor and returns the advanced cursor. Legacy writes the register
// at once and returns cursor unchanged, which is null in that mode.
uint8_t* FpgaControl::updateRegBurst(uint8_t* cursor, uint32_t address, uint32_t value)
{
    return dalBatchAppend(cursor, address, value);
}

uint8_t* FpgaControl::updateRegLegacy(uint8_t* cursor, uint32_t address, uint32_t value)
{
    writeReg(address, value);
    return cursor;
}

// The lock is entered again when freqListWrite runs from here, and loadFreqList calls this method
// while already holding it. So one thread nests m_powerLock.
bool FpgaControl::freqListStepUpdate(const stStepUpdate_t& newStep)
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const stStepUpdate_t step = newStep;  // may be an entry of the table itself
    stFreqListCtrl_t& table = m_freqList;
    // A sweep's table holds nobody's data: a new one starts over it even when it is full.
    if (step.step == 0 && m_freqListBySweep) table.stepsNo = 0;
    // With 3 steps stored, indexes 0 to 3 pass and index 4 would leave a gap. A full table refuses
    // every index, including 0, unless a sweep filled it.
    if (table.stepsNo >= FREQ_LIST_MAX_STEPS || step.step > table.stepsNo) return false;
    if (step.step == 0) {
        std::memset(table.list, 0, sizeof table.list);
        table.stepsNo = 0;
    }
    table.list[step.step] = step;
    // Only an append grows the count. Redefining an existing index keeps it the same.
    if (step.step == table.stepsNo) ++table.stepsNo;
    // From here on the table counts as list data, so once it is full a new step 1 is refused until
    // steps are deleted.
    m_freqListBySweep = false;
    // A step flagged last triggers a rewrite of every stored step to the engine, not just this
    // one. In a block load that can happen once for each last-flagged record.
    if (step.lastStep) freqListWrite();
    return true;
}

// Checks each decoded record against the supported frequency and power limits. Each record is then
// stored through freqListStepUpdate, so block steps follow the same order rules as single
// definitions.
int FpgaControl::loadFreqList(const char* data, uint32_t length)
{
    const uint32_t records = length / bsp::kListEntrySize;
    // A load is refused while any other user of the engine holds the tracker. The frequency list
    // itself running does not block a load.
    if (m_listTracker & ~LIST_FREQ) {
        BSP_LOG(LogLevel_WARN, "m_listTracker = 0x%x", m_listTracker.load());
        return ERR_LIST_RUN;
    }
    // A null block is accepted only when it holds no whole record.
    if (!data) return records == 0 ? ERR_OK : ERR_ERROR;
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    const float powerMin = static_cast<float>(m_powMinSupport);
    const float powerMax = static_cast<float>(m_powMaxSupport);
    uint32_t added = 0;
    for (uint32_t i = 0; i < records; ++i) {
        const stStepUpdate_t step = bsp::stepOfListEntry(bsp::decodeListEntry(bytes + i * bsp::kListEntrySize));
        // The range test is negated so that a NaN frequency is refused too; the power test below
        // works the same way.
        if (!(step.freqHz >= m_freqMinSupport && step.freqHz <= m_freqMaxSupport)) {
            BSP_LOG(LogLevel_WARN, "unsupported frequency %f [%f to %f]", step.freqHz, m_freqMinSupport,
                    m_freqMaxSupport);
            return ERR_OUT_OF_RANGE;
        }
        // The limits of a single step definition hold for a block too.
        if (!(step.power >= powerMin && step.power <= powerMax)) {
            BSP_LOG(LogLevel_WARN, "unsupported power %f [%f to %f]", step.power, powerMin, powerMax);
            return ERR_INPUT;
        }
        // A step refused for a full table or a gap is skipped, and the rest of the block is still
        // tried.
        if (!freqListStepUpdate(step)) continue;
        ++added;
        BSP_LOG(LogLevel_DEBUG, "freq added: %d: freq %g power:%f time:%f advance: %d last:%d", step.step, step.freqHz,
                step.power, step.stepDwellTime, step.advanced, step.lastStep);
    }
    if (added < records) {
        BSP_LOG(LogLevel_WARN, "only %d steps added out of %d", added, records);
        // When nothing was stored, ERR_MEMORY is returned only for a full table. A block whose
        // every record leaves a gap returns ERR_OK, so no error is pushed.
        if (added == 0) return m_freqList.stepsNo >= FREQ_LIST_MAX_STEPS ? ERR_MEMORY : ERR_OK;
    }
    checkFreqListStartStep();
    return ERR_OK;
}

// Encodes stored steps into the caller's buffer until either the steps or the buffer's whole
// records run out. Bytes past that point are left as they were.
void FpgaControl::uploadFreqList(char* buffer, uint32_t size)
{
    if (!buffer) return;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    const uint32_t fit = size / bsp::kListEntrySize;
    for (uint32_t i = 0; i < m_freqList.stepsNo && i < fit; ++i) {
        uint8_t* record = bytes + i * bsp::kListEntrySize;
        // The reserved bits keep what the caller's buffer held.
        const uint8_t na = bsp::decodeListEntry(record).na();
        bsp::encodeListEntry(bsp::listEntryOfStep(m_freqList.list[i], na), record);
    }
}

// Returns a pointer into the live table, so its contents follow later edits. In debug mode it also
// selects the slot on the engine and logs its registers, even for an index past the count.
const stStepUpdate_t* FpgaControl::freqListRead(uint32_t index)
{
    if (m_debug) {
        writeReg(fpga_reg::LIST_STEP_WORD, stepWord(index, false, false));
        debugShowFreqStepHw();
    }
    return index < m_freqList.stepsNo ? &m_freqList.list[index] : nullptr;
}

// Turns one table entry into the engine's register writes for slot index, passed through updateReg
// so the same code serves burst and legacy writing. It returns false before writing anything when
// the frequency has no top-level band or no power configuration.
bool FpgaControl::buildFreqListStep(uint32_t index, const stStepUpdate_t& entry, UpdateFn updateReg, uint8_t*& cursor,
                                    uint32_t& listPowerBand, bool (&bandOn)[TopLvlBand_Number])
{
    const double freqMhz = entry.freqHz / 1e6;
    const stFreqParam_t freqParams = getFrequencyParam(freqMhz);
    TopLvlBand band = TopLvlBand_NotSet;
    if (!getTopLevelBand(freqMhz, band)) {
        std::printf("step %d unsupported frequency %g (MHz)\n", index + 1, freqMhz);
        return false;
    }
    // The dwell time in seconds is multiplied by TICKS_PER_SECOND, truncated to 64 bits, and split
    // over the low and high dwell registers.
    const uint64_t dwellTicks = bsp::truncToU64(entry.stepDwellTime * list_burst::TICKS_PER_SECOND);
    PowerCfgIn_t in;
    in.band = band;
    in.freqMHz = freqMhz;
    in.powerReq = entry.power;
    PowerCfgOut_t out;
    if (!readPowerCfg(in, out)) {
        BSP_LOG(LogLevel_WARN, "Failed to get power configuration for step %d (freq = %g)", index + 1, freqMhz);
        return false;
    }
    uint32_t pathWord = getPowerPathConfig(band, out.pwPage);
    // A page-3 step adds its band's bit to the list-wide amplifier mask. bandOn makes sure each
    // band is added once.
    if (out.pwPage == PowerPath_Page_3 && !bandOn[band]) {
        listPowerBand |= g_powerBandArr[band];
        bandOn[band] = true;
    }
    // Over-temperature strips the amplifier bits from this step's path and marks the band as
    // handled. Later page-3 steps of that band then add nothing to listPowerBand.
    if (m_overHeating) {
        pathWord &= ~fpga_reg::RF_PATH_AMPLIFIERS;
        bandOn[band] = true;
    }
    uint32_t dsaWord = 0;
    uint32_t dacWord = 0;
    // With dsaIdx[1] == -1 only the first indexes are used: the attenuator index is shifted left
    // one bit and the DAC index is taken as is. Otherwise two offset 10-bit attenuator fields and
    // two 14-bit DAC fields are packed; offset indexes 5 and 3 give (3 << 10) | 5 = 3077.
    if (out.dsaIdx[1] == -1) {
        dsaWord = static_cast<uint32_t>(out.dsaIdx[0]) << 1;
        dacWord = static_cast<uint32_t>(out.dacIdx[0]);
    } else {
        const auto dsa0 = static_cast<uint32_t>(out.dsaIdx[0] + fpga_reg::VHF_DPP_OFFSET);
        const auto dsa1 = static_cast<uint32_t>(out.dsaIdx[1] + fpga_reg::VHF_DPP_OFFSET);
        dsaWord = ((dsa1 << 10) & 0xFFC00) | (dsa0 & 0x3FF);
        dacWord =
            ((static_cast<uint32_t>(out.dacIdx[1]) & 0x3FFF) << 14) | (static_cast<uint32_t>(out.dacIdx[0]) & 0x3FFF);
    }
    // The writes go out in the listed order: the step word selects the slot first, and
    // LIST_STORE_STEP = 1 comes last.
    const struct {
        uint32_t address;
        uint32_t value;
    } writes[list_burst::WRITES_PER_STEP] = {
        {fpga_reg::LIST_STEP_WORD, stepWord(index, entry.lastStep, entry.advanced)},
        {fpga_reg::LIST_CW_WORD, freqParams.cwFreqReg},
        {fpga_reg::LIST_DDS_CLOCK_CODE, freqParams.cwClkReg},
        {fpga_reg::LIST_BAND_CLOCK, static_cast<uint32_t>(band) | (freqParams.ddsClk << 2)},
        {fpga_reg::LIST_RF_PATH, pathWord},
        {fpga_reg::LIST_FTW, freqParams.ftw},
        {fpga_reg::LIST_MODULUS_A, freqParams.modulusA},
        {fpga_reg::LIST_MODULUS_B, freqParams.modulusB},
        {fpga_reg::LIST_ATTENUATOR, dsaWord},
        {fpga_reg::LIST_LEVEL_DAC, dacWord},
        {fpga_reg::LIST_DDS_AMPLITUDE, fpga_reg::LIST_DDS_FULL_SCALE},
        {fpga_reg::LIST_DWELL_LOW, static_cast<uint32_t>(dwellTicks)},
        {fpga_reg::LIST_DWELL_HIGH, static_cast<uint32_t>(dwellTicks >> 32)},
        {fpga_reg::LIST_STORE_STEP, 1},
    };
    // Each write returns the cursor for the next one. In legacy mode the cursor stays null
    // throughout.
    for (const auto& write : writes) cursor = (this->*updateReg)(cursor, write.address, write.value);
    BSP_LOG(LogLevel_DEBUG, "cwFreqReg: %x", freqParams.cwFreqReg);
    if (m_debug) debugShowFreqStepHw();
    return true;
}

// Rewrites every stored step into the engine. In burst mode the steps go in chunks built in one
// reused buffer, whose first byte stays zero, and each chunk is sent with one batch ioctl.
// Otherwise every register is written directly, one step per pass.
void FpgaControl::freqListWrite()
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const uint32_t steps = m_freqList.stepsNo;
    if (steps == 0) {
        BSP_LOG(LogLevel_WARN, "pushed an empty frequency list. aborting.");
        return;
    }
    const bool burst = m_list_optimization;
    std::vector<uint8_t> buffer;
    uint32_t chunks = steps;
    UpdateFn updateReg = &FpgaControl::updateRegLegacy;
    if (burst) {
        // This is a ceiling division: 70 steps at 32 per chunk give 3 chunks of 32, 32 and 6
        // steps.
        chunks = (steps + list_burst::STEPS_PER_CHUNK - 1) / list_burst::STEPS_PER_CHUNK;
        try {
            buffer.resize(list_burst::CHUNK_BYTES);
        } catch (const std::bad_alloc&) {
            BSP_LOG(LogLevel_ERROR, "memory allocation failed for freq list chunk buffer. aborting");
            return;
        }
        BSP_LOG(LogLevel_DEBUG, "Processing %d records in %d chunks of up to %d records each", steps, chunks,
                list_burst::STEPS_PER_CHUNK);
        updateReg = &FpgaControl::updateRegBurst;
    } else {
        BSP_LOG(LogLevel_DEBUG, "list legcy write: non-burst %d records", steps);
    }
    // Every step is computed for the 3.0 GHz DDS clock.
    const bool clockChange = m_ddsClkChangeEna;
    // The flag is saved and switched off for the whole build, then restored after the last chunk.
    // The early returns above leave it untouched.
    m_ddsClkChangeEna = false;
    // The LF band's bit always starts in the mask and is marked as done, so it stays on whatever
    // the steps are.
    uint32_t listPowerBand = g_powerBandArr[TopLvlBand_LF];
    bool bandOn[TopLvlBand_Number] = {true, false, false, false};
    const uint32_t perChunk = burst ? list_burst::STEPS_PER_CHUNK : 1;
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const uint32_t first = chunk * perChunk;
        const uint32_t end = first + perChunk < steps ? first + perChunk : steps;
        // One leading byte plus STEP_BYTES for each step in the chunk. A step that fails to build
        // takes its bytes back out, so 32 steps with one failure send 1 + 31 * STEP_BYTES bytes.
        uint32_t bytes = 1 + list_burst::STEP_BYTES * (end - first);
        uint8_t* cursor = nullptr;
        if (burst) {
            std::memset(buffer.data(), 0, bytes);
            cursor = buffer.data() + 1;
        }
        for (uint32_t i = first; i < end; ++i) {
            const stStepUpdate_t entry = m_freqList.list[i];
            if (buildFreqListStep(i, entry, updateReg, cursor, listPowerBand, bandOn)) continue;
            // A failed last step: the step before it ends the list in its place.
            if (entry.lastStep && i >= 1) {
                stStepUpdate_t& previous = m_freqList.list[i - 1];
                previous.lastStep = true;
                if (buildFreqListStep(i, previous, updateReg, cursor, listPowerBand, bandOn)) continue;
            }
            bytes -= list_burst::STEP_BYTES;  // the FPGA keeps what it held at this index
        }
        if (!burst) continue;
        BSP_LOG(LogLevel_DEBUG, "Writing chunk %d/%d (%d records, %zu bytes)", chunk + 1, chunks, end - first,
                static_cast<size_t>(bytes));
        // A chunk is sent only when an SPI master exists. Without one the steps are still built,
        // but nothing goes out.
        if (m_spiMaster) m_spiMaster->ioctl(DAL_IOCTL_BATCH_WRITE, buffer.data(), bytes);
        if (chunk + 1 < chunks) pause(kChunkPause);
    }
    // The amplifier mask collected over all the steps is written once, after the last chunk.
    // Over-temperature writes 0 instead.
    writeReg(fpga_reg::LIST_AMPLIFIERS, m_overHeating ? 0 : listPowerBand);
    m_ddsClkChangeEna = clockChange;
    noteLevelTemperature();
    BSP_LOG(LogLevel_DEBUG, "Completed frequency list write (%s): %d records", burst ? "burst" : "legacy", steps);
}

// Removes the step at index and rewrites the engine. Deleting the last-flagged step clears it and
// moves the flag to the step before. Otherwise later entries move down one place with their step
// field lowered by one, and an entry flagged last or in the final slot is cleared in place.
bool FpgaControl::freqListStepDelete(uint32_t index)
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    stFreqListCtrl_t& table = m_freqList;
    if (index >= table.stepsNo) return false;
    if (table.list[index].lastStep) {
        table.list[index] = stStepUpdate_t{};
        if (index >= 1) table.list[index - 1].lastStep = true;
    } else {
        for (uint32_t j = index; j < table.stepsNo; ++j) {
            // Entry j still holds what it held before this delete.
            if (table.list[j].lastStep || j + 1 >= table.stepsNo) {
                table.list[j] = stStepUpdate_t{};
                continue;
            }
            table.list[j] = table.list[j + 1];
            if (table.list[j].step > 0) --table.list[j].step;
        }
    }
    // Both branches leave one entry fewer, so the count drops by one.
    --table.stepsNo;
    m_freqListBySweep = false;
    freqListWrite();
    return true;
}

// Stops the list before taking the lock, then resets every field of the control struct. Direction,
// reverse, start step and enabled return to their value-initialised state as well.
void FpgaControl::freqListDeleteAll()
{
    setFreqListEnable(false);
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    m_freqList = stFreqListCtrl_t{};
    m_freqListBySweep = false;
}

// Clears the enabled flags of the list and both sweep controls and removes the LIST_FREQ_ALL bits
// from the tracker. The engine's run bit is cleared only when stopHardware is set.
void FpgaControl::freqScanlistDisable(bool stopHardware)
{
    m_freqList.enabled = false;
    m_freqSweepCtrl.enabled = false;
    m_powerSweepCtrl.enabled = false;
    m_listTracker &= ~static_cast<uint32_t>(LIST_FREQ_ALL);
    if (stopHardware && m_spiMaster) m_spiMaster->clearBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
}

// Reads the engine's run bit, taken as false without an SPI master, and lets engineUserTransition
// decide.
int FpgaControl::listUserTransition(bool on, bool enabled, uint32_t ownBit, const char* name, bool& change)
{
    const bool running =
        m_spiMaster && m_spiMaster->getBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT) != 0;
    return engineUserTransition(on, enabled, running, ownBit, name, change);
}

// Decides whether the user owning ownBit may move to on, and sets change only when the caller must
// actually start or stop. The checks run in this order: RF off, idle stop, another user holding
// the tracker, then agreement between the request, the run bit and the enabled flag.
int FpgaControl::engineUserTransition(bool on, bool enabled, bool running, uint32_t ownBit, const char* name,
                                      bool& change)
{
    change = false;
    if (on && m_rfOff) {
        BSP_LOG(LogLevel_INFO, "RF is OFF");
        return ERR_RF_OFF;
    }
    // Stopping a user that does not run changes nothing, whoever holds the engine: a setup
    // recall stops every user it does not start and must not see a conflict.
    if (!on && !enabled && !(m_listTracker & ownBit)) {
        BSP_LOG(LogLevel_INFO, "%s: already OFF", name);
        return ERR_OK;
    }
    if (m_listTracker & ~ownBit) {
        BSP_LOG(LogLevel_WARN, "m_listTracker = 0x%x", m_listTracker.load());
        return ERR_LIST_RUN;
    }
    if (on == running) {
        // The engine already matches the request but the flag disagrees, as when stopping with the
        // engine stopped but enabled still set.
        if (on != enabled) return ERR_ERROR;
        BSP_LOG(LogLevel_INFO, "%s: already %s", name, on ? "ON" : "OFF");
        return ERR_OK;
    }
    // A real change is asked while the flag and the run bit disagree, as when starting with
    // enabled true but the engine stopped.
    if (enabled != running) return ERR_ERROR;
    change = true;
    return ERR_OK;
}

// Clears the run bit and the user's flag, then reapplies the stored power, and the stored
// frequency when restoreFrequency is set. The tracker bit is dropped last, so other users stay
// refused until the restore is done.
void FpgaControl::stopListUser(bool& enabled, uint32_t ownBit, bool restoreFrequency)
{
    if (m_spiMaster) m_spiMaster->clearBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
    enabled = false;
    if (restoreFrequency) setFrequency(m_curFrequency, true);
    setPower(m_curPower);
    m_listTracker &= ~ownBit;
}

int FpgaControl::setFreqListEnable(bool on)
{
    bool change = false;
    const int result = listUserTransition(on, m_freqList.enabled, LIST_FREQ, "LIST", change);
    if (!change) return result;
    if (!on) {
        stopListUser(m_freqList.enabled, LIST_FREQ, true);
        return ERR_OK;
    }
    // An empty table cannot start. The ERR_ERROR is reported by CC_SOUR_LIST_STAT as "no list
    // defined".
    if (m_freqList.stepsNo == 0) return ERR_ERROR;
    // The engine runs what the last table write left in it.
    freqScanlistDisable(false);
    updateListParams();
    listEnableAllBands();
    // Start order: clear the flags of every list user, write the start step, reverse and
    // direction, enable the band lines, then set the run bit and claim LIST_FREQ.
    if (m_spiMaster) m_spiMaster->setBit(fpga_reg::LIST_ENGINE_RUN, fpga_reg::LIST_ENGINE_RUN_BIT);
    m_freqList.enabled = true;
    m_listTracker |= LIST_FREQ;
    return ERR_OK;
}

// While the list is stopped, only the stored value changes. updateListParams writes it when the
// list is switched on.
void FpgaControl::setFreqListDirection(bool upDown)
{
    m_freqList.direction = upDown;
    if (m_freqList.enabled) writeReg(fpga_reg::LIST_DIRECTION, upDown ? 1 : 0);
}

void FpgaControl::setFreqListReverse(bool reverse)
{
    m_freqList.reversed = reverse;
    if (m_freqList.enabled) writeReg(fpga_reg::LIST_REVERSE, reverse ? 1 : 0);
}

// Numbers outside 1 to stepsNo leave the start step unchanged. With 4 steps, 5 is ignored and 4
// stores index 3.
bool FpgaControl::setListInitialStep(uint32_t number)
{
    if (number == 0 || number > m_freqList.stepsNo) return false;
    m_freqList.initial = number - 1;
    if (m_freqList.enabled) writeReg(fpga_reg::LIST_START_STEP, number - 1);
    return false;
}

uint32_t FpgaControl::getListInitialStep()
{
    return readReg(fpga_reg::LIST_START_STEP) + 1;
}

// Clamps the start index to the last stored step: initial 9 with 4 steps calls
// setListInitialStep(4), which stores 3. An empty table is left alone, which also keeps stepsNo -
// 1 from wrapping.
void FpgaControl::checkFreqListStartStep()
{
    if (m_freqList.stepsNo > 0 && m_freqList.initial > m_freqList.stepsNo - 1) setListInitialStep(m_freqList.stepsNo);
}

// A single step is triggered only when at least one step is stored.
void FpgaControl::freqListSingleStepExec()
{
    if (m_freqList.stepsNo >= 1) writeReg(fpga_reg::LIST_SINGLE_STEP, 1);
}

// Pushes the stored start step, reverse and direction into the engine. Settings changed while the
// list was stopped take effect when it starts.
void FpgaControl::updateListParams()
{
    writeReg(fpga_reg::LIST_START_STEP, m_freqList.initial);
    writeReg(fpga_reg::LIST_REVERSE, m_freqList.reversed ? 1 : 0);
    writeReg(fpga_reg::LIST_DIRECTION, m_freqList.direction ? 1 : 0);
}

// Sets every RF_BAND_SELECT line of the RF expander's output register, leaving its other lines as
// they were. Nothing happens when the expander is absent.
void FpgaControl::listEnableAllBands()
{
    if (IOExpander* rf = expander(IOEXP_RF))
        rf->rmw(IOEXP_REG_OUTPUT, expander_line::RF_BAND_SELECT, expander_line::RF_BAND_SELECT);
}

void FpgaControl::debugShowFreqStepHw()
{
    BSP_LOG(LogLevel_DEBUG,
            "5000: %x, 5014: %x, 501C: %x, 502C: %x, 5018: %x, 5004: %x, 5008: %x, 500C: %x, 5010: %x, 5028: %x, "
            "504C: %x",
            readReg(fpga_reg::LIST_STEP_WORD), readReg(fpga_reg::LIST_CW_WORD), readReg(fpga_reg::LIST_DDS_CLOCK_CODE),
            readReg(fpga_reg::LIST_BAND_CLOCK), readReg(fpga_reg::LIST_RF_PATH), readReg(fpga_reg::LIST_FTW),
            readReg(fpga_reg::LIST_MODULUS_A), readReg(fpga_reg::LIST_MODULUS_B), readReg(fpga_reg::LIST_DDS_AMPLITUDE),
            readReg(fpga_reg::LIST_DWELL_LOW), readReg(fpga_reg::LIST_DWELL_HIGH));
}
