/*
 * Connects the SCPI parser's callbacks to a ReplyWriter, which they find through the context's
 * user context. Writes and errors go into the assembler, which hands back pieces through piece,
 * with the last one marked closing. Those pieces are sent to the current client socket. A send
 * failure drops the rest of that reply and records the socket for takeFailedSocket. The closing
 * piece then resets the state so the next reply is tried again.
 */
#include "reply_writer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safe_print.h"

namespace module_server {

ReplyWriter* ReplyWriter::of(scpi_t* context)
{
    return context == nullptr ? nullptr : static_cast<ReplyWriter*>(context->user_context);
}

size_t ReplyWriter::write(scpi_t* context, const char* data, size_t len)
{
    // arbitrary_remaining, the bytes of an arbitrary block the parser still has to write, is
    // passed on; without a context it is 0.
    return m_assembler.write(data, len, context == nullptr ? 0 : context->arbitrary_remaining);
}

void ReplyWriter::writeError(int_fast16_t code)
{
    const int16_t error = static_cast<int16_t>(code);
    const char* text = SCPI_ErrorTranslate(error);
    std::fprintf(stderr, "**ERROR: %d, \"%s\"\r\n", error, text);
    m_assembler.writeError(error, text);
}

void ReplyWriter::flush()
{
    m_assembler.close();
}

void ReplyWriter::clear()
{
    m_assembler.clear();
    resetSend();
}

int ReplyWriter::takeFailedSocket()
{
    const int fd = m_failedSocket;
    m_failedSocket = -1;
    return fd;
}

void ReplyWriter::resetSend()
{
    m_sendFailed = false;
    m_corked = false;
}

void ReplyWriter::piece(const char* data, size_t len, bool closing)
{
    const int fd = m_socket;
    // Dropped pieces still reset on the closing one, so one failed reply does not silence the
    // next.
    if (fd <= 0 || m_sendFailed) {  // no client (start-up) or the reply was abandoned
        if (closing) resetSend();
        return;
    }
    // Corked from the first piece to the end of the reply, so the pieces of a long reply
    // leave in full segments and a short reply in one.
    if (!m_corked) {
        const int on = 1;
        if (setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) != 0)
            std::fprintf(stderr, "setsockopt(TCP_CORK=1) failed: %s\n", std::strerror(errno));
        m_corked = true;
    }
    safe_print(data, len);
    const bool sent = sendAll(data, len);
    if (!closing) return;
    const int off = 0;
    // Clearing the cork pushes out whatever the kernel still holds of the reply.
    if (setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off) != 0)
        std::fprintf(stderr, "setsockopt(TCP_CORK=0) failed: %s\n", std::strerror(errno));
    resetSend();
    if (sent && len > 0) std::printf("reply len: %zu\n", len);
}

bool ReplyWriter::sendAll(const char* data, size_t len)
{
    while (len > 0) {
        // MSG_NOSIGNAL makes a closed peer return EPIPE instead of raising SIGPIPE; a send may
        // write only part of the data, so the loop advances by n until all is out.
        const ssize_t n = ::send(m_socket, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            // An interrupted send is retried unless the stop query asks to end; a send that runs
            // into the socket's send timeout lands in the failure path below.
            if (errno == EINTR && !(m_stopRequested && m_stopRequested())) continue;
            if (errno == EPIPE)
                std::fprintf(stderr, "socket closed unexpectedly. aborting\n");
            else
                std::fprintf(stderr, "Failed to send reply: %s\n", std::strerror(errno));
            m_sendFailed = true;
            // Kept until takeFailedSocket, which lets the server tie the failure to one client.
            m_failedSocket = m_socket;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

namespace {

int scpiError(scpi_t* context, int_fast16_t code)
{
    if (ReplyWriter* writer = ReplyWriter::of(context)) writer->writeError(code);
    return 0;
}

size_t scpiWrite(scpi_t* context, const char* data, size_t len)
{
    ReplyWriter* writer = ReplyWriter::of(context);
    return writer == nullptr ? 0 : writer->write(context, data, len);
}

scpi_result_t scpiControl(scpi_t* /*context*/, scpi_ctrl_name_t ctrl, scpi_reg_val_t val)
{
    if (ctrl == SCPI_CTRL_SRQ)
        std::fprintf(stderr, "**SRQ: 0x%X (%d)\r\n", val, val);
    else
        std::fprintf(stderr, "**CTRL %02x: 0x%X (%d)\r\n", ctrl, val, val);
    return SCPI_RES_OK;
}

scpi_result_t scpiFlush(scpi_t* context)
{
    if (ReplyWriter* writer = ReplyWriter::of(context)) writer->flush();
    return SCPI_RES_OK;
}

scpi_result_t scpiReset(scpi_t* context)
{
    std::printf("Parser position reset\n");
    if (context != nullptr) context->buffer.position = 0;
    return SCPI_RES_OK;
}

// Field order follows scpi_interface_t: error, write, control, flush, reset.
scpi_interface_t g_interface = {scpiError, scpiWrite, scpiControl, scpiFlush, scpiReset};

}  // namespace

scpi_interface_t* scpi_interface_record()
{
    return &g_interface;
}

}  // namespace module_server

// The server offers no control connection.
extern "C" scpi_result_t SCPI_SystemCommTcpipControlQ(scpi_t* /*context*/)
{
    return SCPI_RES_ERR;
}
