// The manager's side of the module link: a link per channel, the client's request that keeps
// off a module that is not live, the request by address that the tests use, and the reply
// check.
#include <syslog.h>

#include <cstdio>
#include <memory>

#include "instrument_sdk/Scpi_Kavrix.h"
#include "posix/full_io.h"
#include "sim_env/sim_env.h"

using OrvakElec::Kavri::ModuleLink;
using OrvakElec::Kavri::ModuleReply;

const ModuleLink& Scpi_Kavrix::link(int channel) const
{
    // An invalid channel gets one shared default-constructed link rather than an index outside
    // m_links.
    static const ModuleLink kNoModule;
    return validChannel(channel) ? m_links[channel - 1] : kNoModule;
}

ModuleReply Scpi_Kavrix::askModule(int channel, std::string_view message, kavri::UniqueFd* connection)
{
    // An invalid channel skips the live check and goes straight to link(), which hands it the
    // shared default link.
    if (validChannel(channel) && !isLive(channel)) {
        kavri::syslogMirror(LOG_INFO, "Module %d not live: request not sent", channel);
        return ModuleReply::failed(OrvakElec::Kavri::LinkFailure::NotLive);
    }
    ModuleReply reply = link(channel).request(message, connection);
    // Only failures that livenessShownBy maps to Gone clear the flag; an empty reply or creating
    // the socket (Unknown) leaves the module live.
    if (reply.transportFailed() && OrvakElec::Kavri::failureShowsModuleGone(reply.failure())) setLive(channel, false);
    return reply;
}

std::string Scpi_Kavrix::SendSCPIKavriX(const char* buffer, int length, std::string ipaddress, int port)
{
    // A null buffer or a negative length gets the send failure text without any socket being
    // opened.
    if (buffer == nullptr || length < 0) return OrvakElec::Kavri::linkFailureText(OrvakElec::Kavri::LinkFailure::Send);
    // A temporary link on channel 0 asks the given address directly, past the live flags; an
    // address or port it cannot parse fails as Connect.
    const ModuleReply reply =
        ModuleLink(0, std::move(ipaddress), port).request(std::string_view(buffer, static_cast<size_t>(length)));
    return reply.transportFailed() ? OrvakElec::Kavri::linkFailureText(reply.failure()) : reply.text();
}

bool Scpi_Kavrix::checkKavriReply(const ModuleReply& reply)
{
    // Accepted means no transport failure, a non-empty text and no error among its results;
    // anything else is logged with its shown text.
    if (reply.accepted()) return true;
    kavri::syslogMirror(LOG_INFO, "%s: %s", __func__, reply.shown().c_str());
    return false;
}

bool Scpi_Kavrix::checkKavriReply(std::string reply)
{
    // The raw-text form keeps the same rule: non-empty and no error among the parsed results.
    if (!reply.empty() && !kavri::scpi_reply::readReplyResults(reply).hasError()) return true;
    kavri::syslogMirror(LOG_INFO, "%s: %s", __func__, reply.c_str());
    return false;
}

void Scpi_Kavrix::sendSCPICommandtoKavriX(const char* buffer, int valread, int new_socket)
{
    if (buffer == nullptr || valread < 0) return;
    const std::string text(buffer, static_cast<size_t>(valread));
    kavri::syslogMirror(LOG_INFO, "%s", text.c_str());
    int channel = m_channelNo;
    kavri::syslogMirror(LOG_INFO, "channel %d printing", channel);
    // Channel 0 falls back to the first module.
    if (channel == 0) channel = 1;
    if (!validChannel(channel)) return;
    kavri::syslogMirror(LOG_INFO, "[Kavri Service X]: sending command %d %s", channel, text.c_str());
    const ModuleReply reply = link(channel).request(text);
    kavri::syslogMirror(LOG_INFO, "[Kavri Service X]: send Scpi end.\n");
    const std::string answer =
        reply.transportFailed() ? OrvakElec::Kavri::linkFailureText(reply.failure()) : reply.text();
    // Only the text before the first NUL goes back to the client socket.
    const size_t end = answer.find('\0');
    kavri::writeFully(new_socket, answer.data(), end == std::string::npos ? answer.size() : end);
}

long get_file_size(const char* filename)
{
    // Returns -1 for a null name, a file that does not open or a failed seek; the fclose deleter
    // closes the file on every return.
    if (filename == nullptr) return -1;
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(filename, "rb"), &std::fclose);
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) return -1;
    return std::ftell(file.get());
}
