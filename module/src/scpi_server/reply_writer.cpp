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
    if (m_corked) setCork(false);
    resetReply();
}

void ReplyWriter::resetReply()
{
    m_corked = false;
    m_logHead.clear();
    m_replyLength = 0;
}

void ReplyWriter::setCork(bool on)
{
    if (m_output == nullptr) return;
    const int value = on ? 1 : 0;
    if (setsockopt(m_output->fd(), IPPROTO_TCP, TCP_CORK, &value, sizeof value) != 0)
        std::fprintf(stderr, "setsockopt(TCP_CORK=%d) failed: %s\n", value, std::strerror(errno));
    m_corked = on;
}

void ReplyWriter::piece(const char* data, size_t len, bool closing)
{
    if (m_output == nullptr) {  // no client (start-up)
        if (closing) resetReply();
        return;
    }
    // Corked from the first piece to the end of the reply, so the pieces of a long reply
    // leave in full segments. A reply that is whole in its first piece leaves in one send,
    // hence in one segment, without the cork and its two system calls per message.
    const bool wholeReply = closing && m_replyLength == 0;
    if (!wholeReply && !m_corked && !m_output->lost()) setCork(true);
    if (m_replyLength == 0) m_logHead.assign(data, len);
    m_replyLength += len;
    m_output->put(data, len);
    if (!closing) return;
    if (m_corked && !m_output->lost()) setCork(false);
    // One line per reply, however many pieces it left in.
    safe_print(m_logHead.data(), m_logHead.size(), m_replyLength);
    if (!m_output->lost() && len > 0) std::printf("reply len: %zu\n", len);
    resetReply();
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
