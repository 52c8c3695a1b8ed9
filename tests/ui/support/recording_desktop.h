#pragma once

#include "platform/desktop.h"

#include <QStringList>

namespace corvena::test {

// A desktop that records what the views hand it instead of starting programs.
class RecordingDesktop final : public Desktop {
public:
    void open(const QString& pathOrUrl) override { opened.append(pathOrUrl); }
    bool openUrl(const QString& url) override {
        urls.append(url);
        return browserWorks;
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
