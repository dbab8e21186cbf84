#include "gui_common/msgbox.h"
#include "style_copies.h"

// msgbox brings none of the shared sheets: this name would clash with one if it did.
namespace OrvakElec::HandheldGui {
[[maybe_unused]] static const int CONTENT_BAR_STYLE = 0;
}  // namespace OrvakElec::HandheldGui

const QString* progressBarStyleOfAMessageBoxUnit()
{
    return &PROGRESS_BAR_STYLE;
}
