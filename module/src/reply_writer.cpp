#include "reply_writer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "safe_print.h"

namespace module_server {

ReplyWriter::ReplyWriter() = default;

ReplyWriter* ReplyWriter::of(scpi_t* context)
{
    return context == nullptr ? nullptr : static_cast<ReplyWriter*>(context->user_context);
}

size_t ReplyWriter::write(scpi_t* context, const char* data, size_t len)
{
    if (data == nullptr || len == 0) return 0;
    // The message's own line end: the reply is closed by flush().
    if (len == 2 && data[0] == '\r' && data[1] == '\n') return 2;
    if (data[0] == '#' && context != nullptr && context->arbitrary_remaining > 0) m_state.binary_block_active = 1;
    if (!m_state.binary_block_active && m_replyHasText && data[0] != ',' && m_lastByte != ',') append(";", 1);
    append(data, len);
    return len;
}

void ReplyWriter::writeError(int_fast16_t code)
{
    const int16_t error = static_cast<int16_t>(code);
    const char* text = SCPI_ErrorTranslate(error);
    char line[100];
    const int n = std::snprintf(line, sizeof line, "-ERR %d, \"%s\"", error, text);
    std::fprintf(stderr, "**ERROR: %d, \"%s\"\r\n", error, text);
    write(nullptr, line, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof line) - 1)));
    m_state.had_error_line = 1;
}

void ReplyWriter::flush()
{
    if (!m_state.binary_block_active && m_fill > 0 && m_buffer[m_fill - 1] == ';') --m_fill;
    if (!m_state.had_error_line && m_state.adding_ok) {
        // After a block that ended exactly at a piece boundary nothing is left to separate.
        if (m_fill > 0)
            append(";+OK", 4);
        else
            append("+OK", 3);
    }
    append("\r\n", 2);
    sendBuffer(true);
    resetReply();
}

void ReplyWriter::clear()
{
    resetReply();
}

int ReplyWriter::takeFailedSocket()
{
    const int fd = m_failedSocket;
    m_failedSocket = -1;
    return fd;
}

void ReplyWriter::resetReply()
{
    m_fill = 0;
    m_replyHasText = false;
    m_lastByte = 0;
    m_sendFailed = false;
    m_corked = false;
    m_state.had_error_line = 0;
    m_state.binary_block_active = 0;
}

void ReplyWriter::append(const char* data, size_t len)
{
    m_replyHasText = true;
    m_lastByte = data[len - 1];
    while (len > 0) {
        if (m_fill == kBufferSize) sendBuffer(false);
        const size_t n = std::min(kBufferSize - m_fill, len);
        std::memcpy(m_buffer + m_fill, data, n);
        m_fill += n;
        data += n;
        len -= n;
        if (m_state.binary_block_active && m_fill == kBufferSize) sendBuffer(false);
    }
}

void ReplyWriter::sendBuffer(bool closing)
{
    const size_t len = m_fill;
    m_fill = 0;
    const int fd = m_state.socket;
    if (fd <= 0 || m_sendFailed) return;  // no client (start-up) or the reply was abandoned
    // Corked from the first piece to the end of the reply, so the pieces of a long reply
    // leave in full segments and a short reply in one.
    if (!m_corked) {
        const int on = 1;
        if (setsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on) != 0)
            std::fprintf(stderr, "setsockopt(TCP_CORK=1) failed: %s\n", std::strerror(errno));
        m_corked = true;
    }
    safe_print(m_buffer, len);
    const bool sent = sendAll(m_buffer, len);
    if (!closing) return;
    const int off = 0;
    if (setsockopt(fd, IPPROTO_TCP, TCP_CORK, &off, sizeof off) != 0)
        std::fprintf(stderr, "setsockopt(TCP_CORK=0) failed: %s\n", std::strerror(errno));
    m_corked = false;
    if (sent && len > 0) std::printf("reply len: %zu\n", len);
}

bool ReplyWriter::sendAll(const char* data, size_t len)
{
    while (len > 0) {
        const ssize_t n = ::send(m_state.socket, data, len, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR && !(m_stopRequested && m_stopRequested())) continue;
            if (errno == EPIPE)
                std::fprintf(stderr, "socket closed unexpectedly. aborting\n");
            else
                std::fprintf(stderr, "Failed to send reply: %s\n", std::strerror(errno));
            m_sendFailed = true;
            m_failedSocket = m_state.socket;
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
