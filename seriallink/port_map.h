// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Port item n (1 to 17) means the device that the per-user port map names for COM<n>, else the
// platform's own n-th serial device. The map is [Ports] in $XDG_CONFIG_HOME/p05a/ports.ini, on
// Windows in %APPDATA%\p05a\ports.ini.
#include <QString>
#include <functional>

namespace p05a {

using DeviceResolver = std::function<QString(int portNumber)>;

QString PortMapPath();
QString DefaultPortDevice(int portNumber);
// Reads mapPath at every call, so an edited map counts from the next connect on.
QString ResolvePortDevice(int portNumber, const QString& mapPath);
// The device and why it is the one: the map's entry, or the default rule and why it applied.
struct PortResolution {
  QString device;
  QString reason;
};
PortResolution ExplainPortDevice(int portNumber, const QString& mapPath);
// What is wrong with a map that exists (cannot be read, no [Ports] section); empty when it is
// fine or absent (an absent map is the usual case, not a problem).
QString PortMapProblem(const QString& mapPath);
DeviceResolver UserPortMapResolver();

}  // namespace p05a
