// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The options each p05a command takes, with the lines --help shows for them. The command line's
// checks read their values; the help texts list them.
#include <QCommandLineOption>

class QCommandLineParser;

namespace p05a {

// The line's options, common to both commands.
struct LineOptionSet {
  LineOptionSet();
  void AddTo(QCommandLineParser& parser) const;
  QCommandLineOption port;
  QCommandLineOption pty;
  QCommandLineOption baud;
  QCommandLineOption dataBits;
  QCommandLineOption parity;
  QCommandLineOption stopBits;
  QCommandLineOption verbose;
};

struct ScaleOptionSet {
  ScaleOptionSet();
  LineOptionSet line;
  QCommandLineOption weight;
  QCommandLineOption script;
  QCommandLineOption loop;
  QCommandLineOption listen;
  QCommandLineOption idleTimeout;
  QCommandLineOption rfc2217;
  QCommandLineOption refuseSettings;
  QCommandLineOption onRequest;
  QCommandLineOption every;
  QCommandLineOption pace;
  QCommandLineOption answerDelay;
  QCommandLineOption replay;
  QCommandLineOption timing;
  QCommandLineOption speed;
  QCommandLineOption hold;
};

struct ReadOptionSet {
  ReadOptionSet();
  LineOptionSet line;
  QCommandLineOption noEnq;
  QCommandLineOption requestEvery;
  QCommandLineOption count;
  QCommandLineOption until;
  QCommandLineOption stable;
  QCommandLineOption timeout;
  QCommandLineOption format;
  QCommandLineOption reconnect;
  QCommandLineOption header;
};

struct MonitorOptionSet {
  MonitorOptionSet();
  LineOptionSet line;
  QCommandLineOption to;
  QCommandLineOption listen;
  QCommandLineOption tap;
  QCommandLineOption count;
  QCommandLineOption timeout;
  QCommandLineOption format;
  QCommandLineOption header;
  QCommandLineOption reconnect;
  QCommandLineOption capture;
  QCommandLineOption force;
};

struct ServeOptionSet {
  ServeOptionSet();
  LineOptionSet line;  // the line settings of every --scale
  QCommandLineOption scale;
  QCommandLineOption config;
  QCommandLineOption http;
  QCommandLineOption tokenFile;
  QCommandLineOption allowOrigin;
  QCommandLineOption mqtt;
  QCommandLineOption mqttUser;
  QCommandLineOption mqttPasswordFile;
  QCommandLineOption mqttPrefix;
  QCommandLineOption mqttClientId;
};

// Qt's own help option also offers --help-all, for Qt's generic options, which this program
// does not take: only --help is offered.
extern const QCommandLineOption kHelpOption;

// A command's parser: its description, --help, and its options in the order --help lists them.
void BuildScale(QCommandLineParser& parser, const ScaleOptionSet& set);
void BuildRead(QCommandLineParser& parser, const ReadOptionSet& set);
void BuildMonitor(QCommandLineParser& parser, const MonitorOptionSet& set);
void BuildServe(QCommandLineParser& parser, const ServeOptionSet& set);

}  // namespace p05a
