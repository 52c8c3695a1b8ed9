#pragma once

#include <QByteArray>

#include <memory>

namespace corvena {

// Frames of a video, ready for the encoder, made on demand.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    // The frames that can be made now: all of them once complete(). Until then the count grows
    // (FrameStream::grown tells the stream).
    virtual int frameCount() const = 0;
    virtual bool complete() const { return true; }
    // Called from several threads at once, for frames in any order.
    virtual std::shared_ptr<const QByteArray> frame(int index) = 0;
    // Every frame up to and including index has been sent: what only they needed can go.
    virtual void sent(int index) { (void)index; }
};

} // namespace corvena
