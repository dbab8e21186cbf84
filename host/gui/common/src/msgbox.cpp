/*
 * Provides the panel's frameless, fixed-size message box, an optional progress bar inside it, and
 * a Yes/No confirmation helper. cMessageBox forces the size given at construction on every resize;
 * when set to close itself, each show starts a 100 ms timer whose ticks advance the progress bar
 * until the tick limit ends the box with result 0. confirmAction sizes and places such a box from
 * its parent, runs it with exec and reports whether Yes was chosen.
 */
#include "gui_common/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QProgressBar>
#include <QRect>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimerEvent>

namespace {

// A self-closing box lasts kTickMs times the tick limit, e.g. 30 ticks give about 3 seconds.
constexpr int kTickMs = 100;
constexpr int kPercentMax = 100;

const char* const kBoxStyle =
    "QMessageBox {  background-color: rgb(240, 240, 240);  border: 2px solid rgb(34, 132, 173);"
    "  border-radius: 6px;}QLabel {  background-color: rgb(240, 240, 240);"
    "  color: rgb(0, 0, 0);}"
    "QPushButton {  background: qlineargradient(x1:0, y1:0, x2:0, y2:1,    stop:0 rgb(205, 205, 205), stop:1 rgb(170, "
    "170, 170));"
    "  border: 1px solid rgb(34, 132, 173);  border-radius: 4px;  color: black;"
    "  min-width: 120px;  min-height: 48px;}"
    "QPushButton:pressed {  background: qlineargradient(x1:0, y1:0, x2:0, y2:1,    stop:0 rgb(130, 243, 255), stop:1 "
    "rgb(90, 195, 255));"
    "}";

// confirmAction's geometry, as shares of the parent's size.
constexpr int kConfirmWidthPercent = 60;
constexpr int kConfirmHeightPercent = 30;
constexpr int kConfirmFontDivisor = 28;  // font pixel size = parent height / 28
// In confirmAction the box is not self-closing, so this limit starts no timer there.
constexpr int kConfirmTickLimit = 30;

}  // namespace

// The inner bar is a child of this widget and shows percent 0 to 100 until setProgressBar changes
// the range.
cProgressBar::cProgressBar(QWidget* parent) : QWidget(parent), m_bar(new QProgressBar(this))
{
    setContextMenuPolicy(Qt::NoContextMenu);
    m_bar->setRange(0, kPercentMax);
    m_bar->setTextVisible(true);
    m_bar->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

cProgressBar::~cProgressBar() = default;

cMessageBox::cMessageBox(QWidget* parent, int width, int height)
    : QMessageBox(parent), m_fixedWidth(width), m_fixedHeight(height)
{
    setWindowModality(Qt::NonModal);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setStyleSheet(QString::fromLatin1(kBoxStyle));
}

cMessageBox::~cMessageBox() = default;

// Replaces any earlier bar. The range comes from m_selfClosing and m_tickLimit at this moment, so
// those must be set first: a self-closing box with limit 30 gets a 0 to 30 bar counted in ticks,
// any other box a 0 to 100 percent bar.
void cMessageBox::setProgressBar(const QRect& where)
{
    m_progressBar = std::make_unique<cProgressBar>(this);
    m_progressBar->setGeometry(where);
    m_progressBar->setStyleSheet(PROGRESS_BAR_STYLE);
    QProgressBar* bar = m_progressBar->bar();
    bar->resize(m_progressBar->size());
    bar->setRange(0, m_selfClosing ? m_tickLimit : kPercentMax);
    bar->reset();
    bar->setValue(0);
}

void cMessageBox::onBnYesClicked(bool)
{
    done(QMessageBox::Yes);
}

void cMessageBox::onBnNoClicked(bool)
{
    done(QMessageBox::No);
}

void cMessageBox::setProgress(int value)
{
    // Clamped to 0..100, so -5 shows 0 and 150 shows 100.
    if (m_progressBar) m_progressBar->bar()->setValue(qBound(0, value, kPercentMax));
}

void cMessageBox::setInfoText(const QString& text)
{
    setInformativeText(text);
}

void cMessageBox::showEvent(QShowEvent*)
{
    // Deliberately not the message box's own handling: callers place the box themselves, and a
    // box without buttons must not get an OK button.
    m_tickCount = 0;
    // Only a self-closing box ticks; Qt::CoarseTimer lets each 100 ms interval drift slightly.
    if (m_selfClosing) m_tickTimer.start(kTickMs, Qt::CoarseTimer, this);
}

void cMessageBox::hideEvent(QHideEvent* event)
{
    // An ended box ticks no more; the next show counts from 0 again.
    m_tickTimer.stop();
    QMessageBox::hideEvent(event);
}

void cMessageBox::timerEvent(QTimerEvent* event)
{
    // Timers other than the tick timer keep QMessageBox's handling.
    if (event->timerId() != m_tickTimer.timerId()) {
        QMessageBox::timerEvent(event);
        return;
    }
    ++m_tickCount;
    if (m_progressBar) m_progressBar->bar()->setValue(m_tickCount);
    if (m_tickCount >= m_tickLimit) {
        m_tickTimer.stop();
        // The result 0 is neither Yes nor No, so a caller can tell a timed-out box apart.
        done(0);
    }
}

void cMessageBox::resizeEvent(QResizeEvent* event)
{
    // Each resize forces the box back to the size given at construction, whatever its text or
    // buttons would ask for.
    setFixedWidth(m_fixedWidth);
    setFixedHeight(m_fixedHeight);
    QMessageBox::resizeEvent(event);
}

QString touchBoxButtonsStyle()
{
    return QStringLiteral("QMessageBox QPushButton { min-width: 120px; min-height: 48px; }");
}

bool confirmAction(QWidget* parent, const QString& text, const QString& informativeText)
{
    if (parent == nullptr) {
        // The box is sized and placed from its screen; without one, no destructive step runs.
        qWarning() << "confirmAction: no parent screen, taken as No:" << text;
        return false;
    }
    // E.g. an 800 by 480 parent gives a 480 by 144 box, 17-pixel text and a top-left corner at
    // (160, 168) in parent coordinates, then mapped to the screen.
    const int boxWidth = kConfirmWidthPercent * parent->width() / 100;
    const int boxHeight = kConfirmHeightPercent * parent->height() / 100;
    const int fontPixels = parent->height() / kConfirmFontDivisor;
    const QPoint position =
        parent->mapToGlobal(QPoint((parent->width() - boxWidth) / 2, (parent->height() - boxHeight) / 2));

    cMessageBox box(parent, boxWidth, boxHeight);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // No is the default, so a stray Return does not confirm.
    box.setDefaultButton(QMessageBox::No);
    box.setSelfClosing(false);
    box.setTickLimit(kConfirmTickLimit);

    QFont boxFont = QApplication::font();
    boxFont.setPixelSize(fontPixels);
    boxFont.setWeight(QFont::Bold);
    box.setFont(boxFont);
    box.setText(QStringLiteral("<center>%1</center>").arg(text));
    if (!informativeText.isEmpty()) box.setInformativeText(QStringLiteral("<center>%1</center>").arg(informativeText));

    // Buttons use a default-weight font at the same pixel size, not the bold box font.
    QFont buttonFont;
    buttonFont.setPixelSize(fontPixels);
    for (QMessageBox::StandardButton which : {QMessageBox::Yes, QMessageBox::No})
        box.button(which)->setFont(buttonFont);
    box.move(position);

    if (!informativeText.isEmpty()) {
        // The last QLabel child is taken as the informative text's label and set to italic at
        // normal weight.
        const QList<QLabel*> labels = box.findChildren<QLabel*>();
        if (labels.size() > 1) {
            QFont informativeFont;
            informativeFont.setWeight(QFont::Normal);
            informativeFont.setItalic(true);
            labels.last()->setFont(informativeFont);
        }
    }

    qDebug() << "confirmAction: parent size" << parent->size() << "dlgW" << boxWidth << "dlgH" << boxHeight << "pos"
             << position << "parent global pos" << parent->mapToGlobal(QPoint(0, 0));
    // exec blocks until the box ends; any result other than Yes counts as not confirmed.
    return box.exec() == QMessageBox::Yes;
}
