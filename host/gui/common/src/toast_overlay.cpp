/*
 * A frameless, always-on-top window that passes input through and shows a rounded, translucent
 * message bubble near the bottom of its parent. present lays out, sizes, places and masks the
 * window, then shows it fully opaque. showMessage also arms a single-shot timer that starts the
 * opacity fade, and when the fade finishes the window is hidden. An application-wide event filter
 * starts the fade on any mouse press or touch while the toast is visible, so a click dismisses it.
 * The font size depends on the parent's height at construction time.
 */
#include "gui_common/toast_overlay.h"

#include "toast_config.h"

#include <QBitmap>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

constexpr int kBackgroundAlpha = 204;  // 80 % opaque
constexpr int kMinPointSize = 16;
// Example: a parent 600 px tall gives 21 pt; below about 457 px the 16 pt minimum applies.
constexpr float kPointSizePerPixel = 0.035f;  // of the parent's height
constexpr int kDefaultTimeoutMs = 3000;
constexpr int kFadeMs = 500;
constexpr double kWrapShare = 0.8;     // text wraps at this share of the parent's width
constexpr double kBottomShare = 0.15;  // gap under the toast, share of the parent's height
constexpr int kPadWidth = 60;
constexpr int kPadHeight = 40;
constexpr int kTextInsetX = 20;
constexpr int kTextInsetY = 10;
constexpr qreal kCornerRadius = 25;
constexpr int kLayoutHeight = 1000;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

int pointSizeFor(const QWidget* parent)
{
    const int scaled = parent ? static_cast<int>(kPointSizePerPixel * static_cast<float>(parent->height())) : 0;
    return std::max(kMinPointSize, scaled);
}

int timeoutMs(float seconds)
{
    // Zero, negative or NaN seconds fall back to the three-second default.
    if (!(seconds > 0)) return kDefaultTimeoutMs;
    const float ms = seconds * 1000.0f;
    // A float at or above 2^31 does not fit an int.
    if (!(ms < 2147483648.0f)) return std::numeric_limits<int>::max();
    // Example: 1.5 seconds gives 1500 ms.
    return static_cast<int>(ms);
}

}  // namespace

ToastOverlay::ToastOverlay(QWidget* parent)
    : ToastOverlay(parent, ToastConfig::DefaultBgColor, ToastConfig::DefaultTextColor)
{}

ToastOverlay::ToastOverlay(QWidget* parent, const QColor& background, const QColor& text)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput),
      m_background(background), m_textColor(text), m_pointSize(pointSizeFor(parent))
{
    // Replaces any alpha the given colour had, so every toast is equally translucent.
    m_background.setAlpha(kBackgroundAlpha);
    setAttribute(Qt::WA_TranslucentBackground);

    m_effect = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(m_effect);
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ToastOverlay::startFadeOut);
    m_fade = new QPropertyAnimation(m_effect, "opacity", this);
    m_fade->setDuration(kFadeMs);
    connect(m_fade, &QPropertyAnimation::finished, this, &QWidget::hide);

    // Watches the events of the whole application to catch a click anywhere; the destructor
    // removes the filter.
    qApp->installEventFilter(this);
}

ToastOverlay::~ToastOverlay()
{
    // The application object may already be gone during teardown, so it is checked first.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

void ToastOverlay::showMessage(const QString& text, float seconds)
{
    // The timer is armed only when the toast was actually shown; showPersistent never arms it, so
    // that text stays until a click or hideImmediate.
    if (present(text)) m_timer->start(timeoutMs(seconds));
}

void ToastOverlay::showPersistent(const QString& text)
{
    present(text);
}

bool ToastOverlay::present(const QString& text)
{
    if (parentWidget() == nullptr) {
        // Placement needs the parent's size; the program always gives its main window.
        qWarning() << "ToastOverlay: no parent window, notice not shown:" << text;
        return false;
    }
    m_text = text;
    // Stops a pending timeout and a running fade, so a new message starts fresh at full opacity.
    m_timer->stop();
    m_fade->stop();
    updateLayout(text);
    setOpacity(1.0);
    show();
    raise();
    return true;
}

void ToastOverlay::hideImmediate()
{
    m_timer->stop();
    m_fade->stop();
    hide();
}

void ToastOverlay::startFadeOut()
{
    // A timeout or click on a toast that is already hidden starts no fade.
    if (!isVisible()) return;
    m_fade->stop();
    m_fade->setStartValue(1.0);
    m_fade->setEndValue(0.0);
    m_fade->start();
}

double ToastOverlay::opacity() const
{
    return m_effect->opacity();
}

void ToastOverlay::setOpacity(double opacity)
{
    m_effect->setOpacity(opacity);
}

QFont ToastOverlay::textFont() const
{
    return QFont(QStringLiteral("Arial"), m_pointSize, QFont::Bold, false);
}

void ToastOverlay::updateLayout(const QString& text)
{
    const QWidget* parent = parentWidget();
    const QFont font = textFont();
    setFont(font);

    const int wrapWidth = static_cast<int>(kWrapShare * parent->width());
    // Example: a parent 1000 px wide wraps at 800 px; a 300x40 text box makes the window 360x80.
    const QRect box = QFontMetrics(font).boundingRect(QRect(0, 0, wrapWidth, kLayoutHeight), kTextFlags, text);
    setFixedSize(box.width() + kPadWidth, box.height() + kPadHeight);

    const int x = (parent->width() - width()) / 2;
    // Example: a parent 600 px tall and a window 80 px high give y = 520 - 90 = 430.
    const int y = static_cast<int>((parent->height() - height()) - kBottomShare * parent->height());
    // The toast is its own top-level window, so parent coordinates are mapped to the screen.
    move(parent->mapToGlobal(QPoint(x, y)));

    // The mask cuts the window to the rounded rectangle, so the corners are not part of the
    // window.
    QBitmap shape(size());
    shape.clear();
    QPainter painter(&shape);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::color1);
    painter.setPen(Qt::color1);
    painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius, Qt::AbsoluteSize);
    painter.end();
    setMask(shape);
}

void ToastOverlay::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QBrush(m_background, Qt::SolidPattern));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(rect(), kCornerRadius, kCornerRadius, Qt::AbsoluteSize);
    painter.setPen(m_textColor);
    painter.setFont(textFont());
    // The 20/10 insets stay inside the 60/40 padding added in updateLayout, so the wrapped text
    // fits.
    painter.drawText(rect().adjusted(kTextInsetX, kTextInsetY, -kTextInsetX, -kTextInsetY), kTextFlags, m_text);
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event)
{
    if (isVisible() && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin))
        startFadeOut();
    // Only observes events; every event continues to its target.
    return QWidget::eventFilter(watched, event);
}
