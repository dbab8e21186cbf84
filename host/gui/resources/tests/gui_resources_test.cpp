/*
 * Checks the checked-in GUI pictures as they are compiled into the Qt resources, the ':/' paths:
 * each one's format, size and colours at chosen pixels, and for the animations their frame count
 * and endless loop. The sampled points follow the drawing code's geometry, so moving a shape there
 * means moving a sample here. PNG pixels are compared exactly; JPEG ones only within a tolerance,
 * since JPEG is lossy.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>
#include <QMovie>

#include <cstdlib>

namespace {

// Must equal the accent blue used for drawing, since PNG pixels are compared with it exactly.
const QColor kAccentBlue(34, 132, 173);

// Compares each channel separately against the tolerance and ignores alpha.
bool near(const QColor& seen, const QColor& wanted, int tolerance)
{
    return std::abs(seen.red() - wanted.red()) <= tolerance && std::abs(seen.green() - wanted.green()) <= tolerance &&
           std::abs(seen.blue() - wanted.blue()) <= tolerance;
}

// A tolerance of 40 also counts antialiased edge pixels that are mostly white.
int whiteIn(const QImage& image, int row)
{
    int count = 0;
    for (int x = 0; x < image.width(); ++x)
        if (near(image.pixelColor(x, row), Qt::white, 40)) ++count;
    return count;
}

TEST(GuiPictures, ArrowsAreWhiteTrianglesOnAccentBlue)
{
    const struct {
        const char* path;
        QSize size;
        bool pointsDown;
    } cases[] = {
        {":/arrow_dn_med.png", {25, 35}, true},
        {":/arrow_dn.png", {35, 50}, true},
        {":/arrow_dn_list.png", {38, 38}, true},
        {":/arrow_up_list.png", {38, 38}, false},
    };
    for (const auto& c : cases) {
        QImageReader reader(c.path);
        EXPECT_EQ(reader.format(), QByteArray("png")) << c.path;
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << c.path << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), c.size) << c.path;
        EXPECT_EQ(image.pixelColor(0, 0), kAccentBlue) << c.path;
        EXPECT_EQ(image.pixelColor(c.size.width() - 1, c.size.height() - 1), kAccentBlue) << c.path;
        // A downward triangle is wider above its middle than below.
        const int above = whiteIn(image, c.size.height() / 2 - c.size.width() / 10);
        const int below = whiteIn(image, c.size.height() / 2 + c.size.width() / 10);
        EXPECT_GT(c.pointsDown ? above : below, c.pointsDown ? below : above) << c.path;
    }
}

TEST(GuiPictures, TicksAreWhiteInABlueOrGreyDiscOnWhite)
{
    const struct {
        const char* path;
        QColor disc;
    } cases[] = {
        {":/checkmark_blue_circ.jpeg", kAccentBlue},
        {":/checkmark_greay_circ.jpeg", QColor(160, 160, 160)},
    };
    for (const auto& c : cases) {
        QImageReader reader(c.path);
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << c.path;
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << c.path << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(266, 189)) << c.path;
        // (3, 3) lies outside the disc, whose top edge is at y 8.5.
        EXPECT_TRUE(near(image.pixelColor(3, 3), Qt::white, 8)) << c.path;
        EXPECT_TRUE(near(image.pixelColor(133, 30), c.disc, 12)) << c.path;      // disc above the tick
        EXPECT_TRUE(near(image.pixelColor(121, 128), Qt::white, 24)) << c.path;  // the tick's corner
    }
}

TEST(GuiPictures, KeypadIconIsThreeColumnsOfBlueKeysOnGrey)
{
    QImageReader reader(":/vkbuttons.png");
    EXPECT_EQ(reader.format(), QByteArray("png"));
    const QImage image = reader.read();
    ASSERT_FALSE(image.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(image.size(), QSize(64, 64));
    const QColor grey(230, 230, 230);
    // Both points lie in the 4-pixel margin around the keys.
    EXPECT_EQ(image.pixelColor(1, 1), grey);
    EXPECT_EQ(image.pixelColor(62, 62), grey);
    // Keys start every 20 pixels across and every 15 down, 16 x 11 each.
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 4; ++row) {
            EXPECT_EQ(image.pixelColor(12 + 20 * column, 9 + 15 * row), kAccentBlue) << column << "," << row;
            EXPECT_EQ(image.pixelColor(22 + 20 * column, 9 + 15 * row), grey) << column << "," << row;
        }
    }
}

TEST(GuiPictures, StatusMarksProductPictureAndAnimations)
{
    const struct {
        const char* path;
        const char* format;
        QSize size;
        int frames;  // animations: frames of one pass (they loop for ever)
    } cases[] = {
        {":/Cold_Thermometer.png", "png", {36, 36}, 1}, {":/charging_icon.png", "png", {54, 48}, 1},
        {":/Battery0.png", "png", {30, 75}, 1},         {":/Battery5.png", "png", {30, 75}, 1},
        {":/Kavri.jpg", "jpeg", {1280, 702}, 1},        {":/logo.gif", "gif", {1280, 800}, 6},
        {":/lowBat.gif", "gif", {30, 75}, 2},
    };
    for (const auto& c : cases) {
        QImageReader reader(c.path);
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.path;
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << c.path << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), c.size) << c.path;
        // The reader only gives the first frame's size; QMovie counts the frames, and -1 means
        // looping for ever.
        if (c.frames > 1) {
            QMovie movie(c.path);
            EXPECT_EQ(movie.frameCount(), c.frames) << c.path;
            EXPECT_EQ(movie.loopCount(), -1) << c.path;
        }
    }
}

TEST(GuiPictures, BatteryPicturesFillBarByBar)
{
    int previous = -1;
    for (int bars = 0; bars <= 5; ++bars) {
        const QImage image(QStringLiteral(":/Battery%1.png").arg(bars));
        ASSERT_FALSE(image.isNull()) << bars;
        int filled = 0;
        // Column x 15 crosses every bar, which span x 8 to 21; each bar adds 8 green rows, so 2
        // bars give 16, and previous starts at -1 so an empty battery still passes the rising
        // check.
        for (int y = 10; y < 68; ++y)
            if (near(image.pixelColor(15, y), QColor(60, 180, 75), 10)) ++filled;
        EXPECT_GT(filled, previous) << bars;
        // Only the empty battery may show no green.
        EXPECT_EQ(filled == 0, bars == 0) << bars;
        previous = filled;
    }
}

TEST(GuiPictures, PadlocksAreClosedOrOpenOverABlueBody)
{
    const struct {
        const char* path;
        bool open;
    } cases[] = {{":/lock.png", false}, {":/unlock.png", true}};
    for (const auto& c : cases) {
        QImageReader reader(c.path);
        EXPECT_EQ(reader.format(), QByteArray("png")) << c.path;
        const QImage image = reader.read();
        ASSERT_FALSE(image.isNull()) << c.path << ": " << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(25, 25)) << c.path;
        // (12, 18) is inside the body filled at x 4 to 20, y 12 to 22, while (0, 0) is outside
        // every shape and stays transparent.
        EXPECT_EQ(image.pixelColor(12, 18), kAccentBlue) << c.path;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << c.path;
        // The shackle's left leg always reaches the body; the right one only when closed.
        EXPECT_GT(image.pixelColor(8, 11).alpha(), 128) << c.path;
        // Closed, the right leg runs down to y 12 through (17, 10); open, it stops at y 8 and
        // leaves that pixel clear.
        EXPECT_EQ(image.pixelColor(17, 10).alpha() > 128, !c.open) << c.path;
    }
}

}  // namespace
