/*
 * Implements the List-mode screen on top of ListScreenBase: a table of frequency, power and dwell
 * steps held in m_points and managed by FrequencyListConfig, plus a files view rooted at
 * /orvak/list/. Around it sit a Dwell Time group choosing per-step dwell (Step) or one fixed dwell
 * for all steps (Fixed), an enable checkbox and a never-shown Run Type pair. Step limits are read
 * from the record's LIST once, when the screen is built, and sendSteps checks the steps against
 * them before sending. Switching modulation in the main window arrives as ListOnOffSignal at
 * onRunButton, which turns the list state on or off through the event handler.
 */
#include "gui_portable/screenlist.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/msgbox.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/mainwindow.h"
#include "screenlist_style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// The table and files views share one place and show ten rows each.
const QRect kViewGeometry(25, 185, 865, 410);
constexpr int kVisibleRows = 10;

// The channel's list limits as the working copy holds them now; zeros without one.
FrequencyListLimits limitsOf(const KAVRI_CONFIG* config)
{
    FrequencyListLimits limits;
    if (!config) return limits;
    const LC_LIST_DATA& list = config->LIST;
    limits.frequencyMin = list.ListFrequencyMin;
    limits.frequencyMax = list.ListFrequencyMax;
    limits.frequencyDefault = list.ListFrequencyDef;
    limits.powerMin = list.ListPowerMin;
    limits.powerMax = list.ListPowerMax;
    limits.powerDefault = list.ListPowerDef;
    limits.dwellMin = list.ListDwellTimeMin;
    limits.dwellMax = list.ListDwellTimeMax;
    limits.dwellDefault = list.ListDwellTimeDef;
    return limits;
}

double fieldNumber(const QLineEdit* edit)
{
    double value = 0;
    // Text that does not parse counts as 0.
    if (!parseDouble(edit->text(), value)) value = 0;
    return value;
}

}  // namespace

listScreen::listScreen(QWidget* parent, std::vector<STATE> states)
    : ListScreenBase(parent, std::move(states), QStringLiteral("List Settings"),
                     {STATE_LIST_TABLE, STATE_LIST_FILES, QStringLiteral("/orvak/list/"),
                      QStringLiteral("List filename"), QStringLiteral("Upload List to Device"),
                      QStringLiteral("   List Mode - Configure and upload frequency list"), MODENA_LIST})
{
    m_settingsGroup->setObjectName(QStringLiteral("listScreen"));
    // The limits are read once, at construction, from the record as it then is.
    m_listConfig = std::make_unique<FrequencyListConfig>(&m_points, limitsOf(workingCopy()));
    // The model and both view configurations must be attached before the buttons and views are
    // connected below.
    attachModel(m_listConfig.get(), createTableViewConfig(), createFilesViewConfig());

    buildDwellGroup();

    m_enableLabel = new QLabel(QStringLiteral("Enable:"), parent);
    m_enableLabel->setObjectName(QStringLiteral("listEnableLabel"));
    m_enableLabel->setStyleSheet(WIDGET_LBL_STYLE);
    m_enableLabel->setGeometry(45, 280, 90, 30);
    m_enableLabel->hide();
    m_enableCheckBox = new QCheckBox(parent);
    m_enableCheckBox->setObjectName(QStringLiteral("listEnableCheckBox"));
    m_enableCheckBox->setStyleSheet(WIDGET_CHECKBOX_BLUE_ICON);
    m_enableCheckBox->setGeometry(140, 280, 40, 30);
    m_enableCheckBox->hide();

    buildButtons(QStringLiteral("List Files"),
                 {QStringLiteral("New List"), QStringLiteral("Load File"), QStringLiteral("Save File"),
                  QStringLiteral("Delete File"), QStringLiteral("Cancel")},
                 QRect(905, 35, 150, 330), QStringLiteral("Edit List"), QRect(905, 375, 150, 220));

    // Never shown; its two buttons act only on each other.
    auto* runType = new QGroupBox(QStringLiteral("Run Type"), m_settingsGroup);
    runType->setObjectName(QStringLiteral("runTypeGroup"));
    runType->setStyleSheet(WIDGET_GROUP_STYLE);
    runType->setGeometry(650, 35, 240, 100);
    m_listRunButton = new QPushButton(QStringLiteral("List"), runType);
    m_listRunButton->setGeometry(10, 40, 105, 45);
    m_selRunButton = new QPushButton(QStringLiteral("Selection"), runType);
    m_selRunButton->setGeometry(125, 40, 105, 45);
    pressPair(m_listRunButton, m_selRunButton);
    runType->hide();

    connectViews();
    connect(m_stepDwellButton, &QPushButton::clicked, this, &listScreen::onStepButton);
    connect(m_fixedDwellButton, &QPushButton::clicked, this, &listScreen::onFixedButton);
    connect(m_fixedDwellUnit, &ComboBox::indexChanged, this, &listScreen::fixedTimeUnitsChanged);
    connect(m_fixedDwellEdit, &KeypadLineEdit::valueChanged, this, &listScreen::setFixedTime);
    connectButtons();
    if (m_mainWindow) connect(m_mainWindow, &MainWindow::ListOnOffSignal, this, &listScreen::onRunButton);
    connect(m_enableCheckBox, &QCheckBox::stateChanged, this, &listScreen::onCheckboxClicked);
    connect(m_listRunButton, &QPushButton::clicked, this, &listScreen::onListButton);
    connect(m_selRunButton, &QPushButton::clicked, this, &listScreen::onSelButton);
}

// The screen owns its steps.
listScreen::~listScreen()
{
    detachModel();
    m_listConfig->destroyPoints();
}

void listScreen::buildDwellGroup()
{
    auto* dwell = new QGroupBox(QStringLiteral("Dwell Time"), m_settingsGroup);
    dwell->setObjectName(QStringLiteral("dwellGroup"));
    dwell->setStyleSheet(WIDGET_GROUP_STYLE_HIDDEN_BORDER);
    dwell->setGeometry(25, 35, 620, 100);

    m_stepDwellButton = new QPushButton(QStringLiteral("Step"), dwell);
    m_stepDwellButton->setObjectName(QStringLiteral("stepDwellButton"));
    m_stepDwellButton->setGeometry(10, 40, 110, 45);
    m_fixedDwellButton = new QPushButton(QStringLiteral("Fixed"), dwell);
    m_fixedDwellButton->setObjectName(QStringLiteral("fixedDwellButton"));
    m_fixedDwellButton->setGeometry(130, 40, 110, 45);
    pressPair(m_stepDwellButton, m_fixedDwellButton);

    m_fixedDwellUnit = new ComboBox(dwell);
    m_fixedDwellUnit->setObjectName(QStringLiteral("fixedDwellUnit"));
    // The unit list comes from unitNames[1]; the first entry is selected.
    for (const char* unit : unitNames[1]) m_fixedDwellUnit->addItem(QString::fromUtf8(unit));
    m_fixedDwellUnit->setCurrentIndex(0);
    // Step starts pressed, so the fixed unit and value begin disabled and gray.
    m_fixedDwellUnit->setEnabled(false);
    m_fixedDwellUnit->setStyleSheet(DISABLED_WIDGET_COMBO_STYLE);
    m_fixedDwellUnit->setGeometry(490, 40, 110, 45);

    m_fixedDwellEdit = new vkTimeEdit(dwell, m_fixedDwellUnit, QStringLiteral("Dwell time"));
    m_fixedDwellEdit->setObjectName(QStringLiteral("fixedDwellEdit"));
    const KAVRI_CONFIG* config = workingCopy();
    // Starts at the record's default dwell with three decimals, or 0 without a record.
    m_fixedDwellEdit->setText(QString::number(config ? config->LIST.ListDwellTimeDef : 0.0, 'f', 3));
    m_fixedDwellEdit->setEnabled(false);
    m_fixedDwellEdit->setAlignment(Qt::AlignCenter);
    m_fixedDwellEdit->setStyleSheet(WIDGET_EDIT_STYLE_GRAY);
    m_fixedDwellEdit->setGeometry(260, 40, 220, 45);

    // The last accepted value and unit, which setFixedTime restores when a new entry is out of
    // range.
    m_fixedDwellValue = fieldNumber(m_fixedDwellEdit);
    m_fixedDwellUnitIndex = m_fixedDwellUnit->currentIndex();
}

ListTableViewConfig listScreen::createTableViewConfig() const
{
    return viewConfig(kViewGeometry, kVisibleRows, {50, 280, 150, 185, 0}, LIST_STEPS_STYLE, LIST_SCROLL_STYLE_LOCAL,
                      false);
}

ListTableViewConfig listScreen::createFilesViewConfig() const
{
    return viewConfig(kViewGeometry, kVisibleRows, {55, 0}, LIST_STYLE, LIST_SCROLL_STYLE_LOCAL, true);
}

void listScreen::show()
{
    ListScreenBase::show();
    const EventHandler* events = handler();
    // The enable box can be changed only while no modulation is running.
    m_enableCheckBox->setEnabled(!events || events->getModulationsState() == 0);
}

bool listScreen::editValue(const ListEditRequest& request, ListEditValue& value)
{
    // Every other kind of edit goes to the base class.
    if (request.kind != Choice) return ListScreenBase::editValue(request, value);
    // One touch flips the advance word.
    value.text = request.value == QLatin1String("Run") ? QStringLiteral("Wait") : QStringLiteral("Run");
    value.unit.clear();
    return true;
}

void listScreen::pressPair(QPushButton* pressed, QPushButton* released)
{
    pressed->setStyleSheet(PRESSED_WIDGET_BTN_STYLE);
    released->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
}

void listScreen::onStepButton()
{
    pressPair(m_stepDwellButton, m_fixedDwellButton);
    m_fixedDwellUnit->setEnabled(false);
    m_fixedDwellUnit->setStyleSheet(DISABLED_WIDGET_COMBO_STYLE);
    m_fixedDwellEdit->setEnabled(false);
    m_fixedDwellEdit->setStyleSheet(WIDGET_EDIT_STYLE_GRAY);
    // Step lets each row's dwell be edited; the table is redrawn to show it.
    m_listConfig->setDwellEditable(true);
    m_listTable->refresh();
}

void listScreen::onFixedButton()
{
    pressPair(m_fixedDwellButton, m_stepDwellButton);
    m_fixedDwellUnit->setEnabled(true);
    m_fixedDwellUnit->setStyleSheet(WIDGET_COMBO_STYLE);
    m_fixedDwellEdit->setEnabled(true);
    m_fixedDwellEdit->setStyleSheet(WIDGET_EDIT_STYLE);
    // Fixed locks the per-step dwell and applies the current fixed value at once.
    m_listConfig->setDwellEditable(false);
    setFixedTime();
}

void listScreen::fixedTimeUnitsChanged(int /*idx*/)
{
    setFixedTime();
}

void listScreen::setFixedTime()
{
    const KAVRI_CONFIG* config = workingCopy();
    if (!config) return;
    double ns = 0;
    // The entered value, in the chosen unit, is converted to nanoseconds and checked against the
    // record's dwell limits; an out-of-range value is toasted through the main window when there
    // is one.
    const bool inRange = normalizeTime(m_fixedDwellEdit, m_fixedDwellUnit, fieldNumber(m_fixedDwellEdit), false,
                                       config->LIST.ListDwellTimeMin, config->LIST.ListDwellTimeMax,
                                       m_mainWindow ? m_mainWindow->toast() : nullptr, &ns, QString());
    if (!inRange) {
        // The last accepted value goes back into the edit.
        m_fixedDwellEdit->setText(QString::number(m_fixedDwellValue, 'f', 3));
        // A changed index runs this once more, on the value restored.
        m_fixedDwellUnit->setCurrentIndex(m_fixedDwellUnitIndex);
        return;
    }
    // The accepted value and unit are applied to the steps, then the table is redrawn.
    m_listConfig->setFixedDwell(fieldNumber(m_fixedDwellEdit), m_fixedDwellUnit->currentText().toStdString());
    m_listTable->refresh();
    // Becomes the value restored after the next rejected entry.
    m_fixedDwellValue = fieldNumber(m_fixedDwellEdit);
    m_fixedDwellUnitIndex = m_fixedDwellUnit->currentIndex();
}

bool listScreen::confirmNewList()
{
    return confirmAction(m_mainWindow, QStringLiteral("Create new list"), QStringLiteral("Delete last list?"));
}

char* listScreen::definesField(KAVRI_CONFIG& config) const
{
    return config.LIST.ListDefines;
}

bool listScreen::sendSteps(EventHandler& events, QString& error, int& result)
{
    // Loaded steps carry the file's values: none goes out beyond this channel's limits.
    if (!m_listConfig->validateSteps(error)) return false;
    // result carries what the handler returned for the send.
    result = events.sendListDATAX(&m_points);
    return true;
}

void listScreen::onCheckboxClicked(int state)
{
    applyEnableBit(state);
}

void listScreen::onRunButton(int enable)
{
    EventHandler* events = handler();
    const KAVRI_CONFIG* config = workingCopy();
    if (!events || !config) return;
    // Modulation on turns the list on only when the box is checked and the list is not already on,
    // then locks the box; modulation off turns it off only if it is on and unlocks the box.
    if (enable != 0) {
        if (m_enableCheckBox->isChecked() && config->LIST.ListState != On) {
            events->setStateList(On);
            m_enableCheckBox->setEnabled(false);
        }
    } else if (config->LIST.ListState == On) {
        events->setStateList(Off);
        m_enableCheckBox->setEnabled(true);
    }
    events->isModulationsOn();
    // The mode field is redrawn to match the list state just set.
    if (m_mainWindow) m_mainWindow->UpdateStatusBar();
}

void listScreen::onListButton()
{
    // The Run Type buttons only restyle each other.
    pressPair(m_listRunButton, m_selRunButton);
}

void listScreen::onSelButton()
{
    pressPair(m_selRunButton, m_listRunButton);
}

}  // namespace OrvakElec::HandheldGui
