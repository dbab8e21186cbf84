// The host's link to one RF module: its channel, address and SCPI port, and the request that
// carries one message to it and brings back its reply. Each request opens a connection of its
// own and closes it (the module sees every request as a separate client); it waits at most
// 5 s for the connection and 10 s for the reply, which is read until it ends ("\r\n" outside
// a block). A reply longer than ModuleReplyReader::kMaxReply is refused (ReplyTooLong), and
// one that the deadline or the module's close cuts before its end is a Receive failure: no
// cut reply is ever handed on as an answer. Any thread may make requests on any link at the
// same time.
//
// A request that brings no reply comes back as a failure kind, not as text: the texts a
// client reads for them ("-ERR Unable to connect", ...) are made by linkFailureText alone.
//
// Simulation: the waits follow KAVRI_TEST_MODULE_CONNECT_MS and KAVRI_TEST_MODULE_RECEIVE_MS;
// builds without KAVRI_HARDWARE reach only 127.0.0.0/8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scpi_reply/reply_results.h"

namespace kavri {
class UniqueFd;
}

namespace OrvakElec::Kavri {

// Why a request brought no module reply.
enum class LinkFailure {
    None,
    CreateSocket,    // no socket could be made
    Connect,         // refused, unreachable, or no such module
    ConnectTimeout,  // no connection within the connect wait
    Send,            // the message could not be sent whole
    ReceiveTimeout,  // nothing came within the receive wait
    Receive,         // the receive failed, or the reply was cut (deadline or close before its end)
    EmptyReply,      // the module closed without a word
    TaskNotStarted,  // the request's own thread could not be started
    ReplyTooLong,    // the module answered past the reply bound (it answered: still live)
    NotLive          // not sent: the module is not live (Scpi_Kavrix::askModule)
};

// The text a client reads for a failure: "-ERR Unable to connect", "-ERR Connection timeout",
// "-ERR Module not answering" (NotLive), ...; empty for None.
const char* linkFailureText(LinkFailure failure);

// What a request's outcome shows of the module, the one rule for its live flag on every path
// (client requests, the poll, the read-back, recall pushes, the readiness wait):
// - Answering: it answered (None, an error answer included, or ReplyTooLong);
// - Gone: no connection, or the message or its reply did not get through (Connect,
//   ConnectTimeout, Send, ReceiveTimeout, Receive): it is no longer live, and its requests fail
//   at once until it answers a poll;
// - Unknown: nothing about the module (EmptyReply, NotLive, and the host's own CreateSocket
//   and TaskNotStarted): its live flag stays as it is.
enum class ModuleLiveness {
    Answering,
    Gone,
    Unknown
};
ModuleLiveness livenessShownBy(LinkFailure failure);
// livenessShownBy(failure) == ModuleLiveness::Gone.
bool failureShowsModuleGone(LinkFailure failure);

// One request's outcome: the module's reply, or why there is none.
class ModuleReply {
public:
    ModuleReply() = default;
    static ModuleReply answered(std::string text);
    static ModuleReply failed(LinkFailure why);

    bool transportFailed() const { return m_failure != LinkFailure::None; }
    LinkFailure failure() const { return m_failure; }
    // The reply as received, its line end included; empty after a transport failure.
    const std::string& text() const { return m_text; }
    // Its results: views into text(), valid while this reply lives unchanged.
    kavri::scpi_reply::ReplyResults results() const { return kavri::scpi_reply::readReplyResults(m_text); }
    // The module answered and wrote no error among its results.
    bool accepted() const;
    // For a client or a log line: the reply without its line end, or the failure's text.
    std::string shown() const;

private:
    std::string m_text;
    LinkFailure m_failure = LinkFailure::None;
};

class ModuleLink {
public:
    // A link to nothing: every request fails with Connect.
    ModuleLink() = default;
    ModuleLink(int channel, std::string address, int port);

    // Sends the message (its line end or block included) and returns the module's reply.
    // With `connection` given, the connection of an answered request is handed over there
    // instead of being closed, for the caller to close once its own reply has left.
    ModuleReply request(std::string_view message, kavri::UniqueFd* connection = nullptr) const;

    int channel() const { return m_channel; }
    const std::string& address() const { return m_address; }
    int port() const { return m_port; }

private:
    int m_channel = 0;
    std::string m_address;
    int m_port = 0;
    uint32_t m_hostOrderAddress = 0;  // read once from m_address
    bool m_reachable = false;         // a valid address this build may contact and a valid port
};

}  // namespace OrvakElec::Kavri
