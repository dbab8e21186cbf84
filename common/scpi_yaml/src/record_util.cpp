/*
 * Helpers for the records' owned texts and for keyword prefix matching; copies are malloc'd, so
 * the records release them with free.
 */
#include "record_util.h"

#include <cstdlib>
#include <cstring>

namespace scpi_yaml_detail {

char* copyText(const char* text)
{
    return text == nullptr ? nullptr : strdup(text);
}

void replaceText(char*& slot, const char* text)
{
    char* copy = copyText(text);
    free(slot);
    slot = copy;
}

bool isPrefixOf(const char* text, const char* word)
{
    if (text == nullptr) {
        return false;
    }
    // The match is case-sensitive: "EN" is a prefix of "ENABLE" but not of "enable".
    return strncmp(text, word, strlen(text)) == 0;
}

const char* printable(const char* text)
{
    return text == nullptr ? "(null)" : text;
}

}  // namespace scpi_yaml_detail
