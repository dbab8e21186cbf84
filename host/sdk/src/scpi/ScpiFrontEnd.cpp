#include "instrument_sdk/ScpiFrontEnd.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <syslog.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "output_queue/output_queue.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"
#include "text_escape/text_escape.h"

namespace OrvakElec::Kavri {

struct ScpiFrontEnd::Client {
    Client(int fd, size_t bound) : assembler(bound), output(fd) {}
    kavri::scpi_input::MessageAssembler assembler;
    kavri::OutputQueue output;
    Clock::time_point lastByte{};  // when the socket's last bytes were read
    Clock::time_point deadline{};  // an unfinished message is dropped then, a skip given up
    bool skipGivenUp = false;      // its skipped message stopped: closed once its reply has left
};

// Runs the complete message the assembler found (one per call), and answers a message the
// bound dropped.
class ScpiFrontEnd::MessageRunner final : public kavri::scpi_input::MessageSink {
public:
    MessageRunner(ScpiFrontEnd& frontEnd, int fd, const Client& client, Fed& fed)
        : m_frontEnd(frontEnd), m_fd(fd), m_client(client), m_fed(fed)
    {}
    void onMessage(const char* data, size_t len) override
    {
        // A client that is closed anyway is not served further.
        if (m_client.output.lost()) return;
        m_frontEnd.runMessage(m_fd, data, len);
        m_fed.ranMessage = true;
        if (ScpiParser::isCommand(data, static_cast<int>(len))) m_fed.setting = true;
    }
    void onOverflow() override
    {
        kavri::syslogMirror(LOG_WARNING, "SCPI input of socket %d longer than %zu bytes dropped", m_fd,
                            m_frontEnd.m_inputBound);
        m_frontEnd.answerDropped(m_fd, SCPI_ERROR_INPUT_BUFFER_OVERRUN);
    }

private:
    ScpiFrontEnd& m_frontEnd;
    int m_fd;
    const Client& m_client;
    Fed& m_fed;
};

ScpiFrontEnd::ScpiFrontEnd(const scpi_command_t* commands, const Identity& identity, scpi_t& context, char* inputBuffer,
                           size_t inputLength, scpi_error_t* errorQueue, int16_t errorQueueSize)
    : userContext_t{}, m_context(&context), m_watchdogPeriod(kavri::testSeamMs("SCPI_WATCHDOG", SCPI_WATCHDOG_MS)),
      m_sendStall(kavri::testSeamMs("SCPI_SEND_STALL", SCPI_SEND_STALL_MS))
{
    initialise(commands, identity, inputBuffer, inputLength, errorQueue, errorQueueSize);
}

ScpiFrontEnd::ScpiFrontEnd(const scpi_command_t* commands, const Identity& identity)
    : userContext_t{}, m_ownContext(std::make_unique<scpi_t>()),
      m_ownInput(std::make_unique<char[]>(SCPI_INPUT_BUFFER_LENGTH)),
      m_ownErrors(std::make_unique<scpi_error_t[]>(SCPI_ERROR_QUEUE_SIZE)), m_context(m_ownContext.get()),
      m_watchdogPeriod(kavri::testSeamMs("SCPI_WATCHDOG", SCPI_WATCHDOG_MS)),
      m_sendStall(kavri::testSeamMs("SCPI_SEND_STALL", SCPI_SEND_STALL_MS))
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
}

ScpiFrontEnd::~ScpiFrontEnd()
{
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

ScpiFrontEnd::Client& ScpiFrontEnd::clientOf(int fd)
{
    std::unique_ptr<Client>& client = m_clients[fd];
    if (!client) client = std::make_unique<Client>(fd, m_inputBound);
    return *client;
}

ScpiFrontEnd::Client* ScpiFrontEnd::findClient(int fd) const
{
    const auto found = m_clients.find(fd);
    return found == m_clients.end() ? nullptr : found->second.get();
}

ScpiFrontEnd::Fed ScpiFrontEnd::feed(int fd, const char* data, size_t len)
{
    Fed fed;
    Client& client = clientOf(fd);
    if (data != nullptr && len > 0) {
        client.lastByte = Clock::now();
        client.skipGivenUp = false;
        MessageRunner runner(*this, fd, client, fed);
        client.assembler.take(data, len, runner);
    }
    afterWork(client, fed);
    return fed;
}

ScpiFrontEnd::Fed ScpiFrontEnd::next(int fd)
{
    Fed fed;
    Client* client = findClient(fd);
    if (client == nullptr) return fed;
    MessageRunner runner(*this, fd, *client, fed);
    client->assembler.next(runner);
    afterWork(*client, fed);
    return fed;
}

void ScpiFrontEnd::afterWork(Client& client, Fed& fed)
{
    // An unfinished message's watchdog counts from the last byte read, also when its bytes
    // were kept for a later turn; a skip's from the last bytes it took.
    if (client.assembler.unfinished()) client.deadline = client.lastByte + m_watchdogPeriod;
    if (client.assembler.skipping()) client.deadline = Clock::now() + m_watchdogPeriod;
    fed.complete = client.assembler.idle();
}

bool ScpiFrontEnd::messageWaiting(int fd) const
{
    const Client* client = findClient(fd);
    return client != nullptr && client->assembler.hasUnread();
}

void ScpiFrontEnd::runMessage(int fd, const char* data, size_t len)
{
    scpi_lease_acquire(fd);
    record().socket = fd;
    SCPI_Input(m_context, data, static_cast<int>(len));
    scpi_lease_release(fd);  // the flush has released it already
}

void ScpiFrontEnd::answerDropped(int fd, int16_t error)
{
    scpi_lease_acquire(fd);
    record().socket = fd;
    SCPI_ErrorPush(m_context, error);
    flush();
}

void ScpiFrontEnd::connectionGone(int fd)
{
    m_clients.erase(fd);
    scpi_lease_abort_if_owner(fd);
}

void ScpiFrontEnd::scpi_lease_acquire(int fd)
{
    std::unique_lock<std::mutex> lock(g_mtx);
    ++m_leaseWaiters;
    // A socket's own message may take the lease it holds; work between messages (no socket)
    // always waits for the holder, another such caller too.
    g_cv.wait(lock, [&] { return !g_owned || (fd >= 0 && g_owner_fd == fd); });
    --m_leaseWaiters;
    g_owned = true;
    g_owner_fd = fd;
    g_owner_thread = std::this_thread::get_id();
    ++m_leaseGrants;
}

void ScpiFrontEnd::scpi_lease_acquire_after_waiters(int fd)
{
    std::unique_lock<std::mutex> lock(g_mtx);
    const int ahead = m_leaseWaiters;
    const uint64_t grantsBefore = m_leaseGrants;
    ++m_leaseWaiters;
    // Those waiting now never give up, so each of them is granted the lease before this one.
    g_cv.wait(lock, [&] { return !g_owned && m_leaseGrants - grantsBefore >= static_cast<uint64_t>(ahead); });
    --m_leaseWaiters;
    g_owned = true;
    g_owner_fd = fd;
    g_owner_thread = std::this_thread::get_id();
    ++m_leaseGrants;
}

bool ScpiFrontEnd::scpi_lease_try_acquire(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    if (g_owned || m_leaseWaiters > 0) return false;
    g_owned = true;
    g_owner_fd = fd;
    g_owner_thread = std::this_thread::get_id();
    ++m_leaseGrants;
    return true;
}

void ScpiFrontEnd::scpi_lease_release(int fd)
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    if (!g_owned || g_owner_fd != fd) return;
    g_owned = false;
    g_owner_fd = -1;
    g_owner_thread = std::thread::id();
    g_cv.notify_all();
}

bool ScpiFrontEnd::leaseHeldByThisThread()
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    return g_owned && g_owner_thread == std::this_thread::get_id();
}

void ScpiFrontEnd::scpi_lease_abort_if_owner(int fd)
{
    // The library never holds a socket's unfinished text, so nothing of it is left to reset.
    scpi_lease_release(fd);
}

void ScpiFrontEnd::scpi_watchdog_pet_owner(int fd)
{
    Client* client = findClient(fd);
    if (client != nullptr && client->assembler.unfinished()) client->deadline = Clock::now() + m_watchdogPeriod;
}

namespace {

// Bytes the peer sent that the server has not read yet.
bool bytesWaiting(int fd)
{
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 && count > 0;
}

}  // namespace

std::optional<ScpiFrontEnd::Clock::time_point> ScpiFrontEnd::nextDeadline() const
{
    std::optional<Clock::time_point> earliest;
    const auto consider = [&earliest](Clock::time_point at) {
        if (!earliest || at < *earliest) earliest = at;
    };
    for (const auto& [fd, client] : m_clients) {
        if (client->assembler.unfinished() || (client->assembler.skipping() && !client->skipGivenUp))
            consider(client->deadline);
        if (client->output.waiting() > 0) consider(client->output.lastProgress() + m_sendStall);
    }
    return earliest;
}

void ScpiFrontEnd::expire(Clock::time_point now)
{
    for (const auto& [fd, client] : m_clients) {
        kavri::scpi_input::MessageAssembler& input = client->assembler;
        const bool stalledSkip = input.skipping() && !client->skipGivenUp;
        if ((!input.unfinished() && !stalledSkip) || client->deadline > now) continue;
        // The rest may have come while the server was busy: its time counts from those bytes.
        if (bytesWaiting(fd) || input.hasUnread()) {
            client->deadline = now + m_watchdogPeriod;
            continue;
        }
        if (stalledSkip) {
            // The rest of a dropped message never came: no later message of this connection
            // could ever be told from it, so the client is closed once its reply has left.
            kavri::syslogMirror(LOG_WARNING, "SCPI input of socket %d: dropped message not ended for %lld ms", fd,
                                static_cast<long long>(m_watchdogPeriod.count()));
            client->skipGivenUp = true;
            continue;
        }
        kavri::syslogMirror(LOG_WARNING, "SCPI watchdog: unfinished message of socket %d dropped (%zu bytes)", fd,
                            input.pendingSize());
        input.drop();
        client->deadline = now + m_watchdogPeriod;
        answerDropped(fd, SCPI_ERROR_TIME_OUT);
    }
}

bool ScpiFrontEnd::outputWaiting(int fd) const
{
    const Client* client = findClient(fd);
    return client != nullptr && client->output.waiting() > 0;
}

void ScpiFrontEnd::drainOutput(int fd)
{
    if (Client* client = findClient(fd)) client->output.drain();
}

std::string ScpiFrontEnd::unservable(int fd, Clock::time_point now)
{
    Client* client = findClient(fd);
    if (client == nullptr) return {};
    kavri::OutputQueue& output = client->output;
    // One long message (of any client) keeps the loop from sending meanwhile: the socket gets
    // one more chance before it counts as stalled.
    if (output.waiting() > 0 && now - output.lastProgress() >= m_sendStall) output.drain();
    if (output.lost()) return "its replies cannot be delivered";
    if (client->skipGivenUp && output.waiting() == 0) return "its dropped message did not end";
    if (output.waiting() > 0 && now - output.lastProgress() >= m_sendStall) {
        return "it took none of its " + std::to_string(output.waiting()) + " waiting reply bytes for " +
               std::to_string(m_sendStall.count()) + " ms";
    }
    return {};
}

int ScpiFrontEnd::leaseOwner()
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    return g_owned ? g_owner_fd : -1;
}

int ScpiFrontEnd::leaseWaiters()
{
    const std::lock_guard<std::mutex> lock(g_mtx);
    return m_leaseWaiters;
}

size_t ScpiFrontEnd::pendingBytes(int fd) const
{
    const Client* client = findClient(fd);
    return client == nullptr ? 0 : client->assembler.pendingSize();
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
    if (Client* client = findClient(socket)) client->output.put(text, std::strlen(text));
}

void ScpiFrontEnd::flush()
{
    end_bypass_run(&record());
    if (had_error_line) m_assembler.markErrorLine();
    m_assembler.setAddingOk(adding_ok == 1);
    m_assembler.close();
    m_closeAfterReply.reset();
    had_error_line = 0;
    binary_block_active = 0;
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
    Client* client = findClient(fd);
    if (client == nullptr || client->output.lost()) return;  // no client, or the reply was abandoned
    // A reply of several pieces is corked from its first piece to its last, so it leaves in
    // full segments; a reply of one piece leaves whole in its one send anyway.
    if (!m_corked && !closing) {
        setCork(fd, 1);
        m_corked = true;
    }
    // Logged once it has left: the line does not hold the reply back.
    client->output.put(data, len);
    log_send(data, len, fd);
    if (closing && m_corked) {
        setCork(fd, 0);
        m_corked = false;
    }
}

namespace {

// A log line's own bytes: its end (control bytes), and "\\" so a client's "\\x0A" does not read
// as an escaped line feed; bytes beyond ASCII are escaped too, so the line stays plain text.
constexpr kavri::text_escape::ByteSet kLogTextBytes = kavri::text_escape::ByteSet::outsidePrintableAscii().with("\\");

// One line about bytes sent to or received from a socket, `verb` saying which.
void logBytes(const char* verb, const char* buf, size_t len, int socket_fd)
{
    if (buf == nullptr || len == 0) {
        kavri::syslogMirror(LOG_INFO, "%s (empty) soc:%02d len:0", verb, socket_fd);
        return;
    }
    if (buf[0] == '#') {
        const unsigned char digit = static_cast<unsigned char>(len > 1 ? buf[1] : 0);
        if (len > 1 && std::isdigit(digit) && len >= size_t(digit - '0') + 2) {
            const int digits = digit - '0';
            char count[16] = {};
            std::memcpy(count, buf + 2, static_cast<size_t>(std::min(digits, 15)));
            kavri::syslogMirror(LOG_INFO, "%s #<%d digits> len=%d <binary data> soc:%02d total=%zu", verb, digits,
                                std::atoi(count), socket_fd, len);
        } else {
            kavri::syslogMirror(LOG_INFO, "%s <binary block> soc:%02d len:%zu", verb, socket_fd, len);
        }
        return;
    }
    size_t shown = len;
    while (shown > 0 && (buf[shown - 1] == '\r' || buf[shown - 1] == '\n')) --shown;
    const std::string text = escapedForLog(std::string_view(buf, shown));
    kavri::syslogMirror(LOG_INFO, "%s \"%s\" soc:%02d len:%zu", verb, text.c_str(), socket_fd, len);
}

}  // namespace

std::string escapedForLog(std::string_view text)
{
    return kavri::text_escape::escaped(text, kLogTextBytes);
}

void log_send(const char* buf, size_t len, int socket_fd)
{
    logBytes("sending", buf, len, socket_fd);
}

void log_received(const char* buf, size_t len, int socket_fd)
{
    logBytes("received", buf, len, socket_fd);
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
