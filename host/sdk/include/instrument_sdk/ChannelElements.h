// One element of a channel record as SCPI text: the text a handler or module accepted is
// stored into the element's field, and a stored field is rendered back as SCPI text.
//
// A text is stored only when it is a value of the element's type: a switch takes ON, OFF, 1
// or 0 in any case; a number must be the whole text (blanks around it aside), finite and in
// the type's range, with any fraction cut for the integer types. Anything else (a unit
// suffix, a keyword such as MAX, junk after the number) leaves the field as it was and is
// logged, since the module refuses those texts anyway. Texts are cut to the field and keep
// the bytes behind their terminator.
//
// The GUI reads the records while they are written: a 4- or 8-byte field is written with one
// atomic store, and a text is copied first and gets its terminator last (the field's last
// byte is kept zero), so a reader never runs past a field. Conversions allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "datakavri/kavri_element.h"

// Stores `str` into element `e` of the record at `base`; true when the field was written.
// Nothing is written when an argument is null.
bool update_kavri_DB(uint8_t* base, const KavriElementData* e, const char* str);
// The same for a text that need not be terminated (it may hold zero bytes).
bool update_kavri_DB(uint8_t* base, const KavriElementData* e, std::string_view text);

// Renders element `element` of the record at `baseAddress` into `buffer`, at most `bufSize`
// bytes with the terminator (cut like snprintf). False for a null record or buffer or a type
// outside ValueTypes.
bool format_element_value(const uint8_t* baseAddress, const KavriElementData& element, char* buffer, size_t bufSize);
