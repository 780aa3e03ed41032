// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "files/profile_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <stdexcept>

#include "core/profile_text.h"

namespace p05a {
namespace {

// Reads and writes single values in INI files and works out where a program's file lives.
// ReadWhole loads a file's bytes unchanged into one string, and the profile_text functions search
// or edit that string. Nothing is cached between calls, so each read opens the file again, and
// each write loads the content, edits it in memory and replaces the whole file.
bool ReadWhole(const QString& path, std::string& content) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray bytes = file.readAll();
  // readAll() reports no failure itself. A partial read must not pass for the whole file, or the
  // next write would drop the rest.
  if (file.error() != QFileDevice::NoError) return false;
  content.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  return true;
}

}  // namespace

std::string ReadProfileValue(std::string_view section, std::string_view key, std::string_view defaultValue,
                             const QString& path) {
  std::string content;
  if (!ReadWhole(path, content)) return std::string(defaultValue);
  if (auto value = FindProfileValue(content, section, key)) return *value;
  return std::string(defaultValue);
}

ProfileFileState CheckProfileFile(const QString& path, std::string_view section) {
  // Tested first, because ReadWhole returns the same false for a missing file as for an unreadable
  // one.
  if (!QFileInfo::exists(path)) return ProfileFileState::Missing;
  std::string content;
  if (!ReadWhole(path, content)) return ProfileFileState::Unreadable;
  return HasProfileSection(content, section) ? ProfileFileState::Fine : ProfileFileState::NoSection;
}

bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value, const QString& path) {
  std::string content;
  // A missing file counts as empty and is created below. One that exists but cannot be read stops
  // the write, which would otherwise replace all its content with this one key.
  if (QFileInfo::exists(path) && !ReadWhole(path, content)) return false;
  std::string updated;
  try {
    updated = SetProfileValue(content, section, key, value);
  } catch (const std::invalid_argument&) {
    return false;  // a line break or bracket would corrupt the file or not read back
  }

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const auto size = static_cast<qint64>(updated.size());
  // Checked here as well: on a full disk commit() can miss the failed buffered write and
  // rename an empty file over the good one.
  if (file.write(updated.data(), size) != size || !file.flush()) {
    file.cancelWriting();
    return false;
  }
  // QSaveFile flushes, fsyncs and renames over the old file only when all went well.
  return file.commit();
}

QString ConfigHome() {
#ifdef Q_OS_WIN
  const QString appData = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
  // A relative path would shift with the working directory, so it is treated like an unset one.
  if (!appData.isEmpty() && QDir::isAbsolutePath(appData)) return appData;
  return QDir::homePath();
#else
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  return QDir::homePath() + QStringLiteral("/.config");
#endif
}

QString SettingsFileName(const QString& programFilePath) {
#ifdef Q_OS_WIN
  const QString separators = QStringLiteral("/\\:");
#else
  const QString separators = QStringLiteral("/");
#endif
  // lastIndexOf() also gives -1 for an absent separator; with none at all, mid(-1 + 1) keeps the
  // whole path.
  qsizetype folderEnd = -1;
  for (const QChar separator : separators) folderEnd = std::max(folderEnd, programFilePath.lastIndexOf(separator));
  QString name = programFilePath.mid(folderEnd + 1);
  // Searched only after the folder is cut off, so "/opt/x.1/tool" gives "tool.INI"; only the last
  // dot counts, so "a.b.exe" gives "a.b.INI".
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot >= 0) name.truncate(dot);
  return name + QStringLiteral(".INI");
}

QString SettingsFilePath(const QString& programFilePath) {
  const QString name = SettingsFileName(programFilePath);
#ifdef Q_OS_WIN
  QString folder = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
  if (folder.isEmpty()) folder = QDir::homePath();
  const QString path = folder + QLatin1Char('/') + name;
  const QString windows = QDir::fromNativeSeparators(qEnvironmentVariable("WINDIR"));
  if (!windows.isEmpty() && !QFileInfo::exists(path)) {
    const QString old = windows + QLatin1Char('/') + name;
    // mkpath() comes first because QFile::copy() creates no folders; copy() also refuses to
    // overwrite an existing target.
    if (QFileInfo(old).isFile() && QDir().mkpath(folder)) QFile::copy(old, path);
  }
  return path;
#else
  return ConfigHome() + QLatin1Char('/') + name;
#endif
}

}  // namespace p05a
