/*
 * Converts 32-bit RGB images to planar 4:2:0 bytes and back. Both fromImage overloads end in
 * fromImageRows, which takes two pixel rows at a time, writes a luma byte for each pixel and one
 * Cb and Cr byte for each 2 × 2 block. Encoding uses integers only, while toImage uses floating
 * point. Both directions derive the same plane offsets from width and height, so a change of
 * layout must be made in both.
 */
#include "yuv_frame.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace corvena {

namespace {

// BT.709 limited range in 16-bit fixed point: Y = 16 + 0.1826 R + 0.6142 G + 0.0620 B, and
// Cb, Cr around 128 with 224 steps.
constexpr int shift = 16;
// Added before the shift, so that the result is rounded to nearest instead of down.
constexpr int half = 1 << (shift - 1);
// The weights add up to 56284, about 219/255 of 65536: white gives 16 + 219 = 235 and black 16, so
// luma needs no clamp.
constexpr int yR = 11966, yG = 40254, yB = 4064;
// Each chroma row adds up to zero, give or take one unit, which keeps greys at 128.
constexpr int uR = -6596, uG = -22189, uB = 28784;
constexpr int vR = 28784, vG = -26145, vB = -2639;

// Pixels are read as whole 0xAARRGGBB words, so the shifts do not depend on byte order. Alpha is
// ignored.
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

// The buffer can start uninitialized because, with even sides, the conversion writes every byte of
// it.
QByteArray YuvFrame::fromImage(const QImage& image) {
    QByteArray out(size(image.width(), image.height()), Qt::Uninitialized);
    fromImage(image, out.data());
    return out;
}

// The caller provides size(width, height) bytes at out.
void YuvFrame::fromImage(const QImage& image, char* out) {
    fromImageRows(image, out, 0, image.height());
}

// Vector code for the machine at hand: AVX2 where the processor has it, SSE2 everywhere.
__attribute__((target_clones("avx2", "default"))) void
YuvFrame::fromImageRows(const QImage& image, char* out, int top, int bottom) {
    const int width = image.width();
    const int height = image.height();
    // The planes follow each other without padding: at 1920 × 1080, U starts at byte 2073600, V at
    // 2592000, and the frame ends at 3110400.
    auto* yPlane = reinterpret_cast<uint8_t*>(out);
    uint8_t* uPlane = yPlane + qsizetype(width) * height;
    uint8_t* vPlane = uPlane + qsizetype(width / 2) * (height / 2);
    // Sums of each 2 × 2 block's channels, one row of blocks at a time: plain loops over plain
    // arrays, which the compiler turns into vector code.
    std::vector<int> sums(size_t(3 * (width / 2)));
    int* rSum = sums.data();
    int* gSum = rSum + width / 2;
    int* bSum = gSum + width / 2;
    // Offsets are those of the whole frame, so bands that do not overlap write separate bytes.
    // Rows 270 to 540 fill luma rows 270–539 and chroma rows 135–269.
    for (int y = std::max(0, top & ~1); y < std::min(bottom, height); y += 2) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int row = 0; row < 2; ++row) {
            const auto* pixels = reinterpret_cast<const uint32_t*>(image.constScanLine(y + row));
            uint8_t* luma = yPlane + qsizetype(y + row) * width;
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixels[x];
                luma[x] =
                    uint8_t(16 + ((yR * red(p) + yG * green(p) + yB * blue(p) + half) >> shift));
            }
            for (int x = 0; x < width / 2; ++x) {
                const uint32_t a = pixels[2 * x];
                const uint32_t b = pixels[2 * x + 1];
                rSum[x] += red(a) + red(b);
                gSum[x] += green(a) + green(b);
                bSum[x] += blue(a) + blue(b);
            }
        }
        uint8_t* u = uPlane + qsizetype(y / 2) * (width / 2);
        uint8_t* v = vPlane + qsizetype(y / 2) * (width / 2);
        // Sums of four: two more bits of shift.
        for (int x = 0; x < width / 2; ++x) {
            // A pure blue block sums to 1020, which gives 128 + 112 = 240, the top of the chroma
            // range.
            u[x] = clampByte(
                128 + ((uR * rSum[x] + uG * gSum[x] + uB * bSum[x] + (half << 2)) >> (shift + 2)));
            v[x] = clampByte(
                128 + ((vR * rSum[x] + vG * gSum[x] + vB * bSum[x] + (half << 2)) >> (shift + 2)));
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
            // Stretches 16–235 back to 0–255. The four pixels of a block share one chroma sample,
            // so colour detail finer than a block does not come back.
            const double l = (yPlane[qsizetype(y) * width + x] - 16) * 255.0 / 219;
            const qsizetype c = qsizetype(y / 2) * (width / 2) + x / 2;
            const double cb = (uPlane[c] - 128) * 255.0 / 224;
            const double cr = (vPlane[c] - 128) * 255.0 / 224;
            const int r = qRound(l + 1.5748 * cr);
            const int g = qRound(l - 0.1873 * cb - 0.4681 * cr);
            const int b = qRound(l + 1.8556 * cb);
            // Decoded values can leave the byte range, as luma 235 with Cr 240 gives a red of
            // about 456, hence the clamps.
            row[x] = 0xFF000000u | (uint32_t(clampByte(r)) << 16) | (uint32_t(clampByte(g)) << 8) |
                     clampByte(b);
        }
    }
    return image;
}

} // namespace corvena
