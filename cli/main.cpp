// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a: a P05a scale and reader without a window. Parses the command line, opens the one port it
// was given, and runs the command on the event loop until it ends or a signal stops it.
#include <QCoreApplication>
#include <string>

#include "cli/capture_file.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/event_clock.h"
#include "cli/monitor.h"
#include "cli/port_session.h"
#include "cli/reader.h"
#include "cli/replay.h"
#include "cli/scale.h"
#include "cli/scale_setup.h"
#include "cli/serve_command.h"
#include "cli/signal_watcher.h"
#include "core/version.h"

namespace {

// second: a line beside the session's own (the monitor's software side), opened after it.
int Run(p05a::PortSession& session, p05a::SignalWatcher& watcher, QObject& command, auto start,
        p05a::PortSession* second = nullptr) {
  // The command starts once its lines are open or waited for; an open that waits for the far end
  // (an RFC 2217 handshake) does so in the loop, and signals and the other line go on meanwhile.
  // Started from the loop, so a command that ends at once still leaves the loop cleanly.
  int unready = second ? 2 : 1;
  const auto ready = [&] {
    if (--unready == 0) QMetaObject::invokeMethod(&command, start, Qt::QueuedConnection);
  };
  if (const int status = session.Open(ready)) return status;
  if (second) {
    if (const int status = second->Open(ready)) return status;
  }
  QObject::connect(&watcher, &p05a::SignalWatcher::Terminate, &session, [&session] { session.Finish(p05a::kExitOk); });
  // A reader that closed standard output chose to stop ("| head -1"): the same clean end.
  p05a::OnOutputClosed([&session] {
    QMetaObject::invokeMethod(
        &session, [&session] { session.Finish(p05a::kExitOk); }, Qt::QueuedConnection);
  });
  const int status = QCoreApplication::exec();
  p05a::OnOutputClosed({});
  return status;
}

int Main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("p05a"));
  QCoreApplication::setApplicationVersion(QLatin1String(p05a::kVersion));

  p05a::SignalWatcher watcher;
  p05a::Command command = p05a::ParseCommandLine(QCoreApplication::arguments());
  // The script and the port map are read once the command line is whole, before any port opens.
  if (auto* options = std::get_if<p05a::ScaleOptions>(&command)) {
    if (auto early = p05a::LoadScript(*options)) command = std::move(*early);
    else if (auto badReplay = p05a::LoadReplay(*options)) command = std::move(*badReplay);
  }
  // The configuration and the token, read and checked before any line opens.
#ifdef P05A_SERVE
  if (auto* options = std::get_if<p05a::ServeOptions>(&command)) {
    if (auto early = p05a::LoadServe(*options)) command = std::move(*early);
  }
#endif
  if (const auto* early = std::get_if<p05a::EarlyExit>(&command)) {
    const std::string text = early->text.toStdString();
    early->status == 0 ? p05a::WriteOutput(text) : p05a::WriteError(text);
    p05a::FinishOutput();
    return early->status;
  }

  p05a::EventClock clock;
  if (const auto* options = std::get_if<p05a::ScaleOptions>(&command)) {
    // The line comes first: the scale's log gives way when standard output does not keep up.
    p05a::StandardPrinter printer(p05a::WhenOutputIsFull::Drop);
    p05a::PortSession session(options->line);
    if (options->session) {
      p05a::Replay replay(session, clock, printer, *options->session, options->replay);
      return Run(session, watcher, session, [&] { replay.Start(); });
    }
    p05a::Scale scale(session, clock, printer, *options);
    return Run(session, watcher, scale, [&] { scale.Start(); });
  }
  if (const auto* options = std::get_if<p05a::MonitorOptions>(&command)) {
    // The capture file first: a file that is there or cannot be written stops it before any line opens.
    p05a::CaptureFile capture(p05a::PrintError);
    if (options->capture) {
      if (const QString problem = capture.Open(*options->capture, options->force); !problem.isEmpty()) {
        p05a::WriteError(p05a::UsageError(problem, QStringLiteral("monitor")).text.toStdString());
        p05a::FinishOutput();
        return p05a::kExitUsage;
      }
    }
    // The line comes first: records give way when standard output does not keep up, a slow disk
    // included (its bound is a file's, cli/console.h).
    p05a::StandardPrinter printer(p05a::WhenOutputIsFull::Drop, "records");
    p05a::PortSession scale(options->scale);
    p05a::PortSession software(options->software);
    software.EndWith([&scale](int status, const std::string& message) { scale.Finish(status, message); });
    p05a::Monitor monitor(scale, software, clock, printer, *options, options->capture ? &capture : nullptr);
    const int status = Run(
        scale, watcher, monitor, [&] { monitor.Start(); }, &software);
    capture.RemoveIfUnused();
    return status;
  }
  if (const auto* options = std::get_if<p05a::ServeOptions>(&command)) {
#ifdef P05A_SERVE
    return p05a::RunServe(*options, clock, watcher);
#else
    static_cast<void>(options);
    p05a::WriteError(
        p05a::UsageError(QStringLiteral("serve is not part of this build of p05a yet")).text.toStdString());
    p05a::FinishOutput();
    return p05a::kExitUsage;
#endif
  }
  const auto& options = std::get<p05a::ReadOptions>(command);
  p05a::StandardPrinter printer(p05a::WhenOutputIsFull::Wait);
  p05a::PortSession session(options.line);
  p05a::Reader reader(session, clock, printer, options);
  return Run(session, watcher, reader, [&] { reader.Start(); });
}

}  // namespace

int main(int argc, char** argv) {
  const int status = Main(argc, argv);
  // Every message is given by now; those that wait go out while standard error takes them.
  p05a::FinishErrors();
  return status;
}
