// The GIF writer against Qt's GIF reader: every pixel comes back, frames keep their delays
// and the loop setting holds.
#include "gif/gif_writer.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImageReader>
#include <QMovie>

namespace {

QVector<QColor> grey256()
{
    QVector<QColor> palette;
    // Index i holds grey level i, so every grey the patterns use has an exact entry and must come
    // back unchanged.
    for (int i = 0; i < 256; ++i) palette.append(QColor(i, i, i));
    return palette;
}

// Pixels that fill the code table several times over (noise), or hardly at all (long runs).
QImage pattern(int width, int height, bool noisy)
{
    QImage image(width, height, QImage::Format_RGB32);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // A fixed seed keeps runs repeatable; noise takes bits 16 to 23 of the state, and
            // otherwise bands 97 wide and 13 tall cycle 0, 100, 200, so x 100, y 0 gives 100.
            state = state * 1103515245u + 12345u;
            const int level = noisy ? static_cast<int>((state >> 16) & 0xFF) : (x / 97 + y / 13) % 3 * 100;
            image.setPixel(x, y, qRgb(level, level, level));
        }
    }
    return image;
}

TEST(GifWriter, ReaderGetsEveryPixelBack)
{
    const struct {
        int width;
        int height;
        bool noisy;
    } cases[] = {{1, 1, false}, {300, 200, true}, {1280, 800, false}, {17, 3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const QImage first = pattern(c.width, c.height, c.noisy);
        // Mirroring makes the second frame differ, so a reader returning the first frame twice
        // would fail.
        const QImage second = first.mirrored(true, false);
        QByteArray bytes = gif::encode({{first, 7}, {second, 9}}, grey256(), false);
        ASSERT_FALSE(bytes.isEmpty());
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "gif");
        ASSERT_TRUE(reader.canRead());
        EXPECT_EQ(reader.imageCount(), 2);
        EXPECT_EQ(reader.loopCount(), 0);
        const struct {
            const QImage& image;
            int delay;
        } wanted[] = {{first, 70}, {second, 90}};
        for (const auto& frame : wanted) {
            QImage read = reader.read();
            ASSERT_FALSE(read.isNull()) << reader.errorString().toStdString();
            EXPECT_EQ(reader.nextImageDelay(), frame.delay);
            EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), frame.image);
        }
    }
}

TEST(GifWriter, LoopsForEverWhenAsked)
{
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (bool loop : {true, false}) {
        QByteArray bytes = gif::encode({{image, 10}}, {Qt::white}, loop);
        QBuffer buffer(&bytes);
        QMovie movie(&buffer, "gif");
        ASSERT_TRUE(movie.isValid());
        // QMovie reports -1 for looping for ever and 0 when there is no loop block.
        EXPECT_EQ(movie.loopCount(), loop ? -1 : 0);
    }
}

TEST(GifWriter, RefusesWhatItCannotWrite)
{
    QImage small(8, 8, QImage::Format_RGB32);
    QImage large(9, 8, QImage::Format_RGB32);
    EXPECT_TRUE(gif::encode({}, {Qt::white}, false).isEmpty());
    EXPECT_TRUE(gif::encode({{small, 1}}, {}, false).isEmpty());
    // 257 colours, one more than the colour table holds.
    EXPECT_TRUE(gif::encode({{small, 1}}, grey256() + QVector<QColor>{Qt::red}, false).isEmpty());
    EXPECT_TRUE(gif::encode({{small, 1}, {large, 1}}, {Qt::white}, false).isEmpty());
}

}  // namespace
