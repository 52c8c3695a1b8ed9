#pragma once

#include "ui/app/view_context.h"

#include <QPointer>
#include <QWidget>

namespace corvena {

class RootState;

// The gate's faces: the loading view while the stored session is checked, the retry view when
// it could not be checked, the sign-in view when nobody is signed in, and the signed-in shell.
class RootView : public QWidget {
    Q_OBJECT

public:
    RootView(RootState& root, ViewContext context, QWidget* parent = nullptr);

    QWidget* current() const { return m_current; }

private:
    enum class Face { none, loading, unreachable, signIn, shell };

    void follow();

    RootState& m_root;
    ViewContext m_context;
    Face m_face = Face::none;
    const void* m_shownShell = nullptr;
    QPointer<QWidget> m_current;
};

} // namespace corvena
