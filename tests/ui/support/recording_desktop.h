#pragma once

#include "platform/desktop.h"

#include <QStringList>

namespace corvena::test {

// A desktop that records what the views hand it instead of starting programs.
class RecordingDesktop final : public Desktop {
public:
    void open(const QString& pathOrUrl) override { opened.append(pathOrUrl); }
    QCoro::Task<bool> openUrl(QString url) override {
        urls.append(url);
        co_return browserWorks;
    }
    QCoro::Task<void> reveal(QString path) override {
        revealed.append(path);
        co_return;
    }

    QStringList opened;
    QStringList urls;
    QStringList revealed;
    bool browserWorks = true;
};

} // namespace corvena::test
