// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "seriallink/port_holder.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#ifdef Q_OS_LINUX
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace p05a {
namespace {

QString ProcessName(qint64 pid) {
  QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
  if (!comm.open(QIODevice::ReadOnly)) return {};
  return QString::fromLocal8Bit(comm.readAll()).trimmed();
}

QString Describe(qint64 pid) {
  const QString name = ProcessName(pid);
  if (name.isEmpty()) return QStringLiteral("process %1").arg(pid);
  return QStringLiteral("%1, process %2").arg(name).arg(pid);
}

#ifdef Q_OS_LINUX
// /proc/locks: "1: FLOCK  ADVISORY  WRITE 1234 00:19:6 0 EOF", the device and inode of the
// locked file in hexadecimal major:minor and decimal inode.
qint64 FlockHolder(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return 0;
  const QString key = QStringLiteral("%1:%2:%3")
                          .arg(major(info.st_dev), 2, 16, QLatin1Char('0'))
                          .arg(minor(info.st_dev), 2, 16, QLatin1Char('0'))
                          .arg(static_cast<qulonglong>(info.st_ino));
  QFile locks(QStringLiteral("/proc/locks"));
  if (!locks.open(QIODevice::ReadOnly)) return 0;
  QTextStream in(&locks);
  for (QString line; in.readLineInto(&line);) {
    const QStringList words = line.simplified().split(QLatin1Char(' '));
    // A blocked waiter is listed with "->" and is no holder.
    if (words.size() < 6 || words[1] != QLatin1String("FLOCK") || words[5].compare(key, Qt::CaseInsensitive) != 0)
      continue;
    bool ok = false;
    const qint64 pid = words[4].toLongLong(&ok);
    if (ok && pid > 0) return pid;
  }
  return 0;
}
#endif

// A lock file of the UUCP kind names its holder's process number (as text or as a binary int).
qint64 LockFileHolder(const QString& name) {
  for (const char* folder : {"/run/lock", "/var/lock"}) {
    QFile file(QStringLiteral("%1/LCK..%2").arg(QLatin1String(folder), name));
    if (!file.open(QIODevice::ReadOnly)) continue;
    bool ok = false;
    const qint64 pid = QString::fromLatin1(file.readLine()).trimmed().toLongLong(&ok);
    if (ok && pid > 0) return pid;
  }
  return 0;
}

}  // namespace

QString DeviceHolder(const QString& device) {
  qint64 pid = 0;
#ifdef Q_OS_LINUX
  pid = FlockHolder(device);
#endif
  if (pid == 0) pid = LockFileHolder(QFileInfo(device).fileName());
  if (pid == 0) pid = LockFileHolder(QFileInfo(QFileInfo(device).canonicalFilePath()).fileName());
  return pid > 0 ? Describe(pid) : QString();
}

}  // namespace p05a
