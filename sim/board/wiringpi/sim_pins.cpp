// WiringPi's pins on the simulated board: its state files, watched for edges.
#include "wiringpi/sim_gpio.h"

#include "wiringPi.h"
#include "wiringpi/backend.h"
#include "wiringpi/sim_i2c_bus.h"

#include "posix/files.h"
#include "posix/unique_fd.h"
#include "sim_board/board_state.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kavri::wiringpi_sim {

namespace {

using sim_board::PinMode;
using sim_board::PinState;

// One per attached pin: the edge filter and callback from the latest attach, the pin state the
// watcher compared against last, the count of matching edges not yet served, and the thread that
// serves them. Every field but the thread is read and written under Interrupts::m_mutex.
struct Handler {
    int edges = INT_EDGE_BOTH;
    void (*function)(void) = nullptr;
    PinState seen;
    uint64_t pending = 0;
    std::thread thread;
};

// The edges between the state last seen and the one now: one per counted change, the
// levels alternating so that the last one is the level now.
void countEdges(Handler& handler, const PinState& now)
{
    // The change counter normally only grows, so the difference is the number of edges. When it
    // has gone backwards, only a level difference can be trusted, giving at most one edge. For
    // example, seen at 5 changes and now at 8 and high gives 3 edges.
    uint64_t changes = now.changes >= handler.seen.changes ? now.changes - handler.seen.changes
                                                           : (now.level != handler.seen.level ? 1 : 0);
    for (uint64_t edge = 0; edge < changes; ++edge) {
        // Level after this edge: the final level for the last edge, alternating before it.
        const bool rising = ((changes - 1 - edge) % 2 == 0) ? now.level : !now.level;
        if (handler.edges == INT_EDGE_BOTH || handler.edges == (rising ? INT_EDGE_RISING : INT_EDGE_FALLING))
            ++handler.pending;
    }
    // Storing the whole state makes the next call count from here, so no change is counted twice.
    handler.seen = now;
}

class Interrupts {
public:
    ~Interrupts() { reset(); }

    // Returns 0, or -1 with errno set: EINVAL when the pin has no state or no state folder can be
    // made, else EBUSY or the failing call's error from startWatcher. Attaching a pin again keeps
    // its thread and replaces filter and callback. Edges before the attach are dropped because
    // seen and pending restart here.
    int attach(int pin, int edges, void (*function)(void))
    {
        const std::string folder = sim_board::pinFolder();
        const std::optional<PinState> state = sim_board::loadPin(pin);
        if (!state || folder.empty() || !makeDirectories(folder)) {
            errno = EINVAL;
            return -1;
        }
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!startWatcher(folder)) return -1;
        std::unique_ptr<Handler>& handler = m_handlers[pin];
        if (!handler) {
            handler = std::make_unique<Handler>();
            // The thread starts while m_mutex is held, so serve blocks until the fields below are
            // set. The map entry already exists, which serve's m_handlers.at(pin) needs.
            handler->thread = std::thread([this, pin] { serve(pin); });
        }
        handler->edges = edges;
        handler->function = function;
        handler->seen = *state;
        handler->pending = 0;
        return 0;
    }

    // Stops every thread and forgets all pins and the watched folder, so a later attach may watch
    // another root. The eventfd write wakes the watcher out of poll, and notify_all wakes the
    // serve threads.
    void reset()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stop = true;
        m_wake.notify_all();
        if (m_wakeFd) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
        }
        // The lock is dropped before joining because each thread needs m_mutex to see m_stop and
        // return. Handlers are destroyed only after their threads are joined.
        std::thread watcher = std::move(m_watcher);
        std::map<int, std::unique_ptr<Handler>> handlers = std::move(m_handlers);
        m_handlers.clear();
        lock.unlock();
        if (watcher.joinable()) watcher.join();
        for (auto& entry : handlers)
            if (entry.second->thread.joinable()) entry.second->thread.join();
        lock.lock();
        m_inotify.reset();
        m_wakeFd.reset();
        m_folder.clear();
        m_stop = false;
    }

private:
    // Called with m_mutex held.
    bool startWatcher(const std::string& folder)
    {
        if (m_watcher.joinable() && folder == m_folder) return true;
        if (m_watcher.joinable()) {
            errno = EBUSY;  // another root is watched: resetInterrupts first
            return false;
        }
        // The non-blocking inotify descriptor lets watch drain events until read fails. The
        // eventfd exists only so reset can wake poll.
        m_inotify.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        m_wakeFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_inotify || !m_wakeFd ||
            ::inotify_add_watch(m_inotify.get(), folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE) < 0)
            return false;
        // The keypad chip's control file: keys pressed from outside move its INT line.
        m_keypadWatch = -1;
        if (sim_board::boardWiring(sim_board::readBoardProfile()).keypadLinePin >= 0) {
            const std::string keypad = sim_board::statePath("i2c/34");
            if (makeDirectories(keypad))
                m_keypadWatch = ::inotify_add_watch(m_inotify.get(), keypad.c_str(), IN_CLOSE_WRITE | IN_MODIFY);
        }
        m_folder = folder;
        m_watcher = std::thread([this] { watch(); });
        return true;
    }

    void watch()
    {
        pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wakeFd.get(), POLLIN, 0}};
        char events[4096];
        for (;;) {
            // Any poll failure other than an interrupted call ends the watcher.
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (!(fds[0].revents & POLLIN)) continue;
            bool keypad = false;
            ssize_t got = 0;
            // Reads until the descriptor is empty, so a burst of file changes leads to one rescan.
            // Each record is copied out with memcpy because the buffer need not be aligned for
            // inotify_event, and the record's name of event.len bytes is skipped.
            while ((got = ::read(m_inotify.get(), events, sizeof events)) > 0) {
                for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
                    inotify_event event;
                    std::memcpy(&event, events + at, sizeof event);
                    const char* name = events + at + sizeof event;
                    if (event.wd == m_keypadWatch && event.len > 0 && std::strcmp(name, "control") == 0) keypad = true;
                    at += static_cast<ssize_t>(sizeof event + event.len);
                }
            }
            if (keypad) followChipLines();
            // Every pin is rescanned on any event, not only the pin whose file changed; countEdges
            // finds no edges on pins that did not change.
            rescan();
        }
    }

    // Compares every watched pin with what was seen last.
    void rescan()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (auto& entry : m_handlers) {
            // loadPin runs unlocked so file reading does not hold up attach or serve. Map
            // iterators survive insertions by attach, and m_stop is checked after relocking
            // because reset may have run meanwhile.
            lock.unlock();
            const std::optional<PinState> now = sim_board::loadPin(entry.first);
            lock.lock();
            if (m_stop) return;
            if (now) countEdges(*entry.second, *now);
        }
        m_wake.notify_all();
    }

    void serve(int pin)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // The predicate tests m_stop first, so once reset has emptied the map, at() is not
            // reached.
            m_wake.wait(lock, [&] { return m_stop || m_handlers.at(pin)->pending > 0; });
            if (m_stop) return;
            Handler& handler = *m_handlers.at(pin);
            --handler.pending;
            // The callback is copied under the lock because attach may replace it while the call
            // runs unlocked. There is one call per pending edge.
            void (*function)(void) = handler.function;
            lock.unlock();
            if (function) function();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::map<int, std::unique_ptr<Handler>> m_handlers;
    std::thread m_watcher;
    std::string m_folder;
    int m_keypadWatch = -1;
    UniqueFd m_inotify;
    UniqueFd m_wakeFd;
};

// Constructed on first use. Its destructor runs reset at program exit, joining every thread.
Interrupts& interrupts()
{
    static Interrupts theInterrupts;
    return theInterrupts;
}

}  // namespace

void resetInterrupts()
{
    interrupts().reset();
}

}  // namespace kavri::wiringpi_sim

using namespace kavri;

void wiringPiBackendSetup(void)
{
    kavri::sim_board::repairStateFiles();
}

void wiringPiBackendPinMode(int pin, int mode)
{
    // Any mode other than OUTPUT becomes an input.
    sim_board::setPinMode(pin, mode == OUTPUT ? sim_board::PinMode::Output : sim_board::PinMode::Input);
}

void wiringPiBackendDigitalWrite(int pin, int value)
{
    // Any value other than LOW drives the pin high.
    sim_board::drivePin(pin, value != LOW);
}

int wiringPiBackendDigitalRead(int pin)
{
    const std::optional<sim_board::PinState> state = sim_board::loadPin(pin);
    if (!state) return -1;
    return state->level ? HIGH : LOW;
}

int wiringPiBackendISR(int pin, int mode, void (*function)(void))
{
    // The mode becomes the edge filter; a value other than INT_EDGE_BOTH, INT_EDGE_RISING or
    // INT_EDGE_FALLING counts no edges.
    return wiringpi_sim::interrupts().attach(pin, mode, function);
}
