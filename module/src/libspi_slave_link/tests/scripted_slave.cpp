/*
 * Lets a test play the SPI master against the module's slave device. SpiMaster and each
 * ScriptedSlave share one Bus: transfer posts the master's frame and waits, while blockReadWrite
 * takes that frame, leaves the module's frame and wakes the master. The newest SpiMaster is the
 * bus that createScriptedSlave gives to a device, so the master has to exist before the device is
 * built.
 */
#include "scripted_slave.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "regaccess.h"

namespace spi_slave_test {

namespace {

using Clock = std::chrono::steady_clock;

// How long blockReadWrite waits for the master to clock a frame.
constexpr std::chrono::milliseconds kClockWait{2};

std::mutex g_currentLock;
// Weak, so this global does not keep a bus alive once its SpiMaster is gone. Devices hold their
// own shared pointer.
std::weak_ptr<SpiMaster::Bus> g_current;

bool allZero(const Frame& frame)
{
    return std::all_of(frame.begin(), frame.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

// All fields are guarded by lock, and changed is notified after each change.
struct SpiMaster::Bus {
    std::mutex lock;
    std::condition_variable changed;
    std::optional<Frame> fromMaster;  // clocked by the master, not yet exchanged
    std::optional<Frame> fromModule;  // the module's frame of the last exchange
    std::vector<Frame> moduleFrames;
};

namespace {

class ScriptedSlave final : public DalDevice {
public:
    explicit ScriptedSlave(std::shared_ptr<SpiMaster::Bus> bus) : m_bus(std::move(bus)) {}

    int blockReadWrite(uint32_t /*address*/, void* rx, const void* tx, uint32_t length) override
    {
        // Only whole 15-byte frames are exchanged.
        if (rx == nullptr || tx == nullptr || length != std::tuple_size<Frame>::value) return DAL_ERR_INVALID_ARG;
        std::unique_lock<std::mutex> lock(m_bus->lock);
        // On timeout nothing on the bus changes, so the master's side sees no exchange for this
        // call.
        if (!m_bus->changed.wait_for(lock, kClockWait, [this] { return m_bus->fromMaster.has_value(); })) {
            return DAL_ERR_GENERAL;
        }
        std::memcpy(rx, m_bus->fromMaster->data(), length);
        // Cleared so each master frame is exchanged exactly once.
        m_bus->fromMaster.reset();
        Frame sent;
        std::memcpy(sent.data(), tx, length);
        // Idle all-zero frames are not recorded in moduleFrames.
        if (!allZero(sent)) m_bus->moduleFrames.push_back(sent);
        // Set even for an all-zero frame, so the waiting transfer still wakes up.
        m_bus->fromModule = sent;
        m_bus->changed.notify_all();
        return DAL_OK;
    }

    int regWrite(uint32_t, uint32_t) override { return DAL_ERR_NOT_SUPPORTED; }
    int regRead(uint32_t, uint32_t&) override { return DAL_ERR_NOT_SUPPORTED; }
    int blockWrite(uint32_t, const void*, uint32_t) override { return DAL_ERR_NOT_SUPPORTED; }
    int blockRead(uint32_t, void*, uint32_t) override { return DAL_ERR_NOT_SUPPORTED; }

private:
    std::shared_ptr<SpiMaster::Bus> m_bus;
};

DalDevice* createScriptedSlave(const void* /*config*/)
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    std::shared_ptr<SpiMaster::Bus> bus = g_current.lock();
    // Without a live SpiMaster no device is created.
    return bus ? std::make_unique<ScriptedSlave>(std::move(bus)).release() : nullptr;
}

}  // namespace

void registerScriptBackend()
{
    DAL_RegisterBackend("script", createScriptedSlave);
}

SpiMaster::SpiMaster() : m_bus(std::make_shared<Bus>())
{
    std::lock_guard<std::mutex> guard(g_currentLock);
    // The last SpiMaster constructed replaces any earlier one for devices created afterwards.
    g_current = m_bus;
}

SpiMaster::~SpiMaster() = default;

std::optional<Frame> SpiMaster::transfer(const Frame& frame, std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(m_bus->lock);
    m_bus->fromMaster = frame;
    // Cleared so the module frame of an earlier exchange cannot end this wait.
    m_bus->fromModule.reset();
    m_bus->changed.notify_all();
    if (!m_bus->changed.wait_for(lock, bound, [this] { return m_bus->fromModule.has_value(); })) {
        // Withdraws the unanswered frame so a later blockReadWrite does not take it.
        m_bus->fromMaster.reset();
        return std::nullopt;
    }
    return m_bus->fromModule;
}

std::optional<Frame> SpiMaster::ask(const Frame& frame, std::chrono::milliseconds bound)
{
    // One deadline covers the idle polling, though each transfer may itself wait up to bound.
    const Clock::time_point end = Clock::now() + bound;
    if (!transfer(frame, bound)) return std::nullopt;
    while (Clock::now() < end) {
        // An empty Frame is all zero, the idle frame that clocks out the module's next frame.
        const std::optional<Frame> answer = transfer(Frame{}, bound);
        if (!answer) return std::nullopt;
        if (!allZero(*answer)) return answer;
    }
    return std::nullopt;
}

std::vector<Frame> SpiMaster::moduleFrames() const
{
    std::lock_guard<std::mutex> lock(m_bus->lock);
    // Returns a copy taken under the lock, so the caller can read it while exchanges go on.
    return m_bus->moduleFrames;
}

}  // namespace spi_slave_test
