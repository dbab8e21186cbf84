// Pressing the on-screen keypad's keys in the keypad and line-edit tests.
#pragma once

#include "gui_common/vkeyboard.h"

#include "testsupport/qt_test.h"

#include <QString>

#include <QtTest/QTest>
#include <ostream>

namespace keypad_keys {

enum class Way {
    Touch,
    Click
};

inline const char* wayName(Way way)
{
    return way == Way::Touch ? "touch" : "click";
}

// The shown key with that label (the hidden unit holder and Enter key are no keys to press).
inline OrvakElec::HandheldGui::VKButton* keyLabelled(OrvakElec::HandheldGui::VirtKeyboard& keypad, const QString& label)
{
    for (auto* key : keypad.findChildren<OrvakElec::HandheldGui::VKButton*>())
        if (!key->isHidden() && key->text() == label) return key;
    return nullptr;
}

inline void pressKey(OrvakElec::HandheldGui::VKButton* key, Way way)
{
    if (way == Way::Touch)
        kavri::testsupport::tap(key);
    else
        QTest::mouseClick(key, Qt::LeftButton);
}

}  // namespace keypad_keys

// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
