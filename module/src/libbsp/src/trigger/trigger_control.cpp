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

// A 64-bit count of 8 ns ticks over two registers.
struct TickRegisters {
    uint32_t low;
    uint32_t high;
};
constexpr TickRegisters kDelayTicks{fpga_reg::TRIGGER_DELAY_LOW, fpga_reg::TRIGGER_DELAY_HIGH};
constexpr TickRegisters kTimerTicks{fpga_reg::TRIGGER_TIMER_LOW, fpga_reg::TRIGGER_TIMER_HIGH};

// Seconds to whole ticks, truncated toward zero; clamped first, so a negative, huge or
// undefined value never reaches the conversion. The low word goes first.
void writeTicks(DalDevice* device, TickRegisters registers, double seconds)
{
    if (!device) return;
    const uint64_t ticks = bsp::truncToU64(seconds * fpga_reg::TRIGGER_TICKS_PER_SECOND);
    device->regWrite(registers.low, static_cast<uint32_t>(ticks));
    device->regWrite(registers.high, static_cast<uint32_t>(ticks >> 32));
}

// The high word first; a word that cannot be read counts as 0.
double readTicks(DalDevice* device, TickRegisters registers)
{
    uint32_t high = 0;
    uint32_t low = 0;
    if (!device || device->regRead(registers.high, high) != DAL_OK) high = 0;
    if (!device || device->regRead(registers.low, low) != DAL_OK) low = 0;
    const uint64_t ticks = (static_cast<uint64_t>(high) << 32) | low;
    return static_cast<double>(ticks) / fpga_reg::TRIGGER_TICKS_PER_SECOND;
}

// Switching a mode on ends the other one; switching it off acts only while it runs, so
// switching the other mode off leaves this one running.
void switchRunMode(DalDevice* device, uint32_t mode, bool on)
{
    uint32_t word = 0;
    if (!device || device->regRead(fpga_reg::RUN_MODE_TRIGGER, word) != DAL_OK) return;
    if (on)
        device->regWrite(fpga_reg::RUN_MODE_TRIGGER, (word & ~fpga_reg::RUN_MODE_MASK) | mode);
    else if ((word & fpga_reg::RUN_MODE_MASK) == mode)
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
    switchRunMode(m_spiMaster.get(), fpga_reg::RUN_MODE_CONTINUOUS, enable);
}

bool FpgaControl::getModeGated()
{
    return (readReg(fpga_reg::RUN_MODE_TRIGGER) & fpga_reg::RUN_MODE_MASK) == fpga_reg::RUN_MODE_GATED;
}

void FpgaControl::setModeGated(bool enable)
{
    switchRunMode(m_spiMaster.get(), fpga_reg::RUN_MODE_GATED, enable);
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
    writeTicks(m_spiMaster.get(), kDelayTicks, seconds);
}

double FpgaControl::getTrigDelay()
{
    return readTicks(m_spiMaster.get(), kDelayTicks);
}

void FpgaControl::setTrigTime(double seconds)
{
    writeTicks(m_spiMaster.get(), kTimerTicks, seconds);
}

double FpgaControl::getTrigTime()
{
    return readTicks(m_spiMaster.get(), kTimerTicks);
}

bool FpgaControl::setSWTrigger()
{
    if (getTrigSource() != TRIGGER_SOURCE_BUS) return false;
    return writeReg(fpga_reg::SW_TRIGGER, 1);
}
