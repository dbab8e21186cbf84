/*
 * Drives one spidev port for the register, block and batch transfers of the FPGA's SPI interface.
 * init opens the port through the SpiIo member, applies the settings with applySpiSettings and
 * stores the fd, clock, word size and delay that transfer puts into each SPI_IOC_MESSAGE. The
 * public operations build frames with putHeader and take the mutex through serialise, but only
 * when init was asked for thread safety. Long blocks and batches are split into chunks that each
 * fit one transfer. Before a successful init every operation fails in transfer, because the fd is
 * still -1.
 */
#include "spi_drv.h"

#include "sim_env/sim_env.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <vector>

namespace {

constexpr uint32_t kHeader = 5;  // command byte and big-endian address
// A register frame is the header plus one four-byte value.
constexpr uint32_t kRegisterFrame = 9;
constexpr uint32_t kBatchRecord = 8;
// Block payloads stay whole words.
constexpr uint32_t kBlockChunk = (SpiDrv::MAX_TRANSFER - kHeader) / 4 * 4;
// (4096 - 1) / 8 = 511 records, so a full batch frame is 4089 bytes.
constexpr uint32_t kBatchChunkRecords = (SpiDrv::MAX_TRANSFER - 1) / kBatchRecord;

struct PortDefaults {
    const char* device;
    uint8_t mode;
    uint8_t bits;
    uint32_t speed;
};
// The table is indexed by eSpiController: SPI_CTRL_MASTER (0) picks the first row and
// SPI_CTRL_SLAVE (1) the second. Callers check the kind before indexing.
constexpr PortDefaults kDefaults[2] = {
    {"/dev/spidev0.0", 0, 8, 10000000},  // master: the FPGA register interface
    {"/dev/spidev1.0", 0, 8, 10000000},  // slave: the port an outside master drives
};

// Writes the command, then the address most significant byte first, into frame[0..4]; frame must
// hold at least kHeader bytes.
void putHeader(uint8_t* frame, uint8_t command, uint32_t addr)
{
    frame[0] = command;
    frame[1] = static_cast<uint8_t>(addr >> 24);
    frame[2] = static_cast<uint8_t>(addr >> 16);
    frame[3] = static_cast<uint8_t>(addr >> 8);
    frame[4] = static_cast<uint8_t>(addr);
}

// Reverses the address order of putHeader: bytes 12 34 56 78 give 0x12345678.
uint32_t loadBe32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
           static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
}

}  // namespace

// The steps run in order and stop at the first ioctl result below zero. Each read-back overwrites
// the caller's variable with what the port holds, so on success mode, bits and speed end up as the
// port accepted them. A failure leaves the earlier steps applied.
bool applySpiSettings(SpiIo& io, int fd, uint8_t& mode, uint8_t& bits, uint32_t& speed, const char** failedStep)
{
    struct Step {
        unsigned long request;
        void* value;
        const char* what;
    };
    const Step steps[] = {
        {SPI_IOC_WR_MODE, &mode, "can't set spi mode"},
        {SPI_IOC_RD_MODE, &mode, "can't get spi mode"},
        {SPI_IOC_WR_BITS_PER_WORD, &bits, "can't set bits per word"},
        {SPI_IOC_RD_BITS_PER_WORD, &bits, "can't get bits per word"},
        {SPI_IOC_WR_MAX_SPEED_HZ, &speed, "can't set max speed hz"},
        {SPI_IOC_RD_MAX_SPEED_HZ, &speed, "can't get max speed hz"},
    };
    for (const Step& step : steps) {
        if (io.ioctl(fd, step.request, step.value) < 0) {
            if (failedStep) *failedStep = step.what;
            return false;
        }
    }
    return true;
}

// Write requests store the pointed-to value and read requests copy the port's value out. The
// argument must point to a uint8_t for mode and word size and to a uint32_t for the clock, the
// types these spidev requests use.
bool answerSpiSettingsRequest(unsigned long request, void* argument, uint8_t& mode, uint8_t& bits, uint32_t& speed)
{
    switch (request) {
    case SPI_IOC_WR_MODE:
        mode = *static_cast<const uint8_t*>(argument);
        return true;
    case SPI_IOC_RD_MODE:
        *static_cast<uint8_t*>(argument) = mode;
        return true;
    case SPI_IOC_WR_BITS_PER_WORD:
        bits = *static_cast<const uint8_t*>(argument);
        return true;
    case SPI_IOC_RD_BITS_PER_WORD:
        *static_cast<uint8_t*>(argument) = bits;
        return true;
    case SPI_IOC_WR_MAX_SPEED_HZ:
        speed = *static_cast<const uint32_t*>(argument);
        return true;
    case SPI_IOC_RD_MAX_SPEED_HZ:
        *static_cast<uint32_t*>(argument) = speed;
        return true;
    default:
        return false;
    }
}

// The default constructor uses the real Linux calls.
SpiDrv::SpiDrv() : SpiDrv(makeLinuxSpiIo()) {}

SpiDrv::SpiDrv(std::unique_ptr<SpiIo> io) : m_io(std::move(io)) {}

SpiDrv::~SpiDrv()
{
    closePort();
}

void SpiDrv::closePort()
{
    // m_io is checked because a driver built with a null SpiIo has nothing to close through.
    if (m_fd >= 0 && m_io) m_io->close(m_fd);
    m_fd = -1;
}

int SpiDrv::getDefaultConfig(eSpiController kind, spi_port_cfg_t* cfg)
{
    // The kind is checked before it indexes the two-element tables.
    if (!cfg || (kind != SPI_CTRL_MASTER && kind != SPI_CTRL_SLAVE)) return -1;
    const PortDefaults& defaults = kDefaults[kind];
    // The path text is kept in the driver per kind, so cfg->device stays valid while the driver
    // lives and a call for the other kind leaves it alone. Calling again for the same kind
    // replaces that text. builtinPath can give an empty path, which init refuses.
    m_defaultDevice[kind] = kavri::builtinPath(defaults.device);
    // Zeroing first leaves delay, ready, lsb_first and msg at 0.
    std::memset(cfg, 0, sizeof *cfg);
    cfg->device = m_defaultDevice[kind].c_str();
    cfg->mode = defaults.mode;
    cfg->bits = defaults.bits;
    cfg->speed = defaults.speed;
    return 0;
}

int SpiDrv::init(eSpiController kind, spi_port_cfg_t* cfg, bool threadSafe)
{
    if (!m_io || !cfg || (kind != SPI_CTRL_MASTER && kind != SPI_CTRL_SLAVE)) return -1;
    // init takes the mutex whatever threadSafe was before, since it replaces m_fd, which transfers
    // read.
    std::lock_guard<std::mutex> guard(m_mutex);
    // Any port already open is closed first, so a failed re-init leaves the driver with no port
    // and later transfers fail.
    closePort();
    if (!cfg->device || !*cfg->device) {
        std::fprintf(stderr, "spiport: no SPI device path (KAVRI_ROOT unset in a simulation build?)\n");
        return -1;
    }
    // O_CLOEXEC keeps the descriptor from passing into programs this process starts with exec.
    const int fd = m_io->open(cfg->device, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "spiport: can't open device %s: %s\n", cfg->device, std::strerror(errno));
        return -1;
    }
    const char* failedStep = nullptr;
    // The read-backs land in cfg, so the caller sees the mode, word size and clock the port
    // accepted.
    if (!applySpiSettings(*m_io, fd, cfg->mode, cfg->bits, cfg->speed, &failedStep)) {
        std::fprintf(stderr, "spiport: %s: %s: %s\n", cfg->device, failedStep, std::strerror(errno));
        // m_fd is not set yet, so the descriptor is closed here or it would stay open.
        m_io->close(fd);
        return -1;
    }
    // The fd and transfer settings are stored only after every step has succeeded; the delay is
    // taken from cfg as given.
    m_fd = fd;
    m_speed = cfg->speed;
    m_bits = cfg->bits;
    m_delay = cfg->delay;
    m_threadSafe = threadSafe;
    return 0;
}

std::unique_lock<std::mutex> SpiDrv::serialise()
{
    // With thread safety off, the lock is returned unlocked, so callers hold the result the same
    // way either way. A held lock is released when the returned object goes out of scope.
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    if (m_threadSafe) lock.lock();
    return lock;
}

int SpiDrv::transfer(const uint8_t* tx, uint8_t* rx, uint32_t len)
{
    // Zero length and anything over MAX_TRANSFER are refused, so callers that take longer data
    // must split it.
    if (m_fd < 0 || len == 0 || len > MAX_TRANSFER) return -1;
    spi_ioc_transfer message{};
    // A null tx or rx becomes address 0 in the message, which spidev takes as sending zeros or
    // dropping the input.
    message.tx_buf = reinterpret_cast<uintptr_t>(tx);
    message.rx_buf = reinterpret_cast<uintptr_t>(rx);
    message.len = len;
    message.speed_hz = m_speed;
    message.delay_usecs = m_delay;
    message.bits_per_word = m_bits;
    message.cs_change = 0;
    // The message ioctl returns the number of bytes moved, so a result below 1 counts as failure.
    return m_io->ioctl(m_fd, SPI_IOC_MESSAGE(1), &message) < 1 ? -1 : 0;
}

int SpiDrv::writeReg(uint32_t addr, uint32_t val)
{
    uint8_t frame[kRegisterFrame];
    putHeader(frame, CMD_WRITE_REG, addr);
    // The value follows the header most significant byte first: writeReg(0x00012345, 0xA1B2C3D4)
    // sends 02 00 01 23 45 A1 B2 C3 D4.
    frame[5] = static_cast<uint8_t>(val >> 24);
    frame[6] = static_cast<uint8_t>(val >> 16);
    frame[7] = static_cast<uint8_t>(val >> 8);
    frame[8] = static_cast<uint8_t>(val);
    // The frame is built before locking, so the lock covers only the transfer.
    auto lock = serialise();
    return transfer(frame, nullptr, sizeof frame);
}

uint32_t SpiDrv::readReg(uint32_t addr)
{
    uint8_t frame[kRegisterFrame] = {};
    uint8_t answer[kRegisterFrame] = {};
    putHeader(frame, CMD_READ_REG, addr);
    auto lock = serialise();
    // A failed transfer reads as 0, which cannot be told apart from a register holding 0. The
    // value is taken from the last four bytes clocked in, and the bytes received during the header
    // are ignored.
    if (transfer(frame, answer, sizeof frame) != 0) return 0;
    return loadBe32(answer + kHeader);
}

int SpiDrv::blockTransfer(uint8_t command, uint32_t addr, const uint8_t* out, uint8_t* in, uint32_t len)
{
    std::vector<uint8_t> frame;
    std::vector<uint8_t> answer;
    // The lock is held across all chunks so another thread's frames cannot land between the parts
    // of one block.
    auto lock = serialise();
    for (uint32_t done = 0; done < len;) {
        // For example, 5000 bytes go out as 4088 bytes and then 912, the second chunk addressed at
        // addr + 4088.
        const uint32_t chunk = std::min(len - done, kBlockChunk);
        frame.assign(kHeader + chunk, 0);
        putHeader(frame.data(), command, addr + done);
        // For reads the payload stays zero, and an answer buffer is passed only when there is
        // somewhere to copy it.
        if (out) std::memcpy(frame.data() + kHeader, out + done, chunk);
        answer.assign(frame.size(), 0);
        // A failed chunk ends the call with -1. Earlier chunks have already gone out, and for
        // reads `in` holds only their part.
        if (transfer(frame.data(), in ? answer.data() : nullptr, static_cast<uint32_t>(frame.size())) != 0) return -1;
        if (in) std::memcpy(in + done, answer.data() + kHeader, chunk);
        done += chunk;
    }
    return 0;
}

int SpiDrv::writeIOBlock(uint32_t addr, const uint8_t* data, uint32_t len)
{
    // A null pointer is accepted with length 0, since blockTransfer's loop then sends nothing.
    if (!data && len > 0) return -1;
    return blockTransfer(CMD_WRITE_BLOCK, addr, data, nullptr, len);
}

int SpiDrv::readIOBlock(uint32_t addr, uint8_t* data, uint32_t len)
{
    if (!data && len > 0) return -1;
    return blockTransfer(CMD_READ_BLOCK, addr, nullptr, data, len);
}

int SpiDrv::readBlock(uint8_t* rx, uint8_t* tx, uint32_t len)
{
    // Zero length succeeds without a transfer, which transfer itself would refuse.
    if (len == 0) return 0;
    auto lock = serialise();
    return transfer(tx, rx, len);
}

int SpiDrv::writeRNDBlock(uint8_t* data, uint32_t len)
{
    // The buffer needs the lead byte plus at least one full record: 8 bytes are refused and 9
    // accepted.
    if (!data || len < 1 + kBatchRecord) return -1;
    // Trailing bytes short of a record are not sent: 20 bytes give (20 - 1) / 8 = 2 records.
    const uint32_t records = (len - 1) / kBatchRecord;
    std::vector<uint8_t> frame;
    auto lock = serialise();
    for (uint32_t done = 0; done < records;) {
        const uint32_t count = std::min(records - done, kBatchChunkRecords);
        frame.resize(1 + count * kBatchRecord);
        // The command byte goes into the copy, so the caller's lead byte is never sent or changed.
        // For example, 600 records go out as 511 and then 89.
        frame[0] = CMD_WRITE_RANDOM;
        std::memcpy(frame.data() + 1, data + 1 + done * kBatchRecord, count * kBatchRecord);
        // A failed chunk ends the call; the records already sent stay written.
        if (transfer(frame.data(), nullptr, static_cast<uint32_t>(frame.size())) != 0) return -1;
        done += count;
    }
    return 0;
}
