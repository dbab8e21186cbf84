#include "gui_common/keypad_entry.h"

#include <algorithm>

namespace OrvakElec {
namespace HandheldGui {

namespace {

const QChar kPoint('.');
const QChar kMinus('-');

// One character selected. A longer selection (the whole text as the keypad opens, or a stretch
// dragged in the field) counts as none.
bool overwriting(const EntryField& field)
{
    return field.selectionLength == 1 && field.selectionStart >= 0 && field.selectionStart < field.text.size();
}

// Where a key acts: after the selected character, else at the cursor.
int editPoint(const EntryField& field)
{
    const int at = overwriting(field) ? field.selectionStart + 1 : field.cursor;
    return std::clamp(at, 0, static_cast<int>(field.text.size()));
}

// As a plain text assignment leaves the field.
void cursorAtEnd(EntryField& field)
{
    field.cursor = field.text.size();
    field.selectionStart = 0;
    field.selectionLength = 0;
}

void cursorAt(EntryField& field, int at)
{
    field.cursor = std::clamp(at, 0, static_cast<int>(field.text.size()));
    field.selectionStart = 0;
    field.selectionLength = 0;
}

// One character selected at `at`; past the end nothing is selected and the cursor ends the text.
void selectAt(EntryField& field, int at)
{
    at = std::max(at, 0);
    if (at >= field.text.size()) {
        cursorAtEnd(field);
        return;
    }
    field.selectionStart = at;
    field.selectionLength = 1;
    field.cursor = at + 1;
}

}  // namespace

void KeypadEntry::takeOver(EntryField& field)
{
    if (!m_replaceNext) return;
    m_replaceNext = false;
    clear(field);
}

bool KeypadEntry::digit(EntryField& field, QChar key)
{
    takeOver(field);
    QString& text = field.text;
    const int at = editPoint(field);
    if (key == QLatin1Char('0')) {
        const QString unsignedText = QString(text).remove(kMinus);
        const int point = text.indexOf(kPoint);
        // No second leading zero in front of the point.
        if (!unsignedText.isEmpty() && point >= 0 && at < point && unsignedText.startsWith(QLatin1Char('0')))
            return false;
    }
    if (key == kPoint) {
        if (text.isEmpty() || text == kMinus) {
            text += QStringLiteral("0.");
            cursorAtEnd(field);
            return true;
        }
        // The point moves: a number never holds two.
        QString moved;
        for (int i = 0; i <= text.size(); ++i) {
            if (overwriting(field) && i == at) moved += kPoint;
            if (i < text.size() && text.at(i) != kPoint) moved += text.at(i);
        }
        if (!overwriting(field)) moved += kPoint;
        const bool selection = overwriting(field);
        text = moved;
        if (selection)
            selectAt(field, at);
        else
            cursorAtEnd(field);
        return true;
    }
    if (overwriting(field)) {
        text[at - 1] = key;
        selectAt(field, at);
    } else {
        text += key;
        cursorAtEnd(field);
    }
    return true;
}

bool KeypadEntry::addressPoint(EntryField& field)
{
    m_replaceNext = false;
    QString& text = field.text;
    if (text.count(kPoint) >= 3) return false;
    if (text.isEmpty() || text == kMinus) text += QLatin1Char('0');
    text += kPoint;
    cursorAtEnd(field);
    return true;
}

bool KeypadEntry::sign(EntryField& field)
{
    takeOver(field);
    const int at = editPoint(field);
    const bool selection = overwriting(field);
    int moved = 0;
    if (field.text.contains(kMinus)) {
        field.text.remove(kMinus);
        moved = at - 1;
    } else {
        field.text.prepend(kMinus);
        moved = at + 1;
    }
    // The selection stays on the character it was on.
    if (selection)
        selectAt(field, moved - 1);
    else
        cursorAt(field, moved);
    return true;
}

bool KeypadEntry::back(EntryField& field)
{
    m_replaceNext = false;
    if (overwriting(field)) {
        const int at = editPoint(field) - 1;
        field.text.remove(at, 1);
        // Moves on to the left neighbour, as a backspace would.
        if (at == 0)
            cursorAt(field, 0);
        else
            selectAt(field, at - 1);
        return true;
    }
    field.text.chop(1);
    cursorAtEnd(field);
    return true;
}

bool KeypadEntry::clear(EntryField& field)
{
    field.text.clear();
    cursorAt(field, 0);
    return true;
}

bool KeypadEntry::left(EntryField& field)
{
    m_replaceNext = false;
    const int moved = std::max(editPoint(field) - 1, 0);
    selectAt(field, std::max(moved - 1, 0));
    return true;
}

bool KeypadEntry::right(EntryField& field)
{
    m_replaceNext = false;
    const int moved = std::min(editPoint(field) + 1, static_cast<int>(field.text.size()));
    if (moved == 0)
        cursorAt(field, 0);
    else
        selectAt(field, moved - 1);
    return true;
}

}  // namespace HandheldGui
}  // namespace OrvakElec
