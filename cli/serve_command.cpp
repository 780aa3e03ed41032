// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/serve_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <memory>
#include <vector>

#include "cli/console.h"
#include "cli/port_session.h"
#include "cli/signal_watcher.h"
#include "serve/scale_reader.h"
#include "serve/server.h"

namespace p05a {
namespace {

// Files a user names are small: more than this is not the file meant.
constexpr qint64 kMaxConfigBytes = 1024 * 1024;

std::optional<QByteArray> ReadSmallFile(const QString& name, QString& error) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) {
    error = QStringLiteral("cannot read %1: %2").arg(name, file.errorString());
    return std::nullopt;
  }
  QByteArray content = file.read(kMaxConfigBytes + 1);
  if (content.size() > kMaxConfigBytes) {
    error = QStringLiteral("%1 is over 1 MB: not a file of ours").arg(name);
    return std::nullopt;
  }
  return content;
}

QHostAddress AddressOf(const std::string& host) {
  if (host == "localhost") return QHostAddress(QHostAddress::LocalHost);
  return QHostAddress(QString::fromStdString(host));
}

}  // namespace

std::optional<EarlyExit> LoadServe(ServeOptions& options) {
  const QString command = QStringLiteral("serve");
  QString error;
  if (options.config) {
    const auto content = ReadSmallFile(*options.config, error);
    if (!content) return UsageError(error, command);
    ServeConfig config = ReadServeConfig(options.config->toStdString(), content->toStdString());
    if (!config.error.empty()) return UsageError(QString::fromStdString(config.error), command);
    options.scales = std::move(config.scales);
  }
  if (options.tokenFile) {
    const auto content = ReadSmallFile(*options.tokenFile, error);
    if (!content) return UsageError(error, command);
    // The first line, without its line ending.
    QByteArray token = content->left(content->indexOf('\n'));
    if (token.endsWith('\r')) token.chop(1);
    if (token.trimmed().isEmpty())
      return UsageError(QStringLiteral("%1 holds no token on its first line").arg(*options.tokenFile), command);
    if (token.trimmed() != token || token.contains(' '))
      return UsageError(QStringLiteral("the token in %1 holds blanks").arg(*options.tokenFile), command);
    options.token = token.toStdString();
  }
  const QHostAddress address = AddressOf(options.http.host);
  if (address.isNull())
    return UsageError(QStringLiteral("invalid --http host '%1': give an IP address or localhost")
                          .arg(QString::fromStdString(options.http.host)),
                      command);
  if (!address.isLoopback() && !options.token)
    return UsageError(QStringLiteral("--http %1 is not a loopback address: give --token-file FILE, so that only "
                                     "those with the token read the scales")
                          .arg(QString::fromStdString(options.http.host)),
                      command);
  return std::nullopt;
}

int RunServe(const ServeOptions& options, Clock& clock, SignalWatcher& watcher) {
#ifndef _WIN32
  // Each client is a descriptor: the server's own bound on clients, not the soft default, decides.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
#endif
  ServerOptions serverOptions;
  serverOptions.address = AddressOf(options.http.host);
  serverOptions.host = QString::fromStdString(options.http.host);
  serverOptions.port = options.http.port;
  serverOptions.token = options.token;
  serverOptions.allowedOrigins = options.allowedOrigins;
  Server server(serverOptions, clock);

  // One session and reader per scale; the server answers from what the readers hold.
  std::vector<std::unique_ptr<PortSession>> sessions;
  std::vector<std::unique_ptr<ScaleReader>> readers;
  for (const ScaleConfig& scale : options.scales) {
    LineOptions line;
    line.port = scale.port;
    line.settings = scale.settings;
    line.verbose = options.verbose;
    auto session = std::make_unique<PortSession>(line);
    // A scale that takes no bytes in time is dropped and opened again, as a lost one is.
    session->WriteTimeoutIsLoss();
    readers.push_back(std::make_unique<ScaleReader>(scale, *session, clock,
                                                    [&server](const ScaleEvent& event) { server.Publish(event); }));
    server.AddScale(*readers.back());
    sessions.push_back(std::move(session));
  }
  // Each reader waits for its line's first open, so every session is ready at once; the readers
  // start once the server listens.
  for (auto& session : sessions)
    if (const int status = session->Open([] {})) return status;
  QString error;
  if (!server.Listen(error)) {
    PrintError(error);
    return kExitCannotOpen;
  }
  for (auto& reader : readers) reader->Start();
  PrintError(QStringLiteral("serving %1").arg(server.Url()));
  QObject::connect(&watcher, &SignalWatcher::Terminate, &server, [] { QCoreApplication::exit(kExitOk); });
  const int status = QCoreApplication::exec();
  FinishOutput();
  return status;
}

}  // namespace p05a
