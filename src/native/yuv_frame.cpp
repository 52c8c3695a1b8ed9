#include "yuv_frame.h"

#include <algorithm>
#include <cstdint>

namespace corvena {

namespace {

// BT.709 limited range in 16-bit fixed point: Y = 16 + 0.1826 R + 0.6142 G + 0.0620 B, and
// Cb, Cr around 128 with 224 steps.
constexpr int shift = 16;
constexpr int half = 1 << (shift - 1);
constexpr int yR = 11966, yG = 40254, yB = 4064;
constexpr int uR = -6596, uG = -22189, uB = 28784;
constexpr int vR = 28784, vG = -26145, vB = -2639;

inline int red(uint32_t p) {
    return int((p >> 16) & 0xFF);
}
inline int green(uint32_t p) {
    return int((p >> 8) & 0xFF);
}
inline int blue(uint32_t p) {
    return int(p & 0xFF);
}

inline uint8_t clampByte(int value) {
    return uint8_t(std::clamp(value, 0, 255));
}

} // namespace

QByteArray YuvFrame::fromImage(const QImage& image) {
    QByteArray out(size(image.width(), image.height()), Qt::Uninitialized);
    fromImage(image, out.data());
    return out;
}

void YuvFrame::fromImage(const QImage& image, char* out) {
    fromImageRows(image, out, 0, image.height());
}

void YuvFrame::fromImageRows(const QImage& image, char* out, int top, int bottom) {
    const int width = image.width();
    const int height = image.height();
    auto* yPlane = reinterpret_cast<uint8_t*>(out);
    uint8_t* uPlane = yPlane + qsizetype(width) * height;
    uint8_t* vPlane = uPlane + qsizetype(width / 2) * (height / 2);
    for (int y = std::max(0, top & ~1); y < std::min(bottom, height); y += 2) {
        const auto* row0 = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        const auto* row1 = reinterpret_cast<const uint32_t*>(image.constScanLine(y + 1));
        uint8_t* y0 = yPlane + qsizetype(y) * width;
        uint8_t* y1 = y0 + width;
        uint8_t* u = uPlane + qsizetype(y / 2) * (width / 2);
        uint8_t* v = vPlane + qsizetype(y / 2) * (width / 2);
        for (int x = 0; x < width; ++x) {
            const uint32_t a = row0[x];
            const uint32_t b = row1[x];
            y0[x] = uint8_t(16 + ((yR * red(a) + yG * green(a) + yB * blue(a) + half) >> shift));
            y1[x] = uint8_t(16 + ((yR * red(b) + yG * green(b) + yB * blue(b) + half) >> shift));
        }
        // Chroma of each 2 × 2 block from its mean colour.
        for (int x = 0; x < width; x += 2) {
            const uint32_t p0 = row0[x], p1 = row0[x + 1], p2 = row1[x], p3 = row1[x + 1];
            const int r = red(p0) + red(p1) + red(p2) + red(p3);
            const int g = green(p0) + green(p1) + green(p2) + green(p3);
            const int bl = blue(p0) + blue(p1) + blue(p2) + blue(p3);
            // Sums of four: two more bits of shift.
            u[x / 2] = clampByte(128 + ((uR * r + uG * g + uB * bl + (half << 2)) >> (shift + 2)));
            v[x / 2] = clampByte(128 + ((vR * r + vG * g + vB * bl + (half << 2)) >> (shift + 2)));
        }
    }
}

QImage YuvFrame::toImage(const QByteArray& yuv, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const auto* yPlane = reinterpret_cast<const uint8_t*>(yuv.constData());
    const uint8_t* uPlane = yPlane + qsizetype(width) * height;
    const uint8_t* vPlane = uPlane + qsizetype(width / 2) * (height / 2);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const double l = (yPlane[qsizetype(y) * width + x] - 16) * 255.0 / 219;
            const qsizetype c = qsizetype(y / 2) * (width / 2) + x / 2;
            const double cb = (uPlane[c] - 128) * 255.0 / 224;
            const double cr = (vPlane[c] - 128) * 255.0 / 224;
            const int r = qRound(l + 1.5748 * cr);
            const int g = qRound(l - 0.1873 * cb - 0.4681 * cr);
            const int b = qRound(l + 1.8556 * cb);
            row[x] = 0xFF000000u | (uint32_t(clampByte(r)) << 16) | (uint32_t(clampByte(g)) << 8) |
                     clampByte(b);
        }
    }
    return image;
}

} // namespace corvena
