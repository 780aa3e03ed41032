// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "seriallink/port_map.h"

#include "files/profile_file.h"

namespace p05a {

// Turns a port number into a device name: the entry COM<n> in the Ports section of a profile file
// wins, else a name is computed from the number. ResolvePortDevice returns the device alone;
// ExplainPortDevice repeats the same lookup to add a reason, so a change to one belongs in both.
// PortMapProblem judges the file as a whole, not its entries.
QString PortMapPath() { return ConfigHome() + QStringLiteral("/p05a/ports.ini"); }

QString DefaultPortDevice(int portNumber) {
#ifdef Q_OS_WIN
  return QStringLiteral("\\\\.\\COM%1").arg(portNumber);
#else
  // ttyS devices count from 0, so port 1 is /dev/ttyS0; portNumber must be at least 1.
  return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

namespace {

// The device a map entry names. The serial port opens a bare name ("ttyUSB0") in /dev; said
// here, every message and tool tip names the device that is tried.
QString MappedDevice(const std::string& mapped) {
  const QString device = QString::fromUtf8(mapped.data(), static_cast<qsizetype>(mapped.size()));
#ifndef Q_OS_WIN
  // Any slash leaves the name as written: "ttyUSB0" becomes "/dev/ttyUSB0", "/dev/ttyUSB0" stays.
  if (!device.contains(QLatin1Char('/'))) return QStringLiteral("/dev/") + device;
#endif
  return device;
}

}  // namespace

QString ResolvePortDevice(int portNumber, const QString& mapPath) {
  const std::string key = "COM" + std::to_string(portNumber);
  const std::string mapped = ReadProfileValue("Ports", key, "", mapPath);
  // An empty value counts as no entry, so the default applies.
  if (!mapped.empty()) return MappedDevice(mapped);
  return DefaultPortDevice(portNumber);
}

PortResolution ExplainPortDevice(int portNumber, const QString& mapPath) {
  const QString key = QStringLiteral("COM%1").arg(portNumber);
  const std::string mapped = ReadProfileValue("Ports", key.toStdString(), "", mapPath);
  if (!mapped.empty()) return {MappedDevice(mapped), QStringLiteral("entry %1 of the port map %2").arg(key, mapPath)};
  const QString device = DefaultPortDevice(portNumber);
  // Only a missing file is told apart here; PortMapProblem distinguishes an unreadable one or a
  // missing section.
  const QString why = CheckProfileFile(mapPath, "Ports") == ProfileFileState::Missing
                          ? QStringLiteral("there is no port map %1").arg(mapPath)
                          : QStringLiteral("the port map %1 has no entry %2").arg(mapPath, key);
  return {device, QStringLiteral("the default for %1: %2").arg(key, why)};
}

QString PortMapProblem(const QString& mapPath) {
  switch (CheckProfileFile(mapPath, "Ports")) {
    case ProfileFileState::Unreadable:
      return QStringLiteral("the port map %1 cannot be read; COM<n> names take their defaults").arg(mapPath);
    case ProfileFileState::NoSection:
      return QStringLiteral("the port map %1 has no [Ports] section; COM<n> names take their defaults").arg(mapPath);
    case ProfileFileState::Fine:
    case ProfileFileState::Missing:
      break;
  }
  return {};
}

DeviceResolver UserPortMapResolver() {
  // The path is worked out inside the lambda, at each call; nothing is captured.
  return [](int portNumber) { return ResolvePortDevice(portNumber, PortMapPath()); };
}

}  // namespace p05a
