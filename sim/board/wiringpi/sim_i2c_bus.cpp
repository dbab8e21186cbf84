// WiringPi's I2C calls on the simulated bus, where descriptors map to addresses and addresses
// to chip models.
#include "wiringpi/sim_i2c_bus.h"

#include "wiringpi/backend.h"

#include "sim_board/board_state.h"
#include "sim_env/sim_fail.h"

#include <sys/eventfd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

namespace kavri::wiringpi_sim {

namespace {

// One bus for the process behind a single mutex. devices maps a 7-bit address to its chip, and
// descriptors maps each eventfd handed out by setup to the address it was opened for. populated
// makes the first call of any entry point build the board's models.
struct Bus {
    std::mutex mutex;
    bool populated = false;
    std::map<uint8_t, std::shared_ptr<sim_board::I2cDevice>> devices;
    std::map<int, uint8_t> descriptors;
};

Bus& bus()
{
    static Bus theBus;
    return theBus;
}

// Callers hold the bus lock.
void populateOnce(Bus& b)
{
    // Once resetI2cBus or a first call has filled devices, later calls keep them.
    if (b.populated) return;
    b.devices = sim_board::boardI2cDevices();
    b.populated = true;
}

// The chip a descriptor reaches, or null with errno set.
std::shared_ptr<sim_board::I2cDevice> deviceOf(int fd, uint8_t& address)
{
    Bus& b = bus();
    const std::lock_guard<std::mutex> guard(b.mutex);
    populateOnce(b);
    const auto descriptor = b.descriptors.find(fd);
    if (descriptor == b.descriptors.end()) {
        errno = EBADF;
        return nullptr;
    }
    // The address is filled in before the chip lookup, so an ENXIO failure can still be traced
    // under it.
    address = descriptor->second;
    const auto device = b.devices.find(address);
    if (device == b.devices.end() || !device->second) {
        errno = ENXIO;
        return nullptr;
    }
    return device->second;
}

// Whether KAVRI_SIM_FAIL fails this transfer; both checkpoints count every transfer.
bool injectedFailure(uint8_t address, uint8_t reg, int& result)
{
    char chip[8];
    char chipRegister[8];
    std::snprintf(chip, sizeof chip, "%02x", address);
    std::snprintf(chipRegister, sizeof chipRegister, "%02x/%02x", address, reg);
    const SimFailure byChip = simFailure("i2c", chip);
    const SimFailure byRegister = simFailure("i2c", chipRegister);
    if (!byChip && !byRegister) return false;
    // A register-level failure's code wins over the chip-level one when both fire. Either answers
    // -1 when no code is given, with errno EIO.
    result = byRegister ? byRegister.codeOr(-1) : byChip.codeOr(-1);
    errno = EIO;
    return true;
}

// Whether the board's faults file refuses this transfer (a malformed one refuses them all).
bool refusedByState(uint8_t address, uint8_t reg, bool write)
{
    const std::optional<std::vector<sim_board::Fault>> faults = sim_board::loadFaults();
    if (!faults) return true;
    for (const sim_board::Fault& fault : *faults) {
        if (fault.address != address) continue;
        // A Refuse fault blocks every register of the chip, while RefuseWrite and RefuseRead block
        // only their register in their direction.
        if (fault.kind == sim_board::FaultKind::Refuse) return true;
        if (fault.reg == reg &&
            fault.kind == (write ? sim_board::FaultKind::RefuseWrite : sim_board::FaultKind::RefuseRead))
            return true;
    }
    return false;
}

// Leaves errno as the transfer set it.
void trace(uint8_t address, uint8_t reg, bool write, bool word, int result, int written)
{
    // The value is masked to the transfer's width. A word write of 0x1234 to register 02 of chip
    // 36 traces as "i2c 36 02 w 1234", and a failed transfer traces as refused, without a value.
    const int error = errno;
    char event[48];
    const int value = write ? written : result;
    if (result < 0)
        std::snprintf(event, sizeof event, "i2c %02x %02x %c refused", address, reg, write ? 'w' : 'r');
    else
        std::snprintf(event, sizeof event, word ? "i2c %02x %02x %c %04x" : "i2c %02x %02x %c %02x", address, reg,
                      write ? 'w' : 'r', value & (word ? 0xFFFF : 0xFF));
    sim_board::traceEvent(event);
    errno = error;
}

// One transfer: `written` is the value of a write (-1 for a read).
template <typename Transfer>
int transfer(int fd, int reg, bool word, int written, Transfer&& run)
{
    // Steps in order: descriptor, injected failure, faults file, then the chip itself. EBADF is
    // not traced because no address is known.
    uint8_t address = 0;
    const std::shared_ptr<sim_board::I2cDevice> device = deviceOf(fd, address);
    if (!device) {
        if (errno == ENXIO) trace(address, static_cast<uint8_t>(reg), written >= 0, word, -1, written);
        return -1;
    }
    int result = 0;
    const bool write = written >= 0;
    if (injectedFailure(address, static_cast<uint8_t>(reg), result)) {
        trace(address, static_cast<uint8_t>(reg), write, word, -1, written);
        return result;
    }
    if (refusedByState(address, static_cast<uint8_t>(reg), write)) {
        trace(address, static_cast<uint8_t>(reg), write, word, -1, written);
        errno = EIO;
        return -1;
    }
    result = run(*device, static_cast<uint8_t>(reg));
    // A negative answer from the chip becomes EIO. errno is kept across followKeypadLine so the
    // caller sees the transfer's own error.
    if (result < 0) errno = EIO;
    trace(address, static_cast<uint8_t>(reg), write, word, result, written);
    const int error = errno;
    sim_board::followKeypadLine(*device);
    errno = error;
    return result;
}

}  // namespace

std::shared_ptr<sim_board::I2cDevice> attachI2cDevice(uint8_t address, std::shared_ptr<sim_board::I2cDevice> device)
{
    Bus& b = bus();
    const std::lock_guard<std::mutex> guard(b.mutex);
    populateOnce(b);
    // operator[] takes the old chip, or null if none, and may insert an empty entry. That entry is
    // then either filled or erased, so a null device leaves no empty slot behind.
    std::shared_ptr<sim_board::I2cDevice> previous = std::move(b.devices[address]);
    if (device)
        b.devices[address] = std::move(device);
    else
        b.devices.erase(address);
    return previous;
}

void followChipLines()
{
    std::vector<std::shared_ptr<sim_board::I2cDevice>> devices;
    {
        Bus& b = bus();
        const std::lock_guard<std::mutex> guard(b.mutex);
        populateOnce(b);
        // The chips are copied out under the lock and followed after it is released, so
        // followKeypadLine never runs while the bus is held.
        for (const auto& entry : b.devices) devices.push_back(entry.second);
    }
    for (const auto& device : devices) sim_board::followKeypadLine(*device);
}

void resetI2cBus()
{
    Bus& b = bus();
    const std::lock_guard<std::mutex> guard(b.mutex);
    // Open descriptors are kept and now reach the new models at the same addresses.
    b.devices = sim_board::boardI2cDevices();
    b.populated = true;
}

}  // namespace kavri::wiringpi_sim

using namespace kavri::wiringpi_sim;

int wiringPiBackendI2CSetup(int address)
{
    const std::optional<std::vector<kavri::sim_board::Fault>> faults = kavri::sim_board::loadFaults();
    const kavri::sim_board::Fault absent{kavri::sim_board::FaultKind::Absent, static_cast<uint8_t>(address), -1};
    // An unreadable faults file, or an Absent fault for this address, fails setup with ENXIO and
    // hands out no descriptor.
    if (!faults || std::find(faults->begin(), faults->end(), absent) != faults->end()) {
        errno = ENXIO;
        return -1;
    }
    // If eventfd fails, its own errno is returned.
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    if (fd < 0) return -1;
    Bus& b = bus();
    const std::lock_guard<std::mutex> guard(b.mutex);
    populateOnce(b);
    b.descriptors[fd] = static_cast<uint8_t>(address);
    return fd;
}

int wiringPiBackendI2CReadReg8(int fd, int reg)
{
    return transfer(fd, reg, false, -1,
                    [](kavri::sim_board::I2cDevice& device, uint8_t r) { return device.readRegister(r); });
}

int wiringPiBackendI2CWriteReg8(int fd, int reg, int data)
{
    // written is masked to 0 or more, so every write is told apart from a read (-1) in transfer.
    return transfer(fd, reg, false, data & 0xFF, [data](kavri::sim_board::I2cDevice& device, uint8_t r) {
        return device.writeRegister(r, static_cast<uint8_t>(data));
    });
}

int wiringPiBackendI2CReadReg16(int fd, int reg)
{
    return transfer(fd, reg, true, -1,
                    [](kavri::sim_board::I2cDevice& device, uint8_t r) { return device.readWord(r); });
}

int wiringPiBackendI2CWriteReg16(int fd, int reg, int data)
{
    return transfer(fd, reg, true, data & 0xFFFF, [data](kavri::sim_board::I2cDevice& device, uint8_t r) {
        return device.writeWord(r, static_cast<uint16_t>(data));
    });
}
