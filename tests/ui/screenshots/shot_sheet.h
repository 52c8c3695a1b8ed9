#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace corvena::shots {

// One picture: a view built over fixture data, given time to settle, then grabbed to a PNG.
struct Shot {
    QString name; // file name without ".png"
    QSize size{1280, 820};
    // Builds the view. The holder owns the view and whatever it needs (stores, test servers)
    // until the picture is taken.
    std::function<QWidget*(std::shared_ptr<void>& holder)> build;
    // Done when this returns true (or after the settle time): e.g. a probe has answered.
    std::function<bool(QWidget&)> ready = [](QWidget&) { return true; };
    std::chrono::milliseconds settle{300};
};

// Makes the holder own a view that needs nothing else.
template <typename View> View* own(std::shared_ptr<void>& holder, View* view) {
    holder = std::shared_ptr<View>(view);
    return view;
}

// Each area adds its own shots in its own source file.
class ShotSheet {
public:
    void add(Shot shot) { m_shots.append(std::move(shot)); }
    const QList<Shot>& shots() const { return m_shots; }

private:
    QList<Shot> m_shots;
};

} // namespace corvena::shots
