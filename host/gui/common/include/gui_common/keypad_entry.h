// The editing rules of the on-screen keypad, apart from any widget: the keypad reads its entry
// field into an EntryField, lets KeypadEntry apply the key and writes the field back.
//
// Without a selection the keys append at the end (append mode). With one character selected
// the keys overwrite it and move the selection on (overwrite mode); the arrows enter that
// mode. A longer selection (the whole text, as the dialog selects it on opening) counts as none. The first digit, point or sign key after opening replaces the shown value; "Back",
// the arrows and the point of an address keep it for editing.
#pragma once

#include <QChar>
#include <QString>

namespace OrvakElec {
namespace HandheldGui {

// What an entry field shows. With a selection the cursor stands at its end.
struct EntryField {
    QString text;
    int cursor = 0;
    int selectionStart = 0;
    int selectionLength = 0;  // 0: nothing selected

    bool operator==(const EntryField& other) const
    {
        return text == other.text && cursor == other.cursor && selectionStart == other.selectionStart &&
               selectionLength == other.selectionLength;
    }
};

class KeypadEntry final {
public:
    // Each key returns whether the field must be written back (false: the key was ignored).
    // A digit key "0" to "9"; in numeric entry also the point key.
    bool digit(EntryField& field, QChar key);
    // The point key of a dotted-quad address: appends a point while there are fewer than three.
    bool addressPoint(EntryField& field);
    bool sign(EntryField& field);
    bool back(EntryField& field);
    bool clear(EntryField& field);
    bool left(EntryField& field);
    bool right(EntryField& field);

    // Whether the next digit, point or sign key replaces the text.
    bool replacesNext() const { return m_replaceNext; }

private:
    // Clears the text when the shown value is still to be replaced.
    void takeOver(EntryField& field);

    bool m_replaceNext = true;
};

}  // namespace HandheldGui
}  // namespace OrvakElec
