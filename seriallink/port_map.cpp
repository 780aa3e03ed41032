// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "seriallink/port_map.h"

#include "files/profile_file.h"

namespace p05a {

QString PortMapPath() { return ConfigHome() + QStringLiteral("/p05a/ports.ini"); }

QString DefaultPortDevice(int portNumber) {
#ifdef Q_OS_WIN
  return QStringLiteral("\\\\.\\COM%1").arg(portNumber);
#else
  return QStringLiteral("/dev/ttyS%1").arg(portNumber - 1);
#endif
}

QString ResolvePortDevice(int portNumber, const QString& mapPath) {
  const std::string key = "COM" + std::to_string(portNumber);
  const std::string mapped = ReadProfileValue("Ports", key, "", mapPath);
  if (!mapped.empty()) return QString::fromUtf8(mapped.data(), static_cast<qsizetype>(mapped.size()));
  return DefaultPortDevice(portNumber);
}

DeviceResolver UserPortMapResolver() {
#ifdef Q_OS_WIN
  // Windows names every port itself; there is no map to read.
  return [](int portNumber) { return DefaultPortDevice(portNumber); };
#else
  return [](int portNumber) { return ResolvePortDevice(portNumber, PortMapPath()); };
#endif
}

}  // namespace p05a
