// Small rules shared by the record classes: texts are private malloc'd copies, and the
// optional status out-parameter of the accessors.
#pragma once

#include "scpi_yaml/scpi_yaml_types.h"

namespace scpi_yaml_detail {

// malloc'd copy of text, or null for a null text.
char* copyText(const char* text);

// Replaces the text in slot with a copy of text (null clears it). The copy is made
// before the old text is freed, so text may point into the old one.
void replaceText(char*& slot, const char* text);

// True when text is a prefix of word, compared over the text's length ("" is a prefix
// of every word). A null text is a prefix of nothing.
bool isPrefixOf(const char* text, const char* word);

// Writes value through status when the caller gave one.
inline void setStatus(scpi_yaml_status_t* status, scpi_yaml_status_t value)
{
    if (status != nullptr) {
        *status = value;
    }
}

// Text to print for a possibly null text.
const char* printable(const char* text);

}  // namespace scpi_yaml_detail
