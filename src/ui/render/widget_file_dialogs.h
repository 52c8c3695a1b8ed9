/*
 * Implements the FileDialogs interface on Qt's file dialogs and keeps the parent window they open
 * over.
 */
#pragma once

#include "platform/file_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace corvena {

// The native save-file dialog over a window.
class WidgetFileDialogs final : public FileDialogs {
public:
    explicit WidgetFileDialogs(QWidget* parent)
        : m_parent(parent) {}

    std::optional<QString> saveFile(const QString& suggestedName) override;
    std::optional<QString> openFile(const QString& title, const QString& filter) override;

private:
    // Becomes null when the window is destroyed, so no stale pointer reaches the dialogs.
    QPointer<QWidget> m_parent;
};

} // namespace corvena
