// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/serve_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSysInfo>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#include <memory>
#include <vector>

#include "cli/console.h"
#include "cli/port_session.h"
#include "cli/signal_watcher.h"
#include "serve/mqtt_publisher.h"
#include "serve/scale_reader.h"
#include "serve/server.h"
#include "serve/service_notice.h"
#ifdef P05A_MQTT
#include "serve/mqtt_client.h"
#endif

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

// A secret's file: its first line, without its line ending, with no blanks around.
std::optional<std::string> ReadSecret(const QString& name, const QString& what, QString& error) {
  const auto content = ReadSmallFile(name, error);
  if (!content) return std::nullopt;
  QByteArray secret = content->left(content->indexOf('\n'));
  if (secret.endsWith('\r')) secret.chop(1);
  if (secret.trimmed().isEmpty()) {
    error = QStringLiteral("%1 holds no %2 on its first line").arg(name, what);
    return std::nullopt;
  }
  if (secret.trimmed() != secret || secret.contains(' ')) {
    error = QStringLiteral("the %2 in %1 holds blanks").arg(name, what);
    return std::nullopt;
  }
  return secret.toStdString();
}

// The configuration's [bridge] where the command line left an option out.
void TakeBridge(ServeOptions& options, BridgeConfig bridge) {
  if (!options.httpGiven && bridge.http) options.http = *bridge.http;
  if (!options.tokenFile && bridge.tokenFile) options.tokenFile = QString::fromStdString(*bridge.tokenFile);
  if (options.allowedOrigins.empty()) options.allowedOrigins = std::move(bridge.allowedOrigins);
  MqttOptions& mqtt = options.mqtt;
  for (auto [into, from] :
       {std::pair{&mqtt.user, &bridge.mqtt.user}, std::pair{&mqtt.passwordFile, &bridge.mqtt.passwordFile},
        std::pair{&mqtt.prefix, &bridge.mqtt.prefix}, std::pair{&mqtt.clientId, &bridge.mqtt.clientId}})
    if (!*into) *into = std::move(*from);
  if (!mqtt.broker) mqtt.broker = bridge.mqtt.broker;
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
    TakeBridge(options, std::move(config.bridge));
  }
  if (options.tokenFile) {
    options.token = ReadSecret(*options.tokenFile, QStringLiteral("token"), error);
    if (!options.token) return UsageError(error, command);
  }
  MqttOptions& mqtt = options.mqtt;
  if (!mqtt.broker && (mqtt.user || mqtt.passwordFile || mqtt.prefix || mqtt.clientId))
    return UsageError(QStringLiteral("the --mqtt-* options go with --mqtt mqtt://HOST[:PORT]"), command);
  if (mqtt.passwordFile && !mqtt.user)
    return UsageError(QStringLiteral("--mqtt-password-file goes with --mqtt-user"), command);
#ifndef P05A_MQTT
  if (mqtt.broker)
    return UsageError(QStringLiteral("MQTT is not built into this p05a: its build found no libmosquitto"), command);
#endif
  if (mqtt.passwordFile) {
    mqtt.password = ReadSecret(QString::fromStdString(*mqtt.passwordFile), QStringLiteral("password"), error);
    if (!mqtt.password) return UsageError(error, command);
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
  int status = kExitOk;

  // The broker is one more consumer of the readers' events: it is tried again while it cannot be
  // reached, and never holds back a line.
  std::unique_ptr<MqttClient> mqttClient;
  std::unique_ptr<MqttPublisher> publisher;
#ifdef P05A_MQTT
  if (const MqttOptions& mqtt = options.mqtt; mqtt.broker) {
    MqttPublisherOptions publishing;
    publishing.prefix = mqtt.prefix.value_or(std::string(kDefaultMqttPrefix));
    publishing.clientId = mqtt.clientId.value_or(DefaultMqttClientId(QSysInfo::machineHostName().toStdString()));
    publishing.run = NewRunId();
    publishing.broker = FormatHostPort({mqtt.broker->host, mqtt.broker->port});
    mqttClient =
        std::make_unique<MosquittoClient>(*mqtt.broker, MqttLogin{publishing.clientId, mqtt.user, mqtt.password});
    publisher = std::make_unique<MqttPublisher>(
        publishing, *mqttClient, clock, [](const std::string& message) { PrintError(QString::fromStdString(message)); },
        [&status](const std::string& reason) {
          PrintError(QStringLiteral("MQTT: %1").arg(QString::fromStdString(reason)));
          status = kExitSettingRefused;
          QCoreApplication::exit(kExitSettingRefused);
        });
    serverOptions.moreMetrics = [&publisher] { return publisher->MetricsText(); };
  }
#endif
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
    readers.push_back(std::make_unique<ScaleReader>(scale, *session, clock, [&](const ScaleEvent& event) {
      server.Publish(event);
      if (publisher) publisher->Take(event);
    }));
    server.AddScale(*readers.back());
    if (publisher) publisher->AddScale(scale.id);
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
  if (publisher) publisher->Start();
  for (auto& reader : readers) reader->Start();
  PrintError(QStringLiteral("serving %1").arg(server.Url()));
  // Every line is open or being tried again, and the port listens: a service manager may go on.
  std::string noticeError;
  if (!NotifyServiceManager("READY=1", noticeError))
    PrintError(
        QStringLiteral("cannot tell the service manager it is ready: %1").arg(QString::fromStdString(noticeError)));
  QObject::connect(&watcher, &SignalWatcher::Terminate, &server, [&publisher] {
    if (publisher) publisher->Stop();
    QCoreApplication::exit(kExitOk);
  });
  const int exitStatus = QCoreApplication::exec();
  if (publisher) publisher->Stop();
  FinishOutput();
  return status != kExitOk ? status : exitStatus;
}

}  // namespace p05a
