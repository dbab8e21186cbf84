// The JSON parse of the fuzz targets, kept out of the leak check.
#pragma once

#include <QByteArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KAVRI_LSAN_SCOPE 1
#endif
#endif

// Qt 5.15's JSON parser loses the array or object of a key that a later duplicate replaces
// ({"a":[1],"a":2}). That leak is Qt's: only the parse is left out of the leak check, every
// step and value of ours stays in it.
inline QJsonDocument parseFuzzedJson(const uint8_t* data, size_t size)
{
#ifdef KAVRI_LSAN_SCOPE
    __lsan_disable();
#endif
    QJsonDocument document =
        QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
#ifdef KAVRI_LSAN_SCOPE
    __lsan_enable();
#endif
    return document;
}
