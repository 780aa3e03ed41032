// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

namespace p05a {
namespace {

const QString kExitStatuses = QStringLiteral(
    "Exit status:\n"
    "  0  success: the input or script ended, --count frames arrived, or SIGINT/SIGTERM\n"
    "  1  timeout: read did not get its frames within --timeout\n"
    "  2  usage: a bad option, weight or script line (nothing was opened)\n"
    "  3  the port cannot be opened: missing, not allowed, or in use\n"
    "  4  the port refused a line setting\n"
    "  5  the port was lost while open (adapter pulled, peer closed)\n"
    "  6  bytes could not be written within the output time-out\n");

const QString kPortNames = QStringLiteral(
    "Ports: COM1 to COM17 mean the device that the port map\n"
    "($XDG_CONFIG_HOME/p05a/ports.ini, section [Ports]) names for them, otherwise\n"
    "/dev/ttyS0 to /dev/ttyS16; any name with a \"/\" is a device path. Nothing is\n"
    "written to a port that was not named.\n");

struct LineOptionSet {
  QCommandLineOption port{{"p", "port"}, "Serial port: COM<n> or a device path (required).", "name"};
  QCommandLineOption baud{{"b", "baud"}, "Baud rate (default 4800).", "rate", "4800"};
  QCommandLineOption dataBits{"data-bits", "Data bits: 5, 6, 7 or 8 (default 8).", "n", "8"};
  QCommandLineOption parity{"parity", "Parity: even, odd, none, mark or space (default even).", "p", "even"};
  QCommandLineOption stopBits{"stop-bits", "Stop bits: 1, 1.5 or 2 (default 2).", "n", "2"};
  QCommandLineOption verbose{{"V", "verbose"},
                             "Say on standard error when the port is open, so a script knows the line is ready."};
  void AddTo(QCommandLineParser& parser) const {
    parser.addOptions({port, baud, dataBits, parity, stopBits, verbose});
  }
};

struct ScaleOptionSet {
  LineOptionSet line;
  QCommandLineOption weight{{"w", "weight"},
                            "Current weight: 1 to 5 digits (123 is sent as 00123), or IIIII (unstable), NNNNN "
                            "(negative), SSSSS (above range).",
                            "weight"};
  QCommandLineOption script{{"s", "script"},
                            "Play a script: lines of \"WEIGHT MILLISECONDS\"; blank lines and # comments are "
                            "allowed. Without --weight and --script, weights come from standard input, one a line.",
                            "file"};
  QCommandLineOption loop{"loop", "Play the script again and again."};
  QCommandLineOption onRequest{{"r", "on-request"},
                               "Send the current weight for each request: the letters ENQ or the byte 05h."};
  QCommandLineOption every{{"e", "every"}, "Send the current weight every N milliseconds.", "ms"};
};

struct ReadOptionSet {
  LineOptionSet line;
  QCommandLineOption noEnq{"no-enq", "Do not write ENQ after connecting."};
  QCommandLineOption requestEvery{"request-every", "Write ENQ every N milliseconds (for hosts that poll).", "ms"};
  QCommandLineOption count{{"c", "count"}, "End with status 0 after N frames with a five-character field.", "n"};
  QCommandLineOption timeout{{"t", "timeout"},
                             "End with status 1 if the --count frames (without --count: any frame) have not "
                             "arrived within this many seconds.",
                             "seconds"};
  QCommandLineOption format{{"f", "format"}, "Records as text, csv or jsonl (default text).", "format", "text"};
};

void SetUp(QCommandLineParser& parser, const QString& description) {
  parser.setApplicationDescription(description);
  parser.addHelpOption();
}

const QString kScaleDescription = QStringLiteral(
    "Acts as a P05a scale on a serial port: sends STX, the five-character weight field, ETX.\n"
    "With --on-request, --every, or both, it sends until SIGINT or SIGTERM; with neither it\n"
    "sends once for each new weight and ends with its input or script. Prints one line per\n"
    "frame sent: time, field, and why (request, interval, new-weight).");

const QString kReadDescription = QStringLiteral(
    "Reads a P05a scale on a serial port: writes ENQ (unless --no-enq), then prints one record\n"
    "per frame: time, kind, the field with every byte visible (\\xHH), and its meaning in\n"
    "Pesolente's words. Kinds: frame (five-character field), odd-frame (another length),\n"
    "unterminated (STX without ETX before the next STX, or at the end), outside (bytes outside\n"
    "a frame). Bytes outside a frame are reported when the next STX arrives or at the end.");

QString HelpOf(QCommandLineParser& parser, const QString& command, const QString& extra) {
  QString text = parser.helpText();
  // Qt names the program file only; the command belongs in the usage line.
  text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: p05a %1").arg(command));
  return text + "\n" + extra + "\n" + kPortNames + "\n" + kExitStatuses;
}

QString ScaleHelpOf(QCommandLineParser& parser) {
  return HelpOf(parser, "scale",
                "Examples:\n"
                "  p05a scale --port COM1 --on-request --weight 123\n"
                "  p05a scale --port /dev/ttyUSB0 --every 200 --script settle.txt --loop\n"
                "  printf '100\\n200\\n' | p05a scale --port COM1\n");
}

QString ReadHelpOf(QCommandLineParser& parser) {
  return HelpOf(parser, "read",
                "Examples:\n"
                "  p05a read --port COM2\n"
                "  p05a read --port COM2 --count 1 --timeout 5 --format csv\n");
}

void BuildScale(QCommandLineParser& parser, const ScaleOptionSet& set) {
  SetUp(parser, kScaleDescription);
  set.line.AddTo(parser);
  parser.addOptions({set.weight, set.script, set.loop, set.onRequest, set.every});
}

void BuildRead(QCommandLineParser& parser, const ReadOptionSet& set) {
  SetUp(parser, kReadDescription);
  set.line.AddTo(parser);
  parser.addOptions({set.noEnq, set.requestEvery, set.count, set.timeout, set.format});
}

// An error names what is wrong, then the usage follows.
class Checker {
 public:
  Checker(QCommandLineParser& parser, QString help) : parser_(parser), help_(std::move(help)) {}
  template <typename T, typename Parse>
  std::optional<T> Value(const QCommandLineOption& option, Parse parse) {
    if (failed_) return std::nullopt;
    std::string error;
    auto value = parse(parser_.value(option).toStdString(), error);
    if (!value) Fail(QString::fromStdString(error));
    return value;
  }
  void Fail(const QString& message) {
    if (!failed_) message_ = message;
    failed_ = true;
  }
  bool Failed() const { return failed_; }
  EarlyExit Exit() const { return {kExitUsage, "p05a: " + message_ + "\n\n" + help_}; }

 private:
  QCommandLineParser& parser_;
  QString help_;
  QString message_;
  bool failed_ = false;
};

std::optional<LineOptions> CheckLine(QCommandLineParser& parser, const LineOptionSet& set, Checker& check) {
  if (!parser.isSet(set.port)) {
    check.Fail("--port is required: give COM<n> or a device path");
    return std::nullopt;
  }
  LineOptions line;
  const auto port = check.Value<PortName>(set.port, ParsePortName);
  const auto baud = check.Value<std::int32_t>(set.baud, CheckBaudRate);
  const auto dataBits = check.Value<DataBitsValue>(set.dataBits, CheckDataBits);
  const auto parity = check.Value<ParityValue>(set.parity, CheckParity);
  const auto stopBits = check.Value<StopBitsValue>(set.stopBits, CheckStopBits);
  if (check.Failed()) return std::nullopt;
  line.port = *port;
  line.settings = SerialSettings{*baud, port->comNumber > 0 ? port->comNumber : 1, *dataBits, *parity, *stopBits};
  line.verbose = parser.isSet(set.verbose);
  return line;
}

std::optional<std::int32_t> CheckPositive(QCommandLineParser& parser, const QCommandLineOption& option,
                                          Checker& check) {
  if (!parser.isSet(option)) return 0;
  const std::string name = "--" + option.names().last().toStdString();
  return check.Value<std::int32_t>(option, [&](std::string_view text, std::string& error) {
    return ParsePositive(name, text, error);
  });
}

Command CheckScale(QCommandLineParser& parser, const ScaleOptionSet& set) {
  Checker check(parser, ScaleHelpOf(parser));
  ScaleOptions options;
  if (auto line = CheckLine(parser, set.line, check)) options.line = *line;
  options.onRequest = parser.isSet(set.onRequest);
  options.loop = parser.isSet(set.loop);
  if (auto every = CheckPositive(parser, set.every, check)) options.everyMs = *every;
  if (parser.isSet(set.weight) && parser.isSet(set.script)) check.Fail("give --weight or --script, not both");
  if (options.loop && !parser.isSet(set.script)) check.Fail("--loop plays a --script; none was given");
  if (!check.Failed() && parser.isSet(set.weight)) {
    const std::string weight = parser.value(set.weight).toStdString();
    if (auto error = WeightError(weight)) check.Fail(QString::fromStdString(*error));
    options.weight = weight;
  }
  if (!check.Failed() && parser.isSet(set.script)) {
    options.scriptName = parser.value(set.script);
    QFile file(options.scriptName);
    if (!file.open(QIODevice::ReadOnly)) {
      check.Fail(QStringLiteral("cannot read script %1: %2").arg(options.scriptName, file.errorString()));
    } else {
      const QByteArray text = file.readAll();
      auto script = ParseWeightScript(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
      if (const auto* error = std::get_if<ScriptError>(&script)) {
        check.Fail(QStringLiteral("%1:%2: %3")
                       .arg(options.scriptName)
                       .arg(error->line)
                       .arg(QString::fromStdString(error->message)));
      } else {
        options.script = std::move(std::get<WeightScript>(script));
      }
    }
  }
  if (check.Failed()) return check.Exit();
  return options;
}

Command CheckRead(QCommandLineParser& parser, const ReadOptionSet& set) {
  Checker check(parser, ReadHelpOf(parser));
  ReadOptions options;
  if (auto line = CheckLine(parser, set.line, check)) options.line = *line;
  options.enq = !parser.isSet(set.noEnq);
  if (auto every = CheckPositive(parser, set.requestEvery, check)) options.requestEveryMs = *every;
  if (auto count = CheckPositive(parser, set.count, check)) options.count = *count;
  if (parser.isSet(set.timeout)) {
    if (auto timeout = check.Value<std::int32_t>(set.timeout, [](std::string_view text, std::string& error) {
          return ParseSeconds("--timeout", text, error);
        }))
      options.timeoutMs = *timeout;
  }
  const QString format = parser.value(set.format);
  if (format == "text") {
    options.format = RecordFormat::Text;
  } else if (format == "csv") {
    options.format = RecordFormat::Csv;
  } else if (format == "jsonl") {
    options.format = RecordFormat::Jsonl;
  } else {
    check.Fail(QStringLiteral("invalid format '%1': give text, csv or jsonl").arg(format));
  }
  if (check.Failed()) return check.Exit();
  return options;
}

// Runs a command's parser over its own arguments (the command word first, as a program name).
template <typename Set, typename Build, typename Check, typename Help>
Command RunCommand(const QStringList& arguments, Build build, Check checkCommand, Help help) {
  QCommandLineParser parser;
  const Set set;
  build(parser, set);
  if (!parser.parse(arguments)) return EarlyExit{kExitUsage, "p05a: " + parser.errorText() + "\n\n" + help(parser)};
  if (parser.isSet("help")) return EarlyExit{kExitOk, help(parser)};
  if (!parser.positionalArguments().isEmpty())
    return EarlyExit{kExitUsage, "p05a: unexpected argument '" + parser.positionalArguments().first() + "'\n\n" +
                                     help(parser)};
  return checkCommand(parser, set);
}

QString MainHelpText() {
  return QStringLiteral(
             "Usage: p05a <command> [options]\n"
             "A P05a scale and a P05a reader without a window, for scripts and automated tests.\n"
             "\n"
             "Commands:\n"
             "  scale   act as a P05a scale: answer requests, send at an interval, play weights\n"
             "  read    read a P05a scale: one record per frame on standard output\n"
             "\n"
             "Options:\n"
             "  -h, --help     Displays help; \"p05a <command> --help\" for a command's options.\n"
             "  -v, --version  Displays version information.\n"
             "\n") +
         kPortNames + "\n" + kExitStatuses;
}

}  // namespace

QString MainHelp() { return MainHelpText(); }

QString ScaleHelp() {
  QCommandLineParser parser;
  const ScaleOptionSet set;
  BuildScale(parser, set);
  return ScaleHelpOf(parser);
}

QString ReadHelp() {
  QCommandLineParser parser;
  const ReadOptionSet set;
  BuildRead(parser, set);
  return ReadHelpOf(parser);
}

Command ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption help({"h", "help"}, "help");
  const QCommandLineOption version({"v", "version"}, "version");
  parser.addOptions({help, version});
  parser.addPositionalArgument("command", "command");
  if (!parser.parse(arguments)) return EarlyExit{kExitUsage, "p05a: " + parser.errorText() + "\n\n" + MainHelpText()};
  if (parser.isSet(version))
    return EarlyExit{kExitOk, QStringLiteral("p05a %1\n").arg(QCoreApplication::applicationVersion())};
  const QStringList rest = parser.positionalArguments();
  if (parser.isSet(help) && rest.isEmpty()) return EarlyExit{kExitOk, MainHelpText()};
  if (rest.isEmpty()) return EarlyExit{kExitUsage, "p05a: no command given\n\n" + MainHelpText()};
  if (rest.first() == "scale") return RunCommand<ScaleOptionSet>(rest, BuildScale, CheckScale, ScaleHelpOf);
  if (rest.first() == "read") return RunCommand<ReadOptionSet>(rest, BuildRead, CheckRead, ReadHelpOf);
  return EarlyExit{kExitUsage, "p05a: unknown command '" + rest.first() + "'\n\n" + MainHelpText()};
}

}  // namespace p05a
