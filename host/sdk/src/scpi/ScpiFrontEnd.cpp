#include "ScpiFrontEnd.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "sim_env/sim_env.h"
#include "sim_env/sim_fail.h"
#include "sim_env/test_seam.h"

namespace OrvakElec::Kavri {

namespace {

using Clock = std::chrono::steady_clock;

// Front ends by the number their watchdog timer carries: an expiry finds its front end here,
// and a front end that goes away waits for an expiry that is running.
std::mutex g_registryMutex;
std::map<int, ScpiFrontEnd*> g_registry;
int g_nextId = 1;

}  // namespace

struct ScpiFrontEnd::SocketInput {
    explicit SocketInput(size_t bound) : assembler(bound) {}
    kavri::scpi_input::MessageAssembler assembler;
    Clock::time_point deadline{};
    bool armed = false;  // unfinished text waits for the rest until the deadline
};

// A complete message or an overflow, run once g_mtx is free again.
struct ScpiFrontEnd::Event {
    bool overflow = false;
    const char* data = nullptr;  // into the caller's block, or null for `text`
    size_t len = 0;
    std::string text;  // a message that began in an earlier block
};

class ScpiFrontEnd::Collector final : public kavri::scpi_input::MessageSink {
public:
    Collector(std::vector<Event>& events, const char* block, size_t blockLength)
        : m_events(events), m_block(block), m_blockEnd(block + blockLength)
    {}
    void onMessage(const char* data, size_t len) override
    {
        Event event;
        if (data >= m_block && data + len <= m_blockEnd) {
            event.data = data;
            event.len = len;
        } else {
            event.text.assign(data, len);  // the assembler's text is not ours once g_mtx is free
        }
        m_events.push_back(std::move(event));
    }
    void onOverflow() override
    {
        Event event;
        event.overflow = true;
        m_events.push_back(std::move(event));
    }

private:
    std::vector<Event>& m_events;
    const char* m_block;
    const char* m_blockEnd;
};

ScpiFrontEnd::ScpiFrontEnd(const scpi_command_t* commands, const Identity& identity, scpi_t& context, char* inputBuffer,
                           size_t inputLength, scpi_error_t* errorQueue, int16_t errorQueueSize)
    : userContext_t{}, m_context(&context), m_watchdogPeriod(kavri::testSeamMs("SCPI_WATCHDOG", SCPI_WATCHDOG_MS))
{
    initialise(commands, identity, inputBuffer, inputLength, errorQueue, errorQueueSize);
}

ScpiFrontEnd::ScpiFrontEnd(const scpi_command_t* commands, const Identity& identity)
    : userContext_t{}, m_ownContext(std::make_unique<scpi_t>()),
      m_ownInput(std::make_unique<char[]>(SCPI_INPUT_BUFFER_LENGTH)),
      m_ownErrors(std::make_unique<scpi_error_t[]>(SCPI_ERROR_QUEUE_SIZE)), m_context(m_ownContext.get()),
      m_watchdogPeriod(kavri::testSeamMs("SCPI_WATCHDOG", SCPI_WATCHDOG_MS))
{
    initialise(commands, identity, m_ownInput.get(), SCPI_INPUT_BUFFER_LENGTH, m_ownErrors.get(),
               SCPI_ERROR_QUEUE_SIZE);
}

void ScpiFrontEnd::initialise(const scpi_command_t* commands, const Identity& identity, char* inputBuffer,
                              size_t inputLength, scpi_error_t* errorQueue, int16_t errorQueueSize)
{
    SCPI_Init(m_context, commands, &scpi_interface, scpi_units_def, identity.manufacturer, identity.model,
              identity.serial, identity.firmware, inputBuffer, inputLength, errorQueue, errorQueueSize);
    userContext_t& rec = record();
    rec = userContext_t{};
    rec.socket = -1;  // no client yet: nothing may go to descriptor 0
    rec.adding_ok = 1;
    m_context->user_context = &rec;
    // The library keeps one byte of its buffer free; a longer message cannot be parsed.
    m_inputBound = inputLength - 1;
    const std::lock_guard<std::mutex> lock(g_registryMutex);
    m_id = g_nextId++;
    g_registry[m_id] = this;
}

ScpiFrontEnd::~ScpiFrontEnd()
{
    {
        const std::lock_guard<std::mutex> lock(g_registryMutex);
        g_registry.erase(m_id);
    }
    const std::lock_guard<std::mutex> lock(g_mtx);
    if (m_timerCreated) timer_delete(g_wd_timer);
    if (m_context->user_context == static_cast<userContext_t*>(this)) m_context->user_context = nullptr;
    // Queued errors own their texts.
    scpi_error_t queued{};
    while (SCPI_ErrorPop(m_context, &queued)) std::free(queued.device_dependent_info);
}

ScpiFrontEnd* ScpiFrontEnd::of(scpi_t* context)
{
    if (context == nullptr || context->user_context == nullptr) return nullptr;
    return static_cast<ScpiFrontEnd*>(static_cast<userContext_t*>(context->user_context));
}

ScpiFrontEnd::Fed ScpiFrontEnd::feed(int fd, const char* data, size_t len)
{
    Fed fed;
    std::vector<Event> events;
    {
        const std::lock_guard<std::mutex> lock(g_mtx);
        // Text whose time is up goes before the new block is taken (without a timer this is
        // where it goes).
        expireUnlocked(Clock::now());
        std::unique_ptr<SocketInput>& input = m_inputs[fd];
        if (!input) input = std::make_unique<SocketInput>(m_inputBound);
        if (data != nullptr && len > 0) {
            Collector collector(events, data, len);
            input->assembler.take(data, len, collector);
        }
    }
    for (const Event& event : events) {
        if (event.overflow) {
            answerOverflow(fd);
            continue;
        }
        const char* message = event.data != nullptr ? event.data : event.text.data();
        const size_t length = event.data != nullptr ? event.len : event.text.size();
        runMessage(fd, message, length);
        fed.ranMessage = true;
        if (ScpiParser::isCommand(message, static_cast<int>(length))) fed.setting = true;
    }
    scpi_watchdog_pet_owner(fd);
    const std::lock_guard<std::mutex> lock(g_mtx);
    const auto found = m_inputs.find(fd);
    fed.complete = found == m_inputs.end() || found->second->assembler.idle();
    return fed;
}

void ScpiFrontEnd::runMessage(int fd, const char* data, size_t len)
{
    scpi_lease_acquire(fd);
    record().socket = fd;
    SCPI_Input(m_context, data, static_cast<int>(len));
    scpi_lease_release(fd);  // the flush has released it already
}

void ScpiFrontEnd::answerOverflow(int fd)
{
    scpi_lease_acquire(fd);
    record().socket = fd;
    kavri::syslogMirror(LOG_WARNING, "SCPI input of socket %d longer than %zu bytes dropped", fd, m_inputBound);
    SCPI_ErrorPush(m_context, SCPI_ERROR_INPUT_BUFFER_OVERRUN);
    flush();
}

void ScpiFrontEnd::connectionGone(int fd)
{
    {
        const std::lock_guard<std::mutex> lock(g_mtx);
        m_inputs.erase(fd);
        scpi_watchdog_arm_unlocked();
    }
    scpi_lease_abort_if_owner(fd);
}

void ScpiFrontEnd::scpi_lease_acquire(int fd)
{
    std::unique_lock<std::mutex> lock(g_mtx);
    g_cv.wait(lock, [&] { return !g_owned || g_owner_fd == fd; });
    g_owned = true;
    g_owner_fd = fd;
}

void ScpiFrontEnd::scpi_lease_release(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    if (!g_owned || g_owner_fd != fd) return;
    g_owned = false;
    g_owner_fd = -1;
    g_cv.notify_all();
}

void ScpiFrontEnd::scpi_lease_abort_if_owner(int fd)
{
    // The library never holds a socket's unfinished text, so nothing of it is left to reset.
    scpi_lease_release(fd);
}

void ScpiFrontEnd::scpi_watchdog_init_once()
{
    if (m_timerCreated || m_timerFailed) return;
    sigevent event{};
    event.sigev_notify = SIGEV_THREAD;
    event.sigev_notify_function = &ScpiFrontEnd::scpi_watchdog_fired;
    event.sigev_value.sival_int = m_id;
    if (kavri::simFailure("timer", "scpi_watchdog") || timer_create(CLOCK_MONOTONIC, &event, &g_wd_timer) != 0) {
        m_timerFailed = true;
        kavri::syslogMirror(LOG_ERR, "SCPI watchdog timer cannot be created; unfinished input is dropped at the "
                                     "client's next block");
        return;
    }
    m_timerCreated = true;
}

void ScpiFrontEnd::scpi_watchdog_arm_unlocked()
{
    bool any = false;
    Clock::time_point earliest = Clock::time_point::max();
    for (const auto& [fd, input] : m_inputs) {
        if (!input->armed) continue;
        any = true;
        earliest = std::min(earliest, input->deadline);
    }
    if (!any) {
        scpi_watchdog_disarm_unlocked();
        return;
    }
    g_wd_armed = 1;
    if (!m_timerCreated) return;
    const auto wait = std::max(std::chrono::nanoseconds(1),
                               std::chrono::duration_cast<std::chrono::nanoseconds>(earliest - Clock::now()));
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(wait.count() / 1000000000);
    spec.it_value.tv_nsec = static_cast<long>(wait.count() % 1000000000);
    timer_settime(g_wd_timer, 0, &spec, nullptr);
}

void ScpiFrontEnd::scpi_watchdog_disarm_unlocked()
{
    g_wd_armed = 0;
    if (!m_timerCreated) return;
    const itimerspec stopped{};
    timer_settime(g_wd_timer, 0, &stopped, nullptr);
}

void ScpiFrontEnd::scpi_watchdog_pet_owner(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    const auto found = m_inputs.find(fd);
    if (found == m_inputs.end()) return;
    SocketInput& input = *found->second;
    input.armed = !input.assembler.idle();
    if (input.armed) {
        input.deadline = Clock::now() + m_watchdogPeriod;
        scpi_watchdog_init_once();
    }
    scpi_watchdog_arm_unlocked();
}

void ScpiFrontEnd::scpi_watchdog_fired(::sigval value)
{
    const std::lock_guard<std::mutex> registryLock(g_registryMutex);
    const auto found = g_registry.find(value.sival_int);
    if (found == g_registry.end()) return;
    ScpiFrontEnd& frontEnd = *found->second;
    const std::lock_guard<std::mutex> lock(frontEnd.g_mtx);
    // An expiry that finds nothing armed (released, answered, gone) does nothing.
    if (frontEnd.g_wd_armed) frontEnd.expireUnlocked(Clock::now());
}

void ScpiFrontEnd::expireUnlocked(Clock::time_point now)
{
    bool dropped = false;
    for (auto& [fd, input] : m_inputs) {
        if (!input->armed || input->deadline > now) continue;
        dropUnlocked(fd, *input, "watchdog");
        dropped = true;
    }
    if (dropped) scpi_watchdog_arm_unlocked();
}

void ScpiFrontEnd::dropUnlocked(int fd, SocketInput& input, const char* why)
{
    kavri::syslogMirror(LOG_WARNING, "SCPI %s: unfinished message of socket %d dropped (%zu bytes)", why, fd,
                        input.assembler.pendingSize());
    input.assembler.clear();
    input.armed = false;
}

int ScpiFrontEnd::leaseOwner()
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    return g_owned ? g_owner_fd : -1;
}

size_t ScpiFrontEnd::pendingBytes(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    const auto found = m_inputs.find(fd);
    return found == m_inputs.end() ? 0 : found->second->assembler.pendingSize();
}

bool ScpiFrontEnd::watchdogTimer()
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    return m_timerCreated;
}

size_t ScpiFrontEnd::write(const char* data, size_t len)
{
    if (data == nullptr || len == 0) return 0;
    const size_t blockBytesToCome = m_context->arbitrary_remaining;
    // Results are data, whatever letters they hold: only an error written through error(), or
    // marked by the forwarding for a relayed one, takes the reply's "+OK".
    const size_t taken = m_assembler.write(data, len, blockBytesToCome);
    binary_block_active = m_assembler.blockActive() ? 1 : 0;
    return taken;
}

void ScpiFrontEnd::error(int16_t code)
{
    m_assembler.writeError(code, SCPI_ErrorTranslate(code));
    had_error_line = 1;
}

void ScpiFrontEnd::control(scpi_ctrl_name_t ctrl, scpi_reg_val_t val)
{
    char text[128] = {};
    if (ctrl == SCPI_CTRL_SRQ)
        std::snprintf(text, sizeof text, "**SRQ: 0x%X (%d)\r\n", val, val);
    else
        std::snprintf(text, sizeof text, "**CTRL %02x: 0x%X (%d)\r\n", static_cast<unsigned>(ctrl), val, val);
    // Straight to the client, ahead of the reply still being assembled.
    if (socket >= 0) sendAll(socket, text, std::strlen(text));
}

void ScpiFrontEnd::flush()
{
    end_bypass_run(&record());
    if (had_error_line) m_assembler.markErrorLine();
    m_assembler.setAddingOk(adding_ok == 1);
    m_assembler.close();
    had_error_line = 0;
    binary_block_active = 0;
    m_sendFailed = false;
    m_corked = false;
    scpi_lease_release(socket);
}

void ScpiFrontEnd::reset()
{
    if (m_context->buffer.data != nullptr && m_context->buffer.position < m_context->buffer.length)
        m_context->buffer.data[m_context->buffer.position] = '\0';
    m_context->buffer.position = 0;
    std::fprintf(stderr, "**Reset\r\n");
}

namespace {

void setCork(int fd, int value)
{
    if (setsockopt(fd, IPPROTO_TCP, TCP_CORK, &value, sizeof value) == 0) return;
    if (errno == EOPNOTSUPP || errno == ENOPROTOOPT) return;  // not a TCP socket
    std::fprintf(stderr, "setsockopt(TCP_CORK=%d) failed: %s\n", value, std::strerror(errno));
}

}  // namespace

void ScpiFrontEnd::piece(const char* data, size_t len, bool closing)
{
    const int fd = socket;
    if (fd < 0 || m_sendFailed) return;  // no client, or the reply was abandoned
    // Corked from the first piece to the last, so a long reply leaves in full segments and a
    // short one in one.
    if (!m_corked) {
        setCork(fd, 1);
        m_corked = true;
    }
    log_send(data, len, fd);
    if (!sendAll(fd, data, len)) m_sendFailed = true;
    if (closing) {
        setCork(fd, 0);
        m_corked = false;
    }
}

bool ScpiFrontEnd::sendAll(int fd, const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::send(fd, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EPIPE)
                std::fprintf(stderr, "socket closed unexpectedly. aborting\n");
            else
                std::fprintf(stderr, "Failed to send reply: %s\n", std::strerror(errno));
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

void log_send(const char* buf, size_t len, int socket_fd)
{
    if (buf == nullptr || len == 0) {
        kavri::syslogMirror(LOG_INFO, "sending (empty) soc:%02d len:0", socket_fd);
        return;
    }
    if (buf[0] == '#') {
        const unsigned char digit = static_cast<unsigned char>(len > 1 ? buf[1] : 0);
        if (len > 1 && std::isdigit(digit) && len >= size_t(digit - '0') + 2) {
            const int digits = digit - '0';
            char count[16] = {};
            std::memcpy(count, buf + 2, static_cast<size_t>(std::min(digits, 15)));
            kavri::syslogMirror(LOG_INFO, "sending #<%d digits> len=%d <binary data> soc:%02d total=%zu", digits,
                                std::atoi(count), socket_fd, len);
        } else {
            kavri::syslogMirror(LOG_INFO, "sending <binary block> soc:%02d len:%zu", socket_fd, len);
        }
        return;
    }
    size_t shown = len;
    while (shown > 0 && (buf[shown - 1] == '\r' || buf[shown - 1] == '\n')) --shown;
    kavri::syslogMirror(LOG_INFO, "sending \"%.*s\" soc:%02d len:%zu", static_cast<int>(shown), buf, socket_fd, len);
}

}  // namespace OrvakElec::Kavri

using OrvakElec::Kavri::ScpiFrontEnd;

extern "C" {

int SCPI_Error(scpi_t* context, int_fast16_t err)
{
    if (ScpiFrontEnd* frontEnd = ScpiFrontEnd::of(context)) frontEnd->error(static_cast<int16_t>(err));
    return 0;
}

size_t SCPI_Write(scpi_t* context, const char* data, size_t len)
{
    ScpiFrontEnd* frontEnd = ScpiFrontEnd::of(context);
    return frontEnd == nullptr ? 0 : frontEnd->write(data, len);
}

scpi_result_t SCPI_Control(scpi_t* context, scpi_ctrl_name_t ctrl, scpi_reg_val_t val)
{
    if (ScpiFrontEnd* frontEnd = ScpiFrontEnd::of(context)) frontEnd->control(ctrl, val);
    return SCPI_RES_OK;
}

scpi_result_t SCPI_Flush(scpi_t* context)
{
    if (ScpiFrontEnd* frontEnd = ScpiFrontEnd::of(context)) frontEnd->flush();
    return SCPI_RES_OK;
}

scpi_result_t SCPI_Reset(scpi_t* context)
{
    if (ScpiFrontEnd* frontEnd = ScpiFrontEnd::of(context)) frontEnd->reset();
    return SCPI_RES_OK;
}

scpi_interface_t scpi_interface = {SCPI_Error, SCPI_Write, SCPI_Control, SCPI_Flush, SCPI_Reset};

}  // extern "C"
