// Message boxes of the front panel. cMessageBox: a frameless QMessageBox of fixed size that can
// close itself after a number of 100 ms ticks and carry a progress strip. confirmAction: the
// Yes/No question before a destructive or long operation.
#pragma once

#include <QBasicTimer>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <memory>

class QProgressBar;
class QRect;

// The progress strip of a message box. Internal linkage: each including unit holds its own copy.
static const QString PROGRESS_BAR_STYLE =
    QStringLiteral("QProgressBar {background-color: #74c8ff;color: #ffffff;border-style: outset;border-width: 0px;"
                   "border-color: #74c8ff;border-radius: 0px;font-family:'Segoe UI';font-size:25px;"
                   "font-weight:regular;text-align: centered; }QProgressBar::chunk {background-color: #010327; }");

// The strip a message box shows its progress in: a widget holding one QProgressBar.
class cProgressBar final : public QWidget {
    Q_OBJECT

public:
    explicit cProgressBar(QWidget* parent);
    ~cProgressBar() override;

    QProgressBar* bar() const { return m_bar; }

private:
    QProgressBar* m_bar;  // child: goes with the widget
};

class cMessageBox final : public QMessageBox {
    Q_OBJECT

public:
    // A box of `width` x `height` on `parent`, kept at that size; without buttons, text or
    // position (the caller sets them) and not self-closing.
    cMessageBox(QWidget* parent, int width, int height);
    ~cMessageBox() override;

    // Ticks of 100 ms after which a self-closing box ends with 0; the range of its progress strip.
    void setTickLimit(int ticks) { m_tickLimit = ticks; }
    int tickLimit() const { return m_tickLimit; }
    // A self-closing box counts ticks from every show on.
    void setSelfClosing(bool selfClosing) { m_selfClosing = selfClosing; }
    bool isSelfClosing() const { return m_selfClosing; }
    // Ticks since the box was last shown.
    int tickCount() const { return m_tickCount; }

    // Adds the progress strip at `where` (box coordinates), at 0; replaces an earlier one.
    void setProgressBar(const QRect& where);
    cProgressBar* progressBar() const { return m_progressBar.get(); }

public slots:
    void onBnYesClicked(bool checked = false);
    void onBnNoClicked(bool checked = false);
    // Sets the strip to `value` held to 0..100; nothing without a strip.
    void setProgress(int value);
    void setInfoText(const QString& text);

protected:
    void timerEvent(QTimerEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_tickLimit = 10;
    bool m_selfClosing = false;
    int m_tickCount = 0;
    int m_fixedWidth;
    int m_fixedHeight;
    std::unique_ptr<cProgressBar> m_progressBar;  // also a child of the box
    QBasicTimer m_tickTimer;
};

// Asks `text` (bold, centred) with `informativeText` under it (normal italics; none when
// empty) in a Yes/No box over the middle of `parent`, No as default. True for Yes.
bool confirmAction(QWidget* parent, const QString& text, const QString& informativeText);

// The rule that makes the buttons of every message box large enough for a finger (at least
// 48 pixels high); the front panel sets it on the whole application.
QString touchBoxButtonsStyle();
