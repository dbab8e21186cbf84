// FpgaControl: the pulse pattern engine. The step table in memory, its transfer into the
// engine's step registers (in batches of 32 steps or register by register), the pulse as a
// table of one step, and the start and stop of the engine that pulse and pattern share.
#include "bsp/fpga_control.h"

#include "bsp_log.h"
#include "pulse_pattern/pattern_entry.h"
#include "pulse_pattern/pattern_registers.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

namespace {

// Keeps the pattern step table in m_pattList and moves it into the engine's step registers.
// pulsePatternStepUpdate appends, overwrites or restarts the table, and a step flagged last
// triggers pulsePatternWrite. That write turns each step's times into 8 ns clocks and writes six
// registers per step, either in DAL batches of 32 steps or one register at a time. The pulse
// settings in m_pulseCtrl become a one-step table through updatePulseFrequency, so pulse and
// pattern share both the table and the engine. setPatternEngine starts and stops either one and
// records the owner in m_listTracker.
const char* const kLogSource = "fpga_control";

// The nearest whole engine clock, halves away from zero, as a signed 64-bit count.
int64_t engineClocks(double seconds)
{
    // Example: 1 µs is 125 clocks; 12 ns is 1.5 clocks and rounds to 2, and -12 ns rounds to -2.
    const double clocks = seconds / pattern_burst::CLOCK_SECONDS;
    constexpr double kBound = 9223372036854775808.0;  // 2^63
    // NaN gives 0, and counts at or beyond ±2^63 saturate, since llround cannot represent them.
    if (std::isnan(clocks)) return 0;
    if (clocks >= kBound) return std::numeric_limits<int64_t>::max();
    if (clocks <= -kBound) return std::numeric_limits<int64_t>::min();
    return std::llround(clocks);
}

uint32_t stepWord(const stPatternReq_t& step)
{
    // The index goes in bits 0-11 and the repetitions in bits 12-27, each masked so higher bits
    // are dropped. Example: index 2, 10 repetitions, flagged last, gives 2 | 10 << 12 | 1 << 28 =
    // 0x1000A002.
    uint32_t word = (step.stepNum & fpga_reg::PATT_STEP_INDEX_MASK) | (step.stepRep & fpga_reg::PATT_STEP_REPEAT_MASK)
                                                                          << fpga_reg::PATT_STEP_REPEAT_SHIFT;
    if (step.lastStep) word |= fpga_reg::PATT_STEP_LAST;
    return word;
}

// The pulse in engine clocks: its period and its width each rounded once, the off time their
// difference, so the period played is the one asked for to the nearest clock (rounding the on
// and off times each on its own could add or drop a clock).
struct PulseClocks {
    int64_t on = 0;
    int64_t off = 0;
};

PulseClocks pulseClocks(const PulseCtrl_t& pulse)
{
    PulseClocks clocks;
    clocks.on = engineClocks(pulse.widthSec);
    // Example: 1 µs at 200 kHz gives 125 clocks on and a 625-clock period, so 500 clocks off.
    const int64_t period = engineClocks(1.0 / pulse.frequencyHz);
    // Both counts are at least one clock whenever the pulse fits; no overflow then.
    if (clocks.on >= 1 && period >= 1) clocks.off = period - clocks.on;
    return clocks;
}

// A pulse the engine can play: a positive frequency, and at least one clock on and one off.
bool pulseFits(const PulseCtrl_t& pulse)
{
    // The negated test refuses NaN as well as zero and negative frequencies; isfinite refuses
    // infinity, whose period would round to 0.
    if (!(pulse.frequencyHz > 0.0) || !std::isfinite(pulse.frequencyHz)) return false;
    const PulseClocks clocks = pulseClocks(pulse);
    // Example: 1 µs at 1 MHz gives a 125-clock period and 0 off, so it is refused; a 3 ns width
    // rounds to 0 clocks on and is refused too.
    return clocks.on >= 1 && clocks.off >= 1;
}

}  // namespace

bool FpgaControl::pulsePatternStepUpdate(const stPatternReq_t& newStep)
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const stPatternReq_t step = newStep;  // may be an entry of the table itself
    stPattListCtrl_t& table = m_pattList;
    // A full table refuses every step, overwrites included; an index past stepsNo would leave a
    // hole and is refused.
    if (table.stepsNo >= PATT_LIST_MAX_STEPS || step.stepNum > table.stepsNo) return false;
    // Index 0 restarts the list by clearing the whole table, so defining step 1 discards every
    // step after it.
    if (step.stepNum == 0) {
        std::memset(table.list, 0, sizeof table.list);
        table.stepsNo = 0;
    }
    table.list[step.stepNum] = step;
    // Only an index equal to the count grows the table; a lower index overwrites in place.
    if (step.stepNum == table.stepsNo) ++table.stepsNo;
    // The whole table goes to the engine at each step flagged last; steps before it are only held
    // in memory.
    if (step.lastStep) pulsePatternWrite();
    return true;
}

const stPatternReq_t* FpgaControl::pulsePatternStepRead(uint32_t index)
{
    // In debug mode this selects the step in the engine and logs its registers, even for an index
    // that is not stored.
    if (m_debug) {
        writeReg(fpga_reg::PATT_STEP_WORD, index & fpga_reg::PATT_STEP_INDEX_MASK);
        debugShowPattStepHw();
    }
    // Returns a pointer into the table, or null past the stored count.
    return index < m_pattList.stepsNo ? &m_pattList.list[index] : nullptr;
}

bool FpgaControl::pulsePatternStepDelete(uint32_t index)
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    stPattListCtrl_t& table = m_pattList;
    if (index >= table.stepsNo) return false;
    // Example: with four steps, deleting index 1 moves steps 2 and 3 to 1 and 2, zeroes slot 3,
    // and leaves a count of 3.
    const bool last = table.list[index].lastStep;
    // The steps after it move down whole, so a step flagged last in the middle leaves no hole.
    for (uint32_t j = index; j + 1 < table.stepsNo; ++j) {
        table.list[j] = table.list[j + 1];
        table.list[j].stepNum = j;
    }
    table.list[table.stepsNo - 1] = stPatternReq_t{};
    --table.stepsNo;
    // The deleted step's last flag passes to the step before it; deleting index 0 passes it to
    // none.
    if (last && index >= 1) table.list[index - 1].lastStep = true;
    // The table is rewritten after every delete; an empty table makes the write log and return.
    pulsePatternWrite();
    return true;
}

void FpgaControl::pulsePatternDeleteAll()
{
    // Stops the pattern user of the engine before the table and its enabled flag are reset.
    setPulsePatternEnable(false);
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    m_pattList = stPattListCtrl_t{};
}

int FpgaControl::loadPulsePatternList(const char* data, uint32_t length)
{
    // Any list in m_listTracker other than the pattern, the pulse included, refuses the load
    // before any data is read.
    if (m_listTracker & ~LIST_PATT) {
        BSP_LOG(LogLevel_WARN, "m_listTracker = 0x%x", m_listTracker.load());
        return ERR_LIST_RUN;
    }
    const uint32_t records = length / bsp::kPattEntrySize;
    // A block shorter than one record changes nothing.
    if (records == 0) return ERR_OK;
    if (!data) return ERR_ERROR;
    // Held across all records so no other edit interleaves; pulsePatternStepUpdate and
    // pulsePatternWrite take it again on this thread.
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    uint32_t added = 0;
    for (uint32_t i = 0; i < records; ++i) {
        // The last-step argument is true only for the block's final record.
        const stPatternReq_t step =
            bsp::stepOfPattEntry(bsp::decodePattEntry(bytes + i * bsp::kPattEntrySize), i + 1 == records);
        // A refused record is skipped and the load goes on. Numbers come from the records, so
        // after a gap each later record numbered past the end is refused too.
        if (!pulsePatternStepUpdate(step)) continue;
        ++added;
        BSP_LOG(LogLevel_DEBUG, "pattern added: %d: rep %d off:%g on:%g last:%d", step.stepNum, step.stepRep,
                step.offTime, step.onTime, step.lastStep);
    }
    if (added < records) {
        BSP_LOG(LogLevel_WARN, "only %d patterns added out of %d", added, records);
        // ERR_MEMORY is returned only when nothing was added and the table is full; any partial
        // load returns ERR_OK.
        if (added == 0 && m_pattList.stepsNo >= PATT_LIST_MAX_STEPS) return ERR_MEMORY;
    }
    return ERR_OK;
}

void FpgaControl::uploadPulsePatternList(char* buffer, uint32_t size)
{
    if (!buffer) return;
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    // Encodes at most as many steps as whole records fit in `size`; bytes past them are left as
    // the caller gave them.
    const uint32_t fit = size / bsp::kPattEntrySize;
    for (uint32_t i = 0; i < m_pattList.stepsNo && i < fit; ++i)
        bsp::encodePattEntry(bsp::pattEntryOfStep(m_pattList.list[i]), bytes + i * bsp::kPattEntrySize);
}

void FpgaControl::pulsePatternWrite()
{
    // Waits for a level setting or table edit of another thread; its own thread may hold it.
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    const uint32_t steps = m_pattList.stepsNo;
    if (steps == 0) {
        BSP_LOG(LogLevel_WARN, "pushed an empty pulse pattern list. aborting.");
        return;
    }
    const bool burst = m_list_optimization;
    std::vector<uint8_t> buffer;
    uint32_t chunks = 1;
    uint32_t perChunk = steps;
    UpdateFn updateReg = &FpgaControl::updateRegLegacy;
    if (burst) {
        perChunk = pattern_burst::STEPS_PER_CHUNK;
        // Example: 70 steps make 3 chunks, of 32, 32 and 6 steps.
        chunks = (steps + perChunk - 1) / perChunk;
        try {
            buffer.resize(pattern_burst::CHUNK_BYTES);
        } catch (const std::bad_alloc&) {
            BSP_LOG(LogLevel_ERROR, "memory allocation failed for pulse pattern chunk buffer. aborting");
            return;
        }
        BSP_LOG(LogLevel_DEBUG, "Processing %d pulse pattern records in %d chunks of up to %d records each", steps,
                chunks, perChunk);
        // The updater is a member pointer: each call adds one register write and returns the
        // advanced cursor, and the legacy writer is handed a null cursor.
        updateReg = &FpgaControl::updateRegBurst;
    } else {
        BSP_LOG(LogLevel_DEBUG, "pulse pattern legacy write: non-burst %d records", steps);
    }
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) {
        const uint32_t first = chunk * perChunk;
        const uint32_t end = first + perChunk < steps ? first + perChunk : steps;
        // One leading byte plus 48 bytes per step (six records of 8 bytes each, as the
        // static_assert gives): 1537 bytes for a full chunk, 289 for a chunk of 6.
        const size_t bytes = 1 + size_t{pattern_burst::STEP_BYTES} * (end - first);
        uint8_t* cursor = nullptr;
        if (burst) {
            // Only the bytes this chunk sends are cleared; byte 0 stays zero and the step records
            // start after it.
            std::memset(buffer.data(), 0, bytes);
            cursor = buffer.data() + 1;
        }
        for (uint32_t i = first; i < end; ++i) {
            const stPatternReq_t& step = m_pattList.list[i];
            // The counts are cast to unsigned and split into low and high 32-bit words, so 125
            // clocks write 125 low and 0 high.
            const auto on = static_cast<uint64_t>(engineClocks(step.onTime));
            const auto off = static_cast<uint64_t>(engineClocks(step.offTime));
            const struct {
                uint32_t address;
                uint32_t value;
            } writes[pattern_burst::WRITES_PER_STEP] = {
                {fpga_reg::PATT_STEP_WORD, stepWord(step)},
                {fpga_reg::PATT_ON_LOW, static_cast<uint32_t>(on)},
                {fpga_reg::PATT_ON_HIGH, static_cast<uint32_t>(on >> 32)},
                {fpga_reg::PATT_OFF_LOW, static_cast<uint32_t>(off)},
                {fpga_reg::PATT_OFF_HIGH, static_cast<uint32_t>(off >> 32)},
                {fpga_reg::PATT_STORE_STEP, 1},
            };
            // The order of the six writes is kept: the step word selects the step, the four time
            // words describe it, and the strobe stores it last.
            for (const auto& write : writes) cursor = (this->*updateReg)(cursor, write.address, write.value);
            if (m_debug) debugShowPattStepHw();
        }
        // Without burst there is no buffer to send.
        if (!burst) continue;
        BSP_LOG(LogLevel_DEBUG, "Writing pulse pattern chunk %d/%d (%d records, %zu bytes)", chunk + 1, chunks,
                end - first, bytes);
        // Without an SPI master the chunk is built but not sent.
        if (m_spiMaster) m_spiMaster->ioctl(DAL_IOCTL_BATCH_WRITE, buffer.data(), static_cast<uint32_t>(bytes));
        // The pause comes between chunks only, none after the last.
        if (chunk + 1 < chunks) pause(pattern_burst::CHUNK_PAUSE);
    }
    BSP_LOG(LogLevel_DEBUG, "Completed pulse pattern write (%s): %d records", burst ? "burst" : "legacy", steps);
    noteLevelTemperature();
}

void FpgaControl::pattScanlistDisable(bool hard)
{
    // Clears both the pattern and pulse flags and every LIST_PATT_ALL bit in m_listTracker; the
    // engine's run bit is cleared only when `hard` is set.
    m_pattList.enabled = false;
    m_pulseCtrl.enabled = false;
    m_listTracker &= ~static_cast<uint32_t>(LIST_PATT_ALL);
    if (hard && m_spiMaster) m_spiMaster->clearBit(fpga_reg::PATTERN_ENGINE_RUN, fpga_reg::PATT_RUN_BIT);
}

int FpgaControl::setPatternEngine(bool enable, listTypesMask feature)
{
    const bool pulse = feature == LIST_PULS;
    // Pulse and pattern each keep their own flag but share the engine's run bit.
    bool& enabled = pulse ? m_pulseCtrl.enabled : m_pattList.enabled;
    // The running state is read from the engine, not from the flags; with no SPI master it reads
    // as stopped.
    const bool running = m_spiMaster && m_spiMaster->getBit(fpga_reg::PATTERN_ENGINE_RUN, fpga_reg::PATT_RUN_BIT) != 0;
    bool change = false;
    // engineUserTransition decides from the request, the flag and the running state whether
    // anything changes; when nothing does, its code is returned unchanged.
    const int result = engineUserTransition(enable, enabled, running, feature, pulse ? "PULSe" : "PATT", change);
    if (!change) return result;
    if (!enable) {
        if (m_spiMaster) m_spiMaster->clearBit(fpga_reg::PATTERN_ENGINE_RUN, fpga_reg::PATT_RUN_BIT);
        enabled = false;
        m_listTracker &= ~static_cast<uint32_t>(feature);
        return ERR_OK;
    }
    // Enabling the pulse replaces the step table with its one step; the pattern instead needs a
    // table already stored.
    if (pulse) {
        if (!pulseFits(m_pulseCtrl)) {
            BSP_LOG(LogLevel_WARN, "pulse width %g s does not fit the period of %g Hz", m_pulseCtrl.widthSec,
                    m_pulseCtrl.frequencyHz);
            return ERR_OUT_OF_RANGE;
        }
        // A full table cannot take the pulse step: the engine would play the old table.
        if (!updatePulseFrequency()) return ERR_ERROR;
    } else if (m_pattList.stepsNo == 0) {
        return ERR_ERROR;
    }
    // Clears both features' flags and bits before marking the one started, so pulse and pattern
    // are never both marked enabled.
    pattScanlistDisable(false);
    if (m_spiMaster) m_spiMaster->setBit(fpga_reg::PATTERN_ENGINE_RUN, fpga_reg::PATT_RUN_BIT);
    enabled = true;
    m_listTracker |= feature;
    return ERR_OK;
}

int FpgaControl::setPulseEnable(bool enable)
{
    return setPatternEngine(enable, LIST_PULS);
}

int FpgaControl::setPulsePatternEnable(bool enable)
{
    return setPatternEngine(enable, LIST_PATT);
}

bool FpgaControl::updatePulseFrequency()
{
    std::lock_guard<bsp::OwnerLock> lock(m_powerLock);
    stPatternReq_t step{};
    step.onTime = m_pulseCtrl.widthSec;
    // A whole number of clocks, so the writer's rounding keeps the difference.
    step.offTime = static_cast<double>(pulseClocks(m_pulseCtrl).off) * pattern_burst::CLOCK_SECONDS;
    step.stepNum = 0;
    step.stepRep = 1;
    step.lastStep = true;
    // Index 0 always passes the index check and clears the table, so only a full table, stepsNo at
    // the maximum, refuses the pulse step.
    if (!pulsePatternStepUpdate(step)) {
        BSP_LOG(LogLevel_WARN, "pulse step not stored: the pattern list is full");
        return false;
    }
    // The source bit is set after the table is written; a change of source while the pulse is on
    // also comes through here.
    if (m_spiMaster) {
        if (m_pulseCtrl.source)
            m_spiMaster->setBit(fpga_reg::PATTERN_ENGINE_RUN, fpga_reg::PATT_EXTERNAL_BIT);
        else
            m_spiMaster->clearBit(fpga_reg::PATTERN_ENGINE_RUN, fpga_reg::PATT_EXTERNAL_BIT);
    }
    return true;
}

int FpgaControl::changePulse(const PulseCtrl_t& next)
{
    // With the pulse off, values are stored unchecked; setPatternEngine checks the fit when the
    // pulse is enabled.
    if (!m_pulseCtrl.enabled) {
        m_pulseCtrl = next;
        return ERR_OK;
    }
    if (!pulseFits(next)) {
        BSP_LOG(LogLevel_WARN, "pulse width %g s does not fit the period of %g Hz", next.widthSec, next.frequencyHz);
        return ERR_OUT_OF_RANGE;
    }
    const PulseCtrl_t before = m_pulseCtrl;
    m_pulseCtrl = next;
    // A refused step leaves the table unchanged, so restoring the earlier settings keeps
    // m_pulseCtrl matching what the engine has.
    if (updatePulseFrequency()) return ERR_OK;
    m_pulseCtrl = before;
    return ERR_MEMORY;
}

int FpgaControl::setPulseClkSource(int source)
{
    PulseCtrl_t next = m_pulseCtrl;
    // Only CLK_SOURCE_EXTERNAL selects the external source; any other value selects internal.
    next.source = source == CLK_SOURCE_EXTERNAL;
    return changePulse(next);
}

int FpgaControl::setPulseFrequency(double hz)
{
    PulseCtrl_t next = m_pulseCtrl;
    next.frequencyHz = hz;
    return changePulse(next);
}

int FpgaControl::setPulseWidth(double seconds)
{
    PulseCtrl_t next = m_pulseCtrl;
    next.widthSec = seconds;
    return changePulse(next);
}

void FpgaControl::debugShowPattStepHw()
{
    // The step word is shown only as 1 or 0, for whether it is nonzero.
    BSP_LOG(LogLevel_DEBUG, "4000: %x, 4004: %x, 4008: %x, 400C: %x, 4010: %x, 4014: %x",
            readReg(fpga_reg::PATT_STEP_WORD) != 0 ? 1 : 0, readReg(fpga_reg::PATT_ON_LOW),
            readReg(fpga_reg::PATT_ON_HIGH), readReg(fpga_reg::PATT_OFF_LOW), readReg(fpga_reg::PATT_OFF_HIGH),
            readReg(fpga_reg::PATTERN_ENGINE_RUN));
}
