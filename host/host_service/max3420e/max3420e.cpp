/*
 * Drives the USB device controller over SPI1. Each register access is one full-duplex SPI message:
 * the first byte carries the register, the write bit and the ACKSTAT bit, and the bytes after it
 * carry the data. initialize_MAX opens chip select 0, resets the chip, and enables its interrupts
 * and its bus connection. do_SETUP reads one setup packet into SUD and dispatches it on its
 * request type and request code. Each handler either answers through the EP0 FIFO and byte count
 * with the status stage acknowledged, or stalls EP0. check_for_resume ends a suspend, either
 * because the host resumed or through a remote wake-up, with every wait on the chip bounded and
 * logged.
 */
#include "max3420e.h"

#include "spi1_port.h"

#include "sim_env/sim_env.h"
#include "wiringPi.h"

#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

namespace max3420e {

// The last setup packet, as read by do_SETUP; every request handler reads its fields from here,
// with wValue in bytes 2-3, wIndex in bytes 4-5 and wLength in bytes 6-7.
uint8_t SUD[8];
// Set by SET_CONFIGURATION and returned by GET_CONFIGURATION; zero until the host configures the
// device.
uint8_t configval;
// Cleared here once a suspend ends, either on bus activity or after a remote wake-up.
uint8_t Suspended;
// Mirrors the EP3-IN halt, so the whole-register write in stallControl keeps it and GET_STATUS can
// report it.
uint8_t ep3stall;
// Holds 2 or 0 rather than 1 or 0, so that get_status can add 1 (the self-powered bit) to it
// directly.
uint8_t RWU_enabled;

// Not const, because initialize_MAX writes the vendor and product ids into bytes 8-11.
uint8_t DD[18] = {0x12, 0x01, 0x10, 0x01, 0x00, 0x00, 0x00, 0x40, 0x1E,
                  0x6B, 0x91, 0x63, 0x34, 0x12, 0x01, 0x02, 0x03, 0x01};

const uint8_t CD[41] = {
    0x09, 0x02, 0x29, 0x00, 0x01, 0x01, 0x04, 0xE0, 0x01,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0x03, 0x00, 0x00, 0x00,  // interface 0: HID, two endpoints
    0x09, 0x21, 0x10, 0x01, 0x00, 0x01, 0x22, 0x25, 0x00,  // HID: one report descriptor of 37 bytes
    0x07, 0x05, 0x01, 0x03, 0x40, 0x00, 0x0A,              // EP1 OUT, interrupt, 64 bytes, 10 ms
    0x07, 0x05, 0x83, 0x03, 0x40, 0x00, 0x0A,              // EP3 IN, interrupt, 64 bytes, 10 ms
};

const uint8_t RepD[37] = {0x05, 0xFF, 0x09, 0xFF, 0xA1, 0x01, 0x05, 0xFF, 0x19, 0xE0, 0x29, 0xE7, 0x15,
                          0x00, 0x25, 0xFF, 0x75, 0x08, 0x95, 0x40, 0x91, 0x02, 0x19, 0x00, 0x29, 0xFF,
                          0x15, 0x00, 0x25, 0xFF, 0x75, 0x08, 0x95, 0x40, 0x81, 0x00, 0xC0};

// String descriptors in UTF-16LE; the rest of each slot is zero.
#define U16(c) c, 0
// clang-format off
const uint8_t strDesc[5][64] = {
    {0x04, 0x03, 0x09, 0x04},
    {12, 0x03, U16('O'), U16('r'), U16('v'), U16('a'), U16('k')},
    {38, 0x03, U16(' '), U16(' '), U16(' '), U16(' '), U16(' '), U16(' '), U16(' '), U16(' '), U16(' '), U16('E'),
               U16('n'), U16('u'), U16('m'), U16(' '), U16('C'), U16('o'), U16('d'), U16('e')},
    {20, 0x03, U16('S'), U16('N'), U16(' '), U16(' '), U16('3'), U16('4'), U16('2'), U16('0'), U16('E')},
    {52, 0x03, U16('M'), U16('A'), U16('X'), U16('3'), U16('4'), U16('2'), U16('0'), U16('E'), U16('/'), U16('3'),
               U16('4'), U16('2'), U16('1'), U16('E'), U16(' '), U16('T'), U16('e'), U16('s'), U16('t'), U16(' '),
               U16('B'), U16('o'), U16('a'), U16('r'), U16('d')},
};
// clang-format on
#undef U16

namespace {

// Indexed by selectOf, so chip select 0 comes first.
constexpr const char* kSpiDevice[2] = {"/dev/spidev1.0", "/dev/spidev1.1"};
constexpr uint8_t kSpiMode = SPI_MODE_0;
constexpr uint8_t kSpiBits = 8;
// ORed into the command byte, together with the register number, to make an access a write.
constexpr uint8_t kWriteCommand = 0x02;
// Makes the chip acknowledge the control transfer's status stage as part of the same access.
constexpr uint8_t kAckstatCommand = 0x01;
// Pause between two polls of a wait; a register access takes 200 us on the wire anyway.
constexpr std::chrono::milliseconds kPollPause{1};

// The status stage's acknowledgement when the request needs nothing else.
constexpr uint8_t kAckRegister = rFNADDR;

// Descriptor types and the bytes that give their lengths.
constexpr uint8_t kDeviceDescriptor = 0x01;
constexpr uint8_t kConfigurationDescriptor = 0x02;
constexpr uint8_t kStringDescriptor = 0x03;
constexpr uint8_t kHidDescriptor = 0x21;
constexpr uint8_t kReportDescriptor = 0x22;
// The HID descriptor sits inside CD, after the 9-byte configuration descriptor and the 9-byte
// interface descriptor.
constexpr size_t kHidOffset = 18;
// The report-descriptor length field of the HID descriptor held in CD (offset 7 within it);
// send_descriptor reads RepD's length from here, so the two cannot disagree.
constexpr size_t kReportLengthOffset = 25;

// connected and initialized are set together only when SpiOpenPort succeeds, and every field goes
// back to its default on close.
struct Port {
    int fd = -1;
    bool connected = false;
    bool initialized = false;
};

// The system-call seam and the two chip-select ports of SPI1, shared by every access on the USB
// thread.
struct Spi1 {
    std::unique_ptr<SpiIo> io;
    Port ports[2];

    // Creates the build's own seam the first time it is needed, unless useSpiIo has already put
    // one in place.
    SpiIo& system()
    {
        if (!io) io = makeSpi1Io();
        return *io;
    }
};

Spi1& spi1()
{
    // A function-local static, so it is built on first use.
    static Spi1 port;
    return port;
}

// Any device number other than 0 maps to chip select 1.
int selectOf(int spi_device)
{
    return spi_device == 0 ? 0 : 1;
}

// Selector 0 picks the portable pin; every other selector picks the benchtop pin.
int interruptPin(int deviceType)
{
    return deviceType == 0 ? MAX3420INTPIN_PORTABLE : MAX3420INTPIN_BENCHTOP;
}

// On success `bytes` is swapped for the bytes clocked in; on failure it stays as written and false
// is returned.
bool exchange(std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> read;
    if (sendDataBySPI(bytes, read) != 0) return false;
    bytes.swap(read);
    return true;
}

// A register read that tells whether it happened, so a read-modify-write can stay away from a
// value it never read.
bool readRegister(uint8_t reg, uint8_t& value, uint8_t command = 0)
{
    // Byte 1 is a dummy byte to clock the value out; the reply's byte 0 comes back while the
    // command byte is still going out.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(reg | command), 0};
    if (!exchange(bytes)) return false;
    value = bytes[1];
    return true;
}

void writeRegister(uint8_t reg, uint8_t value, uint8_t command = 0)
{
    // Has no way to report failure; a failed write is noticed only by a later read.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(reg | kWriteCommand | command), value};
    exchange(bytes);
}

// Polls `ready`, pausing kPollPause between polls, until it holds or the steady-clock deadline
// passes. With kOscillatorWait of 500 ms this means about 500 polls at most before the warning is
// logged and false is returned.
template <typename Ready>
bool waitFor(Ready ready, std::chrono::milliseconds bound, const char* what)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kavri::syslogMirror(LOG_WARNING, "USB controller: %s did not come within %lld ms", what,
                                static_cast<long long>(bound.count()));
            return false;
        }
        std::this_thread::sleep_for(kPollPause);
    }
    return true;
}

// A failed read counts as "not shown", so a dead port makes the surrounding wait run to its bound
// instead of passing.
bool usbIrqShows(uint8_t flag)
{
    uint8_t value;
    return readRegister(rUSBIRQ, value) && (value & flag);
}

bool wakeInputHigh()
{
    uint8_t value;
    return readRegister(rGPIO, value) && (value & bmWAKEIN);
}

// A read carrying ACKSTAT of a register that reads without side effects; it is used when a request
// needs no data stage.
void acknowledge()
{
    rregAS(kAckRegister);
}

// Answers a control read with `length` bytes of `data`, never more than the host asked for.
void answerControlRead(const uint8_t* data, size_t length)
{
    // wLength is little-endian in SUD[6..7]. A host asking 9 bytes of a longer descriptor gets 9;
    // a host asking more than the descriptor holds gets the descriptor's own length. Each caller's
    // length comes from one descriptor byte, so the minimum fits the byte count.
    const size_t asked = static_cast<size_t>(SUD[6] | SUD[7] << 8);
    const auto count = static_cast<uint8_t>(std::min(asked, length));
    writebytes(rEP0FIFO, count, data);
    wregAS(rEP0BC, count);
}

}  // namespace

// Replaces the seam only; a port that is already open keeps its descriptor.
void useSpiIo(std::unique_ptr<SpiIo> io)
{
    spi1().io = std::move(io);
}

int SpiOpenPort(int spi_device)
{
    wiringPiSetup();
    Spi1& spi = spi1();
    Port& port = spi.ports[selectOf(spi_device)];
    // Opening again first closes the descriptor already held, so reopening does not leak it.
    if (port.fd >= 0) SpiClosePort(spi_device);
    uint8_t mode = kSpiMode;
    uint8_t bits = kSpiBits;
    uint32_t speed = kSpiClockHz;
    const std::string path = kavri::builtinPath(kSpiDevice[selectOf(spi_device)]);
    const int fd = spi.system().open(path.c_str(), O_RDWR);
    if (fd < 0) {
        kavri::syslogMirror(LOG_ERR, "USB controller: cannot open SPI port %s: %s", kSpiDevice[selectOf(spi_device)],
                            std::strerror(errno));
        return -1;
    }
    const char* failedStep = nullptr;
    // On failure the new descriptor is closed and the port stays in its default closed state.
    if (!applySpiSettings(spi.system(), fd, mode, bits, speed, &failedStep)) {
        kavri::syslogMirror(LOG_ERR, "USB controller: SPI port %s: %s failed", kSpiDevice[selectOf(spi_device)],
                            failedStep ? failedStep : "set-up");
        spi.system().close(fd);
        return -1;
    }
    port.fd = fd;
    port.initialized = true;
    port.connected = true;
    return 0;
}

int SpiClosePort(int spi_device)
{
    Spi1& spi = spi1();
    Port& port = spi.ports[selectOf(spi_device)];
    const int fd = port.fd;
    // The port is marked closed before the close call, so even a failed close leaves it closed.
    port = Port{};
    if (fd < 0 || spi.system().close(fd) != 0) {
        kavri::syslogMirror(LOG_ERR, "Error - Could not close SPI device: %s",
                            fd < 0 ? "not open" : std::strerror(errno));
        return -1;
    }
    return 0;
}

// Looks only at chip select 0, which is also the only port that sendDataBySPI uses.
bool SpiPortReady()
{
    const Port& port = spi1().ports[0];
    return port.connected && port.initialized;
}

// Each byte gets its own one-byte segment, all in one ioctl message, with the local tx and rx
// arrays as the segments' buffers. rx starts zeroed, and `read` is filled only when the ioctl
// succeeds.
int sendDataBySPI(const std::vector<uint8_t>& write, std::vector<uint8_t>& read)
{
    const size_t n = write.size();
    if (!SpiPortReady() || n == 0 || n > kSpiTransferLimit) return -1;
    uint8_t tx[kSpiTransferLimit];
    uint8_t rx[kSpiTransferLimit] = {};
    std::memcpy(tx, write.data(), n);
    spi_ioc_transfer segments[kSpiTransferLimit] = {};
    for (size_t i = 0; i < n; ++i) {
        segments[i].tx_buf = reinterpret_cast<uintptr_t>(&tx[i]);
        segments[i].rx_buf = reinterpret_cast<uintptr_t>(&rx[i]);
        segments[i].len = 1;
        segments[i].speed_hz = kSpiClockHz;
        segments[i].bits_per_word = kSpiBits;
        segments[i].delay_usecs = 0;
        // With cs_change 0, chip select stays asserted between segments, so the chip sees a single
        // command frame.
        segments[i].cs_change = 0;
    }
    // SPI_IOC_MESSAGE(n) with n known only now; one message keeps chip select for all of it.
    const unsigned long request = _IOC(_IOC_WRITE, SPI_IOC_MAGIC, 0, SPI_MSGSIZE(n));
    if (spi1().system().ioctl(spi1().ports[0].fd, request, segments) < 0) return -1;
    read.assign(rx, rx + n);
    return 0;
}

void wreg(uint8_t reg, uint8_t val)
{
    writeRegister(reg, val);
}

void wregAS(uint8_t reg, uint8_t val)
{
    writeRegister(reg, val, kAckstatCommand);
}

uint8_t rreg(uint8_t reg)
{
    uint8_t value = 0;
    return readRegister(reg, value) ? value : 0;
}

uint8_t rregAS(uint8_t reg)
{
    uint8_t value = 0;
    return readRegister(reg, value, kAckstatCommand) ? value : 0;
}

// Sends N+1 bytes: the register (with no write bit) followed by N dummies. The data comes back in
// reply bytes 1..N.
void readbytes(uint8_t reg, uint8_t N, uint8_t* p)
{
    std::vector<uint8_t> bytes(N + 1u, 0);
    bytes[0] = reg;
    if (exchange(bytes))
        std::memcpy(p, bytes.data() + 1, N);
    else
        std::memset(p, 0, N);
}

void writebytes(uint8_t reg, uint8_t N, const uint8_t* p)
{
    std::vector<uint8_t> bytes(N + 1u);
    bytes[0] = static_cast<uint8_t>(reg | kWriteCommand);
    std::memcpy(bytes.data() + 1, p, N);
    exchange(bytes);
}

// Does nothing when the read fails. Example: reading 0x0C, then clearing bmGPOUT2 (0x04), writes
// 0x08.
void modifyRegister(uint8_t reg, uint8_t set, uint8_t clear)
{
    uint8_t value;
    if (readRegister(reg, value)) wreg(reg, static_cast<uint8_t>((value | set) & ~clear));
}

void stallControl()
{
    // EPSTALLS is written as a whole, so the EP3-IN halt bit is put back from ep3stall.
    constexpr uint8_t kStallEp0 = bmSTLSTAT | bmSTLEP0OUT | bmSTLEP0IN;
    wreg(rEPSTALLS, static_cast<uint8_t>(kStallEp0 | (ep3stall ? bmSTLEP3IN : 0)));
}

// CHIPRES is set and then cleared, which pulses the reset; OSCOK is then polled in USBIRQ.
bool Reset_MAX()
{
    wreg(rUSBCTL, bmCHIPRES);
    wreg(rUSBCTL, 0);
    return waitFor([] { return usbIrqShows(bmOSCOKIRQ); }, kOscillatorWait, "oscillator ready (OSCOK) after a reset");
}

bool initialize_MAX(int deviceType, uint16_t vid, uint16_t pid)
{
    // Stored little-endian: vid 0x1234 gives DD[8]=0x34 and DD[9]=0x12.
    DD[8] = static_cast<uint8_t>(vid & 0xFF);
    DD[9] = static_cast<uint8_t>(vid >> 8);
    DD[10] = static_cast<uint8_t>(pid & 0xFF);
    DD[11] = static_cast<uint8_t>(pid >> 8);
    ep3stall = 0;
    configval = 0;
    Suspended = 0;
    RWU_enabled = 0;
    pinMode(interruptPin(deviceType), INPUT);
    if (SpiOpenPort(0) != 0) return false;
    // PINCTL is written first, so that the reads in Reset_MAX already get their values back on the
    // full-duplex line. A level interrupt without POSINT makes the line active low, which
    // max3420_int_pending relies on.
    wreg(rPINCTL, bmFDUPSPI | bmINTLEVEL | bmGPX_SOF);
    if (!Reset_MAX()) return false;
    wreg(rGPIO, 0);
    // Connects to the bus, gated on VBUS being present.
    wreg(rUSBCTL, bmVBGATE | bmCONNECT);
    ENABLE_IRQS;
    // The interrupt output is enabled last, after the interrupt enables are set.
    wreg(rCPUCTL, bmIE);
    return true;
}

// The line is active low (see PINCTL above), so a pin read of 0 means an interrupt is pending.
uint8_t max3420_int_pending(int device_type)
{
    return digitalRead(interruptPin(device_type)) == 0 ? 1 : 0;
}

bool max3420_watch_line(int device_type, void (*onFall)())
{
    return wiringPiISR(interruptPin(device_type), INT_EDGE_FALLING, onFall) >= 0;
}

void check_for_resume()
{
    // Bus activity means the host resumed on its own, so the suspend simply ends.
    if (usbIrqShows(bmBUSACTIRQ)) {
        modifyRegister(rGPIO, 0, bmGPOUT2);
        Suspended = 0;
        return;
    }
    uint8_t gpio;
    // A remote wake-up happens only if the host enabled it and the wake input is low. A failed
    // GPIO read does nothing.
    if (RWU_enabled == 0 || !readRegister(rGPIO, gpio) || (gpio & bmWAKEIN)) return;
    modifyRegister(rGPIO, 0, bmGPOUT2);
    Suspended = 0;
    // SIGRWU drives resume signalling until the chip reports RWUDN; it is then cleared, and the
    // flag is cleared even if the wait ran out.
    modifyRegister(rUSBCTL, bmSIGRWU, 0);
    const bool signalled =
        waitFor([] { return usbIrqShows(bmRWUDNIRQ); }, kWakeupSignalWait, "remote wake-up done (RWUDN)");
    modifyRegister(rUSBCTL, 0, bmSIGRWU);
    wreg(rUSBIRQ, bmRWUDNIRQ);
    if (!signalled) return;
    waitFor(wakeInputHigh, kWakeReleaseWait, "release of the wake input");
    // The old bus-activity flag is cleared first, so the wait that follows passes only on the
    // host's own resume.
    wreg(rUSBIRQ, bmBUSACTIRQ);
    waitFor([] { return usbIrqShows(bmBUSACTIRQ); }, kHostResumeWait, "bus activity after a remote wake-up");
}

void do_SETUP()
{
    readbytes(rSUDFIFO, sizeof SUD, SUD);
    // Bits 5-6 of bmRequestType select the type: standard, class or vendor. The reserved type is
    // stalled.
    switch (SUD[0] & 0x60) {
    case 0x00:
        std_request();
        break;
    case 0x20:
        class_request();
        break;
    case 0x40:
        vendor_request();
        break;
    default:
        STALL_EP0;
        break;
    }
}

void std_request()
{
    // bRequest, using the standard USB codes: 0 GET_STATUS, 1 CLEAR_FEATURE, 3 SET_FEATURE, 5
    // SET_ADDRESS, 6 GET_DESCRIPTOR, 8/9 GET/SET_CONFIGURATION, 10/11 GET/SET_INTERFACE. Anything
    // else is stalled.
    switch (SUD[1]) {
    case 0:
        get_status();
        break;
    case 1:
        feature(0);
        break;
    case 3:
        feature(1);
        break;
    case 5:
        // The chip takes the address itself.
        acknowledge();
        break;
    case 6:
        send_descriptor();
        break;
    case 8:
        get_configuration();
        break;
    case 9:
        set_configuration();
        break;
    case 10:
        get_interface();
        break;
    case 11:
        set_interface();
        break;
    default:
        STALL_EP0;
        break;
    }
}

// Reports travel on EP1 and EP3 only; no HID class request is served on EP0.
void class_request()
{
    STALL_EP0;
}

void vendor_request()
{
    STALL_EP0;
}

void get_status()
{
    uint8_t status[2] = {0, 0};
    switch (SUD[0]) {
    case 0x80:
        // Device recipient: RWU_enabled is 0 or 2, so this gives 1 (self-powered) or 3
        // (self-powered with remote wake-up enabled).
        status[0] = static_cast<uint8_t>(RWU_enabled + 1);  // self-powered
        break;
    case 0x81:
        break;
    case 0x82:
        // Endpoint recipient: only EP3-IN (0x83) is answered, and its halt comes from ep3stall.
        if (SUD[4] != 0x83) {
            STALL_EP0;
            return;
        }
        status[0] = ep3stall;
        break;
    default:
        STALL_EP0;
        return;
    }
    writebytes(rEP0FIFO, 2, status);
    wregAS(rEP0BC, 2);
}

void feature(uint8_t sc)
{
    // ENDPOINT_HALT on EP3-IN, where sc 1 sets it and sc 0 clears it. Clearing it also resets
    // EP3-IN's data toggle, as a cleared halt requires.
    if (SUD[0] == 0x02 && SUD[2] == 0 && SUD[4] == 0x83) {
        uint8_t stalls;
        if (!readRegister(rEPSTALLS, stalls)) return;
        if (sc == 1) {
            stalls |= bmSTLEP3IN;
            ep3stall = 1;
        } else {
            stalls &= static_cast<uint8_t>(~bmSTLEP3IN);
            ep3stall = 0;
            wreg(rCLRTOGS, bmCTGEP3IN);
        }
        // The ACKSTAT bit in the same write also acknowledges the status stage.
        wreg(rEPSTALLS, stalls | bmACKSTAT);
    } else if (SUD[0] == 0x00 && SUD[2] == 1) {
        // DEVICE_REMOTE_WAKEUP, addressed to the device.
        RWU_enabled = sc == 1 ? 2 : 0;
        acknowledge();
    } else {
        STALL_EP0;
    }
}

void send_descriptor()
{
    const uint8_t type = SUD[3];
    const uint8_t index = SUD[2];
    switch (type) {
    case kDeviceDescriptor:
        answerControlRead(DD, DD[0]);
        break;
    case kConfigurationDescriptor:
        answerControlRead(CD, CD[2]);
        break;
    case kStringDescriptor:
        // strDesc has 5 slots, so any string index from 5 up is stalled.
        if (index >= std::size(strDesc)) {
            STALL_EP0;
            return;
        }
        answerControlRead(strDesc[index], strDesc[index][0]);
        break;
    case kHidDescriptor:
        // The HID descriptor is answered from its copy inside CD, with its own first byte as the
        // length.
        answerControlRead(CD + kHidOffset, CD[kHidOffset]);
        break;
    case kReportDescriptor:
        answerControlRead(RepD, CD[kReportLengthOffset]);
        break;
    default:
        STALL_EP0;
        break;
    }
}

void get_configuration()
{
    wreg(rEP0FIFO, configval);
    wregAS(rEP0BC, 1);
}

void set_configuration()
{
    configval = SUD[2];
    // The suspend interrupt is enabled once the device is configured; configuration 0 leaves it as
    // it is.
    if (configval != 0) modifyRegister(rUSBIEN, bmSUSPIE, 0);
    acknowledge();
}

void get_interface()
{
    // There is only interface 0, and its alternate setting is always 0.
    if (SUD[4] != 0) {
        STALL_EP0;
        return;
    }
    wreg(rEP0FIFO, 0);
    wregAS(rEP0BC, 1);
}

void set_interface()
{
    // Only alternate setting 0 of interface 0 is accepted.
    if (SUD[2] == 0 && SUD[4] == 0)
        acknowledge();
    else
        STALL_EP0;
}

}  // namespace max3420e
