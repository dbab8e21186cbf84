/*
 * Builds a GIF89a byte stream: encode writes the header, a 256-entry global colour table padded
 * with black, an optional loop block, then for each frame a control block, a descriptor and the
 * LZW data from compress. compress turns palette indexes into codes of growing width and hands
 * them to CodeWriter, which packs their bits into bytes and length-prefixed sub-blocks. Every
 * frame shares the first frame's size and the single global table.
 */
#include "gif_writer.h"

#include <unordered_map>

namespace gif {
namespace {

// Codes 0-255 stand for single indexes, 256 clears the table, 257 ends the data, and new strings
// take 258 up to 4095, the most 12 bits can hold.
constexpr int kMinCodeSize = 8;  // pixels are palette indexes 0-255
constexpr uint32_t kClear = 1u << kMinCodeSize;
constexpr uint32_t kEnd = kClear + 1;
constexpr uint32_t kMaxCode = 4095;

// Low byte first, as GIF stores every 16-bit field.
void putWord(QByteArray& out, int value)
{
    out.append(static_cast<char>(value & 0xFF));
    out.append(static_cast<char>((value >> 8) & 0xFF));
}

// Codes packed low bit first, cut into sub-blocks of at most 255 bytes.
class CodeWriter {
public:
    explicit CodeWriter(QByteArray& out) : m_out(out) {}

    void put(uint32_t code, int bits)
    {
        // m_count stays below 8 between calls and codes have at most 12 bits, so m_bits never
        // holds more than 19 bits.
        m_bits |= code << m_count;
        m_count += bits;
        while (m_count >= 8) {
            byte(static_cast<char>(m_bits & 0xFF));
            m_bits >>= 8;
            m_count -= 8;
        }
    }

    void finish()
    {
        // A partial last byte is padded with zero bits; the zero-length block appended after the
        // flush ends the data.
        if (m_count > 0) byte(static_cast<char>(m_bits & 0xFF));
        flushBlock();
        m_out.append('\0');
    }

private:
    void byte(char value)
    {
        m_block.append(value);
        // A sub-block's length is a single byte, hence the limit of 255.
        if (m_block.size() == 255) flushBlock();
    }
    void flushBlock()
    {
        if (m_block.isEmpty()) return;
        m_out.append(static_cast<char>(m_block.size()));
        m_out.append(m_block);
        m_block.clear();
    }

    QByteArray& m_out;
    QByteArray m_block;
    uint32_t m_bits = 0;
    int m_count = 0;
};

void compress(const QImage& indexed, QByteArray& out)
{
    out.append(static_cast<char>(kMinCodeSize));
    CodeWriter writer(out);
    // A prefix is at most 4095, so prefix << 8 | index fits in 20 bits and identifies one string.
    std::unordered_map<uint32_t, uint32_t> table;  // (prefix code << 8 | index) -> code
    int codeSize = kMinCodeSize + 1;
    uint32_t last = kEnd;
    writer.put(kClear, codeSize);
    // The first pixel only starts a string; an image with no pixels writes just the clear and end
    // codes.
    bool first = true;
    uint32_t prefix = 0;
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* line = indexed.constScanLine(y);
        for (int x = 0; x < indexed.width(); ++x) {
            const uint32_t index = line[x];
            if (first) {
                prefix = index;
                first = false;
                continue;
            }
            const uint32_t key = prefix << 8 | index;
            const auto found = table.find(key);
            if (found != table.end()) {
                prefix = found->second;
                continue;
            }
            writer.put(prefix, codeSize);
            table.emplace(key, ++last);
            // Codes start at 258 with 9 bits; once code 512 is assigned, every code written after
            // it, which may be 512, takes 10 bits, and 12 bits are reached at 2048.
            if (last >= (1u << codeSize)) ++codeSize;
            // At 4095 the table is full; the clear code goes out at the current 12-bit width
            // before the table restarts at 9 bits.
            if (last == kMaxCode) {
                writer.put(kClear, codeSize);
                table.clear();
                codeSize = kMinCodeSize + 1;
                last = kEnd;
            }
            prefix = index;
        }
    }
    // The string still pending after the last pixel is written before the end code.
    if (!first) writer.put(prefix, codeSize);
    writer.put(kEnd, codeSize);
    writer.finish();
}

}  // namespace

QByteArray encode(const QVector<Frame>& frames, const QVector<QColor>& palette, bool loop)
{
    if (frames.isEmpty() || palette.isEmpty() || palette.size() > 256) return {};
    const QSize size = frames.front().image.size();
    QVector<QRgb> colours;
    for (const QColor& colour : palette) colours.append(colour.rgb());

    QByteArray out("GIF89a");
    putWord(out, size.width());
    putWord(out, size.height());
    out.append(static_cast<char>(0xF7));  // global table of 256 entries, 8 bits per primary
    out.append('\0');                     // background index
    out.append('\0');                     // square pixels
    for (int i = 0; i < 256; ++i) {
        // Conversion below uses only the palette's own colours, so the black padding entries never
        // receive a pixel.
        const QRgb rgb = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(rgb)));
        out.append(static_cast<char>(qGreen(rgb)));
        out.append(static_cast<char>(qBlue(rgb)));
    }
    if (loop) {
        out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16);
        putWord(out, 0);  // for ever
        out.append('\0');
    }
    for (const Frame& frame : frames) {
        // A frame of another size abandons the whole stream and returns an empty array.
        if (frame.image.size() != size) return {};
        const QImage indexed =
            frame.image.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
        out.append("\x21\xF9\x04\x04", 4);  // graphic control: keep the frame, no transparency
        putWord(out, frame.delayCentis);
        out.append('\0');
        out.append('\0');
        out.append('\x2C');  // image descriptor at 0, 0, no local table
        putWord(out, 0);
        putWord(out, 0);
        putWord(out, size.width());
        putWord(out, size.height());
        out.append('\0');
        compress(indexed, out);
    }
    out.append('\x3B');
    return out;
}

}  // namespace gif
