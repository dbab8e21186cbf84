/*
 * Wraps the shared text-escape routines with the module reply's byte table, so bsp callers escape
 * reply text without naming that table.
 */
#include "bsp/reply_text.h"

#include "reply_text_bytes.h"
#include "text_escape/text_escape.h"

namespace bsp {

void appendEscaped(std::string& out, std::string_view text, size_t limit)
{
    kavri::text_escape::appendEscaped(out, text, kavri::module_reply::kReplyTextBytes, limit);
}

std::string escaped(std::string_view text)
{
    return kavri::text_escape::escaped(text, kavri::module_reply::kReplyTextBytes);
}

}  // namespace bsp
