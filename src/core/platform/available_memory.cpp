/*
 * Turns the kernel's memory report into a number of parallel jobs: the text is parsed to a byte
 * count, which is then divided by the cost of one job. Zero means unknown throughout and lifts the
 * memory limit instead of stopping work.
 */
#include "available_memory.h"

#include <QFile>
#include <QList>

#include <algorithm>

namespace corvena {

qint64 availableMemory(const QByteArray& meminfo) {
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        // "MemAvailable:   12345678 kB"
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool number = false;
        const qint64 kibibytes = parts.value(0).toLongLong(&number);
        if (!number || kibibytes < 0)
            return 0;
        return kibibytes * 1024;
    }
    return 0;
}

qint64 availableMemoryNow(const QString& meminfo) {
    QFile file(meminfo);
    // /proc files report no size: read to the end.
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return availableMemory(file.readAll());
}

int workersFor(int cores, qint64 available, qint64 eachBytes) {
    const int most = std::max(1, cores);
    if (available <= 0 || eachBytes <= 0)
        return most;
    // With 10 GiB available and 3 GiB each, the division gives 3, cut to 2 on two cores; with 2
    // GiB available it gives 0, raised to 1.
    return int(std::clamp<qint64>(available / eachBytes, 1, most));
}

} // namespace corvena
