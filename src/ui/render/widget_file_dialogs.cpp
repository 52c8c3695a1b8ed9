/*
 * Asks for a path with Qt's static file dialogs, which return only once the user has answered, and
 * turns the empty string of a cancelled dialog into nullopt.
 */
#include "widget_file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QStandardPaths>

namespace corvena {

std::optional<QString> WidgetFileDialogs::saveFile(const QString& suggestedName) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // The platform may report no such folder, or one that was never created; the home directory is
    // then the starting place.
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    // This only picks a path; nothing is written here.
    const QString path = QFileDialog::getSaveFileName(m_parent, QStringLiteral("Save video"),
                                                      folder + QLatin1Char('/') + suggestedName,
                                                      QStringLiteral("MP4 video (*.mp4)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<QString> WidgetFileDialogs::openFile(const QString& title, const QString& filter) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::homePath();
    const QString path = QFileDialog::getOpenFileName(m_parent, title, folder, filter);
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace corvena
