#include "instrument_sdk/KeypadRelay.h"

#include "tca8418.h"

#include "posix/socket_io.h"
#include "sim_env/sim_env.h"
#include "wiringPi.h"
#include "wiringPiI2C.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr int kChipLock = 0;
constexpr int kQueueLock = 1;
constexpr uint8_t kRemoteControlCode = KEY_REMOTE_CNTRL;
constexpr int kEncoderUpColumn = 8;
constexpr int kEncoderDownColumn = 9;
constexpr std::chrono::microseconds kSenderPace{200};
// A pass that left the chip's line low and reported no event (a transfer failed) is tried
// again after this pause, for as long as the line stays low; the pause doubles up to the
// longest while the chip keeps failing, so a dead chip does not flood the log.
constexpr std::chrono::milliseconds kChipRetryPause{50};
constexpr std::chrono::milliseconds kChipRetryPauseLongest{1000};
constexpr suseconds_t kSocketTimeoutUs = 30000;

using ConfigureFn = decltype(&tca8418_configure);
using IrqHandlerFn = decltype(&tca8418_irq_handler);

// The chip driver as the loading program offers it; null parts when it does not.
struct ChipDriver {
    ConfigureFn configure = nullptr;
    IrqHandlerFn irqHandler = nullptr;
};

std::atomic<IrqHandlerFn> g_irqHandler{nullptr};
std::atomic<int> i2cfdkb{0};

// The queue and the sender, one per process. The destructor runs at process exit: it stops
// the sender and closes the queue to late interrupts before the queue goes.
class Relay {
public:
    ~Relay()
    {
        stopSender();
        piLock(kQueueLock);
        m_closed = true;
        piUnlock(kQueueLock);
    }

    void queue(uint8_t code)
    {
        piLock(kQueueLock);
        if (!m_closed && cmds.size() < MAX_CMD_QUEUE_SIZE) cmds.push_back(code);
        piUnlock(kQueueLock);
        {
            // Taken so the sender cannot miss the code between its look at the queue and its
            // wait.
            const std::lock_guard<std::mutex> guard(m_senderMutex);
        }
        m_senderWake.notify_all();
    }

    bool takeOldest(uint8_t& code)
    {
        piLock(kQueueLock);
        const bool taken = !cmds.empty();
        if (taken) {
            code = cmds.front();
            cmds.pop_front();
        }
        piUnlock(kQueueLock);
        return taken;
    }

    size_t queued()
    {
        piLock(kQueueLock);
        const size_t count = cmds.size();
        piUnlock(kQueueLock);
        return count;
    }

    void startSender()
    {
        const std::lock_guard<std::mutex> guard(m_senderMutex);
        if (m_sender.joinable()) return;
        m_stopSender = false;
        m_sender = std::thread(kb_sender, 0);
    }

    void stopSender()
    {
        {
            const std::lock_guard<std::mutex> guard(m_senderMutex);
            m_stopSender = true;
        }
        m_senderWake.notify_all();
        if (m_sender.joinable() && m_sender.get_id() != std::this_thread::get_id()) m_sender.join();
    }

    // Waits one pace, then, with nothing queued, until a code comes; false once the sender is
    // to stop. An idle sender sleeps instead of looking at an empty queue 5000 times a second.
    bool pace()
    {
        std::unique_lock<std::mutex> lock(m_senderMutex);
        if (m_senderWake.wait_for(lock, kSenderPace, [this] { return m_stopSender; })) return false;
        m_senderWake.wait(lock, [this] { return m_stopSender || queued() > 0; });
        return !m_stopSender;
    }

    // Waits `pause` unless the relay stops meanwhile; false once it is to stop.
    bool pauseUnlessStopped(std::chrono::milliseconds pause)
    {
        std::unique_lock<std::mutex> lock(m_senderMutex);
        return !m_senderWake.wait_for(lock, pause, [this] { return m_stopSender; });
    }

private:
    std::deque<uint8_t> cmds;
    bool m_closed = false;  // under queue lock
    std::mutex m_senderMutex;
    std::condition_variable m_senderWake;
    bool m_stopSender = false;
    std::thread m_sender;
};

Relay g_relay;

ChipDriver programsChipDriver()
{
    ChipDriver driver;
    driver.configure = reinterpret_cast<ConfigureFn>(::dlsym(RTLD_DEFAULT, "tca8418_configure"));
    driver.irqHandler = reinterpret_cast<IrqHandlerFn>(::dlsym(RTLD_DEFAULT, "tca8418_irq_handler"));
    return driver;
}

std::string listenerAddress()
{
    return kavri::hardwareBuild() ? "127.0.0.1" : kavri::hostAddress();
}

// One service of the chip, its code queued; true when the driver reported a key event or an
// encoder step. Row and column start negative, as the driver leaves them when it reports
// nothing (which queued no code from 0 either).
bool serveChip()
{
    const IrqHandlerFn irqHandler = g_irqHandler;
    if (!irqHandler) return false;
    int row = -1;
    int column = -1;
    int state = 0;
    piLock(kChipLock);
    const int result = irqHandler(i2cfdkb, 0, &row, &column, &state);
    piUnlock(kChipLock);
    if (result < 0 || row < 0 || column < 0) return false;
    const auto code = static_cast<uint8_t>((column << 4) + row);
    if (state == KEY_EVENT_VALUE || column == kEncoderUpColumn || column == kEncoderDownColumn) g_relay.queue(code);
    return true;
}

// The handler on the chip's falling edge. A failed transfer leaves the chip's status set and
// its line low, and no further edge comes: the line is served again while it stays low, at
// once after a pass that reported an event (more work raised the line again), after a pause
// after one that did not, until the chip answers or the relay stops.
void serveChipLine()
{
    bool reported = serveChip();
    std::chrono::milliseconds pause = kChipRetryPause;
    while (digitalRead(I2C_INT_PIN) == LOW) {
        if (reported) {
            pause = kChipRetryPause;
        } else {
            if (!g_relay.pauseUnlessStopped(pause)) return;
            pause = std::min(pause * 2, kChipRetryPauseLongest);
        }
        reported = serveChip();
    }
}

}  // namespace

extern "C" {

int kb_setup(void)
{
    g_relay.startSender();
    pinMode(I2C_INT_PIN, INPUT);
    const int fd = wiringPiI2CSetup(TCA8418_I2C_ADDR);
    i2cfdkb = fd;
    if (fd <= 0) return 0;
    const ChipDriver driver = programsChipDriver();
    if (!driver.configure || !driver.irqHandler) {
        kavri::syslogMirror(LOG_ERR, "%s: the program provides no keypad chip driver: only remote-control codes",
                            __func__);
        return 0;
    }
    g_irqHandler = driver.irqHandler;
    if (driver.configure(fd, TCA8418_MAX_ROWS, TCA8418_MAX_COLS) < 0) return 0;
    if (wiringPiISR(I2C_INT_PIN, INT_EDGE_FALLING, serveChipLine) < 0) {
        std::fprintf(stderr, "Unable to setup ISR: %s\n", std::strerror(errno));
        return -1;
    }
    return 0;
}

void i2cIRQhandler(void)
{
    serveChip();
}

void send_remote_code(void)
{
    g_relay.queue(kRemoteControlCode);
}

void kb_sender(int)
{
    const std::string address = listenerAddress();
    do {
        uint8_t code = 0;
        // A code that is not delivered is lost, never queued again.
        if (g_relay.takeOldest(code)) kb_socket_sender(address.c_str(), &code, 1);
    } while (g_relay.pace());
}

int kb_socket_sender(const char* address, uint8_t* message, uint32_t sz)
{
    sockaddr_in listener{};
    listener.sin_family = AF_INET;
    listener.sin_port = htons(KEY_LISTENER_PORT);
    if (!address || ::inet_pton(AF_INET, address, &listener.sin_addr) != 1 ||
        !kavri::destinationAllowed(listener.sin_addr.s_addr))
        return 1;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 1;
    const timeval timeout{0, kSocketTimeoutUs};
    int result = 1;
    // The send timeout bounds a listener that takes nothing: no further wait on top of it.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0 &&
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout) == 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&listener), sizeof listener) == 0 &&
        kavri::sendAll(fd, message, sz, std::chrono::milliseconds(0)))
        result = 0;
    ::close(fd);
    return result;
}

void kb_stop_sender(void)
{
    g_relay.stopSender();
}

}  // extern "C"

namespace OrvakElec::Kavri {

size_t keypadQueuedCodes()
{
    return g_relay.queued();
}

}  // namespace OrvakElec::Kavri
