// MAX3420E USB device controller driver of the host service: the SPI1 port, the chip's
// register protocol, reset and set-up, the control endpoint (the standard requests of a
// vendor-defined HID device), suspend and resume, and the device's descriptors. Everything
// runs on the USB HID thread; the state below is that thread's alone.
//
// SPI1 goes through the SpiIo seam (spi1_port.h): spidev on the board, the simulated board's
// chip otherwise. Each register access is one SPI message of
// one-byte segments in one chip-select frame.
//
// Waits on the chip are bounded: a bound that passes is logged (syslog) and the wait ends.
#pragma once

#include "spi_drv.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace max3420e {

// Registers, by their command-byte form (number * 8).
constexpr uint8_t rEP0FIFO = 0 << 3;
constexpr uint8_t rEP1OUTFIFO = 1 << 3;
constexpr uint8_t rEP3INFIFO = 3 << 3;
constexpr uint8_t rSUDFIFO = 4 << 3;
constexpr uint8_t rEP0BC = 5 << 3;
constexpr uint8_t rEP1OUTBC = 6 << 3;
constexpr uint8_t rEP3INBC = 8 << 3;
constexpr uint8_t rEPSTALLS = 9 << 3;
constexpr uint8_t rCLRTOGS = 10 << 3;
constexpr uint8_t rEPIRQ = 11 << 3;
constexpr uint8_t rEPIEN = 12 << 3;
constexpr uint8_t rUSBIRQ = 13 << 3;
constexpr uint8_t rUSBIEN = 14 << 3;
constexpr uint8_t rUSBCTL = 15 << 3;
constexpr uint8_t rCPUCTL = 16 << 3;
constexpr uint8_t rPINCTL = 17 << 3;
constexpr uint8_t rFNADDR = 19 << 3;
constexpr uint8_t rGPIO = 20 << 3;

// rEPIRQ flags and rEPIEN enables.
constexpr uint8_t bmSUDAVIRQ = 0x20;
constexpr uint8_t bmIN3BAVIRQ = 0x10;
constexpr uint8_t bmIN2BAVIRQ = 0x08;
constexpr uint8_t bmOUT1DAVIRQ = 0x04;
constexpr uint8_t bmOUT0DAVIRQ = 0x02;
constexpr uint8_t bmIN0BAVIRQ = 0x01;
constexpr uint8_t bmSUDAVIE = 0x20;
constexpr uint8_t bmIN3BAVIE = 0x10;
constexpr uint8_t bmIN2BAVIE = 0x08;
constexpr uint8_t bmOUT1DAVIE = 0x04;
constexpr uint8_t bmOUT0DAVIE = 0x02;
constexpr uint8_t bmIN0BAVIE = 0x01;

// rUSBIRQ flags (cleared by writing 1) and rUSBIEN enables.
constexpr uint8_t bmURESDNIRQ = 0x80;
constexpr uint8_t bmVBUSIRQ = 0x40;
constexpr uint8_t bmNOVBUSIRQ = 0x20;
constexpr uint8_t bmSUSPIRQ = 0x10;
constexpr uint8_t bmURESIRQ = 0x08;
constexpr uint8_t bmBUSACTIRQ = 0x04;
constexpr uint8_t bmRWUDNIRQ = 0x02;
constexpr uint8_t bmOSCOKIRQ = 0x01;
constexpr uint8_t bmURESDNIE = 0x80;
constexpr uint8_t bmVBUSIE = 0x40;
constexpr uint8_t bmNOVBUSIE = 0x20;
constexpr uint8_t bmSUSPIE = 0x10;
constexpr uint8_t bmURESIE = 0x08;
constexpr uint8_t bmBUSACTIE = 0x04;
constexpr uint8_t bmRWUDNIE = 0x02;
constexpr uint8_t bmOSCOKIE = 0x01;

// rUSBCTL
constexpr uint8_t bmVBGATE = 0x40;
constexpr uint8_t bmCHIPRES = 0x20;
constexpr uint8_t bmCONNECT = 0x08;
constexpr uint8_t bmSIGRWU = 0x04;
// rCPUCTL
constexpr uint8_t bmIE = 0x01;
// rPINCTL
constexpr uint8_t bmFDUPSPI = 0x10;
constexpr uint8_t bmINTLEVEL = 0x08;
constexpr uint8_t bmPOSINT = 0x04;
constexpr uint8_t bmGPX_SOF = 0x03;
// rEPSTALLS
constexpr uint8_t bmACKSTAT = 0x40;
constexpr uint8_t bmSTLSTAT = 0x20;
constexpr uint8_t bmSTLEP3IN = 0x10;
constexpr uint8_t bmSTLEP0OUT = 0x02;
constexpr uint8_t bmSTLEP0IN = 0x01;
// rCLRTOGS
constexpr uint8_t bmCTGEP3IN = 0x10;
// rGPIO: lamp outputs 1-3 show bus reset and suspend; input bit 6 is the remote wake-up
// request (low).
constexpr uint8_t bmGPOUT1 = 0x02;
constexpr uint8_t bmGPOUT2 = 0x04;
constexpr uint8_t bmGPOUT3 = 0x08;
constexpr uint8_t bmWAKEIN = 0x40;

// The chip's interrupt line, by the device's pin selector.
constexpr int MAX3420INTPIN_PORTABLE = 15;
constexpr int MAX3420INTPIN_BENCHTOP = 27;

// SPI1.
constexpr uint32_t kSpiClockHz = 80000;
constexpr size_t kSpiTransferLimit = 256;

// Bounds of the waits on the chip and the host.
constexpr std::chrono::milliseconds kOscillatorWait{500};    // OSCOK after a chip reset
constexpr std::chrono::milliseconds kWakeupSignalWait{100};  // RWUDN after SIGRWU
constexpr std::chrono::milliseconds kWakeReleaseWait{1000};  // the wake input high again
constexpr std::chrono::milliseconds kHostResumeWait{100};    // BUSACT once the host resumes

// Driver state.
extern uint8_t SUD[8];
extern uint8_t configval;
extern uint8_t Suspended;
extern uint8_t ep3stall;
extern uint8_t RWU_enabled;

// Descriptors. DD's vendor and product ids are those given to initialize_MAX.
extern uint8_t DD[18];
extern const uint8_t CD[41];
extern const uint8_t RepD[37];
extern const uint8_t strDesc[5][64];

// Replaces the system calls of SPI1 (before SpiOpenPort); null restores the build's own.
void useSpiIo(std::unique_ptr<SpiIo> io);

// 0 opens chip select 0, any other value chip select 1; 0 or -1 (logged).
int SpiOpenPort(int spi_device);
// -1 (logged) when the close fails; the process goes on.
int SpiClosePort(int spi_device);
// Whether chip select 0 is open and set up.
bool SpiPortReady();
// One full-duplex transfer of 1..256 bytes on chip select 0; `read` gets as many. 0 or -1.
int sendDataBySPI(const std::vector<uint8_t>& write, std::vector<uint8_t>& read);

void wreg(uint8_t reg, uint8_t val);
void wregAS(uint8_t reg, uint8_t val);
// 0 when the transfer fails.
uint8_t rreg(uint8_t reg);
uint8_t rregAS(uint8_t reg);
// Zeros in p when the transfer fails.
void readbytes(uint8_t reg, uint8_t N, uint8_t* p);
void writebytes(uint8_t reg, uint8_t N, const uint8_t* p);
// Sets and clears bits of a register; nothing is written when the read failed.
void modifyRegister(uint8_t reg, uint8_t set, uint8_t clear);

// The endpoint interrupts of an idle device. The buffer-available ones are left out: a free IN
// buffer is the normal state and would hold the line low for ever; the USB thread enables
// IN3BAV only while a reply waits for the buffer.
constexpr uint8_t kIdleEndpointIrqs = bmSUDAVIE | bmOUT1DAVIE | bmOUT0DAVIE;

// Stalls both directions of EP0 and the status stage; a halt the host set on EP3-IN stays.
void stallControl();

#define STALL_EP0 ::max3420e::stallControl()
#define ENABLE_IRQS                                                                                                    \
    do {                                                                                                               \
        ::max3420e::wreg(::max3420e::rEPIEN, ::max3420e::kIdleEndpointIrqs);                                           \
        ::max3420e::wreg(::max3420e::rUSBIEN, ::max3420e::bmURESDNIE | ::max3420e::bmURESIE);                          \
    } while (0)

// False when the oscillator never reported ready within its bound (logged).
bool Reset_MAX();
// False when SPI1 did not open or the chip did not come out of reset; the USB thread then
// idles instead of polling a dead port.
bool initialize_MAX(int deviceType, uint16_t vid, uint16_t pid);
uint8_t max3420_int_pending(int device_type);
// Calls `onFall` (on the GPIO library's interrupt thread) at each falling edge of the
// interrupt line, so a waiting thread can sleep while the line is high. False when the
// interrupt cannot be set up.
bool max3420_watch_line(int device_type, void (*onFall)());
void check_for_resume();
void do_SETUP();

void std_request();
void class_request();
void vendor_request();
void get_status();
void feature(uint8_t sc);
void send_descriptor();
void get_configuration();
void set_configuration();
void get_interface();
void set_interface();

}  // namespace max3420e
