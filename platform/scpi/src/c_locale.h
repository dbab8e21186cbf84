// Numbers are read and written in the C locale whatever locale the program set, so the
// decimal point is always ".".
#pragma once

#include <locale.h>

namespace scpi {

// The C locale, or (locale_t)0 when it cannot be created.
locale_t cLocale();

// Makes the C locale current on this thread for the scope's life.
class CLocaleScope {
public:
    CLocaleScope() : m_previous(cLocale() != static_cast<locale_t>(nullptr) ? uselocale(cLocale()) : nullptr) {}
    ~CLocaleScope()
    {
        if (m_previous != static_cast<locale_t>(nullptr)) uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t m_previous;
};

}  // namespace scpi
