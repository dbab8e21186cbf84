// Every word fits its screen: a main window over the fake host, with the longest texts a
// portable instrument shows (full battery, 20 GHz at millihertz resolution, every option),
// is walked through every screen and view; each shown label's and button's text must fit
// the room its widget draws it in, and so must each value field's. The fonts are those of sim/fonts/fonts.conf, as in the
// simulator. A picture of each view is saved.
#include "gui_fixture.h"

#include "gui_portable/buttonintf.h"
#include "gui_portable/wdgfuncbuttons.h"
#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QTextDocument>

#include <functional>
#include <string>

namespace {

using namespace kavri::testsupport;
using namespace OrvakElec::HandheldGui;

// The text a button shows: "&&" is one "&", a single "&" marks a shortcut and is not drawn.
QString drawnText(const QString& text)
{
    // Example: "CW && Modulation" becomes "CW & Modulation", "&Save" becomes "Save", and a lone
    // "&" at the end is dropped because no character follows it.
    QString drawn;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) {
            drawn += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
            drawn += QLatin1Char('&');
            // Skipping the second "&" of a pair keeps it from being read again as a new marker, so
            // "&&&x" gives "&x".
            ++i;
        }
    }
    return drawn;
}

// Builds one report line, naming a widget that has no object name by its class, for example QLabel
// "Battery": needs 120x24, has 100x24.
QString describe(const QWidget& widget, const QString& text, QSize need, QSize room)
{
    return QStringLiteral("%1 \"%2\": needs %3x%4, has %5x%6")
        .arg(widget.objectName().isEmpty() ? QString::fromLatin1(widget.metaObject()->className())
                                           : widget.objectName(),
             text)
        .arg(need.width())
        .arg(need.height())
        .arg(room.width())
        .arg(room.height());
}

// The size a label's text takes in its font; a wrapped text is measured at the label's width.
QSize labelNeed(const QLabel& label, const QRect& room)
{
    // AutoText counts as rich when Qt::mightBeRichText sees markup in it, so such labels are
    // measured as laid-out HTML rather than as plain text.
    if (label.textFormat() == Qt::RichText ||
        (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()))) {
        QTextDocument document;
        // A zero document margin measures the text alone, without the document's own padding
        // around it.
        document.setDocumentMargin(0);
        document.setDefaultFont(label.font());
        document.setHtml(label.text());
        // Without word wrap the document keeps its natural width, so an over-long line shows up as
        // too wide rather than too tall.
        if (label.wordWrap()) document.setTextWidth(room.width());
        return document.size().toSize();
    }
    const QFontMetrics metrics(label.font());
    // Wrapped plain text is laid out at the room's width with a 100000-pixel height that never
    // limits it, so overflow shows as a height greater than the room's.
    if (label.wordWrap())
        return metrics.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, label.text()).size();
    // Unwrapped text is measured in a 100000-pixel square. Explicit newlines still start new
    // lines, so the width is that of the longest line.
    return metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop, label.text()).size();
}

// Every shown label, button and value field under `root` whose text does not fit.
QStringList cutTexts(QWidget& root)
{
    QStringList cuts;
    // isVisible is false for widgets on screens not shown, so only the current view's texts are
    // checked. Empty texts are skipped because they need no room.
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty()) continue;
        const int margin = label->margin();
        // The label's margin comes off every side, so a 200x30 contents rect with margin 4 leaves
        // 192x22.
        const QRect room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        const QSize need = labelNeed(*label, room);
        if (need.width() > room.width() || need.height() > room.height())
            cuts << describe(*label, label->text(), need, room.size());
    }
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (!button->isVisible() || button->text().isEmpty()) continue;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        // The room is where the button's own style places its contents, using the state and text
        // copied into option.
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QString text = drawnText(button->text());
        // The raw text is measured with Qt::TextShowMnemonic, which handles the ampersands itself.
        // The drawnText form appears only in the report.
        const QSize need = QFontMetrics(button->font()).size(Qt::TextShowMnemonic, button->text());
        if (need.width() > room.width() || need.height() > room.height())
            cuts << describe(*button, text, need, room.size());
    }
    for (QLineEdit* edit : root.findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || edit->text().isEmpty()) continue;
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.rect = edit->rect();
        // The frame width is asked of the style only when the edit has a frame, so a frameless
        // edit loses no room to it.
        option.lineWidth =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
        option.state |= QStyle::State_Sunken;
        // The line edit keeps two pixels free on each side of its text.
        const QRect room = edit->style()
                               ->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                               .marginsRemoved(edit->textMargins())
                               .adjusted(2, 0, -2, 0);
        // Values are single lines, so only one-line width and font height are compared. A
        // 100-pixel-wide contents rect leaves 96 after the two pixels kept on each side.
        const QSize need = QFontMetrics(edit->font()).size(Qt::TextSingleLine, edit->text());
        if (need.width() > room.width() || need.height() > room.height())
            cuts << describe(*edit, edit->text(), need, room.size());
    }
    return cuts;
}

class TextFitTest : public WindowTest {
protected:
    void SetUp() override
    {
        // The base setup runs first, and the longest values are then put in the shared store
        // before any test shows the window.
        WindowTest::SetUp();
        // The widest values of a portable instrument.
        setSharedText(LDT_INF_MODEL, "ZRX6535P");
        setSharedText(LDT_INF_SERIAL, "2300017");
        setSharedText(LDT_OPT, "20G,MOD,PLS,PAT,LP,BAT");
        setSharedText(LDT_FIRM, "1.10.12");
        setSharedText(LDT_FPGA, "fpga 10.12 r3");
        setSharedText(LDT_HARD, "D");
        setSharedText(LDT_HOST, "ZRX6535P-2300017");
        setSharedText(LDT_CALIB_DATE, "28.02.2026");
        // 19999999999.999 has eleven digits before the point and three after, and -110.0 adds a
        // sign to three digits.
        setShared(LDT_FREQ, 19999999999.999);
        setShared(LDT_PWR, -110.0);
        setShared(LDT_BATT, 100);
        setShared(LDT_TEMP, 38.5);
    }

public:
    // Finds a tab by its exact stored text, so ampersands must be written as stored, e.g. "CW &&
    // Modulation". A missing tab is a non-fatal failure, and nothing is clicked.
    void tab(const char* text) const
    {
        for (IntfButton* tab : m_window->tabBar()->buttons())
            if (tab->text() == QLatin1String(text)) return tab->click();
        ADD_FAILURE() << "no tab " << text;
    }
    void modulationTab(const char* text) const
    {
        // The modulation buttons are searched under modulationTabs only after the CW && Modulation
        // tab is clicked, so each call opens that tab first.
        tab("CW && Modulation");
        for (QPushButton* button : widget<QWidget>("modulationTabs")->findChildren<QPushButton*>())
            if (button->text() == QLatin1String(text)) return button->click();
        ADD_FAILURE() << "no modulation tab " << text;
    }
    void click(const char* name, const char* screen = nullptr) const
    {
        // With no screen given, the search spans the whole window and takes a button with that
        // object name; naming a screen limits the search to that widget.
        QWidget* within = screen ? widget<QWidget>(screen) : m_window.get();
        auto* found = within ? within->findChild<QPushButton*>(QString::fromLatin1(name)) : nullptr;
        // A fatal assertion inside a helper returns only from click, so the loop goes on and the
        // rest of the view's checks still run.
        ASSERT_NE(found, nullptr) << name;
        found->click();
    }
};

TEST_F(TextFitTest, EveryLabelAndButtonOfEveryViewFitsItsWidget)
{
    // Views run in this order and share the window's state. An entry that only clicks a button
    // relies on where the entry before it left off: sweep_frequency_sweep stays on the Sweep tab
    // with frequency chosen, and system_lan stays on the System tab. Moving or removing an entry
    // changes what the following ones check.
    const struct {
        const char* name;
        std::function<void(TextFitTest&)> visit;
    } views[] = {
        {"cw_am", [](TextFitTest& t) { t.modulationTab("AM"); }},
        {"cw_fm", [](TextFitTest& t) { t.modulationTab("FM"); }},
        {"cw_pm", [](TextFitTest& t) { t.modulationTab("PM"); }},
        {"cw_pulse", [](TextFitTest& t) { t.modulationTab("Pulse"); }},
        {"sweep_frequency_step",
         [](TextFitTest& t) {
             t.tab("Sweep");
             t.click("sweepFrequencyButton");
             t.click("sweepStepButton");
         }},
        {"sweep_frequency_sweep", [](TextFitTest& t) { t.click("sweepSweepButton"); }},
        {"sweep_power_step",
         [](TextFitTest& t) {
             t.click("sweepPowerButton");
             t.click("sweepStepButton");
         }},
        {"sweep_power_sweep", [](TextFitTest& t) { t.click("sweepSweepButton"); }},
        {"runmode_continuous",
         [](TextFitTest& t) {
             t.tab("Run Mode");
             t.click("contButton");
         }},
        {"runmode_triggered", [](TextFitTest& t) { t.click("trigButton"); }},
        {"list_table", [](TextFitTest& t) { t.tab("List"); }},
        {"list_files", [](TextFitTest& t) { t.click("loadFileButton", "listScreen"); }},
        {"pattern_table", [](TextFitTest& t) { t.modulationTab("Pattern"); }},
        {"pattern_files", [](TextFitTest& t) { t.click("saveFileButton", "patternScreen"); }},
        {"system", [](TextFitTest& t) { t.tab("System"); }},
        {"system_update", [](TextFitTest& t) { t.click("updButton"); }},
        {"system_lan", [](TextFitTest& t) { t.click("lanButton"); }},
        {"system_recall", [](TextFitTest& t) { t.click("recallButton"); }},
        {"about", [](TextFitTest& t) { t.tab("About"); }},
    };
    // The window is shown once before the loop; until then no widget is visible, and cutTexts
    // would find nothing to check.
    showWindow();
    for (const auto& view : views) {
        // SCOPED_TRACE adds the view's name to every failure raised in this pass, including those
        // raised inside the helpers.
        SCOPED_TRACE(view.name);
        // Whatever boxesDuring collects while the view is entered must be empty, and its entries
        // are listed in the failure joined by "|".
        const QStringList boxes = boxesDuring([&] { view.visit(*this); });
        EXPECT_TRUE(boxes.isEmpty()) << boxes.join(QLatin1Char('|')).toStdString();
        // Texts are checked over the whole window, so parts shown on every view, such as the tab
        // bar, are checked again each time.
        const QStringList cuts = cutTexts(*m_window);
        EXPECT_TRUE(cuts.isEmpty()) << cuts.join(QLatin1Char('\n')).toStdString();
        // The picture is saved under the view's name and passed to expectScreenshot together with
        // the size 1280x800.
        expectScreenshot(saveScreenshot(m_window.get(), QString::fromLatin1(view.name)), QSize(1280, 800));
    }
}

}  // namespace
