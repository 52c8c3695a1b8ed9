#pragma once

#include <QByteArray>

#include <memory>

namespace corvena {

// Frames of a video, ready for the encoder, made on demand.
class FrameSource {
public:
    virtual ~FrameSource() = default;

    virtual int frameCount() const = 0;
    // Called from several threads at once, for frames in any order.
    virtual std::shared_ptr<const QByteArray> frame(int index) = 0;
    // Every frame up to and including index has been sent: what only they needed can go.
    virtual void sent(int index) { (void)index; }
};

} // namespace corvena
