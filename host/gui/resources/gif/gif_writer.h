// A small GIF89a writer: Qt reads GIF but writes none, and the splash and the low-battery mark
// are animations. Frames are quantised to the given palette (at most 256 colours) and LZW-coded.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QVector>

namespace gif {

struct Frame {
    QImage image;          // every frame has the size of the first
    int delayCentis = 10;  // time shown, in 1/100 s
};

// The GIF of the frames over the palette; `loop` repeats it for ever, otherwise it plays once.
// Empty when there is no frame, a frame differs in size or the palette is empty or too large.
QByteArray encode(const QVector<Frame>& frames, const QVector<QColor>& palette, bool loop);

}  // namespace gif
