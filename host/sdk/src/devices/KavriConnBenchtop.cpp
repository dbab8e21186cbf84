#include "instrument_sdk/KavriConnBenchtop.h"

#include "instrument_sdk/KavriDebug.h"
#include "instrument_sdk/SpiMultiplexer.h"

#include "sim_env/sim_env.h"
#include "wiringpi/i2c_fd.h"

#include <syslog.h>

#include <chrono>
#include <cstddef>
#include <thread>

namespace OrvakElec::Kavri {

namespace {

constexpr int kGpioA = KavriConnBenchtop::MCP23017_GPIOA;
constexpr int kGpioB = KavriConnBenchtop::MCP23017_GPIOB;
constexpr uint32_t kChannels = 4;

// The slot (0-based) a channel sits in: row 0 one installed module, row 1 two, row 2 more.
constexpr uint8_t phys_ch_for_installed[3][kChannels] = {
    {3, 3, 3, 3},
    {2, 3, 2, 3},
    {0, 1, 2, 3},
};

// Trigger termination bits in expander 0 port A, by logical channel.
constexpr uint8_t termBitByCh[kChannels] = {0x01, 0x02, 0x04, 0x08};

// Trigger-source line level (1 set, 0 clear) by row, coupling index and channel.
constexpr uint8_t outvalArray[3][5][kChannels] = {
    {{0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}},
    {{0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}},
    {{0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 1, 1, 0}, {0, 0, 0, 0}},
};

// One step of a relay sequence: expander 1 port A changes, then expander 0 port B, then the
// strobe in port B once the relays have settled.
struct Phase {
    uint8_t ga_fd1_clr;
    uint8_t ga_fd1_set;
    uint8_t gb_fd0_clr;
    uint8_t gb_fd0_set;
    bool do_pulse;
    uint8_t gb_pulse_mask;
    bool extra_sleep_after_pulse;
};

struct Seq {
    const Phase* phases;
    uint8_t count;
};

struct SeqPair {
    Seq enable;
    Seq disable;
};

template <size_t N>
constexpr Seq sequence(const Phase (&phases)[N])
{
    static_assert(N > 0 && N < 256, "a sequence counts its phases in 8 bits");
    return {phases, static_cast<uint8_t>(N)};
}

// Expander 1 port A: MOD_MUX_A0 0x40, A2 0x20, A4 0x10, A6 0x08. Expander 0 port B:
// MOD_MUX_A1 0x20, A3 0x80 (strobe of A0..A2), A5 0x02, A7 0x08 (strobe of A4..A6).
constexpr Phase DISABLE_MOD_CH1_SEQ[] = {
    {0x60, 0x00, 0xa0, 0x00, true, 0x80, true},
    {0x40, 0x20, 0xa0, 0x00, true, 0x80, false},
};
constexpr Phase ENABLE_PM_CH1_SEQ[] = {
    {0x60, 0x00, 0xa0, 0x00, true, 0x80, true},
};
constexpr Phase ENABLE_FM_CH1_SEQ[] = {
    {0x60, 0x00, 0xa0, 0x00, true, 0x80, true},
    {0x18, 0x00, 0x0a, 0x00, true, 0x08, false},
};
constexpr Phase ENABLE_AM_CH1_SEQ[] = {
    {0x40, 0x20, 0xa0, 0x00, true, 0x80, true},
    {0x18, 0x00, 0x0a, 0x00, true, 0x08, false},
};
constexpr Phase DISABLE_MOD_CH2_SEQ[] = {
    {0x20, 0x40, 0xa0, 0x00, true, 0x80, true},
    {0x00, 0x60, 0xa0, 0x00, true, 0x80, false},
};
constexpr Phase ENABLE_PM_CH2_SEQ[] = {
    {0x20, 0x40, 0xa0, 0x00, true, 0x80, true},
};
constexpr Phase ENABLE_FM_CH2_SEQ[] = {
    {0x20, 0x40, 0xa0, 0x00, true, 0x80, true},
    {0x08, 0x10, 0x0a, 0x00, true, 0x08, false},
};
constexpr Phase ENABLE_AM_CH2_SEQ[] = {
    {0x00, 0x60, 0xa0, 0x00, true, 0x80, true},
    {0x08, 0x10, 0x0a, 0x00, true, 0x08, false},
};
constexpr Phase DISABLE_MOD_CH3_SEQ[] = {
    {0x60, 0x00, 0x80, 0x20, true, 0x80, true},
    {0x40, 0x20, 0x80, 0x20, true, 0x80, false},
};
constexpr Phase ENABLE_PM_CH3_SEQ[] = {
    {0x60, 0x00, 0x80, 0x20, true, 0x80, true},
};
constexpr Phase ENABLE_FM_CH3_SEQ[] = {
    {0x60, 0x00, 0x80, 0x20, true, 0x80, true},
    {0x18, 0x00, 0x08, 0x02, true, 0x08, false},
};
constexpr Phase ENABLE_AM_CH3_SEQ[] = {
    {0x40, 0x20, 0x80, 0x20, true, 0x80, true},
    {0x18, 0x00, 0x08, 0x02, true, 0x08, false},
};
// Slot 4 selects in the second group where slots 1..3 use the first.
constexpr Phase DISABLE_MOD_CH4_SEQ[] = {
    {0x20, 0x40, 0x80, 0x20, true, 0x80, true},
    {0x10, 0x08, 0x0a, 0x00, true, 0x08, false},
};
constexpr Phase ENABLE_PM_CH4_SEQ[] = {
    {0x20, 0x40, 0x80, 0x20, true, 0x80, true},
};
constexpr Phase ENABLE_FM_CH4_SEQ[] = {
    {0x20, 0x40, 0x80, 0x20, true, 0x80, true},
    {0x08, 0x10, 0x08, 0x02, true, 0x08, false},
};
constexpr Phase ENABLE_AM_CH4_SEQ[] = {
    {0x10, 0x08, 0x0a, 0x00, true, 0x08, true},
    {0x08, 0x10, 0x08, 0x02, true, 0x08, false},
};

// By slot and modulation (AM, FM, pulse).
constexpr SeqPair seq_by_ch_mod_4ch[kChannels][3] = {
    {{sequence(ENABLE_AM_CH1_SEQ), sequence(DISABLE_MOD_CH1_SEQ)},
     {sequence(ENABLE_FM_CH1_SEQ), sequence(DISABLE_MOD_CH1_SEQ)},
     {sequence(ENABLE_PM_CH1_SEQ), sequence(DISABLE_MOD_CH1_SEQ)}},
    {{sequence(ENABLE_AM_CH2_SEQ), sequence(DISABLE_MOD_CH2_SEQ)},
     {sequence(ENABLE_FM_CH2_SEQ), sequence(DISABLE_MOD_CH2_SEQ)},
     {sequence(ENABLE_PM_CH2_SEQ), sequence(DISABLE_MOD_CH2_SEQ)}},
    {{sequence(ENABLE_AM_CH3_SEQ), sequence(DISABLE_MOD_CH3_SEQ)},
     {sequence(ENABLE_FM_CH3_SEQ), sequence(DISABLE_MOD_CH3_SEQ)},
     {sequence(ENABLE_PM_CH3_SEQ), sequence(DISABLE_MOD_CH3_SEQ)}},
    {{sequence(ENABLE_AM_CH4_SEQ), sequence(DISABLE_MOD_CH4_SEQ)},
     {sequence(ENABLE_FM_CH4_SEQ), sequence(DISABLE_MOD_CH4_SEQ)},
     {sequence(ENABLE_PM_CH4_SEQ), sequence(DISABLE_MOD_CH4_SEQ)}},
};

// Read-modify-write of one register; a failed read writes nothing and shows in fd.status.
void i2c_set_bit(I2CFd& fd, uint8_t reg, uint8_t bit, bool set)
{
    fd.modify8(reg, set ? 0 : bit, set ? bit : 0);
}

void i2c_clr_mask(I2CFd& fd, uint8_t reg, uint8_t mask)
{
    fd.modify8(reg, mask, 0);
}

void i2c_set_mask(I2CFd& fd, uint8_t reg, uint8_t mask)
{
    fd.modify8(reg, 0, mask);
}

void relayWait(uint32_t relay_delay_us)
{
    std::this_thread::sleep_for(std::chrono::microseconds(relay_delay_us));
}

// Errors do not stop the sequence: the caller looks at the handles afterwards.
void apply_seq(const Seq& seq, I2CFd& i2cfd0, I2CFd& i2cfd1, uint32_t relay_delay_us)
{
    for (uint8_t i = 0; i < seq.count; ++i) {
        const Phase& p = seq.phases[i];
        if (p.ga_fd1_clr) i2c_clr_mask(i2cfd1, kGpioA, p.ga_fd1_clr);
        if (p.ga_fd1_set) i2c_set_mask(i2cfd1, kGpioA, p.ga_fd1_set);
        if (p.gb_fd0_clr) i2c_clr_mask(i2cfd0, kGpioB, p.gb_fd0_clr);
        if (p.gb_fd0_set) i2c_set_mask(i2cfd0, kGpioB, p.gb_fd0_set);
        if (p.do_pulse) {
            relayWait(relay_delay_us);
            i2c_set_mask(i2cfd0, kGpioB, p.gb_pulse_mask);
            if (p.extra_sleep_after_pulse) relayWait(relay_delay_us);
        }
    }
}

// Rows of the routing tables by installed count: one module, two, any other count.
size_t installedRow(int installed)
{
    return installed == 1 ? 0 : installed == 2 ? 1 : 2;
}

bool validChannel(uint32_t channel)
{
    return channel >= 1 && channel <= kChannels;
}

}  // namespace

KavriConnBenchtop::KavriConnBenchtop(uint32_t relayDelayUs) : m_relayDelayUs(relayDelayUs)
{
    KavriDebug::Log("KavriConnBenchtop::KavriConnBenchtop constructor is start @@", true);
}

KavriConnBenchtop::~KavriConnBenchtop()
{
    if (spi_cs_fd) SpiClosePort();
}

void KavriConnBenchtop::configureMuxPins()
{
    spi_mux::configureMuxPins();
}

void KavriConnBenchtop::enableMUX()
{
    spi_mux::enableMUX(channelNo);
}

void KavriConnBenchtop::disableMUX()
{
    spi_mux::disableMUX();
}

int KavriConnBenchtop::SetRFOutput(int value)
{
    struct ChannelConfig {
        uint8_t register_addr;
        uint8_t bit_mask;
    };
    // Expander 0, by installed count and channel; {0, 0}: the channel has no output line.
    static constexpr ChannelConfig lookup[4][kChannels] = {
        {{0x13, 0x40}, {0x13, 0x40}, {0x13, 0x40}, {0x13, 0x40}},
        {{0x13, 0x10}, {0x13, 0x40}, {0, 0}, {0, 0}},
        {{0x12, 0x20}, {0x13, 0x01}, {0x13, 0x10}, {0x13, 0x40}},
        {{0x12, 0x20}, {0x13, 0x01}, {0x13, 0x10}, {0x13, 0x40}},
    };
    if (installedChannels < 1 || installedChannels > 4 || !validChannel(channelNo)) return 0;
    const ChannelConfig& entry = lookup[installedChannels - 1][channelNo - 1];
    if (entry.register_addr == 0 || entry.bit_mask == 0) return 0;

    I2CFd expander0(GPIO_EXPANDER0_ADDR);
    // Nothing was switched: the caller must not report the output as changed.
    if (!expander0.isOpen()) return -1;
    i2c_set_bit(expander0, entry.register_addr, entry.bit_mask, value != 0);
    if (expander0.status != I2C_OK) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to set RF output for channel %u", __func__, channelNo);
        return -1;
    }
    return 0;
}

int KavriConnBenchtop::setTrgImp(uint32_t& imp)
{
    // The base refuses a channel outside its memory.
    if (IDeviceConnectionHandler::setTrgImp(imp) != 0) return -1;
    uint32_t current = 0;
    getTrgImp(current);
    // Only four channels have a termination; the others fall back to channel 1's.
    const uint32_t ch = validChannel(channelNo) ? channelNo : 1;

    I2CFd expander0(GPIO_EXPANDER0_ADDR);
    if (!expander0.isOpen()) return -1;
    i2c_set_bit(expander0, kGpioA, termBitByCh[ch - 1], current != 0);
    if (expander0.status != I2C_OK) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to set trigger impedance for channel %u", __func__, channelNo);
        return -1;
    }
    return 0;
}

int KavriConnBenchtop::setTrgSrc(uint8_t coupleIdx)
{
    struct SrcSel {
        uint8_t fd_idx;  // expander 0, 1 or 2
        uint8_t bit;     // mask in port A; 8 or more: the channel has no trigger-source line
    };
    static constexpr SrcSel srcMap[3][kChannels] = {
        {{2, 0x04}, {2, 0x08}, {2, 0x08}, {2, 0x08}},
        {{2, 0x02}, {2, 0x04}, {2, 0x08}, {2, 0x08}},
        {{2, 0x01}, {1, 0x01}, {2, 0x02}, {2, 0x04}},
    };
    if (coupleIdx > 4 || !validChannel(channelNo)) return -1;
    I2CFd expanders[3] = {I2CFd(GPIO_EXPANDER0_ADDR), I2CFd(GPIO_EXPANDER1_ADDR), I2CFd(GPIO_EXPANDER2_ADDR)};
    const size_t row = installedRow(installedChannels);
    const uint8_t level = outvalArray[row][coupleIdx][channelNo - 1];
    const SrcSel sel = srcMap[row][channelNo - 1];
    if (sel.bit < 8) i2c_set_bit(expanders[sel.fd_idx], kGpioA, sel.bit, level != 0);

    // A coupling change also re-asserts the channel's termination.
    uint32_t current = 0;
    getTrgImp(current);
    i2c_set_bit(expanders[0], kGpioA, termBitByCh[channelNo - 1], current != 0);

    for (const I2CFd& expander : expanders) {
        if (expander.status != I2C_OK) {
            kavri::syslogMirror(LOG_ERR, "%s: failed to set trigger source for channel %u", __func__, channelNo);
            return -1;
        }
    }
    return 0;
}

int KavriConnBenchtop::setModSrc(uint32_t mod, uint32_t state)
{
    KavriDebug::Log("KavriConnBenchtop::setModSrc started", true);
    I2CFd i2cfd0(GPIO_EXPANDER0_ADDR);
    I2CFd i2cfd1(GPIO_EXPANDER1_ADDR);
    const uint32_t ch_idx = validChannel(channelNo) ? channelNo - 1 : 0;
    const uint32_t mod_idx = mod < 3 ? mod : 0;
    const uint8_t slot = phys_ch_for_installed[installedRow(installedChannels)][ch_idx];
    const SeqPair& pair = seq_by_ch_mod_4ch[slot][mod_idx];
    apply_seq(state != 0 ? pair.enable : pair.disable, i2cfd0, i2cfd1, m_relayDelayUs);
    KavriDebug::Log("KavriConnBenchtop::setModSrc end", true);
    if (i2cfd0.status != I2C_OK || i2cfd1.status != I2C_OK) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to apply modulation source sequence for channel %u", __func__,
                            channelNo);
        return -1;
    }
    return 0;
}

}  // namespace OrvakElec::Kavri
