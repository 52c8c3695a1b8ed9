#pragma once

#include "render/renderer.h"

#include <QStringList>

#include <optional>

namespace corvena {

class CommandRunner;

// The composer path: a Remotion composer project on the user's machine, run with npx, with a
// narration track the application joins from each scene's narration.
class ComposerRenderer final : public Renderer {
public:
    ComposerRenderer(CommandRunner& runner, QStringList roots);

    QString runtime() const override { return QStringLiteral("remotion"); }
    // A composer project is found and npx exists.
    QCoro::Task<bool> available() override;
    QCoro::Task<RenderResult> render(RenderJob& job) override;

    // The first "remotion-composer" folder with node_modules/ and src/index.tsx under the roots.
    std::optional<QString> findComposer() const;
    // The current folder, then the executable's folder and up to eleven of its ancestors.
    static QStringList defaultRoots();
    static QStringList roots(const QString& currentDir, const QString& executableDir);

private:
    CommandRunner& m_runner;
    QStringList m_roots;
};

} // namespace corvena
