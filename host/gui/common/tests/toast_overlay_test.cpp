/*
 * Tests ToastOverlay over a fixed 1280 by 800 window: its window setup, font, placement and
 * rounded mask, its timeout, its fade and hide, dismissal by a press or a touch that still reaches
 * the widget underneath, replacement by a later message, and the strip colour in screenshots. The
 * fixture reaches the toast's timer and opacity animation through findChild, and the tests call
 * the toast's public methods in between to drive them. Placement is read in window coordinates by
 * mapping the toast's global position.
 */
#include "gui_common/toast_overlay.h"

#include "testsupport/qt_test.h"

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest/QTest>

#include <limits>

namespace {

using namespace kavri::testsupport;

// The window is 800 pixels high, so the toast's bottom edge is expected at 800 - 120 = 680.
constexpr int kBottomGap = 120;  // 15 % of 800

// The strip's colour left of the text, as a screenshot of the toast shows it.
QColor stripColour(ToastOverlay& toast, const QString& name)
{
    // Takes a real screenshot and checks that its size equals the toast's. It then samples the
    // pixel 12 px in from the left at half height, where the strip shows but no text does.
    const QString path = saveScreenshot(&toast, name);
    expectScreenshot(path, toast.size());
    return QImage(path).pixelColor(12, toast.height() / 2);
}

void expectNear(const QColor& seen, const QColor& wanted)
{
    // A tolerance of 3 per channel allows for rounding when the translucent strip is blended. On
    // failure the seen colour is printed as hex ARGB.
    EXPECT_NEAR(seen.red(), wanted.red(), 3) << seen.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(seen.green(), wanted.green(), 3) << seen.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(seen.blue(), wanted.blue(), 3) << seen.name(QColor::HexArgb).toStdString();
    EXPECT_NEAR(seen.alpha(), wanted.alpha(), 3) << seen.name(QColor::HexArgb).toStdString();
}

// The main window has its size before it makes its toast.
class MainWindow final : public QWidget {
public:
    // The size is fixed in the constructor, so it is final before any toast is built over this
    // window. The tests' expected font size and placement depend on it.
    MainWindow() { setFixedSize(1280, 800); }
};

// A toast over the 1280 x 800 main window, with a button on the window to press.
class ToastOverMainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The button at 40,40 lies well clear of the toast strip near the bottom, so clicks on it
        // hit the button.
        m_button.setGeometry(40, 40, 200, 80);
        m_window.show();
        // Waits for the window to be exposed, so that mapFromGlobal and the simulated clicks work
        // on real screen positions.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_window));
    }

    // findChild returns the first matching child, so these helpers rely on the toast's own timer
    // and animation being found that way.
    QTimer* timer() const { return m_toast.findChild<QTimer*>(); }
    QPropertyAnimation* fade() const { return m_toast.findChild<QPropertyAnimation*>(); }
    // Where the toast stands, in the window's coordinates.
    QRect placement() const { return QRect(m_window.mapFromGlobal(m_toast.pos()), m_toast.size()); }

    MainWindow m_window;
    QPushButton m_button{"RF", &m_window};
    // Declared after m_window, so it is destroyed first. If the window went first it would delete
    // its child toast, and this member would then be destroyed a second time. The same holds for
    // m_button.
    ToastOverlay m_toast{&m_window};
};

TEST_F(ToastOverMainWindow, IsAFramelessTopWindowThatTakesNoInput)
{
    // The flags are compared as one exact number, so adding or dropping any window flag fails this
    // line.
    EXPECT_EQ(static_cast<int>(m_toast.windowFlags()), 0xc0801);
    EXPECT_EQ(static_cast<int>(Qt::WA_TranslucentBackground), 120);
    EXPECT_TRUE(m_toast.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(m_toast.isVisible());
    ASSERT_NE(timer(), nullptr);
    EXPECT_TRUE(timer()->isSingleShot());
    ASSERT_NE(fade(), nullptr);
    EXPECT_EQ(fade()->duration(), 500);
    // The fade animates the "opacity" of the toast's graphics effect. Setting the toast's own
    // "opacity" property writes through to that effect, as the next lines check.
    EXPECT_EQ(fade()->targetObject(), m_toast.graphicsEffect());
    EXPECT_EQ(fade()->propertyName(), QByteArray("opacity"));
    m_toast.setProperty("opacity", 0.25);
    EXPECT_DOUBLE_EQ(static_cast<QGraphicsOpacityEffect*>(m_toast.graphicsEffect())->opacity(), 0.25);
    EXPECT_DOUBLE_EQ(m_toast.property("opacity").toDouble(), 0.25);
}

TEST_F(ToastOverMainWindow, StandsCentredAboveTheBottomInBoldArial)
{
    // A timeout of 0 seconds still shows the toast; the next tests show it then uses the 3 s
    // default.
    m_toast.showMessage("Frequency out of range", 0);
    ASSERT_TRUE(m_toast.isVisible());
    EXPECT_DOUBLE_EQ(m_toast.opacity(), 1.0);
    EXPECT_EQ(m_toast.font().family(), "Arial");
    EXPECT_EQ(m_toast.font().pointSize(), 28);
    EXPECT_EQ(m_toast.font().weight(), QFont::Bold);
    EXPECT_FALSE(m_toast.font().italic());

    const QRect at = placement();
    EXPECT_GE(at.height(), 40);
    EXPECT_LE(at.width(), 1024 + 60);
    // Centred by integer division: for a width of 601 the left edge is (1280 - 601) / 2 = 339.
    EXPECT_EQ(at.x(), (1280 - at.width()) / 2);
    EXPECT_EQ(at.y() + at.height(), 800 - kBottomGap);
    // Rounded corners: the corner pixels lie outside the shape, the middle inside.
    EXPECT_FALSE(m_toast.mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(m_toast.mask().contains(QPoint(at.width() - 1, at.height() - 1)));
    EXPECT_TRUE(m_toast.mask().contains(QPoint(at.width() / 2, at.height() / 2)));
    EXPECT_TRUE(m_toast.mask().contains(QPoint(at.width() / 2, 0)));
}

TEST_F(ToastOverMainWindow, StaysForItsSecondsOrThreeWhenNotAboveZero)
{
    // Zero and negative seconds fall back to 3000 ms. Positive seconds become milliseconds, and
    // 1e12 s (1e15 ms, far beyond int) is clamped to INT_MAX.
    const struct {
        float seconds;
        int ms;
    } cases[] = {
        {0.0f, 3000}, {-1.0f, 3000}, {-0.5f, 3000},
        {2.5f, 2500}, {1.0f, 1000},  {1e12f, std::numeric_limits<int>::max()},
    };
    // The same toast is shown again for every case, and each call must restart the timer with the
    // new interval.
    for (const auto& c : cases) {
        m_toast.showMessage("Power out of range", c.seconds);
        EXPECT_TRUE(timer()->isActive()) << c.seconds;
        EXPECT_EQ(timer()->interval(), c.ms) << c.seconds;
    }
}

TEST_F(ToastOverMainWindow, FadesAndHidesWhenItsTimeIsUp)
{
    // A 50 ms timeout: the fade must start, and when it ends the toast is hidden with its opacity
    // at 0.
    m_toast.showMessage("Saved", 0.05f);
    EXPECT_TRUE(waitFor([this] { return fade()->state() == QAbstractAnimation::Running; }));
    EXPECT_TRUE(waitFor([this] { return !m_toast.isVisible(); }));
    EXPECT_DOUBLE_EQ(m_toast.opacity(), 0.0);
}

// The press that dismisses the toast still does its own work.
TEST_F(ToastOverMainWindow, APressOrTouchAnywhereFadesItAndStillReachesItsTarget)
{
    // One spy counts the clicks over both passes. The total of 2 at the end proves each dismissing
    // press still reached the button.
    QSignalSpy clicked(&m_button, &QPushButton::clicked);
    for (const bool touch : {false, true}) {
        m_toast.showMessage("command send failure", 0);
        if (touch)
            tap(&m_button);
        else
            QTest::mouseClick(&m_button, Qt::LeftButton);
        // Checked right after the press, with no waiting, so the press must start the fade at
        // once.
        EXPECT_EQ(fade()->state(), QAbstractAnimation::Running) << (touch ? "touch" : "press");
        EXPECT_TRUE(waitFor([this] { return !m_toast.isVisible(); })) << (touch ? "touch" : "press");
    }
    EXPECT_TRUE(waitFor([&clicked] { return clicked.count() == 2; })) << clicked.count();
}

TEST_F(ToastOverMainWindow, APressWhileNothingShowsDoesNothing)
{
    QTest::mouseClick(&m_button, Qt::LeftButton);
    // With no toast shown, a press must not start the fade.
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Stopped);
    EXPECT_FALSE(m_toast.isVisible());
}

TEST_F(ToastOverMainWindow, APersistentToastStaysUntilAPress)
{
    // A persistent toast starts no timer, so only a press starts its fade.
    m_toast.showPersistent("Battery empty: RF output off");
    EXPECT_TRUE(m_toast.isVisible());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Stopped);
    QTest::mouseClick(&m_button, Qt::LeftButton);
    EXPECT_TRUE(waitFor([this] { return !m_toast.isVisible(); }));
}

TEST_F(ToastOverMainWindow, ASecondMessageReplacesTheFirstWithItsOwnTimeout)
{
    // Five seconds is long enough that only the explicit startFadeOut starts the fade here.
    m_toast.showMessage("first", 5);
    const QSize first = m_toast.size();
    m_toast.startFadeOut();
    ASSERT_EQ(fade()->state(), QAbstractAnimation::Running);

    // The new message stops the running fade, restores full opacity and restarts the timer with
    // its own 2.5 s. Its longer text makes the toast wider.
    m_toast.showMessage("a second, longer message", 2.5f);
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(m_toast.opacity(), 1.0);
    EXPECT_TRUE(m_toast.isVisible());
    EXPECT_TRUE(timer()->isActive());
    EXPECT_EQ(timer()->interval(), 2500);
    EXPECT_GT(m_toast.width(), first.width());
}

TEST_F(ToastOverMainWindow, AWrappedMessageGrowsUpwards)
{
    m_toast.showMessage("Frequency out of range", 0);
    const QRect single = placement();
    QString longText;
    // Forty repeats make the text far wider than the width bound, so it must wrap onto several
    // lines.
    for (int i = 0; i < 40; ++i) longText += QStringLiteral("frequency %1 Hz out of range ").arg(i);
    m_toast.showMessage(longText, 0);
    const QRect wrapped = placement();

    EXPECT_GT(wrapped.height(), 2 * single.height());
    EXPECT_LE(wrapped.width(), 1024 + 60);
    EXPECT_GT(wrapped.width(), single.width());
    // The bottom edge stays put while the top moves up; the width grows but stays within the
    // bound.
    EXPECT_EQ(wrapped.y() + wrapped.height(), single.y() + single.height());
    EXPECT_LT(wrapped.y(), single.y());
    EXPECT_EQ(wrapped.x(), (1280 - wrapped.width()) / 2);
}

TEST_F(ToastOverMainWindow, AnEmptyMessageShowsAnEmptyStrip)
{
    // An empty text still shows a strip 60 to 99 px wide, placed by the same centring and bottom
    // gap.
    m_toast.showMessage(QString(), 0);
    EXPECT_TRUE(m_toast.isVisible());
    const QRect at = placement();
    EXPECT_GE(at.width(), 60);
    EXPECT_LT(at.width(), 100);
    EXPECT_EQ(at.x(), (1280 - at.width()) / 2);
    EXPECT_EQ(at.y() + at.height(), 800 - kBottomGap);
}

TEST_F(ToastOverMainWindow, HideImmediateHidesWithoutAFade)
{
    m_toast.showMessage("Saved", 0);
    m_toast.hideImmediate();
    EXPECT_FALSE(m_toast.isVisible());
    EXPECT_FALSE(timer()->isActive());
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Stopped);
    // Once the toast is hidden, startFadeOut has nothing to fade and leaves the animation stopped.
    m_toast.startFadeOut();  // nothing to fade
    EXPECT_EQ(fade()->state(), QAbstractAnimation::Stopped);
}

TEST_F(ToastOverMainWindow, Screenshot)
{
    // The expected alpha of 204 is 0.8 x 255, taken from the pixel 12 px in from the left at half
    // height.
    m_toast.showMessage("Frequency must lie between 9 kHz and 40 GHz", 0);
    // The strip is the background colour at 80 % opacity.
    expectNear(stripColour(m_toast, "toast"), QColor(40, 70, 130, 204));
}

TEST(ToastColoursGiven, BackgroundIsAlwaysEightyPercentOpaque)
{
    MainWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Colours given at construction. The sampled strip shows the first colour at the same alpha of
    // 204.
    ToastOverlay toast(&window, QColor(200, 30, 30), QColor(Qt::yellow));
    toast.showMessage("Over temperature", 0);
    expectNear(stripColour(toast, "toast_red"), QColor(200, 30, 30, 204));
}

TEST(ToastOfASmallWindow, KeepsItsSixteenPointMinimum)
{
    QWidget window;
    window.setFixedSize(320, 240);
    ToastOverlay toast(&window);
    toast.showMessage("Saved", 0);
    // The 320 by 240 window is far smaller than the main window, and the font must still not go
    // below 16 pt.
    EXPECT_EQ(toast.font().pointSize(), 16);
}

TEST(ToastWithoutParent, WarnsAndShowsNothing)
{
    // Without a parent the toast shows nothing and starts no timer. It still owns a timer, since
    // findChild finds one, and it logs a warning for both kinds of message.
    ToastOverlay toast(nullptr);
    QtMessageCapture capture;
    toast.showMessage("Saved", 0);
    toast.showPersistent("Battery empty");
    EXPECT_FALSE(toast.isVisible());
    EXPECT_FALSE(toast.findChild<QTimer*>()->isActive());
    EXPECT_TRUE(capture.contains(QtWarningMsg, "no parent window")) << capture.messages().size();
}

}  // namespace
