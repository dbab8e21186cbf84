/*
 * rfmodScreen sets the CW frequency and power and hosts the modulations widget. Each entry is
 * checked against the working copy's limits and sent through the event handler. The field is then
 * redrawn from the working copy, so rejected or failed entries show the stored value. Without the
 * MOD option the modulations group is hidden and the controls shift down.
 */
#include "gui_portable/screenrfmod.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/mainwindow.h"
#include "gui_portable/wdgrfmod.h"
#include "screenrfmod_style.h"

#include <QGroupBox>
#include <QLabel>

#include <cstring>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

constexpr int kOptionShift = 170;  // the controls move down into the space of the missing group
constexpr int kTabHeight = 35;

// Returns 0 unless parseDouble writes a value.
double fieldValue(const QLineEdit* edit)
{
    double value = 0;
    parseDouble(edit->text(), value);
    return value;
}

}  // namespace

rfmodScreen::rfmodScreen(QWidget* parent, std::vector<STATE> states)
    : IGuiScreen(std::move(states)), m_frame(new QGroupBox(QStringLiteral("Frequency Settings"), parent)),
      m_mainWindow(qobject_cast<MainWindow*>(parent))
{
    m_frame->setObjectName(QStringLiteral("rfmodScreen"));
    m_frame->setStyleSheet(WIDGET_GROUP_STYLE);
    m_frame->setGeometry(20, 135, 1070, 610);

    m_frequencyLabel = new QLabel(QStringLiteral("Frequency:"), m_frame);
    m_frequencyLabel->setStyleSheet(WIDGET_LBL_BOLD_STYLE);
    m_frequencyLabel->setGeometry(30, 45, 140, 30);  // wide enough for the word in the bold face

    m_frequencyUnits = new ComboBox(m_frame);
    m_frequencyUnits->setObjectName(QStringLiteral("cwFrequencyUnits"));
    m_frequencyUnits->addItems(
        {QStringLiteral("GHz"), QStringLiteral("MHz"), QStringLiteral("KHz"), QStringLiteral("Hz")});
    m_frequencyUnits->setCurrentIndex(0);
    m_frequencyUnits->setStyleSheet(WIDGET_COMBO_STYLE_BIG2);
    m_frequencyUnits->setGeometry(380, 85, 160, 50);

    m_frequency = new vkFreqEdit(m_frame, m_frequencyUnits, QStringLiteral("CW frequency"));
    m_frequency->setObjectName(QStringLiteral("cwFrequency"));
    m_frequency->setStyleSheet(WIDGET_EDIT_LARGE_STYLE);
    m_frequency->setAlignment(Qt::AlignCenter);
    m_frequency->setGeometry(25, 85, 345, 50);

    m_powerLabel = new QLabel(QStringLiteral("Power (dBm):"), m_frame);
    m_powerLabel->setStyleSheet(WIDGET_LBL_BOLD_STYLE);
    m_powerLabel->setGeometry(590, 45, 210, 30);

    m_power = new vkPowerEdit(m_frame, nullptr, QStringLiteral("CW Power"));
    m_power->setObjectName(QStringLiteral("cwPower"));
    m_power->setStyleSheet(WIDGET_EDIT_LARGE_STYLE);
    m_power->setAlignment(Qt::AlignCenter);
    m_power->setGeometry(590, 85, 210, 50);

    auto* group = new QGroupBox(QStringLiteral("Modulations"), m_frame);
    group->setObjectName(QStringLiteral("modulationsGroup"));
    group->setStyleSheet(WIDGET_GROUP_STYLE);
    group->setGeometry(30, 180, 1025, 395);

    const KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    // No config gives an empty option string. sizeof is not evaluated, so a null config is not
    // dereferenced, and strnlen stops at the array's end even without a terminator.
    const char* options = config ? config->SYSTEM.Options : "";
    const QString optionText =
        QString::fromUtf8(options, static_cast<int>(strnlen(options, sizeof config->SYSTEM.Options)));
    if (!optionText.contains(QLatin1String("MOD"))) {
        group->hide();
        for (QWidget* widget :
             std::initializer_list<QWidget*>{m_frequencyLabel, m_powerLabel, m_frequency, m_frequencyUnits, m_power})
            widget->move(widget->x(), widget->y() + kOptionShift);
    }

    // The modulation widget gets the handler, which may be null.
    m_modulations =
        new rfModulationsWidget(parent, group, m_mainWindow ? m_mainWindow->eventHandler() : nullptr, kTabHeight);

    connect(m_frequency, &KeypadLineEdit::valueChanged, this, &rfmodScreen::onFreqEditChanged);
    connect(m_power, &KeypadLineEdit::valueChanged, this, &rfmodScreen::onPowerEditChanged);
    connect(m_frequencyUnits, QOverload<int>::of(&QComboBox::activated), this, &rfmodScreen::freqUnitsChanged);
    // The status bar and main on/off links exist only when the parent is a MainWindow.
    if (m_mainWindow) {
        connect(m_modulations, &rfModulationsWidget::ModStatusBarSignal, m_mainWindow, &MainWindow::onModOnOff);
        connect(m_mainWindow, &MainWindow::MainModOnSignal, m_modulations, &rfModulationsWidget::onModOnButton);
        connect(m_mainWindow, &MainWindow::MainModOffSignal, m_modulations, &rfModulationsWidget::onModOffButton);
    }
    m_frame->hide();
}

// The widgets go with the main window's tree.
rfmodScreen::~rfmodScreen() = default;

void rfmodScreen::show()
{
    if (m_mainWindow) {
        m_mainWindow->setHeaderBar(
            QStringLiteral("   CW & Modulations Mode - Set the RF output and modulation Settings"));
        EventHandler* handler = m_mainWindow->eventHandler();
        // Modulation controls are enabled only when a handler reports a nonzero modulation state.
        m_modulations->updateEnableSatus(handler && handler->getModulationsState() != 0);
    }
    m_frame->show();
    update_from_config(m_currentState);
}

void rfmodScreen::hide()
{
    m_frame->hide();
}

void rfmodScreen::update_from_config(STATE state)
{
    // Both fields are redrawn from the working copy, with power at two decimals; the modulations
    // widget is updated even without a config.
    if (const KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr) {
        normalizeFreq(m_frequency, m_frequencyUnits, config->ANALOGOUTPUT.Frequency, true, FromGHz);
        m_power->setText(QString::number(config->ANALOGOUTPUT.Power, 'f', 2));
    }
    m_modulations->update_from_config(state);
}

void rfmodScreen::postInit()
{
    // A second refresh for values that arrive after construction.
    update_from_config(m_currentState);
}

void rfmodScreen::onFreqEditChanged()
{
    // The status bar is refreshed even when the value was refused.
    setFrequency(fieldValue(m_frequency));
    if (m_mainWindow) m_mainWindow->UpdateStatusBar();
}

// The number shown is read again in the newly chosen unit.
void rfmodScreen::freqUnitsChanged(int /*idx*/)
{
    onFreqEditChanged();
}

void rfmodScreen::onPowerEditChanged()
{
    setPower(fieldValue(m_power));
    if (m_mainWindow) m_mainWindow->UpdateStatusBar();
}

void rfmodScreen::setFrequency(double value)
{
    KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    EventHandler* handler = m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
    if (!config || !handler) return;
    double hz = 0.0;
    // In checking mode normalizeFreq reads the entry against the unit and the min/max limits,
    // reports problems through the toast, and fills hz. Only on success is the value sent, and the
    // unit is recorded in the device state only if the send returns 0.
    if (normalizeFreq(m_frequency, m_frequencyUnits, value, false, FromGHz, config->ANALOGOUTPUT.FrequencyMin,
                      config->ANALOGOUTPUT.FrequencyMax, m_mainWindow->toast(), &hz, QString())) {
        if (handler->set_frequency(hz) == 0) {
            m_mainWindow->deviceState().frequencyUnit = m_frequencyUnits->currentText();
            m_mainWindow->UpdateStatusBar();
        } else if (ToastOverlay* toast = m_mainWindow->toast()) {
            toast->showMessage(QStringLiteral("command send failure"), 0);
        }
    }
    // Always ends by showing the working copy's frequency.
    normalizeFreq(m_frequency, m_frequencyUnits, config->ANALOGOUTPUT.Frequency, true, FromGHz);
}

void rfmodScreen::setPower(double dbm)
{
    KAVRI_CONFIG* config = m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
    EventHandler* handler = m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
    if (!config || !handler) return;
    // For example, with PowerMax 10 an entry of 12 is not sent; only the range message is shown.
    if (dbm < config->ANALOGOUTPUT.PowerMin || dbm > config->ANALOGOUTPUT.PowerMax) {
        normalizePowerRange(m_mainWindow->toast(), config->ANALOGOUTPUT.PowerMin, config->ANALOGOUTPUT.PowerMax,
                            QString());
    } else if (handler->set_power(dbm) != 0) {
        if (ToastOverlay* toast = m_mainWindow->toast()) toast->showMessage(QStringLiteral("command send failure"), 0);
    }
    // The field always ends up showing the working copy's power, whatever happened above.
    m_power->setText(QString::number(config->ANALOGOUTPUT.Power, 'f', 2));
}

}  // namespace OrvakElec::HandheldGui
