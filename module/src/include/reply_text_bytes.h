// The bytes a module never writes raw when it answers a text it did not make itself (a queued
// error's text, a stored name, a flash.inf value, an identity field): ";" (between results),
// '"' (quoted values), "#" (a definite-length block may follow an earlier result directly, so
// "#2" and digits would read as one), CR and LF (the reply's end), "\" (so an escape reads back
// unambiguously), the other control bytes and bytes beyond ASCII. They are written as \xNN.
#pragma once

#include "text_escape/text_escape.h"

namespace kavri::module_reply {

inline constexpr text_escape::ByteSet kReplyTextBytes = text_escape::ByteSet::outsidePrintableAscii().with(";\"\\#");

}  // namespace kavri::module_reply
