/*
 * Connects a socket-driven caller to the SCPI front end. A one-time init builds the front end over
 * the process-wide context, input buffer and error queue, taking its identity from the persistent
 * settings store. Bytes read from a socket are logged and fed to the front end, which runs each
 * complete message, and m_cmdExternal records whether the last run set something for a
 * non-loopback peer. Work outside messages takes the front end's parser lease through LeaseHeld,
 * which gives way to clients already waiting. It refuses to run on a thread that already holds the
 * lease.
 */
#include "instrument_sdk/ScpiParser.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <syslog.h>

#include <cstring>
#include <mutex>

#include "instrument_sdk/CPersistentData.h"
#include "instrument_sdk/ScpiFrontEnd.h"
#include "sim_env/sim_env.h"

using OrvakElec::Kavri::CPersistentData;
using OrvakElec::Kavri::ScpiFrontEnd;

extern "C" {

scpi_t scpi_context;
char scpi_input_buffer[SCPI_INPUT_BUFFER_LENGTH];
scpi_error_t scpi_error_queue_data[SCPI_ERROR_QUEUE_SIZE];

}  // extern "C"

ScpiParser::ScpiParser() = default;
ScpiParser::~ScpiParser() = default;

bool ScpiParser::init_new_scpi(Scpi_Kavrix* ptrParser)
{
    // A second call returns true without rebuilding, so the ptrParser and settings of the first
    // call stay in force.
    if (m_frontEnd) return true;
    CPersistentData* store = CPersistentData::GetInstance();
    if (store == nullptr) {
        // "*IDN?" reads the live settings record; without it there is nothing to answer with.
        kavri::syslogMirror(LOG_ERR, "ScpiParser::init_new_scpi: no device settings store");
        return false;
    }
    auto* settings = store->getSettings();
    const ScpiFrontEnd::Identity identity{settings->description, settings->modelName, settings->serialNum,
                                          settings->fwVersion};
    // sizeof gives the global buffer's full length; the front end then accepts messages of at most
    // that length minus one byte.
    m_frontEnd = std::make_unique<ScpiFrontEnd>(scpi_commands, identity, scpi_context, scpi_input_buffer,
                                                sizeof scpi_input_buffer, scpi_error_queue_data, SCPI_ERROR_QUEUE_SIZE);
    m_frontEnd->record().ptrParser = ptrParser;
    kavri::syslogMirror(LOG_INFO, "ScpiParser::init_new_scpi done");
    return true;
}

void ScpiParser::setDevicePtr(void* ptrDevice)
{
    if (m_frontEnd) m_frontEnd->record().ptrDevice = ptrDevice;
}

scpi_result_t ScpiParser::setCallerSocket(int socket, int deviceArch)
{
    if (!m_frontEnd) return SCPI_RES_ERR;
    // The next sendCommandToNewScpiParser feeds this socket, so a caller sets the socket before
    // handing over that socket's bytes.
    m_frontEnd->record().socket = socket;
    m_frontEnd->record().deviceType = deviceArch;
    return SCPI_RES_OK;
}

scpi_bool_t ScpiParser::sendCommandToNewScpiParser(char* buffer, int valread)
{
    // A read of zero bytes still reaches feed, which then only refreshes the idle state it
    // reports.
    if (!m_frontEnd || buffer == nullptr || valread < 0) return false;
    const int fd = m_frontEnd->record().socket;
    OrvakElec::Kavri::log_received(buffer, static_cast<size_t>(valread), fd);
    const ScpiFrontEnd::Fed fed = m_frontEnd->feed(fd, buffer, static_cast<size_t>(valread));
    // Overwritten on every call: a call whose bytes completed no message clears it.
    m_cmdExternal = fed.ranMessage && fed.setting && !isInternalMessage(fd);
    // True once nothing of an unfinished or skipped message is kept, so the caller can tell a
    // complete input from a partial one.
    return fed.complete;
}

namespace {

// The lease owner of work that runs between messages: never a socket.
constexpr int kBetweenMessages = -2;

// Holds the parser lease for its life; a client already waiting for it goes first, so work
// done in many short holds lets the clients' messages run in between.
class LeaseHeld {
public:
    explicit LeaseHeld(ScpiFrontEnd& frontEnd) : m_frontEnd(frontEnd)
    {
        // kBetweenMessages is never a socket, so this holder never shares the lease with a
        // socket's own message.
        m_frontEnd.scpi_lease_acquire_after_waiters(kBetweenMessages);
    }
    // Holds a lease already taken.
    LeaseHeld(ScpiFrontEnd& frontEnd, std::adopt_lock_t) : m_frontEnd(frontEnd) {}
    // The release only takes effect while the lease's owner is still kBetweenMessages.
    ~LeaseHeld() { m_frontEnd.scpi_lease_release(kBetweenMessages); }
    LeaseHeld(const LeaseHeld&) = delete;
    LeaseHeld& operator=(const LeaseHeld&) = delete;

private:
    ScpiFrontEnd& m_frontEnd;
};

}  // namespace

bool ScpiParser::runBetweenMessages(const std::function<void()>& work)
{
    if (!m_frontEnd) {
        work();
        return true;
    }
    // The holder would wait for itself: a message's own call is not between messages.
    if (m_frontEnd->leaseHeldByThisThread()) {
        kavri::syslogMirror(LOG_ERR, "runBetweenMessages: called by the parser lease's holder (owner %d), not run",
                            m_frontEnd->leaseOwner());
        return false;
    }
    // Returns false only when the calling thread already holds the lease; otherwise the work
    // always runs, after waiting if needed.
    const LeaseHeld lease(*m_frontEnd);
    work();
    return true;
}

bool ScpiParser::runBetweenMessagesIfFree(const std::function<void()>& work)
{
    if (!m_frontEnd) {
        work();
        return true;
    }
    // Fails when the lease is held or anyone is queued for it, so the work is skipped rather than
    // waited for.
    if (!m_frontEnd->scpi_lease_try_acquire(kBetweenMessages)) return false;
    // The adopted lease is still released when the guard goes out of scope.
    const LeaseHeld lease(*m_frontEnd, std::adopt_lock);
    work();
    return true;
}

bool ScpiParser::runNextMessage(int fd)
{
    if (!m_frontEnd) return false;
    const ScpiFrontEnd::Fed fed = m_frontEnd->next(fd);
    m_cmdExternal = fed.ranMessage && fed.setting && !isInternalMessage(fd);
    // Reports whether a kept message ran, so a caller can repeat the call until it returns false.
    return fed.ranMessage;
}

void ScpiParser::connection_abort(int sd)
{
    if (m_frontEnd) m_frontEnd->connectionGone(sd);
}

bool ScpiParser::isInternalMessage(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // A socket whose peer cannot be read counts as internal, so its settings are never marked
    // external.
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return true;
    if (peer.ss_family == AF_INET) {
        sockaddr_in address{};
        std::memcpy(&address, &peer, sizeof address);
        // Only the single INADDR_LOOPBACK address matches; any other IPv4 peer counts as external.
        return address.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    }
    if (peer.ss_family == AF_INET6) {
        sockaddr_in6 address{};
        std::memcpy(&address, &peer, sizeof address);
        const in6_addr& a = address.sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
        static const unsigned char mappedLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
        return std::memcmp(a.s6_addr, mappedLoopback, sizeof mappedLoopback) == 0;
    }
    return false;
}

bool ScpiParser::isCommand(const char* cmdBuffer, int bufferSize)
{
    if (cmdBuffer == nullptr) return false;
    int i = 0;
    // Checks each ';'-separated unit for text without '?'. For "*IDN?;*RST\n", the first unit is a
    // query and "*RST" then returns true; for "MEAS?\n*RST" the scan stops at the line feed and
    // returns false.
    while (i < bufferSize) {
        bool query = false;
        bool text = false;
        for (; i < bufferSize; ++i) {
            const char c = cmdBuffer[i];
            if (c == '\0' || c == ';' || c == '\r' || c == '\n') break;
            if (c == '?') query = true;
            if (c != ' ' && c != '\t') text = true;
        }
        if (text && !query) return true;
        // Only the first line counts.
        if (i >= bufferSize || cmdBuffer[i] != ';') return false;
        ++i;
    }
    return false;
}
