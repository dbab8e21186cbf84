// Draws the pictures of the GUI's resources into a folder (default: the current one). They are
// checked in; run this after changing a picture: gui_draw_pictures host/gui/resources/pictures
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cstdio>

namespace {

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
    const qreal half = 0.3 * width;
    const qreal rise = 0.6 * half;
    const QPointF centre(width / 2.0, height / 2.0);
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
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    bool ok = save(arrow(25, 35, Pointing::Down), folder, "arrow_dn_med.png", "PNG");
    ok = save(arrow(35, 50, Pointing::Down), folder, "arrow_dn.png", "PNG") && ok;
    ok = save(arrow(38, 38, Pointing::Up), folder, "arrow_up_list.png", "PNG") && ok;
    ok = save(arrow(38, 38, Pointing::Down), folder, "arrow_dn_list.png", "PNG") && ok;
    ok = save(tick(kAccentBlue), folder, "checkmark_blue_circ.jpeg", "JPEG") && ok;
    ok = save(tick(kTickGrey), folder, "checkmark_greay_circ.jpeg", "JPEG") && ok;
    ok = save(keypad(), folder, "vkbuttons.png", "PNG") && ok;
    return ok ? 0 : 1;
}
