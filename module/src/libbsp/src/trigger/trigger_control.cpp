// FpgaControl: the trigger unit's run modes, source, edge, advance, count, delay and timer,
// and the bus trigger. A failed register read counts as 0; a read-modify-write never writes
// after a failed read.
#include "bsp/fpga_control.h"

#include "output/clamped_words.h"
#include "trigger/trigger_registers.h"

#include <dal.h>

namespace {

constexpr int TRIGGER_SOURCE_BUS = 2;
constexpr int TRIGGER_SOURCE_MAX = 4;
constexpr int TRIGGER_EDGE_POSITIVE = 1;
constexpr int TRIGGER_EDGE_NEGATIVE = 2;
constexpr int TRIGGER_ADVANCE_ONCE = 0;
constexpr int TRIGGER_ADVANCE_STEP = 1;

// Seconds to whole ticks, truncated toward zero; clamped first, so a negative, huge or
// undefined value never reaches the conversion.
uint64_t secondsToTicks(double seconds)
{
    return bsp::truncToU64(seconds * fpga_reg::TRIGGER_TICKS_PER_SECOND);
}

double ticksToSeconds(uint32_t high, uint32_t low)
{
    const uint64_t ticks = (static_cast<uint64_t>(high) << 32) | low;
    return static_cast<double>(ticks) / fpga_reg::TRIGGER_TICKS_PER_SECOND;
}

void enterRunMode(DalDevice* device, uint32_t mode)
{
    if (device) device->rmw(fpga_reg::RUN_MODE_TRIGGER, fpga_reg::RUN_MODE_MASK, mode);
}

// Ends `mode` only while it is the running one, so switching the other mode off leaves this
// one running.
void leaveRunMode(DalDevice* device, uint32_t mode)
{
    uint32_t word = 0;
    if (!device || device->regRead(fpga_reg::RUN_MODE_TRIGGER, word) != DAL_OK) return;
    if ((word & fpga_reg::RUN_MODE_MASK) == mode)
        device->regWrite(fpga_reg::RUN_MODE_TRIGGER, word & ~fpga_reg::RUN_MODE_MASK);
}

// Sets the bit for `setCode`, clears it for `clearCode`; any other code changes nothing.
void writeCodedBit(DalDevice* device, uint32_t bit, int code, int setCode, int clearCode)
{
    if (!device) return;
    if (code == setCode)
        device->setBit(fpga_reg::RUN_MODE_TRIGGER, bit);
    else if (code == clearCode)
        device->clearBit(fpga_reg::RUN_MODE_TRIGGER, bit);
}

}  // namespace

bool FpgaControl::getModeContinue()
{
    return (readReg(fpga_reg::RUN_MODE_TRIGGER) & fpga_reg::RUN_MODE_MASK) == fpga_reg::RUN_MODE_CONTINUOUS;
}

void FpgaControl::setModeContinue(bool enable)
{
    if (enable)
        enterRunMode(m_spiMaster.get(), fpga_reg::RUN_MODE_CONTINUOUS);
    else
        leaveRunMode(m_spiMaster.get(), fpga_reg::RUN_MODE_CONTINUOUS);
}

bool FpgaControl::getModeGated()
{
    return (readReg(fpga_reg::RUN_MODE_TRIGGER) & fpga_reg::RUN_MODE_MASK) == fpga_reg::RUN_MODE_GATED;
}

void FpgaControl::setModeGated(bool enable)
{
    if (enable)
        enterRunMode(m_spiMaster.get(), fpga_reg::RUN_MODE_GATED);
    else
        leaveRunMode(m_spiMaster.get(), fpga_reg::RUN_MODE_GATED);
}

void FpgaControl::setTrigSource(int source)
{
    // The field holds exactly the four sources; any other code would alias one of them.
    if (!m_spiMaster || source < 1 || source > TRIGGER_SOURCE_MAX) return;
    m_spiMaster->rmw(fpga_reg::RUN_MODE_TRIGGER, fpga_reg::TRIGGER_SOURCE_MASK,
                     static_cast<uint32_t>(source - 1) << fpga_reg::TRIGGER_SOURCE_SHIFT);
}

int FpgaControl::getTrigSource()
{
    return fpga_reg::triggerSource(readReg(fpga_reg::RUN_MODE_TRIGGER));
}

void FpgaControl::setTrigEdge(int edge)
{
    writeCodedBit(m_spiMaster.get(), fpga_reg::TRIGGER_EDGE_BIT, edge, TRIGGER_EDGE_POSITIVE, TRIGGER_EDGE_NEGATIVE);
}

int FpgaControl::getTrigEdge()
{
    const bool positive = (readReg(fpga_reg::RUN_MODE_TRIGGER) >> fpga_reg::TRIGGER_EDGE_BIT) & 1u;
    return positive ? TRIGGER_EDGE_POSITIVE : TRIGGER_EDGE_NEGATIVE;
}

void FpgaControl::setTrigAdv(int advance)
{
    writeCodedBit(m_spiMaster.get(), fpga_reg::TRIGGER_ADVANCE_BIT, advance, TRIGGER_ADVANCE_STEP,
                  TRIGGER_ADVANCE_ONCE);
}

int FpgaControl::getTrigAdv()
{
    const bool step = (readReg(fpga_reg::RUN_MODE_TRIGGER) >> fpga_reg::TRIGGER_ADVANCE_BIT) & 1u;
    return step ? TRIGGER_ADVANCE_STEP : TRIGGER_ADVANCE_ONCE;
}

void FpgaControl::setTrigCount(uint32_t count)
{
    writeReg(fpga_reg::TRIGGER_COUNT, count);
}

uint32_t FpgaControl::getTrigCount()
{
    return readReg(fpga_reg::TRIGGER_COUNT);
}

void FpgaControl::setTrigDelay(double seconds)
{
    const uint64_t ticks = secondsToTicks(seconds);
    writeReg(fpga_reg::TRIGGER_DELAY_LOW, static_cast<uint32_t>(ticks));
    writeReg(fpga_reg::TRIGGER_DELAY_HIGH, static_cast<uint32_t>(ticks >> 32));
}

double FpgaControl::getTrigDelay()
{
    const uint32_t high = readReg(fpga_reg::TRIGGER_DELAY_HIGH);
    return ticksToSeconds(high, readReg(fpga_reg::TRIGGER_DELAY_LOW));
}

void FpgaControl::setTrigTime(double seconds)
{
    const uint64_t ticks = secondsToTicks(seconds);
    writeReg(fpga_reg::TRIGGER_TIMER_LOW, static_cast<uint32_t>(ticks));
    writeReg(fpga_reg::TRIGGER_TIMER_HIGH, static_cast<uint32_t>(ticks >> 32));
}

double FpgaControl::getTrigTime()
{
    const uint32_t high = readReg(fpga_reg::TRIGGER_TIMER_HIGH);
    return ticksToSeconds(high, readReg(fpga_reg::TRIGGER_TIMER_LOW));
}

bool FpgaControl::setSWTrigger()
{
    if (getTrigSource() != TRIGGER_SOURCE_BUS) return false;
    return writeReg(fpga_reg::SW_TRIGGER, 1);
}
