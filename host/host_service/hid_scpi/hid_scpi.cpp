#include "hid_scpi.h"

#include "max3420e.h"

#include "posix/socket_io.h"
#include "posix/unique_fd.h"
#include "sim_env/sim_env.h"
#include "sim_env/test_seam.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace hid_scpi {

namespace {

using Clock = std::chrono::steady_clock;

// Falling edges of the chip's interrupt line, counted by the GPIO library's interrupt thread.
struct LineEdges {
    std::mutex mutex;
    std::condition_variable fell;
    uint64_t count = 0;

    uint64_t seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return count;
    }
    // Until an edge after `since`, at most `bound`.
    void waitAfter(uint64_t since, std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> lock(mutex);
        fell.wait_for(lock, bound, [&] { return count != since; });
    }
};

LineEdges& lineEdges()
{
    static LineEdges edges;
    return edges;
}

void lineFell()
{
    LineEdges& edges = lineEdges();
    {
        std::lock_guard<std::mutex> guard(edges.mutex);
        ++edges.count;
    }
    edges.fell.notify_all();
}

constexpr const char* kQuery = "scpi_query";

std::chrono::milliseconds replyBound(std::chrono::milliseconds productValue)
{
    return kavri::testSeamMs("HID_REPLY", productValue);
}

// Pauses for `period`; true once the stop is requested.
bool pause(const HidScpiState& state, std::chrono::milliseconds period)
{
    if (state.waitForStop) return state.waitForStop(period);
    std::this_thread::sleep_for(period);
    return false;
}

bool stopping(const HidScpiState& state)
{
    return state.waitForStop && state.waitForStop(std::chrono::milliseconds(0));
}

bool connectWithin(int fd, const sockaddr_in& address, std::chrono::milliseconds bound)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EINPROGRESS) return false;
        pollfd waiting{fd, POLLOUT, 0};
        int ready;
        do {
            ready = poll(&waiting, 1, static_cast<int>(bound.count()));
        } while (ready < 0 && errno == EINTR);
        int error = 0;
        socklen_t size = sizeof error;
        if (ready != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return false;
    }
    return fcntl(fd, F_SETFL, flags) == 0;
}

void setTimeouts(int fd, std::chrono::milliseconds bound)
{
    timeval value{};
    value.tv_sec = static_cast<time_t>(bound.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>(bound.count() % 1000 * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value);
}

int failed(char* reply)
{
    reply[0] = '\0';
    return -1;
}

bool replyWaits(const HidScpiState& state)
{
    return state.msg_received || state.replyCut;
}

// The endpoint interrupts for the state: buffer-available on EP3-IN only while a reply waits;
// data-available on EP1-OUT not while a command waits for its reply, whose next report stays
// in the chip (which refuses the ones after it) so it is never glued to the waiting one.
void enableEndpointIrqs(const HidScpiState& state)
{
    using namespace max3420e;
    uint8_t enabled = kIdleEndpointIrqs;
    if (replyWaits(state)) enabled |= bmIN3BAVIE;
    if (state.msg_received) enabled &= static_cast<uint8_t>(~bmOUT1DAVIE);
    wreg(rEPIEN, enabled);
}

// Reads the rest of an EP1 packet and hands the endpoint back to the chip. The last report of a
// command masks the next one before the chip may take it.
void receiveReport(HidScpiState& state)
{
    using namespace max3420e;
    uint8_t packet[MAX_BUFFER_LENGTH] = {};
    const size_t length = outReportLength(rreg(rEP1OUTBC));
    for (size_t i = 0; i < length; ++i) packet[i] = rreg(rEP1OUTFIFO);
    const HidScpiOutReport report = decodeOutReport(packet, length);
    state.full_command.append(report.text);
    if (!report.more) {
        state.msg_received = true;
        enableEndpointIrqs(state);
    }
    wreg(rEPIRQ, bmOUT1DAVIRQ);
}

// A completed bus reset ends the session: the next one starts with nothing of it.
void endSession(HidScpiState& state)
{
    const char* dropped = nullptr;
    if (state.replyCut) dropped = "the end of a cut reply";
    if (!state.full_command.text().empty() || state.full_command.overrun()) dropped = "a command not yet complete";
    if (state.msg_received) dropped = "a command waiting for its reply";
    if (dropped) kavri::syslogMirror(LOG_WARNING, "USB HID: a bus reset ended the session; %s dropped", dropped);
    state.full_command.clear();
    state.msg_received = false;
    state.replyCut = false;
}

// Whether the chip has a free IN buffer for the next report before the bound passes.
bool inBufferFree(const HidScpiState& state, std::chrono::milliseconds bound)
{
    const auto deadline = Clock::now() + bound;
    while (!(max3420e::rreg(max3420e::rEPIRQ) & max3420e::bmIN3BAVIRQ)) {
        if (Clock::now() >= deadline || pause(state, kPollPause)) return false;
    }
    return true;
}

void loadReport(const HidReport& report)
{
    for (const uint8_t byte : report) max3420e::wreg(max3420e::rEP3INFIFO, byte);
    max3420e::wreg(max3420e::rEP3INBC, static_cast<uint8_t>(MAX_BUFFER_LENGTH));
}

// `resetSeen`: the pass began with a completed bus reset (the session already ended). Any later
// one ends this reply: nothing of it goes to the next session.
void sendReply(HidScpiState& state, bool resetSeen)
{
    std::string reply;
    if (state.full_command.overrun()) {
        kavri::syslogMirror(LOG_WARNING, "USB HID: a command longer than %zu bytes was dropped",
                            state.full_command.limit());
        reply = overrunReply();
    } else {
        const std::string command = state.full_command.text() + "\r\n";
        std::vector<char> buffer(std::max<size_t>(state.settings.replyBuffer, 1), '\0');
        scpi_query(state.settings.target, command.c_str(), buffer.data(), buffer.size());
        reply = buffer.data();
    }
    state.full_command.clear();

    const std::vector<HidReport> reports = frameReply(reply, state.settings.replyBuffer);
    const std::chrono::milliseconds bound = replyBound(kInReportWait);
    for (size_t i = 0; i < reports.size(); ++i) {
        if (i > 0 && !inBufferFree(state, bound)) {
            if (!stopping(state))
                kavri::syslogMirror(LOG_WARNING,
                                    "USB HID: the host read no input report within %lld ms; %zu of %zu reports of "
                                    "the reply dropped",
                                    static_cast<long long>(bound.count()), reports.size() - i, reports.size());
            state.replyCut = true;
            break;
        }
        if (!resetSeen && (max3420e::rreg(max3420e::rUSBIRQ) & max3420e::bmURESDNIRQ)) {
            kavri::syslogMirror(LOG_WARNING, "USB HID: a bus reset ended the session; %zu of %zu reply reports dropped",
                                reports.size() - i, reports.size());
            break;
        }
        loadReport(reports[i]);
    }
    if (state.settings.afterReply) state.settings.afterReply();
    state.msg_received = false;
    enableEndpointIrqs(state);
}

// The piece of a cut reply that waited in the chip has been read: the empty last report ends
// that reply for the host.
void closeCutReply(HidScpiState& state)
{
    loadReport(frameReply("").front());
    state.replyCut = false;
    enableEndpointIrqs(state);
}

}  // namespace

void serveHidScpi(const HidScpiSettings& settings, const StopWait& waitForStop)
{
    HidScpiState state;
    state.settings = settings;
    state.waitForStop = waitForStop;
    state.full_command = HidCommand(settings.commandLimit);
    if (!max3420e::initialize_MAX(settings.pinSelector, settings.vid, settings.pid)) {
        kavri::syslogMirror(LOG_ERR, "USB HID: the USB controller did not start; no SCPI over USB");
        while (!pause(state, kResumeCheckPeriod)) {}
        return;
    }
    // Without the edge interrupt the line is polled every millisecond.
    const bool edgesWatched = max3420e::max3420_watch_line(settings.pinSelector, lineFell);
    if (!edgesWatched) kavri::syslogMirror(LOG_WARNING, "USB HID: no interrupt on the controller's line; polling it");
    for (;;) {
        if (max3420e::Suspended) {
            max3420e::check_for_resume();
            if (pause(state, kResumeCheckPeriod)) return;
            continue;
        }
        const uint64_t edges = lineEdges().seen();
        if (max3420e::max3420_int_pending(settings.pinSelector)) {
            service_irqs(state);
            if (pause(state, kPollPause)) return;
            continue;
        }
        // An idle line stays high: sleep until it falls rather than poll it.
        if (edgesWatched) {
            lineEdges().waitAfter(edges, kIdleLineCheck);
            if (stopping(state)) return;
        } else if (pause(state, kPollPause)) {
            return;
        }
    }
}

void service_irqs(HidScpiState& state)
{
    using namespace max3420e;
    const uint8_t epIrq = rreg(rEPIRQ);
    const uint8_t usbIrq = rreg(rUSBIRQ);
    // The free IN buffers stay flagged on an idle bus (not enabled, so the line is high); a
    // pass that finds nothing else ends here.
    const uint8_t idleBuffers = bmIN3BAVIRQ | bmIN2BAVIRQ | bmIN0BAVIRQ;
    const uint8_t busEvents = bmURESDNIRQ | bmURESIRQ | bmBUSACTIRQ | bmSUSPIRQ;
    const bool bufferFree = (epIrq & bmIN3BAVIRQ) != 0;
    if (!(epIrq & ~idleBuffers) && !(bufferFree && replyWaits(state)) && !(usbIrq & busEvents)) return;
    // A reset that completed before this pass ends the session before anything of the next one
    // is taken; one completing during the pass ends it below.
    const bool resetSeen = (usbIrq & bmURESDNIRQ) != 0;
    if (resetSeen) endSession(state);
    if (epIrq & bmSUDAVIRQ) {
        wreg(rEPIRQ, bmSUDAVIRQ);
        do_SETUP();
    }
    // A command waiting for its reply leaves the next report in the chip.
    if ((epIrq & bmOUT1DAVIRQ) && !state.msg_received) receiveReport(state);
    // The end of a cut reply takes the free buffer first; the next reply waits for the one after.
    if (bufferFree && state.replyCut)
        closeCutReply(state);
    else if (bufferFree && state.msg_received)
        sendReply(state, resetSeen);
    if (configval != 0 && (usbIrq & bmSUSPIRQ)) {
        wreg(rUSBIRQ, bmSUSPIRQ | bmBUSACTIRQ);
        modifyRegister(rGPIO, bmGPOUT2, bmGPOUT3);
        Suspended = 1;
        // Bus activity from here on is check_for_resume's sign to resume; clearing it below
        // would leave the device suspended on a bus that is running again.
        return;
    }
    if (rreg(rUSBIRQ) & bmURESIRQ) {
        modifyRegister(rGPIO, bmGPOUT1, bmGPOUT2);
        wreg(rUSBIRQ, bmURESIRQ);
    }
    if (rreg(rUSBIRQ) & bmURESDNIRQ) {
        modifyRegister(rGPIO, 0, bmGPOUT1);
        wreg(rUSBIRQ, bmURESDNIRQ);
        Suspended = 0;
        if (!resetSeen) endSession(state);
        ENABLE_IRQS;
        if (replyWaits(state)) enableEndpointIrqs(state);
    }
    if (rreg(rUSBIRQ) & bmBUSACTIRQ) wreg(rUSBIRQ, bmBUSACTIRQ);
    // A configured device keeps a suspend that came after the first read for the next pass,
    // which suspends; only one that would be ignored anyway is cleared here.
    if (configval == 0 && (rreg(rUSBIRQ) & bmSUSPIRQ)) wreg(rUSBIRQ, bmSUSPIRQ);
}

int scpi_query(const HidScpiTarget& target, const char* command, char* reply, size_t max_reply_len)
{
    if (reply == nullptr || max_reply_len == 0) return -1;
    reply[0] = '\0';
    kavri::UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) {
        kavri::syslogMirror(LOG_ERR, "%s: failed to open a socket.", kQuery);
        return -1;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(target.port);
    const int converted = inet_pton(AF_INET, target.address.c_str(), &address.sin_addr);
    if (converted != 1) {
        kavri::syslogMirror(LOG_ERR, "%s: inet_pton failed: %s.", kQuery,
                            converted == 0 ? "not an IPv4 address" : std::strerror(errno));
        return -1;
    }
    std::string why;
    if (!kavri::destinationAllowed(address.sin_addr.s_addr, &why)) {
        kavri::syslogMirror(LOG_ERR, "%s: %s", kQuery, why.c_str());
        kavri::syslogMirror(LOG_ERR, "%s: Connection failure.", kQuery);
        return -1;
    }
    if (!connectWithin(socket.get(), address, kConnectWait)) {
        kavri::syslogMirror(LOG_ERR, "%s: Connection failure.", kQuery);
        return -1;
    }
    setTimeouts(socket.get(), replyBound(kReplyWait));

    const size_t length = command ? std::strlen(command) : 0;
    // The send timeout above already bounds a stalled host: no further wait on top of it.
    if (!kavri::sendAll(socket.get(), command, length, std::chrono::milliseconds(0))) {
        kavri::syslogMirror(LOG_ERR, "%s: send buffer failure on %d", kQuery, socket.get());
        return failed(reply);
    }

    size_t received = 0;
    while (received < max_reply_len - 1) {
        const ssize_t n = ::recv(socket.get(), reply + received, max_reply_len - 1 - received, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            kavri::syslogMirror(LOG_ERR, "%s: receive failure.", kQuery);
            return failed(reply);
        }
        if (n == 0) break;
        received += static_cast<size_t>(n);
        if (reply[received - 1] == '\n') break;
    }
    reply[received] = '\0';
    return static_cast<int>(received);
}

}  // namespace hid_scpi
