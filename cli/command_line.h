// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// p05a's command line: the first word names the command, and each command has its own parser.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "cli/record_format.h"
#include "cli/replay.h"
#include "cli/weight_script.h"
#include "core/line_address.h"
#include "core/serial_settings.h"
#include "serve/serve_config.h"

namespace p05a {

// The port and its line settings, common to both commands.
struct LineOptions {
  PortName port;
  SerialSettings settings;         // settings.port is the COM number, or 1 for a device path
  bool verbose = false;            // tell on stderr when the port is open
  std::int32_t idleTimeoutMs = 0;  // a listening line drops a client silent this long; 0: never
  bool rfc2217Server = false;      // a listening line answers RFC 2217 clients, who set the line
  bool refuseSettings = false;     // ... answering each setting with the one in force
};

struct ScaleOptions {
  LineOptions line;
  std::optional<std::string> weight;   // --weight
  std::optional<QString> scriptName;   // --script, as given
  std::optional<WeightScript> script;  // read and checked by LoadScript
  bool loop = false;
  bool onRequest = false;
  std::int32_t everyMs = 0;  // 0: no interval
  bool pace = false;         // each byte at the time the line would carry it
  std::int32_t answerDelayMs = 0;
  bool hangupAllowed = false;                      // the line can be dropped and made again (LoadScript decides)
  std::optional<QString> replayName;               // --replay, as given
  std::shared_ptr<const RecordedSession> session;  // read and checked by LoadReplay
  ReplaySettings replay;                           // --timing, --speed, --hold, --loop, --answer-delay
};

struct ReadOptions {
  LineOptions line;
  bool enq = true;
  std::int32_t requestEveryMs = 0;
  std::int32_t count = 0;            // 0: no limit
  std::optional<std::string> until;  // the field that ends the read
  std::int32_t stable = 0;           // 0: none; else weights in a row with the same digits
  bool reconnect = false;            // a lost line is recorded and opened again
  std::int32_t timeoutMs = 0;        // 0: none
  RecordFormat format = RecordFormat::Text;
  bool header = false;  // csv: a line naming the columns first
};

struct MonitorOptions {
  // The scale's side (--port) and the software's (--to, --pty or --listen); with --tap the two
  // lines read, the first carrying what the scale sends, the second what the software sends.
  LineOptions scale;
  LineOptions software;
  bool tap = false;
  std::int32_t count = 0;      // frames; 0: no limit
  std::int32_t timeoutMs = 0;  // 0: none
  bool reconnect = false;      // a lost side is recorded and opened again
  RecordFormat format = RecordFormat::Text;
  bool header = false;
  std::optional<QString> capture;  // a pcapng file to write
  bool force = false;              // ... even over an existing file
};

struct ServeOptions {
  std::vector<ScaleConfig> scales;  // from --scale; LoadServe adds a --config file's
  std::optional<QString> config;    // --config, as given
  NetworkAddress http{"127.0.0.1", 8405};
  bool httpGiven = false;            // else a configuration's [bridge] may name it
  std::optional<QString> tokenFile;  // read by LoadServe
  std::optional<std::string> token;  // ... from it
  std::vector<std::string> allowedOrigins;
  MqttOptions mqtt;  // its password read by LoadServe
  bool verbose = false;
};

// The program ends at once: help or version on stdout (status 0), or an error and the usage on
// stderr (status 2).
struct EarlyExit {
  int status;
  QString text;
};

using Command = std::variant<ScaleOptions, ReadOptions, MonitorOptions, ServeOptions, EarlyExit>;

// arguments as main receives them, program name first. Reads no file: a scale's script is read
// by LoadScript.
Command ParseCommandLine(const QStringList& arguments);

// A usage error (status 2): the reason, and where the help is (a command's own, if named).
EarlyExit UsageError(const QString& message, const QString& command = {});

}  // namespace p05a
