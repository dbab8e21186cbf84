// Draws the pictures of the GUI's resources into a folder (default: the current one). They are
// checked in; run this after changing a picture: gui_draw_pictures host/gui/resources/pictures
#include "gif/gif_writer.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>

namespace {

// The accent blue fills the arrows' fields, the keys, the lock body, the product screen and both
// animations; gui_resources_test repeats this value and the two greys as literals and compares PNG
// pixels exactly, so a change here must be made there as well.
const QColor kAccentBlue(34, 132, 173);
const QColor kTickGrey(160, 160, 160);
const QColor kPanelGrey(230, 230, 230);

enum class Pointing {
    Up,
    Down
};

// A white triangle on an accent-blue field, as wide as 60 % of the picture.
QImage arrow(int width, int height, Pointing pointing)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(kAccentBlue);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    // The base is 2 * half, 0.6 of the width, and the base-to-tip height is 2 * rise; for 38 x 38
    // pointing down the base lies at y 12.16 with a 22.8-pixel span and the tip at y 25.84.
    const qreal half = 0.3 * width;
    const qreal rise = 0.6 * half;
    const QPointF centre(width / 2.0, height / 2.0);
    // Flipping the sign of tip swaps which side of the centre the base and the tip fall on, so one
    // polygon serves both directions.
    const qreal tip = pointing == Pointing::Down ? rise : -rise;
    painter.drawPolygon(
        QPolygonF({centre + QPointF(-half, -tip), centre + QPointF(half, -tip), centre + QPointF(0, tip)}));
    return image;
}

// A white tick in a coloured disc on white.
QImage tick(const QColor& disc)
{
    QImage image(266, 189, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // With this centre the tick's corner lands at (121, 128.5), and the radius-86 disc spans y 8.5
    // to 180.5; gui_resources_test samples both.
    const QPointF centre(133, 94.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc);
    painter.drawEllipse(centre, 86, 86);
    painter.setPen(QPen(Qt::white, 18, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(QPolygonF({centre + QPointF(-44, 2), centre + QPointF(-12, 34), centre + QPointF(46, -30)}));
    return image;
}

// The keypad's window icon: three columns of four accent-blue keys on panel grey.
QImage keypad()
{
    // Keys start every kKeyWidth + kGap = 20 pixels across and kKeyHeight + kGap = 15 down, so the
    // last column and the last row both end at 60, leaving the same 4-pixel margin on every side
    // of the 64-pixel square.
    constexpr int kSide = 64;
    constexpr int kMargin = 4;
    constexpr int kKeyWidth = 16;
    constexpr int kKeyHeight = 11;
    constexpr int kGap = 4;
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(kPanelGrey);
    QPainter painter(&image);
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 4; ++row) {
            painter.fillRect(kMargin + column * (kKeyWidth + kGap), kMargin + row * (kKeyHeight + kGap), kKeyWidth,
                             kKeyHeight, kAccentBlue);
        }
    }
    return image;
}

const QColor kDarkGrey(60, 60, 60);
const QColor kAlarmRed(210, 40, 40);
const QColor kChargeGreen(60, 180, 75);
const QColor kBoltYellow(250, 200, 40);

// The colours the animations use.
QVector<QColor> animationPalette()
{
    // encode maps each pixel to one of these entries, so every colour drawn in an animation must
    // be listed; the splash and low-battery frames are drawn without antialiasing, so their pixels
    // match entries exactly.
    return {kAccentBlue, Qt::white, kPanelGrey, kDarkGrey, kAlarmRed, kChargeGreen, kBoltYellow, Qt::black};
}

// A picture of that size, filled with `background`.
QImage canvas(int width, int height, const QColor& background = Qt::transparent)
{
    // ARGB32 keeps the transparent default background, which the padlock test checks at a corner.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(background);
    return image;
}

// One splash frame: a sine wave drawn across the screen up to `part` of `parts`, under a ring.
QImage splashFrame(int part, int parts)
{
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(kAccentBlue);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 14));
    painter.drawEllipse(QPointF(640, 330), 170, 170);
    QPainterPath wave;
    // 800 * part is multiplied before dividing so integer division keeps the fraction; with 6
    // parts, part 1 ends the wave at x 373 and part 6 at 1040.
    const int end = 240 + 800 * part / parts;
    wave.moveTo(240, 330);
    // The wave runs from x 240 with a 200-pixel period and amplitude 110 about the ring's centre
    // line y 330; x steps by 4, so the wave may stop up to 3 pixels short of end.
    for (int x = 240; x <= end; x += 4) wave.lineTo(x, 330 - 110 * std::sin((x - 240) * 3.14159265 / 100));
    painter.setPen(QPen(Qt::white, 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(wave);
    // The bar under the ring grows with the wave, by 100 pixels per part when parts is 6.
    painter.fillRect(340, 640, 600 * part / parts, 18, Qt::white);
    return image;
}

// A battery standing upright in 30 x 75 pixels: a cap, an outline and `bars` of five bars.
QImage battery(int bars, const QColor& fill, const QColor& background = Qt::transparent)
{
    QImage image = canvas(30, 75, background);
    QPainter painter(&image);
    painter.fillRect(10, 4, 10, 5, Qt::white);
    painter.setPen(QPen(Qt::white, 3));
    painter.drawRect(4, 9, 22, 60);
    // Bars stack upward: bar 0 spans y 58 to 65 and each next one sits 11 higher, so bar 4 spans y
    // 14 to 21 just inside the outline's top at y 9; a sixth bar would reach past it.
    for (int bar = 0; bar < bars; ++bar) painter.fillRect(8, 58 - bar * 11, 14, 8, fill);
    return image;
}

QImage thermometer()
{
    QImage image = canvas(36, 36);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 2));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(14, 2, 8, 24), 4, 4);
    painter.drawEllipse(QPointF(18, 28), 6, 6);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 150, 230));
    painter.drawRect(QRectF(16, 16, 4, 12));
    painter.drawEllipse(QPointF(18, 28), 4, 4);
    return image;
}

QImage chargingBolt()
{
    QImage image = canvas(54, 48);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kBoltYellow);
    painter.drawPolygon(QPolygonF({{30, 2}, {14, 27}, {26, 27}, {22, 46}, {40, 19}, {28, 19}}));
    return image;
}

// A padlock in 25 x 25 pixels: an accent-blue body under a dark shackle, whose right leg
// stands free of the body when the lock is open.
QImage padlock(bool open)
{
    QImage image = canvas(25, 25);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(4, 12, 17, 11, kAccentBlue);
    // Open, the arc rises by 3 and the right leg ends at y 8, 4 pixels above the body's top at y
    // 12; closed, both legs end on y 12.
    const qreal lift = open ? 3 : 0;
    QPainterPath shackle;
    shackle.moveTo(8, 12);
    shackle.lineTo(8, 9 - lift);
    // The rectangle is centred at x 12.5, y 9 - lift; sweeping -180 degrees from 180 traces the
    // upper half from the left leg at x 8 to the right leg at x 17.
    shackle.arcTo(QRectF(8, 4.5 - lift, 9, 9), 180, -180);
    shackle.lineTo(17, open ? 8 : 12);
    painter.setPen(QPen(kDarkGrey, 2, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(shackle);
    return image;
}

// The instrument seen from the front, for the about screen.
QImage product()
{
    QImage image(1280, 702, QImage::Format_RGB32);
    image.fill(kPanelGrey);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kDarkGrey);
    // A rounded dark body holds a blue rectangle on its left and, to its right, a 3 x 3 grid of
    // grey discs spaced 60 across and 70 down with a larger white disc below them.
    painter.drawRoundedRect(QRectF(160, 150, 760, 420), 30, 30);
    painter.setBrush(kAccentBlue);
    painter.drawRect(QRectF(200, 190, 460, 300));
    painter.setBrush(kPanelGrey);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            painter.drawEllipse(QPointF(720 + column * 60, 230 + row * 70), 20, 20);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(780, 490), 36, 36);
    return image;
}

bool saveBytes(const QByteArray& bytes, const QString& folder, const char* name)
{
    QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
    // An empty array counts as a failure because encode returns one when it refuses its frames, so
    // a refused animation is reported instead of written as an empty file.
    if (!bytes.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
    return false;
}

bool save(const QImage& image, const QString& folder, const char* name, const char* format)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (image.save(path, format)) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);  // image format plug-ins
    // Without an argument the pictures go to the working directory; the folder must already exist,
    // as neither QFile nor QImage::save creates it.
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = save(arrow(25, 35, Pointing::Down), folder, "arrow_dn_med.png", "PNG");
    // save is evaluated before && ok, so one failed picture does not keep the later ones from
    // being written; ok only gathers the outcome for the exit code.
    ok = save(arrow(35, 50, Pointing::Down), folder, "arrow_dn.png", "PNG") && ok;
    ok = save(arrow(38, 38, Pointing::Up), folder, "arrow_up_list.png", "PNG") && ok;
    ok = save(arrow(38, 38, Pointing::Down), folder, "arrow_dn_list.png", "PNG") && ok;
    ok = save(tick(kAccentBlue), folder, "checkmark_blue_circ.jpeg", "JPEG") && ok;
    ok = save(tick(kTickGrey), folder, "checkmark_greay_circ.jpeg", "JPEG") && ok;
    ok = save(keypad(), folder, "vkbuttons.png", "PNG") && ok;
    ok = save(thermometer(), folder, "Cold_Thermometer.png", "PNG") && ok;
    ok = save(chargingBolt(), folder, "charging_icon.png", "PNG") && ok;
    for (int bars = 0; bars <= 5; ++bars) {
        const QByteArray name = "Battery" + QByteArray::number(bars) + ".png";
        ok = save(battery(bars, kChargeGreen), folder, name.constData(), "PNG") && ok;
    }
    ok = save(product(), folder, "Kavri.jpg", "JPEG") && ok;
    ok = save(padlock(false), folder, "lock.png", "PNG") && ok;
    ok = save(padlock(true), folder, "unlock.png", "PNG") && ok;
    constexpr int kSplashFrames = 6;
    QVector<gif::Frame> splash;
    // part starts at 1 so the first frame already shows some wave; six frames of 25 hundredths
    // make one pass last 1.5 s.
    for (int part = 1; part <= kSplashFrames; ++part) splash.append({splashFrame(part, kSplashFrames), 25});
    ok = saveBytes(gif::encode(splash, animationPalette(), true), folder, "logo.gif") && ok;
    // The mark alternates one red bar with an empty battery every half second, on accent blue
    // rather than transparent, as the GIF frames carry no transparency.
    const QVector<gif::Frame> low = {{battery(1, kAlarmRed, kAccentBlue), 50},
                                     {battery(0, kAlarmRed, kAccentBlue), 50}};
    ok = saveBytes(gif::encode(low, animationPalette(), true), folder, "lowBat.gif") && ok;
    // Exit status 1 means at least one picture was not written.
    return ok ? 0 : 1;
}
