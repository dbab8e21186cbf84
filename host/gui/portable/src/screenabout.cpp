/*
 * Shows the about screen: a picture covering the content area and a label with the instrument
 * model followed by a fixed version text. The model is read once, at construction, from the
 * working copy of the main window, so update_from_config has nothing to do. Both labels are
 * children of the parent, not of the screen; show and hide toggle them, and construction leaves
 * them hidden.
 */
#include "gui_portable/screenabout.h"

#include "gui_common/handlerscpi.h"
#include "gui_portable/mainwindow.h"
#include "qtlog/logmanager.h"
#include "screenabout_style.h"

#include <QBitmap>
#include <QLabel>
#include <QPixmap>

#include <cstring>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

constexpr const char* kVersion = "   V2.5";
constexpr const char* kUnknownModel = "unknown";

}  // namespace

aboutScreen::aboutScreen(QWidget* parent, std::vector<STATE> states)
    : IGuiScreen(std::move(states)), m_mainWindow(qobject_cast<MainWindow*>(parent)), m_picture(new QLabel(parent)),
      m_model(new QLabel(parent))
{
    m_picture->setObjectName(QStringLiteral("aboutPicture"));
    m_picture->setGeometry(0, 60, 1280, 702);
    m_model->setObjectName(QStringLiteral("aboutModel"));
    m_model->setStyleSheet(ABOUT_LABEL_STYLE);
    // Room for the model and the version beside it.
    m_model->setGeometry(1060, 100, 185, 30);

    QString model;
    if (KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr) {
        char* field = config->SYSTEM.Model;
        // An empty model is filled in inside the shared record itself, so later readers see
        // "unknown" too; at most size minus one bytes are copied.
        if (field[0] == '\0') std::strncpy(field, kUnknownModel, sizeof config->SYSTEM.Model - 1);
        // strnlen bounds the length to the field, so a field with no terminator is not read past.
        model = QString::fromLatin1(field, static_cast<int>(strnlen(field, sizeof config->SYSTEM.Model)));
    }
    if (Logger::instance)
        Logger::instance->log(__FILE__, __func__, __LINE__, nullptr, QtDebugMsg, QStringLiteral("model: %1"), model);
    m_model->setText(model + QLatin1String(kVersion));

    const QPixmap picture(QStringLiteral(":/Kavri.jpg"));
    m_picture->setPixmap(picture);
    // The label takes the pixmap's mask as its shape.
    m_picture->setMask(picture.mask());
    hide();
}

aboutScreen::~aboutScreen() = default;

void aboutScreen::update_from_config(STATE /*state*/) {}

void aboutScreen::show()
{
    m_picture->show();
    m_model->show();
}

void aboutScreen::hide()
{
    m_picture->hide();
    m_model->hide();
}

}  // namespace OrvakElec::HandheldGui
