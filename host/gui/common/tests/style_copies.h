// The style-sheet copies that other units of the test program hold.
#pragma once

#include <QString>

#include <vector>

// A unit that includes the shared style header and msgbox: its copies of the shared sheets in
// the header's order, then its PROGRESS_BAR_STYLE.
std::vector<const QString*> styleCopiesOfAnotherUnit();

// A unit that includes msgbox alone.
const QString* progressBarStyleOfAMessageBoxUnit();
