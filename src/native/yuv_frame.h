#pragma once

#include <QByteArray>
#include <QImage>

namespace corvena {

// Frames as the encoder takes them: planar 4:2:0 in BT.709's limited range (the colours HD
// video players assume), converted here so that a third of the bytes crosses the pipe and the
// encoder does no conversion of its own.
struct YuvFrame {
    // Bytes of one frame of even width and height.
    static qsizetype size(int width, int height) { return qsizetype(width) * height * 3 / 2; }
    // image: Format_ARGB32_Premultiplied or Format_RGB32, opaque, even width and height.
    static QByteArray fromImage(const QImage& image);
    static void fromImage(const QImage& image, char* out);
    // Converts only the rows from top to bottom (exclusive), both even, into a frame's bytes.
    static void fromImageRows(const QImage& image, char* out, int top, int bottom);
    // The way back, for tests and checks: the decoded colours of a frame.
    static QImage toImage(const QByteArray& yuv, int width, int height);
};

} // namespace corvena
