/*
 * patternScreen is the list screen for on/off timing patterns. It hands the base its table and
 * files states, store folder, titles, header and MODENA_PATTERN enable bit. It owns m_points
 * through a PatternListConfig whose limits come from the working copy. Count cells get a K/Enter
 * keypad, and upload validates every step before sending the points.
 */
#include "gui_portable/screenpatterns.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/vkeyboard.h"
#include "gui_portable/mainwindow.h"
#include "screenpatterns_style.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>

#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Table and file views share geometry and row count, so switching states swaps them in place.
const QRect kViewGeometry(15, 115, 695, 280);
constexpr int kVisibleRows = 6;

// New steps take the minima, whatever defaults the record holds.
PatternListLimits limitsOf(const KAVRI_CONFIG* config)
{
    PatternListLimits limits;
    if (!config) return limits;
    const LC_LIST_DATA& list = config->LIST;
    limits.timeMin = list.PatternTimeMin;
    limits.timeMax = list.PatternTimeMax;
    limits.timeDefault = list.PatternTimeMin;
    limits.loopsMin = list.PatternStepsMin;
    limits.loopsMax = list.PatternStepsMax;
    limits.loopsDefault = list.PatternStepsMin;
    return limits;
}

// A repetition count: thousands with "K", ones with "Enter".
void labelCountKeys(VirtKeyboard& keypad, const ListEditRequest& /*request*/)
{
    for (int index = 0; index < 2; ++index) {
        keypad.setUnitsButtons(index, QString());
        keypad.unitButtons[index]->setEnabled(false);
    }
    keypad.setUnitsButtons(2, QStringLiteral("K"));
    keypad.setUnitsButtons(3, QStringLiteral("Enter"));
    keypad.unitButtons[2]->setEnabled(true);
    keypad.unitButtons[3]->setEnabled(true);
    keypad.setHighliteButton(3);
}

}  // namespace

// Order matters here. workingCopy() needs the base's main window pointer, the model must exist
// before attachModel, and the buttons must exist before connectButtons.
patternScreen::patternScreen(QWidget* parent, std::vector<STATE> states)
    : ListScreenBase(parent, std::move(states), QStringLiteral("Pattern Settings"),
                     {STATE_PATTERN_TABLE, STATE_PATTERN_FILES, QStringLiteral("/orvak/pattern/"),
                      QStringLiteral("Pattern filename"), QStringLiteral("Upload Pattern to Device"),
                      QStringLiteral("   Pattern Mode - Create an on/off timing pattern"), MODENA_PATTERN})
{
    m_settingsGroup->setObjectName(QStringLiteral("patternScreen"));
    // Limits are read once here; later changes to the working copy do not reach them.
    m_listConfig = std::make_unique<PatternListConfig>(&m_points, limitsOf(workingCopy()));
    attachModel(m_listConfig.get(), createTableViewConfig(), createFilesViewConfig());

    m_enableLabel = new QLabel(QStringLiteral("Enable Pattern:"), m_settingsGroup);
    m_enableLabel->setObjectName(QStringLiteral("patternEnableLabel"));
    m_enableLabel->setStyleSheet(WIDGET_LBL_STYLE);
    m_enableLabel->setGeometry(15, 60, 170, 30);
    m_enableCheckBox = new QCheckBox(m_settingsGroup);
    m_enableCheckBox->setObjectName(QStringLiteral("patternEnableCheckBox"));
    m_enableCheckBox->setStyleSheet(WIDGET_CHECKBOX_BLUE_ICON);
    m_enableCheckBox->setGeometry(190, 60, 40, 30);

    buildButtons(QStringLiteral("Pattern Files"),
                 {QStringLiteral("New"), QStringLiteral("Load"), QStringLiteral("Save"), QStringLiteral("Delete"),
                  QStringLiteral("Cancel")},
                 QRect(895, 35, 160, 330), QStringLiteral("Edit Pattern"), QRect(725, 35, 160, 220));

    connectViews();
    connectButtons();
    connect(m_enableCheckBox, &QCheckBox::stateChanged, this, &patternScreen::onPatternCheckboxClicked);
}

// The screen owns its steps.
patternScreen::~patternScreen()
{
    // The table is detached first so it drops its pointer before the points are destroyed.
    detachModel();
    m_listConfig->destroyPoints();
}

ListTableViewConfig patternScreen::createTableViewConfig() const
{
    return viewConfig(kViewGeometry, kVisibleRows, {45, 205, 205, 190}, LIST_STYLE, PATTERN_SCROLL_STYLE_LOCAL, false);
}

ListTableViewConfig patternScreen::createFilesViewConfig() const
{
    // Column widths {55, 0} are handed to the file view.
    return viewConfig(kViewGeometry, kVisibleRows, {55, 0}, LIST_STYLE, PATTERN_SCROLL_STYLE_LOCAL, true);
}

bool patternScreen::editValue(const ListEditRequest& request, ListEditValue& value)
{
    // Only count cells use the special keypad; every other kind uses the base keypad.
    if (request.kind != Count) return ListScreenBase::editValue(request, value);
    return runCellKeypad(request, value, &labelCountKeys);
}

char* patternScreen::definesField(KAVRI_CONFIG& config) const
{
    return config.LIST.PatternDefines;
}

bool patternScreen::sendSteps(EventHandler& events, QString& error, int& result)
{
    // Loaded steps carry the file's values: none goes out beyond this channel's limits.
    if (!m_listConfig->validateSteps(error)) return false;
    // The device result goes back to the base, which treats only 0 as success.
    result = events.sendPatternListDATAX(&m_points);
    return true;
}

void patternScreen::onPatternCheckboxClicked(int state)
{
    applyEnableBit(state);
}

}  // namespace OrvakElec::HandheldGui
