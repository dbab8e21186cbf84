// SPI driver library ("libspiport"): one spidev port as SPI master or slave, with the
// register transfers of the FPGA's SPI interface.
//
// Default ports (built-in paths, taken under KAVRI_ROOT in simulation):
//   master "/dev/spidev0.0", slave "/dev/spidev1.0"; mode 0, 8 bits, 10 MHz, no delay.
//
// Wire format, one spidev transfer per frame, multi-byte header fields big-endian:
//   register write   02 <address:4> <value:4>                         (9 bytes)
//   register read    03 <address:4> <4 bytes>; the value comes back in the last 4 bytes
//   block write      04 <address:4> <data...>
//   block read       05 <address:4> <n bytes>; the data come back in the last n bytes
//   batch write      06 <records...>: 8-byte records, little-endian address then value
//                    (the batch buffer of the register device with its lead byte replaced)
// Blocks and batches longer than one transfer (4096 bytes) go out in several frames,
// each with its own header; a raw full-duplex readBlock is one transfer.
// Every operation returns 0 on success and -1 on failure, except readReg, which has no
// status (0 when the transfer fails).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct _spi_port_cfg_t {
    const char* device;  // device path
    uint8_t mode;        // SPI mode
    uint8_t bits;        // bits per word
    uint32_t speed;      // clock in Hz
    uint16_t delay;      // microseconds after each transfer
    uint8_t ready;
    uint8_t lsb_first;
    uint8_t* msg;
} spi_port_cfg_t;

typedef enum {
    SPI_CTRL_MASTER = 0,
    SPI_CTRL_SLAVE = 1,
    SPI_CTRL_ERROR = 2,
} eSpiController;

// The system calls the driver makes; tests put a fake device behind it.
class SpiIo {
public:
    virtual ~SpiIo() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
    virtual int close(int fd) = 0;
};

// The Linux calls themselves.
std::unique_ptr<SpiIo> makeLinuxSpiIo();

// Applies mode, word size and clock to an open spidev port, reading each back after it is
// written (the kernel's order: mode, word size, clock). On the first failing request it
// answers false, and `failedStep`, when given, receives what was being done.
bool applySpiSettings(SpiIo& io, int fd, uint8_t& mode, uint8_t& bits, uint32_t& speed,
                      const char** failedStep = nullptr);

// For ports that are not the kernel's (simulated, scripted): answers one of the six settings
// requests from the port's own mode, word size and clock, as spidev does. False when the
// request is not a settings request.
bool answerSpiSettingsRequest(unsigned long request, void* argument, uint8_t& mode, uint8_t& bits, uint32_t& speed);

class SpiDrv {
public:
    static constexpr uint8_t CMD_WRITE_REG = 0x02;
    static constexpr uint8_t CMD_READ_REG = 0x03;
    static constexpr uint8_t CMD_WRITE_BLOCK = 0x04;
    static constexpr uint8_t CMD_READ_BLOCK = 0x05;
    static constexpr uint8_t CMD_WRITE_RANDOM = 0x06;
    static constexpr uint32_t MAX_TRANSFER = 4096;

    SpiDrv();
    explicit SpiDrv(std::unique_ptr<SpiIo> io);
    ~SpiDrv();
    SpiDrv(const SpiDrv&) = delete;
    SpiDrv& operator=(const SpiDrv&) = delete;

    // Fills the port kind's defaults; `device` points to text this driver owns.
    int getDefaultConfig(eSpiController kind, spi_port_cfg_t* cfg);
    // Opens the port and applies mode, word size and clock (read back into cfg).
    int init(eSpiController kind, spi_port_cfg_t* cfg, bool threadSafe);

    int writeReg(uint32_t addr, uint32_t val);
    uint32_t readReg(uint32_t addr);
    int writeIOBlock(uint32_t addr, const uint8_t* data, uint32_t len);
    int readIOBlock(uint32_t addr, uint8_t* data, uint32_t len);
    // One full-duplex transfer; rx or tx may be null (zeros are sent, input is dropped).
    int readBlock(uint8_t* rx, uint8_t* tx, uint32_t len);
    // A batch buffer: lead byte, then (address, value) records; fewer than one record is refused.
    int writeRNDBlock(uint8_t* data, uint32_t len);

private:
    int transfer(const uint8_t* tx, uint8_t* rx, uint32_t len);
    int blockTransfer(uint8_t command, uint32_t addr, const uint8_t* out, uint8_t* in, uint32_t len);
    std::unique_lock<std::mutex> serialise();
    void closePort();

    std::unique_ptr<SpiIo> m_io;
    std::mutex m_mutex;
    bool m_threadSafe = false;
    int m_fd = -1;
    uint32_t m_speed = 0;
    uint16_t m_delay = 0;
    uint8_t m_bits = 8;
    std::string m_defaultDevice[2];
};
