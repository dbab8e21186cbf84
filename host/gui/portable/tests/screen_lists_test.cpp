// The frequency list screen and the pattern screen in a main window over the fake host, with
// their files in the temporary home: the upload and its answers, the fixed dwell, cell editing
// on the keypad, the file chooser with its questions, the enable boxes and Modulation On/Off,
// and the screenshots.
#include "gui_fixture.h"

#include "gui_common/list_records.h"
#include "gui_common/lists_ops.h"
#include "gui_common/scpi_client.h"
#include "gui_common/toast_overlay.h"
#include "gui_common/units.h"
#include "gui_common/vklineedit.h"
#include "gui_portable/dynamiclayout.h"
#include "gui_portable/screenlist.h"
#include "gui_portable/screenpatterns.h"
#include "keypad_keys.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;
using keypad_keys::keyLabelled;
using Sent = std::vector<std::string>;

// The keypad labels its microsecond unit key with the micro sign, so this string works as a
// confirm key.
const QString kMicroSeconds = QStringLiteral("\u00b5s");
// The dwell and advance columns belong to the list table; the repetition column belongs to the
// pattern table, which is why it may share the number 3 with the dwell column.
constexpr int kDwellColumn = 3;
constexpr int kAdvanceColumn = 4;
constexpr int kRepetitionColumn = 3;

// A modal window that opened during a call: a box's title and text, or a keypad's title.
struct Modal {
    // For a keypad the title is its window title and the text is the marker "keypad", so callers
    // can tell keypads from message boxes.
    QString title;
    QString text;
};

// The fixture drives a shown main window: it finds screens and widgets by object name, answers
// every modal that opens during a call, and types on the virtual keypad.
class ListScreensTest : public WindowTest {
protected:
    template <typename Screen>
    Screen* screen() const
    {
        // The first screen whose dynamic type matches is returned; if none matches, a failure is
        // recorded and null comes back.
        for (const auto& candidate : m_window->layout()->screens())
            if (auto* found = dynamic_cast<Screen*>(candidate.get())) return found;
        ADD_FAILURE() << "screen missing";
        return nullptr;
    }
    listScreen* list() const { return screen<listScreen>(); }
    patternScreen* pattern() const { return screen<patternScreen>(); }

    // The window shown in `state`.
    void showState(STATE state)
    {
        showWindow();
        // The window is shown before the state changes, so the screen of that state is visible
        // when the test starts.
        m_window->change_state(state, STATE_NONE);
    }

    template <typename T>
    T* in(const char* group, const char* name) const
    {
        // Both lookups record a failure without stopping the test, and a missing group or child
        // yields null.
        auto* parent = m_window->findChild<QGroupBox*>(QString::fromLatin1(group));
        EXPECT_NE(parent, nullptr) << group;
        auto* found = parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QPushButton* listButton(const char* name) const { return in<QPushButton>("listScreen", name); }
    QPushButton* patternButton(const char* name) const { return in<QPushButton>("patternScreen", name); }
    // The list box is looked up in the whole window, while the pattern box is looked up under the
    // pattern group.
    QCheckBox* listBox() const { return m_window->findChild<QCheckBox*>(QStringLiteral("listEnableCheckBox")); }
    QCheckBox* patternBox() const { return in<QCheckBox>("patternScreen", "patternEnableCheckBox"); }

    // The messages since the mark that begin with `prefix`.
    std::vector<std::string> sentStarting(const std::string& prefix)
    {
        std::vector<std::string> picked;
        // compare with a length is a prefix test; a message shorter than the prefix never matches.
        for (const std::string& message : sent())
            if (message.compare(0, prefix.size(), prefix) == 0) picked.push_back(message);
        return picked;
    }

    QString toast() const { return m_window->toast()->text(); }
    // Putting "before" into the toast lets a later check tell whether the call under test replaced
    // it.
    void clearToast() { m_window->toast()->showMessage(QStringLiteral("before"), 0); }

    using KeypadAction = std::function<void(VirtKeyboard&)>;

    // Types `keys` and confirms with the key labelled `confirm` (or leaves with "Esc"); `check`
    // looks at the keypad first.
    static KeypadAction typing(std::vector<const char*> keys, QString confirm, KeypadAction check = nullptr)
    {
        // The lambda copies keys, confirm and check, so it stays valid after typing returns and
        // can run later from the modal timer.
        return [=](VirtKeyboard& keypad) {
            if (check) check(keypad);
            for (const char* key : keys) {
                VKButton* found = keyLabelled(keypad, QString::fromLatin1(key));
                // The assertion returns only from this lambda; the keypad is then left open and is
                // closed with "Esc" by modalsDuring.
                ASSERT_NE(found, nullptr) << key;
                found->click();
            }
            VKButton* done = keyLabelled(keypad, confirm);
            ASSERT_NE(done, nullptr) << confirm.toStdString();
            done->click();
        };
    }

    // Every modal that opens while `call` runs: a message box is answered with `answer` (its
    // only button when it has one), a keypad gets `onKeypad` ("Esc" by default).
    std::vector<Modal> modalsDuring(const std::function<void()>& call,
                                    QMessageBox::StandardButton answer = QMessageBox::Ok,
                                    const KeypadAction& onKeypad = nullptr) const
    {
        std::vector<Modal> seen;
        QPointer<QWidget> handled;
        QTimer closer;
        // The timer fires only while the call spins an event loop, such as the exec of a modal, so
        // each modal is seen and answered while the call is still blocked in it.
        QObject::connect(&closer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            // A modal that is still closing can stay active for one more tick; remembering it
            // keeps it from being handled twice. The QPointer clears itself once that widget is
            // destroyed.
            if (!modal || modal == handled) return;
            handled = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                seen.push_back({box->windowTitle(), box->text()});
                QAbstractButton* button = box->button(answer);
                // When the box has no button for the answer, its only button is clicked; a box
                // with several buttons and no matching one is left open.
                if (!button && box->buttons().size() == 1) button = box->buttons().front();
                if (button) button->click();
            } else if (auto* keypad = qobject_cast<VirtKeyboard*>(modal)) {
                seen.push_back({keypad->windowTitle(), QStringLiteral("keypad")});
                if (onKeypad) onKeypad(*keypad);
                // A keypad the action left open goes with "Esc".
                if (keypad->isVisible()) keyLabelled(*keypad, QStringLiteral("Esc"))->click();
            }
        });
        // Polling every 5 ms is short enough that each modal is handled quickly; the timer stops
        // when it goes out of scope at return.
        closer.start(5);
        call();
        return seen;
    }

    // Runs `opening`, which must open exactly one keypad, and types on it.
    void typeOn(const std::function<void()>& opening, const std::vector<const char*>& keys, const QString& confirm,
                const KeypadAction& check = nullptr)
    {
        // Exactly one modal may open, and it must be a keypad; a message box appearing instead
        // fails the test.
        const std::vector<Modal> seen = modalsDuring(opening, QMessageBox::Ok, typing(keys, confirm, check));
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "keypad");
    }

    static void clickCell(QTableWidget* table, int row, int column)
    {
        QTableWidgetItem* item = table->item(row, column);
        ASSERT_NE(item, nullptr) << row << "," << column;
        // Item views take mouse input on their viewport, so the click goes to the centre of the
        // cell's visual rectangle there.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
    }

    // A file of the screen's home folder, relative to the root.
    static std::string homeFile(const std::string& kind, const std::string& name)
    {
        // Each kind of file lives in its own folder under the home path, inside a subfolder "1".
        return "home/kavri/orvak/" + kind + "/1/" + name;
    }
};

// The message the host reads for an upload block: the block without its "\r\n".
std::string blockMessage(const QByteArray& block)
{
    // The last two bytes, the line end, are dropped.
    return block.left(block.size() - 2).toStdString();
}

// In the screen's working copy.
std::string definesOf(const char (&field)[KAVRI_TEXT_SIZE])
{
    // strnlen is bounded by the array size, so a field without a terminator yields all of its
    // bytes.
    return std::string(field, strnlen(field, sizeof field));
}

// A list file written by the store itself, as another session would have left it.
void writeListFile(const std::string& folder, const QString& name, const std::vector<double>& gigahertz)
{
    FrequencyListLimits wide;
    wide.frequencyDefault = 1e9;
    wide.dwellDefault = 1e6;
    ListPoints points;
    FrequencyListConfig config(&points, wide);
    QString error;
    // clearAndCreateDefault leaves one point and each addDefault adds one more, so n - 1 calls
    // make n points; {2.4, 2.5} needs one call.
    ASSERT_TRUE(config.clearAndCreateDefault(error)) << error.toStdString();
    for (size_t i = 1; i < gigahertz.size(); ++i) ASSERT_TRUE(config.addDefault(error));
    for (size_t i = 0; i < gigahertz.size(); ++i) {
        points[i]->frequency = gigahertz[i];
        points[i]->freq_units = "GHz";
    }
    EXPECT_TRUE(ListsOps(QString::fromStdString(folder)).save(name, 0, config, error)) << error.toStdString();
    // The points are destroyed through the config once the file has been written.
    config.destroyPoints();
}

TEST_F(ListScreensTest, UploadSendsOneBlockAndAnswersWithABoxOrTheFailureToast)
{
    // One step: 1 GHz, 0 dBm, 1 ms, "Run".
    const std::string block = std::string(":LIST:DATA #216") +
                              std::string("\x01\x00\x00\x10\xA5\xD4\xE8\x00\x00\x00\x01\xE8\x03\x00\x00\x00", 16);
    const struct {
        const char* what;
        bool pulseOn;
        bool refused;
        Sent wire;  // "block" stands for the block
        bool succeeded;
    } cases[] = {
        {"plain", false, false, {"block"}, true},
        {"pulse on", true, false, {":PULS:STAT OFF", ":PATT:STAT OFF", "block", ":PULS:STAT ON"}, true},
        {"refused", false, true, {"block"}, false},
        {"refused, pulse on", true, true, {":PULS:STAT OFF", ":PATT:STAT OFF", "block", ":PULS:STAT ON"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setShared(LDT_PULS_STAT, c.pulseOn ? 1 : 0);
        m_host.clearRules();
        if (c.refused) m_host.onHeader(":LIST:DATA", Reply::error(-200, "Execution error"));
        showState(STATE_LIST_TABLE);
        listButton("loadFileButton")->click();
        // The upload starts with the file chooser open; afterwards the table shows again and the
        // cancel button is disabled.
        ASSERT_TRUE(in<ListFiles>("listScreen", "fileChooser")->isVisible());
        clearToast();
        // markNow makes sent() hold only the messages of the upload.
        markNow();
        const std::vector<Modal> boxes = modalsDuring([&] { listButton("uploadButton")->click(); });
        Sent expected = c.wire;
        for (std::string& message : expected)
            if (message == "block") message = block;
        EXPECT_EQ(sent(), expected);
        // A success opens one box and leaves the toast alone; a refusal opens no box and puts the
        // failure text in the toast.
        ASSERT_EQ(boxes.size(), c.succeeded ? 1u : 0u);
        if (c.succeeded) {
            EXPECT_EQ(boxes[0].title, "Upload List to Device");
            EXPECT_EQ(boxes[0].text, "Succeeded!");
            EXPECT_EQ(toast(), "before");
        } else {
            EXPECT_EQ(toast(), "command send failure");
        }
        // The upload returns to the table.
        EXPECT_TRUE(in<ListTable>("listScreen", "stepTable")->isVisible());
        EXPECT_FALSE(listButton("cancelButton")->isEnabled());
        // TearDown gives each case a fresh window and host rules.
        TearDown();
    }
}

TEST_F(ListScreensTest, LoadedStepsOutsideTheLimitsAreRefusedBeforeSending)
{
    const struct {
        const char* file;
        std::vector<double> gigahertz;
        // 0.0001 GHz and 20 GHz are sent as they are, 20.000000001 GHz makes step 2 fail and
        // 0.00009 GHz makes step 1 fail.
        int refusedStep;  // 0: sent
    } cases[] = {
        {"edge.json", {20, 0.0001}, 0},  // both ends of the channel's range
        {"high.json", {1, 20.000000001}, 2},
        {"low.json", {0.00009}, 1},
    };
    // All files are written before the window is shown, so the chooser lists every one of them.
    for (const auto& c : cases) writeListFile(m_root.file("home/kavri/orvak/list/"), c.file, c.gigahertz);
    showState(STATE_LIST_TABLE);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        listButton("loadFileButton")->click();
        auto* chooser = in<ListFiles>("listScreen", "fileChooser");
        const QList<QTableWidgetItem*> rows = chooser->findItems(QString::fromLatin1(c.file), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        // Column 1 holds the file name; clicking it in load mode loads that file.
        clickCell(chooser, rows.front()->row(), 1);
        ASSERT_EQ(list()->points().size(), c.gigahertz.size());
        // A loaded list keeps the whole file name, extension included, in ListDefines.
        EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.ListDefines), c.file);

        clearToast();
        markNow();
        const std::vector<Modal> boxes = modalsDuring([&] { listButton("uploadButton")->click(); });
        if (c.refusedStep == 0) {
            // The expected message is built from the same points with listDataBlock, minus its
            // line end.
            EXPECT_EQ(sent(), Sent{blockMessage(listDataBlock(list()->points()))});
            EXPECT_EQ(boxes.size(), 1u);
        } else {
            EXPECT_TRUE(sent().empty());
            EXPECT_TRUE(boxes.empty());
            // The toast names the first failing step, counted from 1, and matches the text of
            // validateSteps word for word.
            EXPECT_TRUE(toast().startsWith(QStringLiteral("Step %1: ").arg(c.refusedStep))) << toast().toStdString();
            QString expected;
            EXPECT_FALSE(list()->listConfig()->validateSteps(expected));
            EXPECT_EQ(toast(), expected);
        }
    }
}

TEST_F(ListScreensTest, FixedDwellAppliesToEveryStepAndRestoresARefusedEntry)
{
    // Dwell values are in nanoseconds: the default is 2 ms and the maximum 500 ms.
    setShared(LDT_LIST_DWLTIME_DEF, 2e6);
    setShared(LDT_LIST_DWLTIME_MAX, 5e8);
    showState(STATE_LIST_TABLE);
    auto* table = in<ListTable>("listScreen", "stepTable");
    auto* edit = in<KeypadLineEdit>("listScreen", "fixedDwellEdit");
    auto* unit = in<QComboBox>("listScreen", "fixedDwellUnit");
    // The step's dwell is converted to nanoseconds, the canonical time unit, so 5 µs reads as 5e3.
    const auto dwellNs = [&](int row) {
        double ns = -1;
        const list_point* point = list()->points().at(static_cast<size_t>(row));
        unitToCanonical(QuantityTime, QString::fromStdString(point->dwell_units), point->dwell_time, ns);
        return ns;
    };
    // In step mode the fixed dwell edit is disabled and shows the default in ns with three
    // decimals.
    EXPECT_EQ(edit->text(), "2000000.000");
    EXPECT_EQ(unit->currentText(), "ns");
    EXPECT_FALSE(edit->isEnabled());
    listButton("addStepButton")->click();

    // Step mode: each step's own dwell, edited in its cell.
    typeOn([&] { clickCell(table, 0, kDwellColumn); }, {"5"}, kMicroSeconds);
    EXPECT_DOUBLE_EQ(dwellNs(0), 5e3);
    EXPECT_DOUBLE_EQ(dwellNs(1), 2e6);

    markNow();
    // Switching to fixed dwell gives every step the default, and the edit shows 2e6 ns again as 2
    // ms with six decimals.
    listButton("fixedDwellButton")->click();
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(edit->text(), "2.000000");
    EXPECT_EQ(unit->currentText(), "ms");
    for (int row : {0, 1}) EXPECT_DOUBLE_EQ(dwellNs(row), 2e6) << row;

    // 1000 µs is stored as 1 ms: the edit shows "1.000000" ms, every step gets dwell 1 in "ms",
    // and each cell shows the model's text for it.
    typeOn([&] { QTest::mouseClick(edit, Qt::LeftButton); }, {"1", "0", "0", "0"}, kMicroSeconds);
    EXPECT_EQ(edit->text(), "1.000000");
    EXPECT_EQ(unit->currentText(), "ms");
    for (int row : {0, 1}) {
        EXPECT_EQ(list()->points().at(static_cast<size_t>(row))->dwell_time, 1);
        EXPECT_EQ(list()->points().at(static_cast<size_t>(row))->dwell_units, "ms");
        EXPECT_EQ(table->item(row, kDwellColumn)->text(), list()->listConfig()->cellText(row, kDwellColumn));
    }

    // Above the 500 ms maximum: the range toast, the previous text (3 decimals) and unit; a unit
    // put back reads the text once more and shows it as that unit shows it.
    const struct {
        std::vector<const char*> keys;
        const char* unit;
        const char* shown;
    } refused[] = {{{"6", "0", "0"}, "ms", "1.000"}, {{"2"}, "s", "1.000000"}};
    for (const auto& r : refused) {
        SCOPED_TRACE(r.unit);
        clearToast();
        typeOn([&] { QTest::mouseClick(edit, Qt::LeftButton); }, r.keys, QString::fromLatin1(r.unit));
        // Both refusals, 600 ms and 2 s, are above the maximum, and both leave every step at 1e6
        // ns.
        EXPECT_EQ(toast(), getTimeRangeToast(1e3, 5e8, QString()));
        EXPECT_EQ(edit->text(), r.shown);
        EXPECT_EQ(unit->currentText(), "ms");
        for (int row : {0, 1}) EXPECT_DOUBLE_EQ(dwellNs(row), 1e6) << row;
    }
    // Nothing has been sent since the mark set before the switch to fixed dwell.
    EXPECT_TRUE(sent().empty()) << "the dwell mode sends nothing";

    // New steps take the default dwell, and no dwell cell opens the keypad.
    listButton("addStepButton")->click();
    ASSERT_EQ(list()->points().size(), 3u);
    EXPECT_DOUBLE_EQ(dwellNs(2), 2e6);
    // In fixed mode the dwell cells are not editable, so clicking one opens no keypad.
    EXPECT_TRUE(modalsDuring([&] { clickCell(table, 2, kDwellColumn); }).empty());
    // New List asks first; Yes resets to one step with the default dwell and the mode stays fixed.
    const std::vector<Modal> question = modalsDuring([&] { listButton("newListButton")->click(); }, QMessageBox::Yes);
    ASSERT_EQ(question.size(), 1u);
    EXPECT_EQ(question[0].text, "<center>Create new list</center>");
    ASSERT_EQ(list()->points().size(), 1u);
    EXPECT_DOUBLE_EQ(dwellNs(0), 2e6);
    EXPECT_FALSE(list()->listConfig()->isCellEditable(0, kDwellColumn));

    // Back to "Step": the cells are editable again and keep their dwell.
    listButton("stepDwellButton")->click();
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_TRUE(list()->listConfig()->isCellEditable(0, kDwellColumn));
    EXPECT_DOUBLE_EQ(dwellNs(0), 2e6);
}

TEST_F(ListScreensTest, CellsAreEditedOnTheKeypadAndTheAdvanceWordFlipsAtOnce)
{
    showState(STATE_LIST_TABLE);
    auto* table = in<ListTable>("listScreen", "stepTable");
    // The reference to row 0 is read after every edit, so each edit must change that same step in
    // place.
    const list_point& step = *list()->points().at(0);

    // The advance word flips without any keypad.
    for (const char* expected : {"Wait", "Run", "Wait"}) {
        // Clicking the advance cell flips the word at once, starting from "Run", with no modal
        // opening.
        EXPECT_TRUE(modalsDuring([&] { clickCell(table, 0, kAdvanceColumn); }).empty());
        EXPECT_EQ(step.advance, expected);
        EXPECT_EQ(table->item(0, kAdvanceColumn)->text(), expected);
    }

    const struct {
        std::vector<const char*> keys;
        const char* confirm;
        double frequency;  // in the unit below afterwards
        const char* unit;
        const char* toast;  // "before": none
    } entries[] = {
        {{"2", ".", "5"}, "GHz", 2.5, "GHz", "before"},
        {{"7", "5", "0"}, "MHz", 750, "MHz", "before"},
        {{"9"}, "Esc", 750, "MHz", "before"},
        {{"3", "0"}, "GHz", 750, "MHz", nullptr},  // above the 20 GHz maximum: the model's text
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.confirm);
        clearToast();
        typeOn([&] { clickCell(table, 0, 1); }, e.keys, QString::fromLatin1(e.confirm),
               [](VirtKeyboard& keypad) {
                   // The frequency keypad offers a dot but no sign, and its first unit key is GHz.
                   EXPECT_FALSE(keypad.signButton->isEnabled());
                   EXPECT_TRUE(keypad.dotButton->isEnabled());
                   EXPECT_EQ(keypad.unitButtons[0]->text(), "GHz");
               });
        EXPECT_DOUBLE_EQ(step.frequency, e.frequency);
        EXPECT_EQ(step.freq_units, e.unit);
        if (e.toast)
            EXPECT_EQ(toast(), e.toast);
        else
            EXPECT_NE(toast(), "before");
    }
    // The power keypad takes a sign.
    typeOn([&] { clickCell(table, 0, 2); }, {"5", "+/-"}, QStringLiteral("dBm"),
           [](VirtKeyboard& keypad) { EXPECT_TRUE(keypad.signButton->isEnabled()); });
    EXPECT_DOUBLE_EQ(step.power, -5);
}

TEST_F(ListScreensTest, FilesAreSavedLoadedAndDeletedWithTheirQuestions)
{
    showState(STATE_LIST_TABLE);
    auto* chooser = in<ListFiles>("listScreen", "fileChooser");
    auto* table = in<ListTable>("listScreen", "stepTable");
    const std::string saved = homeFile("list", "123.json");
    // Save opens the chooser with cancel enabled; the name cell of row 0 opens the filename
    // keypad, whose dot and sign keys are off, so names are made of digits.
    const auto saveAsNew = [&](std::vector<const char*> keys, const QString& confirm) {
        listButton("saveFileButton")->click();
        ASSERT_TRUE(chooser->isVisible());
        EXPECT_TRUE(listButton("cancelButton")->isEnabled());
        typeOn([&] { clickCell(chooser, 0, 1); }, keys, confirm,
               [](VirtKeyboard& keypad) {
                   EXPECT_EQ(keypad.windowTitle(), "List filename");
                   EXPECT_FALSE(keypad.dotButton->isEnabled());
                   EXPECT_FALSE(keypad.signButton->isEnabled());
               });
    };

    // "Esc" and an empty name store nothing and keep the chooser.
    saveAsNew({"1"}, QStringLiteral("Esc"));
    saveAsNew({}, QStringLiteral("ENTER"));
    EXPECT_TRUE(chooser->isVisible());
    // The "1" typed before "Esc" must not have become a file.
    EXPECT_FALSE(m_root.exists("home/kavri/orvak/list/1/1.json"));

    saveAsNew({"1", "2", "3"}, QStringLiteral("ENTER"));
    ASSERT_TRUE(m_root.exists(saved));
    // A name typed on the keypad goes into ListDefines without ".json", unlike a file chosen for
    // loading, which keeps it.
    EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.ListDefines), "123");
    EXPECT_TRUE(table->isVisible());
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_FALSE(listButton("cancelButton")->isEnabled());

    // The same name again: "Overwrite 123"; No leaves the file and the chooser.
    const std::string first = m_root.readFile(saved);
    // The added step makes the file content differ if it is overwritten.
    listButton("addStepButton")->click();
    listButton("saveFileButton")->click();
    // Typing the existing name opens the overwrite question after the keypad; the question names
    // the typed name, while a file chosen from the list is named with its extension.
    std::vector<Modal> asked =
        modalsDuring([&] { clickCell(chooser, 0, 1); }, QMessageBox::No, typing({"1", "2", "3"}, "ENTER"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].title, "List filename");
    EXPECT_EQ(asked[1].text, "<center>Overwrite 123</center>");
    EXPECT_EQ(m_root.readFile(saved), first);
    EXPECT_TRUE(chooser->isVisible());
    // Chosen from the list, Yes replaces it.
    const QList<QTableWidgetItem*> row = chooser->findItems(QStringLiteral("123.json"), Qt::MatchExactly);
    ASSERT_EQ(row.size(), 1);
    asked = modalsDuring([&] { clickCell(chooser, row.front()->row(), 1); }, QMessageBox::Yes);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "<center>Overwrite 123.json</center>");
    EXPECT_NE(m_root.readFile(saved), first);
    EXPECT_TRUE(table->isVisible());

    // Load replaces the steps and returns to the table.
    EXPECT_EQ(modalsDuring([&] { listButton("newListButton")->click(); }, QMessageBox::No).size(), 1u);
    ASSERT_EQ(list()->points().size(), 2u) << "New List answered No";
    EXPECT_EQ(modalsDuring([&] { listButton("newListButton")->click(); }, QMessageBox::Yes).size(), 1u);
    ASSERT_EQ(list()->points().size(), 1u);
    // ListDefines is cleared so the load must write it again.
    std::memset(m_window->workingCopy()->LIST.ListDefines, 0, KAVRI_TEXT_SIZE);
    listButton("loadFileButton")->click();
    clickCell(chooser, 0, 1);
    EXPECT_EQ(list()->points().size(), 2u);
    EXPECT_EQ(table->rowCount(), 2);
    EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.ListDefines), "123.json");
    EXPECT_TRUE(table->isVisible());

    // A 40-digit name is stored whole, and cut to 31 bytes in the working copy.
    const std::string digits40 = "1234567890123456789012345678901234567890";
    std::vector<const char*> keys;
    static const char* const kDigitKeys[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // Each digit character picks its key label; '7' - '0' is 7, which selects "7".
    for (char digit : digits40) keys.push_back(kDigitKeys[digit - '0']);
    saveAsNew(keys, QStringLiteral("ENTER"));
    EXPECT_TRUE(m_root.exists(homeFile("list", digits40 + ".json")));
    // The file keeps all 40 digits, while the working copy keeps only the first 31 characters.
    EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.ListDefines), digits40.substr(0, 31));

    // Delete: the question, then the chooser stays open without the file.
    listButton("deleteFileButton")->click();
    // Two files are listed, and row 0 holds 123.json, as the question text shows.
    ASSERT_EQ(chooser->rowCount(), 2);
    asked = modalsDuring([&] { clickCell(chooser, 0, 1); }, QMessageBox::No);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "<center>Delete 123.json</center>");
    EXPECT_TRUE(m_root.exists(saved));
    asked = modalsDuring([&] { clickCell(chooser, 0, 1); }, QMessageBox::Yes);
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_FALSE(m_root.exists(saved));
    EXPECT_TRUE(chooser->isVisible());
    // Only the file with the 40-digit name is left in the chooser.
    EXPECT_EQ(chooser->rowCount(), 1);
    EXPECT_EQ(chooser->item(0, 1)->text(), QString::fromStdString(digits40 + ".json"));

    // Left in the chooser, the screen comes back to it.
    m_window->change_state(STATE_RUN_MODE, STATE_NONE);
    EXPECT_FALSE(chooser->isVisible());
    m_window->change_state(STATE_LIST_TABLE, STATE_NONE);
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_TRUE(listButton("cancelButton")->isEnabled());
    listButton("cancelButton")->click();
    EXPECT_TRUE(table->isVisible());
}

TEST_F(ListScreensTest, StoreFailuresShowTheirTextAndChangeNothing)
{
    ASSERT_TRUE(m_root.writeFile(homeFile("list", "bad.json"), "{ not json"));
    // A folder named like a list file, so writing that file must fail.
    ASSERT_TRUE(m_root.makeFolder(homeFile("list", "55.json")));  // a folder where the file would go
    showState(STATE_LIST_TABLE);
    auto* chooser = in<ListFiles>("listScreen", "fileChooser");
    listButton("addStepButton")->click();
    // A marker in ListDefines shows that failed loads and saves leave the working copy alone.
    std::strcpy(m_window->workingCopy()->LIST.ListDefines, "kept");

    clearToast();
    listButton("loadFileButton")->click();
    // Only bad.json is listed, because the folder is skipped.
    ASSERT_EQ(chooser->rowCount(), 1) << "folders are no files";
    // Loading bad.json puts an error in the toast and keeps the two steps and the chooser.
    clickCell(chooser, 0, 1);
    EXPECT_NE(toast(), "before");
    EXPECT_FALSE(toast().isEmpty());
    EXPECT_EQ(list()->points().size(), 2u);
    EXPECT_TRUE(chooser->isVisible());

    clearToast();
    listButton("saveFileButton")->click();
    const std::vector<Modal> asked =
        modalsDuring([&] { clickCell(chooser, 0, 1); }, QMessageBox::Yes, typing({"5", "5"}, "ENTER"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].text, "<center>Overwrite 55</center>");
    EXPECT_EQ(toast(), "Failed to open list file for writing");
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.ListDefines), "kept");
}

TEST_F(ListScreensTest, NamesAreCutAtACharacterBoundary)
{
    // 30 letters and a two-byte letter: 32 bytes before ".json".
    const QString name = QString(30, QLatin1Char('a')) + QStringLiteral("\u00e9.json");
    writeListFile(m_root.file("home/kavri/orvak/list/"), name, {1});
    showState(STATE_LIST_TABLE);
    listButton("loadFileButton")->click();
    clickCell(in<ListFiles>("listScreen", "fileChooser"), 0, 1);
    // The loaded name keeps ".json", so its 37 bytes are cut; 31 bytes would end inside the
    // two-byte letter, so that letter is dropped whole and 30 letters remain.
    EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.ListDefines), std::string(30, 'a'));
}

TEST_F(ListScreensTest, WithoutAHomeFolderTheFilesAreRefusedWithTheStoresText)
{
    // The records stay where they are; only the screens are built without a root.
    m_handler = std::make_unique<EventHandler>();
    m_handler->InitChannels();
    ASSERT_TRUE(waitFor([&] { return m_handler->scpiClient && m_handler->scpiClient->isConnected(); }));
    {
        ScopedEnv noRoot("KAVRI_ROOT", "");
        // ScopedEnv puts the variable back when the block ends, once the screens have read it.
        m_window = std::make_unique<MainWindow>(nullptr, m_handler.get());
    }
    m_window->postInit();
    m_window->show();
    m_window->change_state(STATE_LIST_TABLE, STATE_NONE);
    listButton("loadFileButton")->click();
    // The load is refused with the store's text; the chooser stays hidden and the single step is
    // kept.
    EXPECT_EQ(toast(), "List base directory is empty");
    EXPECT_FALSE(in<ListFiles>("listScreen", "fileChooser")->isVisible());
    EXPECT_EQ(list()->points().size(), 1u);
}

TEST_F(ListScreensTest, EnableBoxConflictsAndFailuresUncheckIt)
{
    const struct {
        const char* what;
        double mask;
        bool failing;
        const char* toast;
        Sent wire;
    } cases[] = {
        {"FRSW enabled", 8, false, "cannot enable List with FRSW on", {":MODulation:ENABle:MASK 8"}},
        {"mask refused", 2, true, "command send failure", {":MODulation:ENABle:MASK 66", ":MODulation:ENABle:MASK 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setShared(LDT_MODUL_CFG, c.mask);
        m_host.clearRules();
        if (c.failing) m_host.onHeader(":MODulation:ENABle:MASK", Reply::error(-200, "Execution error"));
        showState(STATE_LIST_TABLE);
        QCheckBox* box = listBox();
        ASSERT_NE(box, nullptr);
        ASSERT_FALSE(box->isChecked());
        markNow();
        // setChecked runs the slot at once, so the toast is there as soon as it returns.
        box->setChecked(true);
        EXPECT_EQ(toast(), c.toast);
        EXPECT_TRUE(box->isChecked()) << "unchecked only once the slot has returned";
        ASSERT_TRUE(waitFor([&] { return !box->isChecked(); }));
        // A wait that never succeeds spins events for 50 ms, so late messages arrive before sent()
        // is compared.
        waitFor([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(sent(), c.wire);
        TearDown();
    }
}

TEST_F(ListScreensTest, ModulationOnAndOffStartAndStopACheckedList)
{
    const struct {
        const char* what;
        double mask;
        double listState;
        Sent on;
        bool enabledAfterOn;
    } cases[] = {
        {"unchecked", 0, 0, {}, true},
        {"checked, running", 64, 1, {}, false},  // shown while running: disabled already
        {"checked, stopped", 64, 0, {":LIST:STAT ON"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        setShared(LDT_RF_OUT, 1);  // the Modulation buttons work with RF on
        setShared(LDT_MODUL_CFG, c.mask);
        setShared(LDT_LIST_STAT, c.listState);
        showState(STATE_LIST_TABLE);
        QCheckBox* box = listBox();
        // The mask 64 holds the List bit, so the box starts checked exactly when the mask is
        // nonzero.
        EXPECT_EQ(box->isChecked(), c.mask != 0);
        ASSERT_TRUE(button("modOnButton")->isEnabled());
        // The box is disabled while the list runs.
        EXPECT_EQ(box->isEnabled(), c.listState == 0);
        markNow();
        button("modOnButton")->click();
        // On sends ":LIST:STAT ON" only for a checked list that is stopped.
        EXPECT_EQ(sentStarting(":LIST"), c.on);
        EXPECT_EQ(box->isEnabled(), c.enabledAfterOn);
        button("modOffButton")->click();
        // Off sends ":LIST:STAT OFF" only when the list ran before or On started it; the box is
        // enabled again and ListState is Off.
        const bool running = c.listState != 0 || !c.on.empty();
        EXPECT_EQ(sentStarting(":LIST"), running ? Sent{":LIST:STAT OFF"} : Sent{});
        EXPECT_TRUE(box->isEnabled());
        EXPECT_EQ(m_window->workingCopy()->LIST.ListState, Off);
        TearDown();
    }

    // Shown while a modulation runs, the box cannot be changed.
    setShared(LDT_MODUL_CFG, 64);
    setShared(LDT_LIST_STAT, 1);
    showState(STATE_CW_MOD);
    // The call happens on the CW screen before switching, and the box must then come up disabled.
    m_handler->isModulationsOn();
    m_window->change_state(STATE_LIST_TABLE, STATE_NONE);
    EXPECT_FALSE(listBox()->isEnabled());
    EXPECT_EQ(label("titleLabel")->text(), "   List Mode - Configure and upload frequency list");
}

TEST_F(ListScreensTest, PatternStepsStartAtTheMinimaAndNewAsksNothing)
{
    // New pattern steps take the minima, 50 ns on and off and 2 loops, not the defaults.
    setShared(LDT_PATT_TIME_MIN, 50);
    setShared(LDT_PATT_TIME_DEF, 5000);
    setShared(LDT_PATT_STEPS_MIN, 2);
    setShared(LDT_PATT_STEPS_DEF, 7);
    showState(STATE_PATTERN_TABLE);
    EXPECT_EQ(label("titleLabel")->text(), "   Pattern Mode - Create an on/off timing pattern");
    const auto expectMinima = [&](size_t steps) {
        ASSERT_EQ(pattern()->points().size(), steps);
        for (const pattern_point* step : pattern()->points()) {
            double on = 0;
            double off = 0;
            unitToCanonical(QuantityTime, QString::fromStdString(step->on_time_units), step->on_time, on);
            unitToCanonical(QuantityTime, QString::fromStdString(step->off_time_units), step->off_time, off);
            EXPECT_DOUBLE_EQ(on, 50);
            EXPECT_DOUBLE_EQ(off, 50);
            EXPECT_EQ(step->loops, 2);
        }
    };
    expectMinima(1);
    patternButton("addStepButton")->click();
    patternButton("addStepButton")->click();
    expectMinima(3);
    // Unlike the list screen, New asks no question here.
    EXPECT_TRUE(modalsDuring([&] { patternButton("newListButton")->click(); }).empty());
    expectMinima(1);
    // Deleting the only step is refused with a toast.
    patternButton("deleteStepButton")->click();
    EXPECT_FALSE(toast().isEmpty()) << "the only step stays";
    expectMinima(1);
}

TEST_F(ListScreensTest, RepetitionsTakeThousandsWithK)
{
    showState(STATE_PATTERN_TABLE);
    auto* table = in<ListTable>("patternScreen", "stepTable");
    const pattern_point& step = *pattern()->points().at(0);
    const struct {
        std::vector<const char*> keys;
        const char* confirm;
        int loops;
    } entries[] = {
        {{"3"}, "K", 3000},
        {{"3"}, "Enter", 3},
        {{"9"}, "Esc", 3},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.confirm);
        typeOn([&] { clickCell(table, 0, kRepetitionColumn); }, e.keys, QString::fromLatin1(e.confirm),
               [](VirtKeyboard& keypad) {
                   // For repetitions the first two unit keys are off and the first is blank.
                   EXPECT_FALSE(keypad.unitButtons[0]->isEnabled());
                   EXPECT_FALSE(keypad.unitButtons[1]->isEnabled());
                   EXPECT_EQ(keypad.unitButtons[0]->text(), "");
                   EXPECT_EQ(keypad.unitButtons[2]->text(), "K");
                   EXPECT_EQ(keypad.unitButtons[3]->text(), "Enter");
               });
        EXPECT_EQ(step.loops, e.loops);
    }
    // An on time is entered in its time units.
    typeOn([&] { clickCell(table, 0, 1); }, {"2"}, kMicroSeconds);
    EXPECT_EQ(step.on_time, 2);
    EXPECT_EQ(step.on_time_units, "\u00b5s");
}

TEST_F(ListScreensTest, PatternEnableIsRefusedBesideListAndFreeWhileRunning)
{
    setShared(LDT_MODUL_CFG, 64);
    setShared(LDT_LIST_STAT, 1);
    showState(STATE_CW_MOD);
    m_handler->isModulationsOn();
    m_window->change_state(STATE_PATTERN_TABLE, STATE_NONE);
    QCheckBox* box = patternBox();
    // Unlike the list box, the pattern box stays enabled while a modulation runs.
    EXPECT_TRUE(box->isEnabled()) << "the pattern box stays free while modulations run";
    markNow();
    box->setChecked(true);
    EXPECT_EQ(toast(), "cannot enable Pattern with List on");
    ASSERT_TRUE(waitFor([&] { return !box->isChecked(); }));
    waitFor([] { return false; }, std::chrono::milliseconds(50));
    // The refusal still sends the mask, unchanged at 64, and the box is unchecked after the slot
    // returns.
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 64"});

    // Without List the bit joins the mask.
    TearDown();
    setShared(LDT_MODUL_CFG, 2);
    showState(STATE_PATTERN_TABLE);
    markNow();
    patternBox()->setChecked(true);
    // 2 + 128 = 130: the pattern bit is 128, sent at once and kept checked.
    EXPECT_EQ(sent(), Sent{":MODulation:ENABle:MASK 130"});
    EXPECT_TRUE(patternBox()->isChecked());
}

TEST_F(ListScreensTest, PatternFilesAndUpload)
{
    setShared(LDT_PULS_STAT, 1);
    showState(STATE_PATTERN_TABLE);
    auto* chooser = in<ListFiles>("patternScreen", "fileChooser");
    patternButton("saveFileButton")->click();
    ASSERT_TRUE(chooser->isVisible());
    typeOn([&] { clickCell(chooser, 0, 1); }, {"7"}, QStringLiteral("ENTER"),
           [](VirtKeyboard& keypad) { EXPECT_EQ(keypad.windowTitle(), "Pattern filename"); });
    EXPECT_TRUE(m_root.exists(homeFile("pattern", "7.json")));
    // A typed pattern name goes into PatternDefines without ".json".
    EXPECT_EQ(definesOf(m_window->workingCopy()->LIST.PatternDefines), "7");
    EXPECT_TRUE(in<ListTable>("patternScreen", "stepTable")->isVisible());

    // Pulse on: pulse and pattern off around the block, then pattern alone on.
    markNow();
    const std::vector<Modal> boxes = modalsDuring([&] { patternButton("uploadButton")->click(); });
    EXPECT_EQ(sent(), (Sent{":PULS:STAT OFF", ":PATT:STAT OFF", blockMessage(patternDataBlock(pattern()->points())),
                            ":PATT:STAT ON"}));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "Upload Pattern to Device");
    EXPECT_EQ(boxes[0].text, "Succeeded!");

    // A refused block opens no box and puts the failure text in the toast.
    m_host.onHeader(":PATT:DATA", Reply::error(-200, "Execution error"));
    EXPECT_TRUE(modalsDuring([&] { patternButton("uploadButton")->click(); }).empty());
    EXPECT_EQ(toast(), "command send failure");
}

TEST_F(ListScreensTest, Screenshots)
{
    // The written file gives the list chooser a row in its screenshot.
    writeListFile(m_root.file("home/kavri/orvak/list/"), "2400.json", {2.4, 2.5});
    showState(STATE_LIST_TABLE);
    listButton("addStepButton")->click();
    expectScreenshot(saveScreenshot(m_window.get(), "list_table"), QSize(1280, 800));
    listButton("loadFileButton")->click();
    expectScreenshot(saveScreenshot(m_window.get(), "list_files"), QSize(1280, 800));
    m_window->change_state(STATE_PATTERN_TABLE, STATE_NONE);
    expectScreenshot(saveScreenshot(m_window.get(), "pattern_table"), QSize(1280, 800));
    patternButton("saveFileButton")->click();
    expectScreenshot(saveScreenshot(m_window.get(), "pattern_files"), QSize(1280, 800));
}

}  // namespace
