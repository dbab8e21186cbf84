/*
 * Passes each complete client message on to the sink, except the reset text, which goes to
 * onParserReset.
 */
#include "client_input.h"

#include <cstring>

namespace module_server {

bool is_parser_reset_message(const char* data, size_t len)
{
    while (len > 0 && static_cast<unsigned char>(data[len - 1]) <= ' ') --len;
    return len == kParserResetLength && std::memcmp(data, kParserResetText, len) == 0;
}

namespace {

// Picks the reset text out of the complete messages.
class ResetFilter final : public kavri::scpi_input::MessageSink {
public:
    explicit ResetFilter(ClientInputSink& sink) : m_sink(sink) {}
    void onMessage(const char* data, size_t len) override
    {
        if (is_parser_reset_message(data, len))
            m_sink.onParserReset();
        else
            m_sink.onMessage(data, len);
    }
    void onOverflow() override { m_sink.onOverflow(); }

private:
    ClientInputSink& m_sink;
};

}  // namespace

void ClientInput::take(const char* data, size_t len, ClientInputSink& sink)
{
    // The filter lives only for this call, so sink need only outlive take.
    ResetFilter filter(sink);
    m_assembler.take(data, len, filter);
}

}  // namespace module_server
