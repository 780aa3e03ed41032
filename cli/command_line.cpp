// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "cli/weight_script.h"
#include "protocol/weight_frame.h"
#include "core/line_address.h"
#include "files/latin1.h"
#include "seriallink/comm_port_driver.h"
#include "seriallink/port_map.h"
#include "seriallink/serial_backend.h"

namespace p05a {
namespace {

// What stops a program that runs until stopped, and what a port is called, on each system.
#ifdef Q_OS_WIN
const QString kStop = QStringLiteral("Ctrl+C, Ctrl+Break or a closed console");
const QString kStopWords = QStringLiteral("Ctrl+C or Ctrl+Break");
const QString kPortNames = QStringLiteral(
    "Ports: COM1 to COM17 mean the port that the port map\n"
    "(%APPDATA%\\p05a\\ports.ini, section [Ports]) names for them, otherwise\n"
    "\\\\.\\COM1 to \\\\.\\COM17; any name with a \"\\\" or \"/\" is a device name, such as\n"
    "\\\\.\\COM20. Nothing is written to a port that was not named.\n");
const QString kSerialDeviceExample = QStringLiteral("\\\\.\\COM20");
const QString kInputExample = QStringLiteral("  \"100\", \"200\" | p05a scale --port COM1\n");
const QString kStepInputExample =
    QStringLiteral("  \"00100\", \"silent 5000\", \"raw 023031 0\", \"00200\" | p05a scale --port COM1 --on-request\n");
#else
const QString kStop = QStringLiteral("SIGINT/SIGTERM/SIGHUP");
const QString kStopWords = QStringLiteral("SIGINT, SIGTERM or SIGHUP");
const QString kPortNames = QStringLiteral(
    "Ports: COM1 to COM17 mean the device that the port map\n"
    "($XDG_CONFIG_HOME/p05a/ports.ini, section [Ports]) names for them, otherwise\n"
    "/dev/ttyS0 to /dev/ttyS16; any name with a \"/\" is a device path. Nothing is\n"
    "written to a port that was not named.\n");
const QString kSerialDeviceExample = QStringLiteral("/dev/ttyUSB0");
const QString kInputExample = QStringLiteral("  printf '100\\n200\\n' | p05a scale --port COM1\n");
const QString kStepInputExample = QStringLiteral(
    "  printf '00100\\nsilent 5000\\nraw 023031 0\\n00200\\n' | p05a scale --port COM1 --on-request\n");
#endif

// Each command lists the statuses it can end with.
const QString kStatusOpenAndLine = QStringLiteral(
    "  2  usage: a bad option, weight or script line (nothing was opened)\n"
    "  3  the port cannot be opened: missing, not allowed, or in use\n"
    "  4  the port refused a line setting\n"
    "  5  the port was lost while open (adapter pulled, peer closed)\n"
    "  6  a serial device or tcp:// line took no bytes within the output time-out\n");

// A reader that closes standard output ("| head -1") chose to stop: a clean end, as a signal is.
const QString kOutputClosed =
    QStringLiteral("     or the reader of standard output closed it (as \"| head -1\" does)\n");

const QString kExitStatuses =
    QStringLiteral("Exit status:\n"
                   "  0  success: the input or script ended, read's condition was met, %1,\n")
        .arg(kStop) +
    kOutputClosed +
    QStringLiteral("  1  timeout: read's condition was not met within --timeout\n") + kStatusOpenAndLine;

const QString kScaleExitStatuses =
    QStringLiteral("Exit status:\n"
                   "  0  success: the input or script ended, %1,\n")
        .arg(kStop) +
    kOutputClosed + kStatusOpenAndLine;

const QString kReadExitStatuses =
    QStringLiteral("Exit status:\n"
                   "  0  success: --count, --until or --stable was met, %1,\n")
        .arg(kStop) +
    kOutputClosed + QStringLiteral("  1  timeout: the condition was not met within --timeout\n") + kStatusOpenAndLine;

// The line's defaults are SerialSettings{}'s, spelled as the settings tables spell them.
const SerialSettings kDefaultSettings;
const QString kDefaultBaud = QString::number(kDefaultSettings.baudRate);
const QString kDefaultDataBits = Latin1(DataBitsText(kDefaultSettings.dataBits));
const QString kDefaultParity = Latin1(ParityText(kDefaultSettings.parity));
const QString kDefaultStopBits = Latin1(StopBitsText(kDefaultSettings.stopBits));

QString WithDefault(const char* text, const QString& value) {
  return QLatin1String(text) + QStringLiteral(" (default ") + value + QStringLiteral(").");
}

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

struct LineOptionSet {
  QCommandLineOption port{{"p", "port"},
                          "Serial port: COM<n>, a device path, or tcp://HOST:PORT for a network line (a "
                          "serial-to-network converter, a networked scale).",
                          "name"};
  QCommandLineOption pty{"pty",
                         "Instead of --port: make a pseudo-terminal and a symbolic link LINK to it (removed "
                         "at exit); the software under test opens LINK. Linux only.",
                         "link"};
  QCommandLineOption baud{{"b", "baud"}, WithDefault("Baud rate", kDefaultBaud), "rate", kDefaultBaud};
  QCommandLineOption dataBits{"data-bits", WithDefault("Data bits: 5, 6, 7 or 8", kDefaultDataBits), "n",
                              kDefaultDataBits};
  QCommandLineOption parity{"parity", WithDefault("Parity: even, odd, none, mark or space", kDefaultParity), "p",
                            kDefaultParity};
  QCommandLineOption stopBits{"stop-bits", WithDefault("Stop bits: 1, 1.5 or 2", kDefaultStopBits), "n",
                              kDefaultStopBits};
  QCommandLineOption verbose{{"V", "verbose"},
                             "Say on standard error when the port is open, so a script knows the line is ready."};
  void AddTo(QCommandLineParser& parser) const {
    parser.addOptions({port, pty, baud, dataBits, parity, stopBits, verbose});
  }
  LineOptionSet() {
#ifndef Q_OS_LINUX
    // Still taken, to say what to use instead.
    pty.setFlags(QCommandLineOption::HiddenFromHelp);
#endif
  }
};

struct ScaleOptionSet {
  LineOptionSet line;
  QCommandLineOption weight{{"w", "weight"},
                            "Current weight: " + FromStd(DigitsText()) + " (123 is sent as 00123), or " +
                                FromStd(StateFieldsText(true)) + ".",
                            "weight"};
  QCommandLineOption script{{"s", "script"},
                            "Play a script: one step a line (see Steps), such as \"WEIGHT MILLISECONDS\"; blank "
                            "lines and # comments are allowed. Every line is checked first: one bad line refuses "
                            "the whole script. Without --weight and --script, steps come from standard input, one "
                            "a line, where a weight may also stand alone, each played once the step before it has "
                            "ended; a bad line there is reported and skipped, and the scale goes on.",
                            "file"};
  QCommandLineOption loop{"loop", "Play the script again and again."};
  QCommandLineOption listen{"listen",
                            "Instead of --port: serve as a networked scale on [HOST:]PORT, one client at a "
                            "time (while one is connected, others are refused, as by a busy converter); "
                            "without HOST only on the loopback address (give 0.0.0.0 or an interface address "
                            "to be reached from the network). A client that stops reading is dropped once a "
                            "few kilobytes beyond what its own system holds wait for it and it took nothing "
                            "for " +
                                QString::number(CommPortDriver::OutputTimeout) + " ms.",
                            "address"};
  QCommandLineOption idleTimeout{"idle-timeout",
                                 "With --listen: drop a client that has sent nothing for this many seconds, so "
                                 "that a silent client cannot hold the scale (default: never).",
                                 "seconds"};
  QCommandLineOption onRequest{{"r", "on-request"},
                               "Send the current weight for each request: the letters ENQ or the byte 05h."};
  QCommandLineOption every{{"e", "every"},
                           "Send the current weight every N milliseconds; an interval that falls while the line "
                           "still carries what was sent before is skipped.",
                           "ms"};
  QCommandLineOption pace{"pace",
                          "Send each byte at the time the line would carry it (start, data, parity and stop "
                          "bits at the baud rate: a frame at " +
                              kDefaultBaud + " " + kDefaultDataBits + kDefaultParity.left(1).toUpper() + kDefaultStopBits +
                              " spans about 15 ms), not all at once. A "
                          "frame never queues behind another: requests and a new weight that come while one is "
                          "on the line get one frame after it, with the weight of that moment."};
  QCommandLineOption answerDelay{"answer-delay", "Answer each request N milliseconds after it arrives.", "ms"};
};

struct ReadOptionSet {
  LineOptionSet line;
  QCommandLineOption noEnq{"no-enq", "Do not write ENQ after connecting."};
  QCommandLineOption requestEvery{"request-every", "Write ENQ every N milliseconds (for hosts that poll).", "ms"};
  QCommandLineOption count{{"c", "count"}, "End with status 0 after N weights (frames whose field is five digits "
                                           "or a weight state).", "n"};
  QCommandLineOption until{{"u", "until"},
                           "End with status 0 when a frame with exactly this weight arrives: " +
                               FromStd(DigitsText()) + " (123 waits for 00123), or " + FromStd(StateFieldsText(false)) +
                               ".",
                           "weight"};
  QCommandLineOption stable{"stable",
                            "End with status 0 after N weights in a row with the same digits (a weight state "
                            "breaks the run).",
                            "n"};
  QCommandLineOption timeout{{"t", "timeout"},
                             "End with status 1 if --count, --until or --stable is not met within this many "
                             "seconds (0.001 at the least). Without any of them: status 0 if any frame arrived "
                             "by then, else 1.",
                             "seconds"};
  QCommandLineOption format{{"f", "format"}, "Records as text, csv or jsonl (default text).", "format", "text"};
  QCommandLineOption reconnect{"reconnect",
                               "When the line is lost, record \"lost\", try again every second, record \"back\" "
                               "once it is open, write ENQ again (unless --no-enq) and read on. A port that cannot "
                               "be opened at the start is tried every second too (no \"back\": nothing was lost). "
                               "--count and --timeout still bound the whole run, from its start: status 1 if the "
                               "port never opened."};
  QCommandLineOption header{"header",
                            QStringLiteral("With --format csv: first a line naming the columns (%1).")
                                .arg(QString::fromStdString(CsvHeader()))};
};

// Qt's own help option also offers --help-all, for Qt's generic options, which this program
// does not take: only --help is offered.
const QCommandLineOption kHelpOption({"h", "help"}, "Displays this help.");

void SetUp(QCommandLineParser& parser, const QString& description) {
  parser.setApplicationDescription(description);
  parser.addOption(kHelpOption);
}

const QString kScaleDescription = QStringLiteral(
    "Acts as a P05a scale on a serial port: sends STX, the five-character weight field, ETX.\n"
    "With --on-request, --every, or both, it sends until %1; with neither it\n"
    "sends once for each new weight and ends with its input or script. Prints one line per\n"
    "frame sent: time, field, and why (request, interval, new-weight).").arg(kStopWords);

const QString kReadDescription = QStringLiteral(
    "Reads a P05a scale on a serial port: writes ENQ (unless --no-enq), then prints one record\n"
    "per frame: time, kind, the field with every byte visible (\\xHH), and its meaning in\n"
    "Pesolente's words. Kinds: frame (five-character field), odd-frame (another length),\n"
    "unterminated (STX without ETX before the next STX, or at the end), outside (bytes outside\n"
    "a frame). Bytes outside a frame are reported when the next STX arrives or at the end.");

QString HelpOf(QCommandLineParser& parser, const QString& command, const QString& extra, const QString& statuses) {
  QString text = parser.helpText();
  // Qt names the program file only; the command belongs in the usage line.
  text.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: p05a %1").arg(command));
  return text + "\n" + extra + "\n" + kPortNames + "\n" + statuses;
}

// Every step, as a script line and as a line of standard input.
const QString kSteps = QStringLiteral(
    "Steps, one a line of a script or of standard input (MS: milliseconds, 0 to 2147483647):\n"
    "  WEIGHT MS     in a script: the weight becomes current for MS: \"01234 3000\"\n"
    "  WEIGHT        on standard input: the weight becomes current until the next line: \"01234\"\n"
    "  raw HEX MS    sends exactly these bytes (1 to 1024, in hexadecimal pairs), framed or\n"
    "                not, and keeps the current weight: \"raw 023031 200\" (no ETX),\n"
    "                \"raw 41424302 200\" (bytes outside a frame, then an STX)\n"
    "  silent MS     answers no request and sends nothing for MS: \"silent 5000\"\n"
    "  hangup MS     drops the line and brings it back after MS: \"hangup 3000\"; only on\n"
    "                --listen, --pty or a tcp:// port (refused on a serial device)\n"
    "Step words take any case. On standard input each line takes effect when it arrives;\n"
    "silent and hangup last their MS there too, and raw's MS is not waited.\n"
    "A script (settle.txt) that is unstable for 1.5 s, then settles:\n"
    "  IIIII 1500\n"
    "  01230 500\n"
    "  01234 3000\n");

QString ScaleHelpOf(QCommandLineParser& parser) {
  return HelpOf(parser, "scale",
                kSteps + "\n"
                "Examples:\n"
                "  p05a scale --port COM1 --on-request --weight 123\n"
                "  p05a scale --port " + kSerialDeviceExample + " --every 200 --script settle.txt --loop\n" +
                kInputExample + kStepInputExample,
                kScaleExitStatuses);
}

QString ReadHelpOf(QCommandLineParser& parser) {
  return HelpOf(parser, "read",
                "Examples:\n"
                "  p05a read --port COM2\n"
                "  p05a read --port COM2 --count 1 --timeout 5 --format csv\n"
                "  p05a read --port COM2 --until 1234 --timeout 10 --format csv\n"
                "  p05a read --port COM2 --stable 3 --timeout 10\n"
                "  p05a read --port tcp://127.0.0.1:4001 --reconnect --count 1 --timeout 30 --format csv --header\n",
                kReadExitStatuses);
}

void BuildScale(QCommandLineParser& parser, const ScaleOptionSet& set) {
  SetUp(parser, kScaleDescription);
  set.line.AddTo(parser);
  parser.addOptions(
      {set.listen, set.idleTimeout, set.weight, set.script, set.loop, set.onRequest, set.every, set.pace,
       set.answerDelay});
}

void BuildRead(QCommandLineParser& parser, const ReadOptionSet& set) {
  SetUp(parser, kReadDescription);
  set.line.AddTo(parser);
  parser.addOptions({set.noEnq, set.requestEvery, set.count, set.until, set.stable, set.timeout, set.format, set.header,
                     set.reconnect});
}

// The field a weight is sent as: "123" is 00123.
std::string WeightField(const std::string& weight) { return FormatWeightField(weight, kMaxShortText, kFieldLength); }

// A line that can be dropped and made again: a network line (named or through the port map), a
// listening one, a pty of our own.
bool CanHangUp(const PortName& port) {
  const QString device = port.comNumber > 0 ? ResolvePortDevice(port.comNumber, PortMapPath())
                                            : QString::fromStdString(port.device);
  return IsTcpName(device.toStdString()) || device.startsWith(ListeningLineName({})) ||
         device.startsWith(OwnPtyLineName({}));
}

// A usage error: the reason, and where the help is.
EarlyExit UsageError(const QString& message, const QString& command = {}) {
  const QString help = command.isEmpty() ? QStringLiteral("p05a --help") : QStringLiteral("p05a %1 --help").arg(command);
  return {kExitUsage, QStringLiteral("p05a: %1\nTry '%2' for more information.\n").arg(message, help)};
}

// Lower case, so option values are taken in any case as the line settings are.
QString Lower(const QString& text) { return text.toLower(); }

// An error names what is wrong, then where the help is.
class Checker {
 public:
  Checker(QCommandLineParser& parser, QString command) : parser_(parser), command_(std::move(command)) {}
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
  EarlyExit Exit() const { return UsageError(message_, command_); }

 private:
  QCommandLineParser& parser_;
  QString command_;
  QString message_;
  bool failed_ = false;
};

// The line other than --port: a listening address or a pty of our own, already a line name.
std::optional<PortName> CheckOtherLine(QCommandLineParser& parser, [[maybe_unused]] const LineOptionSet& set,
                                       const QCommandLineOption* listen, Checker& check) {
  if (listen && parser.isSet(*listen)) {
    const ParsedAddress parsed = ParseListenAddress(parser.value(*listen).toStdString());
    if (!parsed.address) {
      check.Fail(QStringLiteral("invalid --listen '%1': %2").arg(parser.value(*listen), QString::fromStdString(parsed.error)));
      return std::nullopt;
    }
    return PortName{0, ListeningLineName(parser.value(*listen)).toStdString()};
  }
#ifdef Q_OS_LINUX
  const QString link = parser.value(set.pty);
  if (link.isEmpty()) {
    check.Fail(QStringLiteral("invalid --pty '': give the name of the link to make, such as ./scale"));
    return std::nullopt;
  }
  // Never replace what is there: it may be the user's file, or another program's link.
  if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) {
    check.Fail(QStringLiteral("--pty %1: that name exists already; give a name that does not").arg(link));
    return std::nullopt;
  }
  return PortName{0, OwnPtyLineName(link).toStdString()};
#else
  check.Fail(QStringLiteral("--pty is not available on this system: use --listen, or a COM port with a "
                            "virtual serial pair"));
  return std::nullopt;
#endif
}

std::optional<LineOptions> CheckLine(QCommandLineParser& parser, const LineOptionSet& set, Checker& check,
                                     const QCommandLineOption* listen = nullptr) {
  const int lines = int{parser.isSet(set.port)} + int{parser.isSet(set.pty)} + int{listen && parser.isSet(*listen)};
  if (lines != 1) {
    const QString choices = listen ? QStringLiteral("--port, --listen or --pty") : QStringLiteral("--port or --pty");
    check.Fail(lines == 0 ? QStringLiteral("--port is required: give COM<n>, a device path or tcp://HOST:PORT "
                                           "(or %1)").arg(listen ? "--listen or --pty" : "--pty")
                          : QStringLiteral("give one of %1").arg(choices));
    return std::nullopt;
  }
  LineOptions line;
  const auto port = parser.isSet(set.port) ? check.Value<PortName>(set.port, ParsePortName)
                                           : CheckOtherLine(parser, set, listen, check);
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
  Checker check(parser, QStringLiteral("scale"));
  ScaleOptions options;
  if (auto line = CheckLine(parser, set.line, check, &set.listen)) options.line = *line;
  options.onRequest = parser.isSet(set.onRequest);
  options.loop = parser.isSet(set.loop);
  if (auto every = CheckPositive(parser, set.every, check)) options.everyMs = *every;
  if (auto delay = CheckPositive(parser, set.answerDelay, check)) options.answerDelayMs = *delay;
  options.pace = parser.isSet(set.pace);
  if (parser.isSet(set.idleTimeout)) {
    // Only a listening line has clients to drop.
    if (!parser.isSet(set.listen)) check.Fail("--idle-timeout applies to --listen only");
    if (auto idle = check.Value<std::int32_t>(set.idleTimeout, [](std::string_view text, std::string& error) {
          return ParseSeconds("--idle-timeout", text, error);
        }))
      options.line.idleTimeoutMs = *idle;
  }
  options.hangupAllowed = !check.Failed() && CanHangUp(options.line.port);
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
      auto script = ParseWeightScript(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                      options.hangupAllowed);
      if (const auto* error = std::get_if<ScriptError>(&script)) {
        // Line 0 is the script as a whole.
        const QString where = error->line > 0 ? QStringLiteral("%1:%2").arg(options.scriptName).arg(error->line)
                                              : options.scriptName;
        check.Fail(QStringLiteral("%1: %2").arg(where, QString::fromStdString(error->message)));
      } else {
        options.script = std::move(std::get<WeightScript>(script));
      }
    }
  }
  if (check.Failed()) return check.Exit();
  return options;
}

Command CheckRead(QCommandLineParser& parser, const ReadOptionSet& set) {
  Checker check(parser, QStringLiteral("read"));
  ReadOptions options;
  if (auto line = CheckLine(parser, set.line, check)) options.line = *line;
  options.enq = !parser.isSet(set.noEnq);
  options.reconnect = parser.isSet(set.reconnect);
  if (auto every = CheckPositive(parser, set.requestEvery, check)) options.requestEveryMs = *every;
  if (auto count = CheckPositive(parser, set.count, check)) options.count = *count;
  if (auto stable = CheckPositive(parser, set.stable, check)) options.stable = *stable;
  if (!check.Failed() && parser.isSet(set.until)) {
    const std::string weight = parser.value(set.until).toStdString();
    if (auto error = WeightError(weight)) check.Fail("--until: " + QString::fromStdString(*error));
    else options.until = WeightField(weight);
  }
  if (parser.isSet(set.timeout)) {
    if (auto timeout = check.Value<std::int32_t>(set.timeout, [](std::string_view text, std::string& error) {
          return ParseSeconds("--timeout", text, error);
        }))
      options.timeoutMs = *timeout;
  }
  const QString format = Lower(parser.value(set.format));
  if (format == "text") {
    options.format = RecordFormat::Text;
  } else if (format == "csv") {
    options.format = RecordFormat::Csv;
  } else if (format == "jsonl") {
    options.format = RecordFormat::Jsonl;
  } else {
    check.Fail(QStringLiteral("invalid format '%1': give text, csv or jsonl").arg(parser.value(set.format)));
  }
  options.header = parser.isSet(set.header);
  if (options.header && options.format != RecordFormat::Csv) check.Fail("--header goes with --format csv");
  if (check.Failed()) return check.Exit();
  return options;
}

// Runs a command's parser over its own arguments (the command word first, as a program name).
template <typename Set, typename Build, typename Check, typename Help>
Command RunCommand(const QStringList& arguments, Build build, Check checkCommand, Help help) {
  QCommandLineParser parser;
  const Set set;
  build(parser, set);
  const QString command = arguments.first();
  if (!parser.parse(arguments)) return UsageError(parser.errorText(), command);
  if (parser.isSet(kHelpOption)) return EarlyExit{kExitOk, help(parser)};
  if (!parser.positionalArguments().isEmpty())
    return UsageError("unexpected argument '" + parser.positionalArguments().first() + "'", command);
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
  if (!parser.parse(arguments)) return UsageError(parser.errorText());
  const QStringList rest = parser.positionalArguments();
  if (parser.isSet(version) && !rest.isEmpty()) return UsageError("unexpected argument '" + rest.first() + "'");
  if (parser.isSet(version))
    return EarlyExit{kExitOk, QStringLiteral("p05a %1\nLicence: MIT\n").arg(QCoreApplication::applicationVersion())};
  if (parser.isSet(help) && rest.isEmpty()) return EarlyExit{kExitOk, MainHelpText()};
  if (rest.isEmpty()) return UsageError(QStringLiteral("no command given"));
  if (rest.first() == "scale") return RunCommand<ScaleOptionSet>(rest, BuildScale, CheckScale, ScaleHelpOf);
  if (rest.first() == "read") return RunCommand<ReadOptionSet>(rest, BuildRead, CheckRead, ReadHelpOf);
  return UsageError("unknown command '" + rest.first() + "'");
}

}  // namespace p05a
