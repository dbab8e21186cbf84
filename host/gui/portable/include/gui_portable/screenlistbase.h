// What the frequency list screen and the pattern screen share: a settings group holding a step
// table and a file chooser in the same place (two sub-views), the step and file buttons, the
// cell keypad, the file-name keypad, the file operations with their questions, the enable box
// of the modulation mask and the upload's answer. The derived screen owns the steps and their
// model, lays out its own widgets and sends its own upload.
#pragma once

#include "gui_common/list_config.h"
#include "gui_common/list_table.h"
#include "gui_portable/iguiscreen.h"

#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class EventHandler;
class ListsOps;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;
struct KAVRI_CONFIG;

namespace OrvakElec::HandheldGui {

class MainWindow;
class VirtKeyboard;

class ListScreenBase : public IGuiScreen {
    Q_OBJECT

public:
    ~ListScreenBase() override;

    // The header, the sub-view the screen was left in, the group and the enable box.
    void show() override;
    void hide() override;
    // The enable box as the working copy's mask holds its bit; nothing else is read or sent.
    void update_from_config(STATE state) override;

    // Table for the table state, chooser for the files state; "Cancel" only with the chooser.
    void update_static_controls(STATE state);
    // The chooser on the current channel's files; the failure's text as a toast.
    bool openFiles(ListFileMode mode);
    // Asks for a cell's value; false when the user left with "Esc".
    virtual bool editValue(const ListEditRequest& request, ListEditValue& value);
    // Asks for a new file name (digits); false on "Esc" or an empty name.
    bool requestFilename(QString& name);

    ListTable* listTable() const { return m_listTable; }
    ListFiles* listFiles() const { return m_listFiles; }
    ListsOps* listsOps() const { return m_listsOps.get(); }

protected:
    struct Kind {
        STATE tableState;
        STATE filesState;
        QString folder;         // under the home folder, e.g. "/orvak/list/"
        QString filenameTitle;  // the file-name keypad's title
        QString uploadTitle;    // the title of the upload's success box
        QString header;         // the main window's header while shown
        uint32_t enableBit;     // the enable box's bit of the modulation mask
    };

    // The settings group on the main window, the file store over the home folder's `folder`, the
    // table and the chooser (hidden) inside the group.
    ListScreenBase(QWidget* parent, std::vector<STATE> states, const QString& groupTitle, Kind kind);

    // View settings of the step table (`files` false) or the file chooser, in the settings group.
    static ListTableViewConfig viewConfig(const QRect& geometry, int rows, const QVector<int>& widths,
                                          const QString& tableStyle, const QString& scrollBarStyle, bool files);
    // Hands the model to the table and makes it one default step (its failure as a toast).
    void attachModel(IListConfig* config, const ListTableViewConfig& tableView, const ListTableViewConfig& filesView);
    // Before the derived screen frees its steps: the table lets go of the model.
    void detachModel();
    // The two button columns: files ("Cancel" disabled) and edits, each in its group.
    void buildButtons(const QString& filesTitle, const QStringList& fileTexts, const QRect& filesGeometry,
                      const QString& editTitle, const QRect& editGeometry);
    // The connections of the table and the chooser, then those of the buttons: each screen
    // makes its own between them.
    void connectViews();
    void connectButtons();

    // The name field of the working copy a loaded or saved file's name goes into.
    virtual char* definesField(KAVRI_CONFIG& config) const = 0;
    // Checks the steps against the limits and sends them; false with a sentence in `error`
    // when a step is refused before sending, else true with the handler's result in `result`.
    virtual bool sendSteps(EventHandler& handler, QString& error, int& result) = 0;
    // Whether "New" may replace the steps; without a question by default.
    virtual bool confirmNewList() { return true; }

    // The keypad of a cell, set up from the request; the derived screen may relabel its keys.
    bool runCellKeypad(const ListEditRequest& request, ListEditValue& value,
                       void (*labelUnits)(VirtKeyboard&, const ListEditRequest&));
    static void labelRequestUnits(VirtKeyboard& keypad, const ListEditRequest& request);

    // Sets the enable box's bit in the mask; a refused check is reported and unchecked later.
    void applyEnableBit(int state);

    void toast(const QString& text) const;
    EventHandler* handler() const;
    KAVRI_CONFIG* workingCopy() const;
    unsigned currentChannel() const;

    MainWindow* m_mainWindow;
    QGroupBox* m_settingsGroup;
    QPushButton* m_cancelButton = nullptr;
    QLabel* m_enableLabel = nullptr;  // made by the derived screen
    QCheckBox* m_enableCheckBox = nullptr;
    std::unique_ptr<ListsOps> m_listsOps;
    IListConfig* m_config = nullptr;  // the derived screen's model
    QPointer<ListTable> m_listTable;  // children of the settings group
    QPointer<ListFiles> m_listFiles;

protected slots:
    void onEditRequested(const ListEditRequest& request);
    void onFileSelected(ListFileMode mode, const QString& filename, bool newFile);
    void onCancelButton();
    void onNewListButton();
    void onLoadListFileButton();
    void onSaveListFileButton();
    void onDelListFileButton();
    void onAddStepButton();
    void onDelStepButton();
    void onUpdateListButton();

private:
    // The name, as UTF-8 cut at a character boundary, into the working copy's name field.
    void storeFilename(const QString& name);
    QPushButton* makeButton(QWidget* parent, const QString& text, const QRect& geometry);

    const Kind m_kind;
    QPushButton* m_fileButtons[4] = {};  // new, load, save, delete
    QPushButton* m_editButtons[3] = {};  // add, delete, upload
};

}  // namespace OrvakElec::HandheldGui
