#pragma once

#include <QByteArray>
#include <QString>

namespace corvena {

// The memory the kernel says new work can take without swapping ("MemAvailable" of
// /proc/meminfo), in bytes; 0 when the text holds no such line.
qint64 availableMemory(const QByteArray& meminfo);
// The same, read from the file; 0 when it cannot be read.
qint64 availableMemoryNow(const QString& meminfo = QStringLiteral("/proc/meminfo"));

// How many pieces of work of eachBytes to run at once: one per core at most, as many as the
// available memory holds, at least one. available 0 (unknown): one per core.
int workersFor(int cores, qint64 available, qint64 eachBytes);

} // namespace corvena
