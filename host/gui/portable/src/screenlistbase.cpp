/*
 * ListScreenBase is the shared base of the list-editing screens. It puts a step table and a file
 * chooser in one settings group and keeps a file store rooted at a folder under the home folder. A
 * subclass builds it, then calls attachModel, buildButtons, connectViews and connectButtons, and
 * must also create m_enableLabel and m_enableCheckBox, which show, hide and update_from_config use
 * without checks. The buttons move the screen between the table state and the files state through
 * update_static_controls. A chosen file reaches onFileSelected, which loads, saves or erases it
 * through the store, while upload and the file-name field go through the subclass hooks sendSteps
 * and definesField.
 */
#include "gui_portable/screenlistbase.h"

#include "gui_common/gui_style.h"
#include "gui_common/handlerscpi.h"
#include "gui_common/lists_ops.h"
#include "gui_common/msgbox.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/vkeyboard.h"
#include "gui_portable/mainwindow.h"
#include "host_utils/kavri_path.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <utility>

namespace OrvakElec::HandheldGui {
namespace {

// Number of unit keys on the keypad that labelRequestUnits and requestFilename label; keys past
// this index are never touched.
constexpr int kUnitKeys = 4;

// The folder under the home folder; empty when no home folder is known, and the store then
// refuses every file operation with its own sentence.
QString homeFolder(const QString& folder)
{
    CKavriPath path(folder.toUtf8().constData());
    const char* composed = path.get_path();
    return composed ? QString::fromUtf8(composed) : QString();
}

}  // namespace

// Every widget hangs under the settings group, which is parented to the given parent. Everything
// starts hidden until show() runs, and the file chooser gets a raw pointer to the store this
// object owns.
ListScreenBase::ListScreenBase(QWidget* parent, std::vector<STATE> states, const QString& groupTitle, Kind kind)
    : IGuiScreen(std::move(states)), m_mainWindow(qobject_cast<MainWindow*>(parent)),
      m_settingsGroup(new QGroupBox(groupTitle, parent)),
      m_listsOps(std::make_unique<ListsOps>(homeFolder(kind.folder))), m_kind(std::move(kind))
{
    m_settingsGroup->setStyleSheet(WIDGET_GROUP_STYLE);
    m_settingsGroup->setGeometry(20, 135, 1070, 610);
    m_listTable = new ListTable(m_settingsGroup);
    m_listTable->setObjectName(QStringLiteral("stepTable"));
    m_listFiles = new ListFiles(m_settingsGroup);
    m_listFiles->setObjectName(QStringLiteral("fileChooser"));
    // A raw pointer into m_listsOps; the destructor clears it because the chooser outlives this
    // object.
    m_listFiles->setListsOps(m_listsOps.get());
    m_listFiles->hide();
    m_settingsGroup->hide();
}

// The widgets go with the main window's tree, which outlives the screen: they must not keep
// the model or the store the screen takes with it.
ListScreenBase::~ListScreenBase()
{
    if (m_listFiles) m_listFiles->setListsOps(nullptr);
    if (m_listTable) m_listTable->setListConfig(nullptr);
}

// Must run before any file is picked, since onFileSelected dereferences m_config. The table starts
// on a fresh list, and a failure there is only shown as a toast.
void ListScreenBase::attachModel(IListConfig* config, const ListTableViewConfig& tableView,
                                 const ListTableViewConfig& filesView)
{
    m_config = config;
    m_listTable->applyViewConfig(tableView);
    m_listTable->setListConfig(config);
    m_listFiles->applyViewConfig(filesView);
    QString error;
    if (!m_listTable->newList(error)) toast(error);
}

// Table and file views differ only in the header style chosen by files; both always show a header
// and keep the scroll bar on.
ListTableViewConfig ListScreenBase::viewConfig(const QRect& geometry, int rows, const QVector<int>& widths,
                                               const QString& tableStyle, const QString& scrollBarStyle, bool files)
{
    ListTableViewConfig view;
    view.geometry = geometry;
    view.visibleRows = rows;
    view.columnWidths = widths;
    view.showHeader = true;
    view.scrollBarAlwaysOn = true;
    view.tableStyle = tableStyle;
    view.headerStyle = files ? QStringLiteral("border:0px;font-family:'Segoe UI';font-size:14pt;font-weight:bold;")
                             : QStringLiteral("background:white;color:black;font-family:'Segoe UI';font-size:18px;");
    view.scrollBarStyle = scrollBarStyle;
    return view;
}

// Subclass destructors call this before destroying their model, so the table never holds a pointer
// to freed steps.
void ListScreenBase::detachModel()
{
    if (m_listTable) m_listTable->setListConfig(nullptr);
    m_config = nullptr;
}

QPushButton* ListScreenBase::makeButton(QWidget* parent, const QString& text, const QRect& geometry)
{
    auto* button = new QPushButton(text, parent);
    button->setStyleSheet(UNPRESSED_WIDGET_BTN_STYLE);
    button->setFocusPolicy(Qt::NoFocus);
    button->setGeometry(geometry);
    return button;
}

// Lays out five file buttons and three edit buttons in columns 55 px apart, each 45 px high and 20
// px narrower than its group. For example, the fourth file button (index 3) has its top at 35 + 3
// × 55 = 200. fileTexts.value() gives an empty label when fewer than five texts are passed.
void ListScreenBase::buildButtons(const QString& filesTitle, const QStringList& fileTexts, const QRect& filesGeometry,
                                  const QString& editTitle, const QRect& editGeometry)
{
    constexpr int kLeft = 10;
    constexpr int kTop = 35;
    constexpr int kPitch = 55;
    constexpr int kHeight = 45;
    static const char* const kFileNames[] = {"newListButton", "loadFileButton", "saveFileButton", "deleteFileButton",
                                             "cancelButton"};
    static const char* const kEditNames[] = {"addStepButton", "deleteStepButton", "uploadButton"};

    auto* files = new QGroupBox(filesTitle, m_settingsGroup);
    files->setStyleSheet(WIDGET_GROUP_STYLE);
    files->setGeometry(filesGeometry);
    const int fileWidth = filesGeometry.width() - 2 * kLeft;
    for (int index = 0; index < 5; ++index) {
        QPushButton* button =
            makeButton(files, fileTexts.value(index), QRect(kLeft, kTop + index * kPitch, fileWidth, kHeight));
        button->setObjectName(QString::fromLatin1(kFileNames[index]));
        // The first four go into m_fileButtons in the order new, load, save, delete, and
        // connectButtons relies on that order; the fifth is Cancel.
        if (index < 4)
            m_fileButtons[index] = button;
        else
            m_cancelButton = button;
    }
    // Cancel only makes sense in the file view; update_static_controls enables it there.
    m_cancelButton->setEnabled(false);

    auto* edits = new QGroupBox(editTitle, m_settingsGroup);
    edits->setStyleSheet(WIDGET_GROUP_STYLE);
    edits->setGeometry(editGeometry);
    const QString editTexts[] = {QStringLiteral("Add Step"), QStringLiteral("Delete Step"), QStringLiteral("Upload")};
    const int editWidth = editGeometry.width() - 2 * kLeft;
    for (int index = 0; index < 3; ++index) {
        m_editButtons[index] =
            makeButton(edits, editTexts[index], QRect(kLeft, kTop + index * kPitch, editWidth, kHeight));
        m_editButtons[index]->setObjectName(QString::fromLatin1(kEditNames[index]));
    }
}

// Escape in the file chooser acts exactly like the Cancel button.
void ListScreenBase::connectViews()
{
    connect(m_listTable, &ListTable::editRequested, this, &ListScreenBase::onEditRequested);
    connect(m_listFiles, &ListFiles::fileSelected, this, &ListScreenBase::onFileSelected);
    connect(m_listFiles, &ListFiles::escapeRequested, this, &ListScreenBase::onCancelButton);
}

// Must follow buildButtons, or the button pointers are still unset.
void ListScreenBase::connectButtons()
{
    connect(m_fileButtons[0], &QPushButton::clicked, this, &ListScreenBase::onNewListButton);
    connect(m_fileButtons[1], &QPushButton::clicked, this, &ListScreenBase::onLoadListFileButton);
    connect(m_fileButtons[2], &QPushButton::clicked, this, &ListScreenBase::onSaveListFileButton);
    connect(m_fileButtons[3], &QPushButton::clicked, this, &ListScreenBase::onDelListFileButton);
    connect(m_cancelButton, &QPushButton::clicked, this, &ListScreenBase::onCancelButton);
    connect(m_editButtons[0], &QPushButton::clicked, this, &ListScreenBase::onAddStepButton);
    connect(m_editButtons[1], &QPushButton::clicked, this, &ListScreenBase::onDelStepButton);
    connect(m_editButtons[2], &QPushButton::clicked, this, &ListScreenBase::onUpdateListButton);
}

// Table and file chooser share the same space, and exactly one is visible: the chooser for
// filesState and the table for any other state. The state is kept so that show() can restore it.
void ListScreenBase::update_static_controls(STATE state)
{
    const bool files = state == m_kind.filesState;
    m_listTable->setVisible(!files);
    m_listFiles->setVisible(files);
    m_cancelButton->setEnabled(files);
    m_currentState = state;
}

// Channel and mode are set before refresh so the listing is for the current channel. On failure
// the screen keeps its current state and shows the error.
bool ListScreenBase::openFiles(ListFileMode mode)
{
    m_listFiles->setChannel(currentChannel());
    m_listFiles->setMode(mode);
    QString error;
    const bool listed = m_listFiles->refresh(error);
    if (listed)
        update_static_controls(m_kind.filesState);
    else
        toast(error);
    return listed;
}

// Missing units leave a key blank, and units past the fourth are dropped. For example, units
// {"s","ms"} with unit "ms" label the keys s, ms, blank, blank and highlight key 1. A unit not in
// the list (indexOf gives -1) highlights nothing.
void ListScreenBase::labelRequestUnits(VirtKeyboard& keypad, const ListEditRequest& request)
{
    for (int index = 0; index < kUnitKeys; ++index)
        keypad.setUnitsButtons(index, index < request.units.size() ? request.units.at(index) : QString());
    const int current = static_cast<int>(request.units.indexOf(request.unit));
    if (current >= 0 && current < kUnitKeys) keypad.setHighliteButton(current);
}

// Runs the keypad modally, seeded with the cell's text, and allows sign and point as the request
// permits. Escape returns false and leaves value untouched.
bool ListScreenBase::runCellKeypad(const ListEditRequest& request, ListEditValue& value,
                                   void (*labelUnits)(VirtKeyboard&, const ListEditRequest&))
{
    VirtKeyboard keypad(m_listTable, request.unit, request.title, QString());
    keypad.inputEdit->setText(request.value);
    keypad.signButton->setEnabled(request.signAllowed);
    keypad.dotButton->setEnabled(request.decimalAllowed);
    labelUnits(keypad, request);
    keypad.exec();
    if (keypad.escaped) return false;
    // An empty entry is stored as "0".
    value.text = keypad.inputEdit->text().isEmpty() ? QStringLiteral("0") : keypad.inputEdit->text();
    value.unit = keypad.selectedUnit->text();
    return true;
}

// The default keypad labels its unit keys from the request; patternScreen has its own for count
// cells.
bool ListScreenBase::editValue(const ListEditRequest& request, ListEditValue& value)
{
    return runCellKeypad(request, value, &ListScreenBase::labelRequestUnits);
}

// Shows the keypad with ENTER as the only labelled unit key. An empty or all-blank entry returns
// false just like escape, but name has then already been set to the empty string.
bool ListScreenBase::requestFilename(QString& name)
{
    VirtKeyboard keypad(m_listFiles, QString(), m_kind.filenameTitle, QString());
    keypad.setUnitsButtons(0, QStringLiteral("ENTER"));
    for (int index = 1; index < kUnitKeys; ++index) keypad.setUnitsButtons(index, QString());
    // With neither point nor sign the numeric entry takes digits only.
    keypad.dotButton->setEnabled(false);
    keypad.signButton->setEnabled(false);
    keypad.exec();
    if (keypad.escaped) return false;
    name = keypad.inputEdit->text().trimmed();
    return !name.isEmpty();
}

// Escape leaves the cell as it was; only a refused edit is reported.
void ListScreenBase::onEditRequested(const ListEditRequest& request)
{
    ListEditValue value;
    if (!editValue(request, value)) return;
    QString error;
    if (!m_listTable->applyEdit(request, value, error)) toast(error);
}

// The channel is read once, so every store call here uses the same one.
void ListScreenBase::onFileSelected(ListFileMode mode, const QString& filename, bool newFile)
{
    const unsigned channel = currentChannel();
    QString error;
    switch (mode) {
    case ListFileMode::Load:
        // On failure the file view stays open; on success the name is recorded, the table redrawn
        // and the table state restored.
        if (!m_listsOps->load(filename, channel, *m_config, error)) {
            toast(error);
            return;
        }
        storeFilename(filename);
        m_listTable->refresh();
        update_static_controls(m_kind.tableState);
        return;
    case ListFileMode::Save: {
        QString name = filename;
        // A new file first asks for a name, while a listed file keeps its own. Either way an
        // existing name needs an overwrite confirmation, and declining keeps the file view open.
        if (newFile && !requestFilename(name)) return;
        if (m_listsOps->exists(name, channel) &&
            !confirmAction(m_mainWindow, QStringLiteral("Overwrite %1").arg(name), QString()))
            return;
        if (!m_listsOps->save(name, channel, *m_config, error)) {
            toast(error);
            return;
        }
        storeFilename(name);
        update_static_controls(m_kind.tableState);
        return;
    }
    case ListFileMode::Delete:
        if (!confirmAction(m_mainWindow, QStringLiteral("Delete %1").arg(filename), QString())) return;
        // The listing is refreshed only after a successful erase, so the deleted name disappears;
        // the error shown comes from whichever step failed. The screen stays in the file view.
        if (!m_listsOps->erase(filename, channel, error) || !m_listFiles->refresh(error)) toast(error);
        return;
    }
}

// Writes the name into the working copy's defines field, chosen by the subclass. It does nothing
// when there is no working copy.
void ListScreenBase::storeFilename(const QString& name)
{
    KAVRI_CONFIG* config = workingCopy();
    if (!config) return;
    char* field = definesField(*config);
    const QByteArray bytes = name.toUtf8();
    // At most KAVRI_TEXT_SIZE - 1 bytes are kept, so the zero fill always leaves a terminating
    // zero.
    int length = std::min(bytes.size(), static_cast<int>(KAVRI_TEXT_SIZE) - 1);
    // Never half a character: back up over continuation bytes at the cut.
    while (length > 0 && length < bytes.size() && (static_cast<unsigned char>(bytes[length]) & 0xC0) == 0x80) --length;
    std::memset(field, 0, KAVRI_TEXT_SIZE);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(length));
}

void ListScreenBase::onCancelButton()
{
    update_static_controls(m_kind.tableState);
}

// confirmNewList is the subclass's question. The table is shown before it is reset.
void ListScreenBase::onNewListButton()
{
    if (!confirmNewList()) return;
    update_static_controls(m_kind.tableState);
    QString error;
    if (!m_listTable->newList(error)) toast(error);
}

// Load, save and delete open the same chooser and differ only in mode.
void ListScreenBase::onLoadListFileButton()
{
    openFiles(ListFileMode::Load);
}

void ListScreenBase::onSaveListFileButton()
{
    openFiles(ListFileMode::Save);
}

void ListScreenBase::onDelListFileButton()
{
    openFiles(ListFileMode::Delete);
}

// Switches back to the table first, so the step is added to the visible list.
void ListScreenBase::onAddStepButton()
{
    update_static_controls(m_kind.tableState);
    QString error;
    if (!m_listTable->addStep(error)) toast(error);
}

void ListScreenBase::onDelStepButton()
{
    // deleteCurrentStep acts on the table's current row, so the table is shown first.
    update_static_controls(m_kind.tableState);
    QString error;
    if (!m_listTable->deleteCurrentStep(error)) toast(error);
}

// With no handler the button does nothing. A refusal from sendSteps shows its own error, and any
// nonzero device result shows a generic failure.
void ListScreenBase::onUpdateListButton()
{
    update_static_controls(m_kind.tableState);
    EventHandler* events = handler();
    if (!events) return;
    QString error;
    int result = -1;
    if (!sendSteps(*events, error, result)) {
        toast(error);
        return;
    }
    if (result == 0)
        QMessageBox::information(m_mainWindow, m_kind.uploadTitle, QStringLiteral("Succeeded!"), QMessageBox::Ok);
    else
        toast(QStringLiteral("command send failure"));
}

// Reloads the checkbox from the working copy before showing, and restores whichever of table or
// file view was last active.
void ListScreenBase::show()
{
    if (m_mainWindow) m_mainWindow->setHeaderBar(m_kind.header);
    update_from_config(m_currentState);
    update_static_controls(m_currentState);
    m_settingsGroup->show();
    m_enableLabel->show();
    m_enableCheckBox->show();
}

void ListScreenBase::hide()
{
    m_settingsGroup->hide();
    m_enableLabel->hide();
    m_enableCheckBox->hide();
}

// Signals are blocked so that setting the box from the config does not emit stateChanged and send
// the mask to the device. The previous blocking state is restored afterwards.
void ListScreenBase::update_from_config(STATE /*state*/)
{
    const KAVRI_CONFIG* config = workingCopy();
    if (!config) return;
    const bool blocked = m_enableCheckBox->blockSignals(true);
    m_enableCheckBox->setChecked((config->CHANNEL.modulateCfg & m_kind.enableBit) != 0);
    m_enableCheckBox->blockSignals(blocked);
}

// Unchecking sends the mask without the bit and ignores the result. For checking, 0 means done,
// kMaskNotApplied gives a generic toast, and any other code is reported with the bit.
void ListScreenBase::applyEnableBit(int state)
{
    EventHandler* events = handler();
    if (!events) return;
    const uint32_t bit = m_kind.enableBit;
    QCheckBox* box = m_enableCheckBox;
    const auto maskBit = static_cast<modEnableBitMask>(bit);
    if (state != Qt::Checked) {
        // Taking a bit out of the mask is never refused.
        events->set_modulation_enable(maskBit, false);
        return;
    }
    const int result = events->set_modulation_enable(maskBit, true);
    if (result == 0) return;
    if (result == EventHandler::kMaskNotApplied)
        toast(QStringLiteral("command send failure"));
    else if (m_mainWindow)
        m_mainWindow->reportScpiError(static_cast<int>(bit), result);
    // Unchecked once this slot has returned; that sends the mask without the bit.
    QTimer::singleShot(0, box, [box] { box->setChecked(false); });
}

// Shows nothing when there is no main window or toast overlay.
void ListScreenBase::toast(const QString& text) const
{
    if (m_mainWindow && m_mainWindow->toast()) m_mainWindow->toast()->showMessage(text, 0);
}

EventHandler* ListScreenBase::handler() const
{
    return m_mainWindow ? m_mainWindow->eventHandler() : nullptr;
}

KAVRI_CONFIG* ListScreenBase::workingCopy() const
{
    return m_mainWindow ? m_mainWindow->workingCopy() : nullptr;
}

// Falls back to channel 0 without a handler.
unsigned ListScreenBase::currentChannel() const
{
    const EventHandler* events = handler();
    return events ? events->currentChannel : 0;
}

}  // namespace OrvakElec::HandheldGui
