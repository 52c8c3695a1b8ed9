#pragma once

#include "platform/errors.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QObject;

namespace corvena {

// The render folder cannot be made or locked: no tool or provider is at fault, and the message
// says which folder and why.
class RenderFolderError : public RenderException {
public:
    RenderFolderError(const QString& folder, const QString& cause)
        : RenderException(
              QStringLiteral("The render folder %1 cannot be used: %2").arg(folder, cause)) {}
};

// The files one render writes into the shared render folder, so that a failed render removes
// them again instead of leaving half-written clips behind.
class RenderFiles {
public:
    // Remembers a path this render writes (or has a tool write); returns it.
    const QString& add(const QString& path);
    // The narration files a voice source may write for one base path.
    void addNarration(const QString& basePath);
    // Writes the file and remembers it; throws RenderException when it cannot.
    void write(const QString& path, const QByteArray& bytes);
    // Removes every remembered file that exists.
    void removeAll() const;
    // The same but for one: a finished render keeps only its video.
    void removeAllBut(const QString& kept) const;

private:
    QStringList m_paths;
};

// Removes the files of the render folder but keep, and returns how many. Called by a render
// that holds the folder's lock: no live render owns them then, and a render that was killed
// (kill -9, a crash, a power cut) would otherwise leave its narrations and clips for good.
int removeLeftovers(const QString& dir, const QString& keep);

// Ends a render at its next step when its client has gone away meanwhile (a QPointer that
// cleared): nothing of the client may be touched after a wait.
void throwIfAbandoned(const QObject* client);

} // namespace corvena
