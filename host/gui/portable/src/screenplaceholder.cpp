/*
 * PlaceholderScreen fills the content area with a centred label showing its name. It reads no
 * config, and the label stays hidden until show().
 */
#include "gui_portable/screenplaceholder.h"

#include <QLabel>
#include <QWidget>

#include <utility>

namespace OrvakElec::HandheldGui {

PlaceholderScreen::PlaceholderScreen(QWidget* parent, std::vector<STATE> states, const QString& name)
    : IGuiScreen(std::move(states)), m_name(name), m_label(new QLabel(name, parent))
{
    m_label->setObjectName(name);
    m_label->setGeometry(0, 100, 1080, 655);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->hide();
}

PlaceholderScreen::~PlaceholderScreen() = default;

// There is no state to load.
void PlaceholderScreen::update_from_config(STATE /*state*/) {}

void PlaceholderScreen::show()
{
    m_label->show();
}

void PlaceholderScreen::hide()
{
    m_label->hide();
}

}  // namespace OrvakElec::HandheldGui
