/*
 * Models the MAX3420E USB device controller seen from both sides. On the SPI side, transfer
 * decodes a command byte and reads or writes each following byte through one register, logs the
 * access in a bounded log and re-drives the interrupt pin. On the USB side, busReset, setup,
 * outReport, inPoll, suspend and resume act as the host and set interrupt flags. A control
 * transfer opened by setup stays pending until the firmware loads EP0BC, stalls EP0 or
 * acknowledges status; awaitControlAnswer sleeps on a condition variable until then. Public
 * methods lock m_mutex, and the private helpers run under a lock their callers already hold.
 */
#include "sim_board/max3420e_model.h"

#include "sim_board/board_state.h"

#include "sim_env/sim_fail.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kavri::sim_board {

namespace {

// Command byte layout: the register number is in bits 7..3, bit 1 selects a write and bit 0
// requests ACKSTAT. For example, 0x8A is a write to register 17.
constexpr uint8_t kCommandWrite = 0x02;
constexpr uint8_t kCommandAckstat = 0x01;

// EPIRQ
constexpr uint8_t kSudav = 0x20;
constexpr uint8_t kIn3Bav = 0x10;
constexpr uint8_t kIn2Bav = 0x08;
constexpr uint8_t kOut1Dav = 0x04;
constexpr uint8_t kIn0Bav = 0x01;
// These buffer-available flags are set after any reset and cannot be cleared by writing EPIRQ.
constexpr uint8_t kBufferAvailable = kIn3Bav | kIn2Bav | kIn0Bav;
// USBIRQ and USBIEN
constexpr uint8_t kUrsdn = 0x80;
constexpr uint8_t kVbus = 0x40;
constexpr uint8_t kNoVbus = 0x20;
constexpr uint8_t kSusp = 0x10;
constexpr uint8_t kUres = 0x08;
constexpr uint8_t kBusAct = 0x04;
constexpr uint8_t kRwudn = 0x02;
constexpr uint8_t kOscOk = 0x01;
// USBCTL
constexpr uint8_t kChipRes = 0x20;
constexpr uint8_t kConnect = 0x08;
constexpr uint8_t kSigRwu = 0x04;
// EPSTALLS
constexpr uint8_t kAckStat = 0x40;
constexpr uint8_t kStallEp0 = 0x23;  // STLSTAT, STLEP0OUT, STLEP0IN
constexpr uint8_t kStallEp3In = 0x10;
// CLRTOGS
constexpr uint8_t kToggleBits = 0x1C;
constexpr uint8_t kCtgEp3In = 0x10;
// CPUCTL, PINCTL
constexpr uint8_t kIe = 0x01;
constexpr uint8_t kPosInt = 0x04;
// GPIO
constexpr uint8_t kOutputBits = 0x0F;
constexpr uint8_t kWakeInput = 0x40;

// The standard USB request number for SET_ADDRESS.
constexpr uint8_t kSetAddress = 5;

}  // namespace

// Splits each 16-bit field low byte first; for example, value 0x0302 gives the bytes 02 and 03.
SetupPacket usbSetupPacket(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index, uint16_t length)
{
    return {requestType,
            request,
            static_cast<uint8_t>(value & 0xFF),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index & 0xFF),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length & 0xFF),
            static_cast<uint8_t>(length >> 8)};
}

// Writes each byte as a space followed by two hex digits; for example, {0x12, 0xab} gives " 12
// ab".
std::string usbBytesText(const uint8_t* bytes, size_t count)
{
    std::string text;
    char byte[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(byte, sizeof byte, " %02x", bytes[i]);
        text += byte;
    }
    return text;
}

std::optional<std::vector<uint8_t>> usbBytesFromText(std::string_view text)
{
    std::vector<uint8_t> bytes;
    for (const std::string_view word : wordsOf(text)) {
        // Each word must be one or two hex digits. A single bad word makes the whole text fail.
        const std::optional<unsigned> value = word.size() <= 2 ? parseHex(word, 0xFF) : std::nullopt;
        if (!value) return std::nullopt;
        bytes.push_back(static_cast<uint8_t>(*value));
    }
    return bytes;
}

// The interrupt pin comes from the wiring of the current board profile. m_chipReset is cleared
// right after chipReset so that writes are accepted at once, and USBIRQ starts with OSCOK set.
Max3420eModel::Max3420eModel() : m_pin(boardWiring(readBoardProfile()).usbLinePin)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    chipReset();
    m_chipReset = false;
    m_regs[USBIRQ] = kOscOk;
    updateLine();
}

// PINCTL survives the reset, so the interrupt polarity is kept. Setting m_chipReset makes
// writeRegister ignore every register except USBCTL and PINCTL until USBCTL is written without
// CHIPRES.
void Max3420eModel::chipReset()
{
    const uint8_t pinctl = m_regs[PINCTL];
    std::fill(std::begin(m_regs), std::end(m_regs), 0);
    m_regs[PINCTL] = pinctl;
    m_regs[EPIRQ] = kBufferAvailable;
    m_ep0In.clear();
    m_ep3In.clear();
    m_ep1Out.clear();
    m_ep1Read = 0;
    m_chipReset = true;
}

void Max3420eModel::transfer(const uint8_t* tx, uint8_t* rx, size_t length)
{
    // A zero-length transfer is neither applied nor logged.
    if (length == 0) return;
    std::lock_guard<std::mutex> guard(m_mutex);
    // With no tx buffer the command is 0, which makes the transfer a read of register 0.
    const uint8_t command = tx ? tx[0] : 0;
    RegisterAccess access;
    access.reg = command >> 3;
    access.write = (command & kCommandWrite) != 0;
    access.ackstat = (command & kCommandAckstat) != 0;
    // The byte clocked back during the command byte is always 0.
    if (rx) rx[0] = 0;
    for (size_t i = 1; i < length; ++i) {
        uint8_t byte = 0;
        if (access.write) {
            byte = tx ? tx[i] : 0;
            writeRegister(access.reg, byte);
        } else {
            byte = readRegister(access.reg);
            if (rx) rx[i] = byte;
        }
        access.bytes.push_back(byte);
    }
    // ACKSTAT takes effect after all data bytes, so a command can load data and finish the status
    // stage in one transfer.
    if (access.ackstat) acknowledgeStatus();
    // When the log is full, the oldest access is dropped before the new one is appended.
    if (m_accesses.size() >= kAccessLogLimit) m_accesses.pop_front();
    m_accesses.push_back(std::move(access));
    updateLine();
}

uint8_t Max3420eModel::readRegister(uint8_t reg)
{
    if (reg >= kRegisterCount) return 0;
    switch (reg) {
    case EP1OUTFIFO:
        // FIFO reads advance a cursor, and reading past the stored bytes gives 0.
        return m_ep1Read < m_ep1Out.size() ? m_ep1Out[m_ep1Read++] : 0;
    case SUDFIFO:
        return m_sudRead < sizeof m_sud ? m_sud[m_sudRead++] : 0;
    // The IN FIFOs are write-only and read as 0.
    case EP0FIFO:
    case EP3INFIFO:
        return 0;
    case USBIRQ:
        // The host resumes the bus once the device has ended its wake-up signalling.
        if (m_resumePending && !(m_regs[USBIRQ] & kBusAct)) {
            m_resumePending = false;
            m_regs[USBIRQ] |= kBusAct;
        }
        return m_regs[USBIRQ];
    case GPIO:
        return gpioValue();
    default:
        return m_regs[reg];
    }
}

void Max3420eModel::writeRegister(uint8_t reg, uint8_t value)
{
    if (reg >= kRegisterCount) return;
    // During chip reset, only USBCTL and PINCTL accept writes.
    if (m_chipReset && reg != USBCTL && reg != PINCTL) return;
    switch (reg) {
    case EP0FIFO:
        // Bytes beyond kPacketSize are dropped.
        if (m_ep0In.size() < kPacketSize) m_ep0In.push_back(value);
        return;
    case EP3INFIFO:
        if (m_ep3In.size() < kPacketSize) m_ep3In.push_back(value);
        return;
    case EP1OUTFIFO:
    // These registers ignore SPI writes; FNADDR changes only through acknowledgeStatus and
    // busReset.
    case SUDFIFO:
    case FNADDR:
        return;
    // The byte count decides how much of the FIFO answers a pending setup. It is capped at
    // kPacketSize and padded with zeros when the count exceeds the loaded bytes. The FIFO is
    // emptied either way.
    case EP0BC: {
        m_regs[EP0BC] = value;
        m_regs[EPIRQ] &= static_cast<uint8_t>(~kIn0Bav);
        if (m_setupPending) {
            m_ep0In.resize(std::min<size_t>(value, kPacketSize));
            m_answer = ControlAnswer{ControlAnswer::Data, m_ep0In};
            m_setupPending = false;
            m_answered.notify_all();
        }
        m_ep0In.clear();
        return;
    }
    // Loading the count marks the IN3 buffer full by clearing IN3BAV; inPoll later hands the data
    // to the host and sets the flag again.
    case EP3INBC:
        m_regs[EP3INBC] = value;
        m_ep3In.resize(std::min<size_t>(value, kPacketSize));
        m_regs[EPIRQ] &= static_cast<uint8_t>(~kIn3Bav);
        return;
    case EPSTALLS:
        m_regs[EPSTALLS] = value;
        // A stall or ACKSTAT bit ends a pending control transfer; answer does nothing when none is
        // pending.
        if (value & kStallEp0) answer(ControlAnswer::Stall);
        if (value & kAckStat) acknowledgeStatus();
        return;
    case CLRTOGS:
        // Requests to reset the EP3 IN toggle are counted, and the toggle bits are not kept in the
        // register.
        if (value & kCtgEp3In) ++m_toggleResets;
        m_regs[CLRTOGS] = static_cast<uint8_t>(value & ~kToggleBits);
        return;
    case EPIRQ: {
        // Writing a 1 clears a flag, except for the buffer-available bits. Clearing OUT1DAV also
        // discards the received OUT packet.
        const uint8_t cleared = static_cast<uint8_t>(value & ~kBufferAvailable);
        m_regs[EPIRQ] &= static_cast<uint8_t>(~cleared);
        if (cleared & kOut1Dav) {
            m_ep1Out.clear();
            m_ep1Read = 0;
            m_regs[EP1OUTBC] = 0;
        }
        return;
    }
    case USBIRQ:
        // Writing a 1 clears a flag. Clearing RWUDN after pressWake lets the wake input read high
        // again.
        m_regs[USBIRQ] &= static_cast<uint8_t>(~value);
        if ((value & kRwudn) && m_wakePressed) {
            m_wakePressed = false;
            m_wakeInput = true;
        }
        return;
    case USBCTL: {
        const uint8_t before = m_regs[USBCTL];
        // CHIPRES resets the chip and keeps it in reset until a later USBCTL write arrives without
        // that bit.
        if (value & kChipRes) {
            chipReset();
            m_regs[USBCTL] = value;
            return;
        }
        if (m_chipReset) {
            m_chipReset = false;
            // Leaving reset sets OSCOK unless the "usb"/"oscok" simulated failure is active.
            if (!simFailure("usb", "oscok")) m_regs[USBIRQ] |= kOscOk;
        }
        m_regs[USBCTL] = value;
        // A rising SIGRWU edge while suspended sets RWUDN. A falling edge, when the host answers
        // wake-ups, schedules the resume that the next USBIRQ read turns into BUSACT.
        const bool signalStart = (value & kSigRwu) && !(before & kSigRwu);
        const bool signalEnd = !(value & kSigRwu) && (before & kSigRwu);
        if (signalStart && m_busSuspended && !simFailure("usb", "rwudn")) m_regs[USBIRQ] |= kRwudn;
        if (signalEnd && m_busSuspended && m_answersWakeup) {
            m_busSuspended = false;
            m_resumePending = true;
        }
        return;
    }
    default:
        m_regs[reg] = value;
        return;
    }
}

void Max3420eModel::acknowledgeStatus()
{
    m_regs[EPSTALLS] |= kAckStat;
    // EPSTALLS records ACKSTAT even when no setup is pending.
    if (!m_setupPending) return;
    // The chip takes the address of SET_ADDRESS itself when the status stage completes.
    if ((m_sud[0] & 0x60) == 0 && m_sud[1] == kSetAddress) m_regs[FNADDR] = m_sud[2] & 0x7F;
    answer(ControlAnswer::Ack);
}

void Max3420eModel::answer(ControlAnswer::Kind kind)
{
    // Only the first answer per setup counts; later stalls or acknowledgements are ignored.
    if (!m_setupPending) return;
    m_answer = ControlAnswer{kind, {}};
    m_setupPending = false;
    m_answered.notify_all();
}

void Max3420eModel::busActivity()
{
    m_busSuspended = false;
    m_regs[USBIRQ] |= kBusAct;
}

void Max3420eModel::updateLine()
{
    // A negative pin means the profile wires no interrupt line.
    if (m_pin < 0) return;
    // POSINT in PINCTL makes the line active-high; otherwise it is active-low.
    const bool high = (m_regs[PINCTL] & kPosInt) ? asserted() : !asserted();
    if (m_lineHigh == static_cast<int>(high)) return;
    // The cached level changes only when drivePin succeeds, so a failed drive is retried on the
    // next update.
    if (drivePin(m_pin, high)) m_lineHigh = high;
}

bool Max3420eModel::asserted() const
{
    // The line asserts only when IE is set in CPUCTL and some flag is set together with its enable
    // bit.
    const bool flagged = (m_regs[EPIRQ] & m_regs[EPIEN]) || (m_regs[USBIRQ] & m_regs[USBIEN]);
    return (m_regs[CPUCTL] & kIe) && flagged;
}

uint8_t Max3420eModel::gpioValue() const
{
    // Reads back the four output bits as written, plus bit 6 for the wake input; all other bits
    // read 0.
    return static_cast<uint8_t>((m_regs[GPIO] & kOutputBits) | (m_wakeInput ? kWakeInput : 0));
}

bool Max3420eModel::connected() const
{
    return m_regs[USBCTL] & kConnect;
}

void Max3420eModel::busReset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Nothing happens while the device is not connected.
    if (!connected()) return;
    m_regs[FNADDR] = 0;
    m_regs[EPSTALLS] = 0;
    m_regs[EPIEN] = 0;
    // Of the USB interrupt enables, only the reset, reset-done and VBUS bits survive a bus reset.
    m_regs[USBIEN] &= kUrsdn | kUres | kVbus | kNoVbus;
    m_regs[EPIRQ] = kBufferAvailable;
    m_ep0In.clear();
    m_ep3In.clear();
    m_ep1Out.clear();
    m_ep1Read = 0;
    m_regs[EP1OUTBC] = 0;
    m_resumePending = false;
    busActivity();
    m_regs[USBIRQ] |= kUres | kUrsdn;
    updateLine();
}

void Max3420eModel::setup(const SetupPacket& packet)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_answer.reset();
    m_setupPending = false;
    // A disconnected device gets an empty answer at once, so waiters do not block.
    if (!connected()) {
        m_answer = ControlAnswer{};
        return;
    }
    std::memcpy(m_sud, packet.data(), sizeof m_sud);
    m_sudRead = 0;
    // A new setup clears the previous EP0 stall and ACKSTAT, and the FIFO starts empty.
    m_regs[EPSTALLS] &= static_cast<uint8_t>(~(kStallEp0 | kAckStat));
    m_ep0In.clear();
    m_setupPending = true;
    busActivity();
    m_regs[EPIRQ] |= kSudav;
    updateLine();
}

std::optional<ControlAnswer> Max3420eModel::controlAnswer()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_answer;
}

ControlAnswer Max3420eModel::awaitControlAnswer(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // On timeout this returns a default ControlAnswer.
    if (!m_answered.wait_for(lock, bound, [this] { return m_answer.has_value(); })) return ControlAnswer{};
    return *m_answer;
}

HandshakeKind Max3420eModel::outReport(const std::vector<uint8_t>& report)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!connected()) return HandshakeKind::Silent;
    busActivity();
    HandshakeKind kind = HandshakeKind::Nak;
    // The device NAKs while the previous OUT packet is still flagged by OUT1DAV. A new packet is
    // cut to kPacketSize.
    if (!(m_regs[EPIRQ] & kOut1Dav)) {
        m_ep1Out.assign(report.begin(), report.begin() + std::min(report.size(), kPacketSize));
        m_ep1Read = 0;
        m_regs[EP1OUTBC] = static_cast<uint8_t>(m_ep1Out.size());
        m_regs[EPIRQ] |= kOut1Dav;
        kind = HandshakeKind::Ack;
    }
    updateLine();
    return kind;
}

InAnswer Max3420eModel::inPoll()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    InAnswer in;
    if (!connected()) {
        in.kind = HandshakeKind::Silent;
        return in;
    }
    busActivity();
    // A stall on EP3 IN takes priority. Otherwise data is handed over only when the firmware has
    // filled the buffer, which shows as IN3BAV clear.
    if (m_regs[EPSTALLS] & kStallEp3In) {
        in.kind = HandshakeKind::Stall;
    } else if (!(m_regs[EPIRQ] & kIn3Bav)) {
        in.kind = HandshakeKind::Ack;
        in.data = m_ep3In;
        m_ep3In.clear();
        m_regs[EPIRQ] |= kIn3Bav;
    }
    updateLine();
    return in;
}

void Max3420eModel::suspend()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!connected()) return;
    // Suspension lets a SIGRWU edge in USBCTL start remote wake-up signalling.
    m_busSuspended = true;
    m_regs[USBIRQ] |= kSusp;
    updateLine();
}

void Max3420eModel::resume()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (!connected()) return;
    // Resuming only reports bus activity; it clears the suspended state as well.
    busActivity();
    updateLine();
}

void Max3420eModel::setAnswersRemoteWakeup(bool answers)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Decides whether ending SIGRWU while suspended leads to a host resume.
    m_answersWakeup = answers;
}

void Max3420eModel::setWakeInput(bool high)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Setting the level directly cancels any press that is still pending.
    m_wakeInput = high;
    m_wakePressed = false;
}

void Max3420eModel::pressWake()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Holds the wake input low until the firmware clears RWUDN in USBIRQ.
    m_wakeInput = false;
    m_wakePressed = true;
}

// Unlike readRegister, this has no side effects. FIFO registers return the stored register byte
// without advancing, and USBIRQ is read without applying a pending resume.
uint8_t Max3420eModel::peek(uint8_t reg)
{
    std::lock_guard<std::mutex> guard(m_mutex);
    if (reg == GPIO) return gpioValue();
    return reg < kRegisterCount ? m_regs[reg] : 0;
}

bool Max3420eModel::interruptAsserted()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return asserted();
}

unsigned Max3420eModel::ep3ToggleResets()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // Counts the CLRTOGS writes that requested an EP3 IN toggle reset.
    return m_toggleResets;
}

std::vector<RegisterAccess> Max3420eModel::accesses()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return {m_accesses.begin(), m_accesses.end()};
}

void Max3420eModel::clearAccesses()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_accesses.clear();
}

}  // namespace kavri::sim_board
