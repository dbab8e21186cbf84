// One client of a test's own SCPI front end over a socketpair: the test feeds text as the
// server would after a read, and reads the replies from the other end. The front end runs
// on the test's thread, so a reply is complete in the socket when feed returns.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "instrument_sdk/ScpiFrontEnd.h"
#include "posix/unique_fd.h"
#include "scpi_reply/scpi_reply.h"

namespace sdk_test {

class FrontEndClient {
public:
    bool open(OrvakElec::Kavri::ScpiFrontEnd& frontEnd)
    {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
        m_frontEnd = &frontEnd;
        m_server.reset(ends[0]);
        m_peer.reset(ends[1]);
        return true;
    }
    // The server's end: the socket the front end answers on.
    int fd() const { return m_server.get(); }

    // Feeds the text as one block read from the client, and runs every message it holds (the
    // server runs one per turn; with one client the turns follow each other at once).
    OrvakElec::Kavri::ScpiFrontEnd::Fed send(const std::string& text)
    {
        return runKept(m_frontEnd->feed(fd(), text.data(), text.size()));
    }
    // Feeds the text as one block read from the client: one turn, at most one message runs.
    OrvakElec::Kavri::ScpiFrontEnd::Fed sendOneTurn(const std::string& text)
    {
        return m_frontEnd->feed(fd(), text.data(), text.size());
    }

    // Bytes the client sent that the server has not read yet.
    void sendUnread(const std::string& text) { ::send(m_peer.get(), text.data(), text.size(), MSG_NOSIGNAL); }
    // The server reads them now.
    OrvakElec::Kavri::ScpiFrontEnd::Fed feedUnread()
    {
        char buffer[4096];
        const ssize_t n = ::recv(fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        return runKept(m_frontEnd->feed(fd(), buffer, n > 0 ? static_cast<size_t>(n) : 0));
    }
    // Small socket buffers, so replies the client does not read soon fill them.
    void shrinkBuffers()
    {
        const int small = 4096;
        ::setsockopt(fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        ::setsockopt(m_peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }

    // The next reply without its "\r\n", or "<no reply>" when none is there.
    std::string reply()
    {
        std::string text;
        while (!m_replies.next(text)) {
            if (!receive()) return m_last = "<no reply>";
        }
        return m_last = text;
    }
    std::string ask(const std::string& text)
    {
        send(text);
        return reply();
    }
    const std::string& lastReply() const { return m_last; }

    // Every byte received and not yet taken as a reply.
    std::string raw()
    {
        while (receive()) {}
        std::string bytes = m_replies.pending();
        m_replies.clear();
        return bytes;
    }

    // The client goes: the server's end is closed after the front end was told.
    void leave()
    {
        m_frontEnd->connectionGone(fd());
        m_server.reset();
    }

private:
    // The messages kept from the read, each in a turn of its own; what all of them did.
    OrvakElec::Kavri::ScpiFrontEnd::Fed runKept(OrvakElec::Kavri::ScpiFrontEnd::Fed fed)
    {
        while (m_frontEnd->messageWaiting(fd())) {
            const OrvakElec::Kavri::ScpiFrontEnd::Fed turn = m_frontEnd->next(fd());
            fed.ranMessage = fed.ranMessage || turn.ranMessage;
            fed.setting = fed.setting || turn.setting;
            fed.complete = turn.complete;
        }
        return fed;
    }

    // Takes what is there; the replies are written before feed returns, so nothing waits.
    bool receive()
    {
        pollfd watch{m_peer.get(), POLLIN, 0};
        if (::poll(&watch, 1, 0) <= 0) return false;
        char buffer[65536];
        const ssize_t n = ::read(m_peer.get(), buffer, sizeof buffer);
        if (n <= 0) return false;
        m_replies.append(buffer, static_cast<size_t>(n));
        return true;
    }

    OrvakElec::Kavri::ScpiFrontEnd* m_frontEnd = nullptr;
    kavri::UniqueFd m_server;
    kavri::UniqueFd m_peer;
    kavri::scpi_reply::ReplyBuffer m_replies;
    std::string m_last;
};

}  // namespace sdk_test
