// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/scale_setup.h"

#include <QByteArray>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/line_address.h"
#include "seriallink/port_map.h"
#include "seriallink/serial_backend.h"

namespace p05a {

// Prepares the scale options before the port is opened: it settles whether the line can be
// dropped, then reads the weight script and the recorded session from the files the options name.
// Both loaders store CanHangUp's answer before they open their file. Each returns no value when no
// file is named or the reading went well, and a usage error otherwise. The script or session goes
// into the options only once it has parsed whole.
bool CanHangUp(const PortName& port) {
  const QString device =
      port.comNumber > 0 ? ResolvePortDevice(port.comNumber, PortMapPath()) : QString::fromStdString(port.device);
  return IsTcpName(device.toStdString()) || device.startsWith(ListeningLineName({})) ||
         device.startsWith(OwnPtyLineName({}));
}

std::optional<EarlyExit> LoadScript(ScaleOptions& options) {
  // Set ahead of the early return, so it holds without a script too; the parser below also needs
  // it.
  options.hangupAllowed = CanHangUp(options.line.port);
  if (!options.scriptName) return std::nullopt;
  const QString& name = *options.scriptName;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly))
    return UsageError(QStringLiteral("cannot read script %1: %2").arg(name, file.errorString()), "scale");
  const QByteArray text = file.readAll();
  auto script = ParseWeightScript(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                  options.hangupAllowed);
  if (const auto* error = std::get_if<ScriptError>(&script)) {
    // Line 0 is the script as a whole.
    const QString where = error->line > 0 ? QStringLiteral("%1:%2").arg(name).arg(error->line) : name;
    return UsageError(QStringLiteral("%1: %2").arg(where, QString::fromStdString(error->message)), "scale");
  }
  options.script = std::move(std::get<WeightScript>(script));
  return std::nullopt;
}

std::optional<EarlyExit> LoadReplay(ScaleOptions& options) {
  if (!options.replayName) return std::nullopt;
  options.replay.hangupAllowed = CanHangUp(options.line.port);
  const QString& name = *options.replayName;
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly))
    return UsageError(QStringLiteral("cannot read %1: %2").arg(name, file.errorString()), "scale");
  // In pieces: only the chunks are kept, never the whole file.
  SessionReader reader;
  // A negative size would become a huge count when cast to unsigned, so it is raised to 0 first.
  reader.Expect(static_cast<std::uint64_t>(std::max<qint64>(file.size(), 0)));
  QByteArray piece(1 << 20, Qt::Uninitialized);
  for (;;) {
    const qint64 got = file.read(piece.data(), piece.size());
    if (got < 0) return UsageError(QStringLiteral("cannot read %1: %2").arg(name, file.errorString()), "scale");
    // Stops at the end of the file or once the reader takes no more; neither is an error here, as
    // Finish gives the verdict.
    if (got == 0 || !reader.Feed(std::string_view(piece.constData(), static_cast<std::size_t>(got)))) break;
  }
  auto session = reader.Finish();
  if (const auto* error = std::get_if<SessionError>(&session)) {
    // A line is named as a script's is; a block of a capture by its number.
    QString where = name;
    const QString place = QString::fromStdString(error->where);
    if (place.startsWith(QLatin1String("line "))) where += ":" + place.mid(5);
    else if (!place.isEmpty()) where += ": " + place;
    return UsageError(QStringLiteral("%1: %2").arg(where, QString::fromStdString(error->message)), "scale");
  }
  options.session = std::make_shared<const RecordedSession>(std::move(std::get<RecordedSession>(session)));
  return std::nullopt;
}

}  // namespace p05a
