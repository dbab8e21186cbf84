// Texts that go into a reply unquoted and that the module did not make itself (queued error
// texts, stored file names, flash.inf values). The reply's grammar gives ";" (between results),
// '"' (quoted values), "#" (a block header may follow an earlier result directly), CR and LF
// (the reply's end) their meaning, so a text carrying them would read as several results, a
// block, or cut the reply. Those bytes, "\" (so the escape stays unambiguous), the other
// control bytes and bytes beyond ASCII are written as "\xNN" (two upper-case hex digits); every
// other byte stays as it is (reply_text_bytes.h names the set).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bsp {

// `text` escaped, appended to `out` while `out` stays within `limit` bytes; an escape that would
// not fit whole is left out with everything after it.
void appendEscaped(std::string& out, std::string_view text, size_t limit);

std::string escaped(std::string_view text);

}  // namespace bsp
