#pragma once

#include <QObject>
#include <QString>

namespace corvena {

// Where a render tells how it goes: the render client is one, and a render job only needs this
// much of it, so the job's room does not reach up to the client that picks the renderer.
class RenderEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    // step of steps of the render renderId, with a line saying what is being done.
    void progress(quint64 renderId, int step, int steps, const QString& text);
    // Something the render renderId goes on without, naming its scene (a photo that could not
    // be used); also in the result's warnings.
    void warning(quint64 renderId, const QString& text);
};

} // namespace corvena
