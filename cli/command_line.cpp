// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include "cli/help_texts.h"
#include "cli/option_sets.h"
#include "cli/weight_script.h"
#include "core/ascii.h"
#include "core/line_address.h"
#include "protocol/weight_frame.h"
#include "seriallink/serial_backend.h"

namespace p05a {
namespace {

// The field a weight is sent as: "123" is 00123.
std::string WeightField(const std::string& weight) { return FormatWeightField(weight, kMaxShortText, kFieldLength); }

// Lower case, so option values are taken in any case as the line settings are.
QString Lower(const QString& text) { return text.toLower(); }

// An error names what is wrong, then where the help is.
class Checker {
 public:
  // Keeps a reference to the parser, so the parser must outlive the checker. The command word is
  // kept only so that Exit can point at that command's own help.
  Checker(QCommandLineParser& parser, QString command) : parser_(parser), command_(std::move(command)) {}
  // Reads an option through parse, which returns an empty optional and fills error when it refuses
  // the text. An option the user left out yields its default value, which goes through the same
  // parse. An empty result goes with a recorded failure, either this one or an earlier one, so
  // callers may test Failed() once after several calls instead of testing each result.
  template <typename T, typename Parse>
  std::optional<T> Value(const QCommandLineOption& option, Parse parse) {
    // After a failure nothing more is parsed, as its message would be dropped anyway.
    if (failed_) return std::nullopt;
    std::string error;
    auto value = parse(parser_.value(option).toStdString(), error);
    if (!value) Fail(QString::fromStdString(error));
    return value;
  }
  // Only the first message is kept, so the order of the checks decides which mistake the user is
  // told about. Callers can go on checking after a failure without overwriting the reason.
  void Fail(const QString& message) {
    if (!failed_) message_ = message;
    failed_ = true;
  }
  bool Failed() const { return failed_; }
  // Meant for after a Fail: without one the message would be empty.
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
  // listen is null for a command that has no such option, and then --pty is the only choice left.
  // The callers have already made sure that exactly one line was given.
  if (listen && parser.isSet(*listen)) {
    // The parsed address only decides whether the text is valid; the line's name is made from the
    // text as typed.
    const ParsedAddress parsed = ParseListenAddress(parser.value(*listen).toStdString());
    if (!parsed.address) {
      check.Fail(
          QStringLiteral("invalid --listen '%1': %2").arg(parser.value(*listen), QString::fromStdString(parsed.error)));
      return std::nullopt;
    }
    // A comNumber of 0 marks a line known by its name rather than by a COM number. SameLine,
    // LineText and the serial settings all branch on that.
    return PortName{0, ListeningLineName(parser.value(*listen)).toStdString()};
  }
#ifdef Q_OS_LINUX
  // Reached only when --pty was given, so an empty text here is an empty value and not a missing
  // option.
  const QString link = parser.value(set.pty);
  if (link.isEmpty()) {
    check.Fail(QStringLiteral("invalid --pty '': give the name of the link to make, such as ./scale"));
    return std::nullopt;
  }
  // Never replace what is there: it may be the user's file, or another program's link. A link to a
  // pty that is gone, left by a run that was killed, is the line's to replace.
  if ((QFileInfo(link).isSymLink() || QFileInfo::exists(link)) && GonePtyLinkTarget(link).isEmpty()) {
    // A symbolic link is asked about separately because exists() follows it: a dangling link
    // counts as not existing, yet its name is taken.
    check.Fail(QStringLiteral("--pty %1: that name exists already; give a name that does not").arg(link));
    return std::nullopt;
  }
  return PortName{0, OwnPtyLineName(link).toStdString()};
#else
  check.Fail(
      QStringLiteral("--pty is not available on this system: use --listen, or a COM port with a "
                     "virtual serial pair"));
  return std::nullopt;
#endif
}

// Checks the port and its four settings for the commands that work on one line. The result is
// empty if anything has failed so far, and the reason is then in check. Fields that belong to one
// command, such as the idle timeout, keep their defaults for the caller to fill.
std::optional<LineOptions> CheckLine(QCommandLineParser& parser, const LineOptionSet& set, Checker& check,
                                     const QCommandLineOption* listen = nullptr) {
  // Each option given adds one, so 0 means no line was named and 2 or 3 means several were; the
  // two cases get different messages below.
  const int lines = int{parser.isSet(set.port)} + int{parser.isSet(set.pty)} + int{listen && parser.isSet(*listen)};
  if (lines != 1) {
    const QString choices = listen ? QStringLiteral("--port, --listen or --pty") : QStringLiteral("--port or --pty");
    check.Fail(lines == 0 ? QStringLiteral("--port is required: give COM<n>, a device path or tcp://HOST:PORT "
                                           "(or %1)")
                                .arg(listen ? "--listen or --pty" : "--pty")
                          : QStringLiteral("give one of %1").arg(choices));
    return std::nullopt;
  }
  LineOptions line;
  // With exactly one line given, an unset --port leaves --listen or --pty, which CheckOtherLine
  // tells apart.
  const auto port = parser.isSet(set.port) ? check.Value<PortName>(set.port, ParsePortName)
                                           : CheckOtherLine(parser, set, listen, check);
  const auto baud = check.Value<std::int32_t>(set.baud, CheckBaudRate);
  const auto dataBits = check.Value<DataBitsValue>(set.dataBits, CheckDataBits);
  const auto parity = check.Value<ParityValue>(set.parity, CheckParity);
  const auto stopBits = check.Value<StopBitsValue>(set.stopBits, CheckStopBits);
  // Must come before the dereferences below. Each of the five values is empty only when a failure
  // has been recorded, so past this test all of them are there.
  if (check.Failed()) return std::nullopt;
  line.port = *port;
  // COM7 gives settings.port 7; a device path, a TCP address or a pty has comNumber 0 and gives 1.
  line.settings = SerialSettings{*baud, port->comNumber > 0 ? port->comNumber : 1, *dataBits, *parity, *stopBits};
  line.verbose = parser.isSet(set.verbose);
  return line;
}

// Returns 0 for an option that was not given, which the option structs read as no limit or no
// interval. An empty result means a failure, and the callers then leave their default alone.
std::optional<std::int32_t> CheckPositive(QCommandLineParser& parser, const QCommandLineOption& option,
                                          Checker& check) {
  if (!parser.isSet(option)) return 0;
  // The last of the option's names goes into the message, so an option with several names is
  // reported by one of them only.
  const std::string name = "--" + option.names().last().toStdString();
  return check.Value<std::int32_t>(
      option, [&](std::string_view text, std::string& error) { return ParsePositive(name, text, error); });
}

// Matches in any case, so "CSV" is taken as csv, while the message quotes the text as typed. This
// doesn't go through Value, so it runs even after a failure; its own message is then dropped.
std::optional<RecordFormat> CheckFormat(QCommandLineParser& parser, const QCommandLineOption& option, Checker& check) {
  const QString format = Lower(parser.value(option));
  if (format == "text") return RecordFormat::Text;
  if (format == "csv") return RecordFormat::Csv;
  if (format == "jsonl") return RecordFormat::Jsonl;
  check.Fail(QStringLiteral("invalid format '%1': give text, csv or jsonl").arg(parser.value(option)));
  return std::nullopt;
}

// A recorded session is the scale's whole behaviour: nothing else says what to send.
void CheckReplay(QCommandLineParser& parser, const ScaleOptionSet& set, ScaleOptions& options, Checker& check) {
  // Several of these given together still produce one message: with --script and --pace the loop
  // meets --script first, and that is the one named.
  for (const QCommandLineOption* option : {&set.weight, &set.script, &set.onRequest, &set.every, &set.pace})
    if (parser.isSet(*option)) check.Fail("--replay plays a recorded session; it takes no --" + option->names().last());
  options.replayName = parser.value(set.replay);
  ReplaySettings& replay = options.replay;
  // The loop flag and the answer delay are copied from the scale's options, so CheckScale has to
  // read those two before it calls this.
  replay.loop = options.loop;
  replay.hold = parser.isSet(set.hold);
  replay.answerDelayMs = options.answerDelayMs;
  // Without --timing the default in ReplaySettings stands, and the --hold check below is made
  // against whichever value results.
  if (parser.isSet(set.timing)) {
    const QString timing = parser.value(set.timing).toLower();
    if (timing == "answering") replay.timing = ReplayTiming::Answering;
    else if (timing == "recorded") replay.timing = ReplayTiming::Recorded;
    else check.Fail("--timing: give answering or recorded, not '" + parser.value(set.timing) + "'");
  }
  if (replay.hold && replay.timing == ReplayTiming::Recorded)
    check.Fail("--hold answers requests; --timing recorded answers none");
  if (parser.isSet(set.speed)) {
    bool number = false;
    const double speed = parser.value(set.speed).toDouble(&number);
    if (!number || !(speed >= 0.001 && speed <= 1000))
      check.Fail("--speed: give a number from 0.001 to 1000, not '" + parser.value(set.speed) + "'");
    else replay.speed = speed;
  }
}

// Turns the parsed scale options into ScaleOptions, or into an EarlyExit with the first mistake.
// The checks run on after a failure, since later messages are dropped, and the half-filled options
// are thrown away at the end. Files are only named here, not opened.
Command CheckScale(QCommandLineParser& parser, const ScaleOptionSet& set) {
  Checker check(parser, QStringLiteral("scale"));
  ScaleOptions options;
  // On failure the line keeps its defaults and the checks below still run.
  if (auto line = CheckLine(parser, set.line, check, &set.listen)) options.line = *line;
  options.onRequest = parser.isSet(set.onRequest);
  options.loop = parser.isSet(set.loop);
  if (auto every = CheckPositive(parser, set.every, check)) options.everyMs = *every;
  if (auto delay = CheckPositive(parser, set.answerDelay, check)) options.answerDelayMs = *delay;
  options.pace = parser.isSet(set.pace);
  if (parser.isSet(set.idleTimeout)) {
    // Only a listening line has clients to drop.
    if (!parser.isSet(set.listen)) check.Fail("--idle-timeout applies to --listen only");
    // The result is stored in a field of milliseconds with no scaling here, so ParseSeconds must
    // do the conversion itself.
    if (auto idle = check.Value<std::int32_t>(set.idleTimeout, [](std::string_view text, std::string& error) {
          return ParseSeconds("--idle-timeout", text, error);
        }))
      options.line.idleTimeoutMs = *idle;
  }
  // The three options form a chain: --refuse-settings needs --rfc2217, which needs --listen. Given
  // --refuse-settings and --listen alone, the second check is the one that fails.
  options.line.rfc2217Server = parser.isSet(set.rfc2217);
  options.line.refuseSettings = parser.isSet(set.refuseSettings);
  // Only a listening line has clients to answer, and only their settings can be refused.
  if (options.line.rfc2217Server && !parser.isSet(set.listen)) check.Fail("--rfc2217 applies to --listen only");
  if (options.line.refuseSettings && !options.line.rfc2217Server)
    check.Fail("--refuse-settings applies to --rfc2217 only");
  if (parser.isSet(set.weight) && parser.isSet(set.script)) check.Fail("give --weight or --script, not both");
  // Needed before the --loop check, because a replay can be looped just as a script can.
  const bool replay = parser.isSet(set.replay);
  if (options.loop && !parser.isSet(set.script) && !replay)
    check.Fail("--loop plays a --script or a --replay; neither was given");
  if (replay) CheckReplay(parser, set, options, check);
  for (const QCommandLineOption* option : {&set.timing, &set.speed, &set.hold})
    if (!replay && parser.isSet(*option)) check.Fail("--" + option->names().last() + " applies to --replay only");
  // A weight is checked only if all went well so far. It is stored even when WeightError objects,
  // which does no harm because the failure test below returns before the options are used.
  if (!check.Failed() && parser.isSet(set.weight)) {
    const std::string weight = parser.value(set.weight).toStdString();
    if (auto error = WeightError(weight)) check.Fail(QString::fromStdString(*error));
    options.weight = weight;
  }
  // Read by LoadScript once the whole command line is checked.
  if (parser.isSet(set.script)) options.scriptName = parser.value(set.script);
  // The one place where a failure leaves this function, so a new check must be added above it to
  // have any effect.
  if (check.Failed()) return check.Exit();
  return options;
}

// Follows the same pattern as CheckScale, but passes no --listen to CheckLine, so a reader's line
// is --port or --pty.
Command CheckRead(QCommandLineParser& parser, const ReadOptionSet& set) {
  Checker check(parser, QStringLiteral("read"));
  ReadOptions options;
  if (auto line = CheckLine(parser, set.line, check)) options.line = *line;
  // The option is the negative one: ENQ is on unless --no-enq's flag is set.
  options.enq = !parser.isSet(set.noEnq);
  options.reconnect = parser.isSet(set.reconnect);
  if (auto every = CheckPositive(parser, set.requestEvery, check)) options.requestEveryMs = *every;
  if (auto count = CheckPositive(parser, set.count, check)) options.count = *count;
  if (auto stable = CheckPositive(parser, set.stable, check)) options.stable = *stable;
  // WeightField is called only for a text in which WeightError found nothing wrong. The limit is
  // then kept in the form a weight has on the line.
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
  // The format has to be settled before --header is checked against it. If the format is invalid,
  // options.format stays Text and the --header check fails too, but the user still sees the
  // message about the format.
  if (auto format = CheckFormat(parser, set.format, check)) options.format = *format;
  options.header = parser.isSet(set.header);
  if (options.header && options.format != RecordFormat::Csv) check.Fail("--header goes with --format csv");
  if (check.Failed()) return check.Exit();
  return options;
}

// Two names for one line: the same COM number, the same name, or device paths that lead to one file.
bool SameLine(const PortName& a, const PortName& b) {
  // If either side is a COM port only the numbers count: COM3 against a device path compares 3
  // with 0 and differs.
  if (a.comNumber > 0 || b.comNumber > 0) return a.comNumber == b.comNumber;
  if (a.device == b.device) return true;
  // Resolves symbolic links, so a link in /dev and the device it leads to count as one line. The
  // path is empty for a name that is no existing file, such as a TCP address; without the test for
  // empty, two such names would look the same.
  const QString pathA = QFileInfo(QString::fromStdString(a.device)).canonicalFilePath();
  return !pathA.isEmpty() && pathA == QFileInfo(QString::fromStdString(b.device)).canonicalFilePath();
}

QString LineText(const PortName& port) {
  return port.comNumber > 0 ? QStringLiteral("COM%1").arg(port.comNumber) : QString::fromStdString(port.device);
}

// Finds the two lines first, by --tap or by --port and one software side, then reads the settings
// both share. Each branch that can't name a line records a failure, which is what allows the
// dereferences near the end.
Command CheckMonitor(QCommandLineParser& parser, const MonitorOptionSet& set) {
  Checker check(parser, QStringLiteral("monitor"));
  MonitorOptions options;
  options.tap = parser.isSet(set.tap);
  // With "--tap COM3 COM4" the option takes COM3 as its value and COM4 is left here as the only
  // positional argument.
  const QStringList rest = parser.positionalArguments();
  std::optional<PortName> scale;
  std::optional<PortName> software;
  const int sides = int{parser.isSet(set.to)} + int{parser.isSet(set.line.pty)} + int{parser.isSet(set.listen)};
  if (options.tap) {
    if (parser.isSet(set.line.port) || sides > 0) {
      check.Fail("--tap reads two lines of its own: give no --port, --to, --pty or --listen with it");
    } else if (rest.size() != 1) {
      // Not empty and not one means at least two words, so at(1) exists; it is the first word too
      // many.
      check.Fail(rest.isEmpty() ? QStringLiteral("--tap takes two lines: --tap LINE_A LINE_B (LINE_A carries what the "
                                                 "scale sends, LINE_B what the software sends)")
                                : "unexpected argument '" + rest.at(1) + "'");
    } else {
      scale = check.Value<PortName>(set.tap, ParsePortName);
      // The second line is a positional argument and not an option's value, so Value can't read it
      // and the error is passed on by hand.
      if (!check.Failed()) {
        std::string error;
        software = ParsePortName(rest.first().toStdString(), error);
        if (!software) check.Fail(QString::fromStdString(error));
      }
    }
  } else if (!rest.isEmpty()) {
    check.Fail("unexpected argument '" + rest.first() + "'");
  } else if (!parser.isSet(set.line.port)) {
    check.Fail("--port is required: the scale's line (COM<n>, a device path or tcp://HOST:PORT), or --tap");
  } else if (sides != 1) {
    check.Fail(sides == 0 ? QStringLiteral("give the software's side: --to LINE, --pty LINK or --listen [HOST:]PORT")
                          : QStringLiteral("give one of --to, --pty or --listen"));
  } else {
    scale = check.Value<PortName>(set.line.port, ParsePortName);
    software = parser.isSet(set.to) ? check.Value<PortName>(set.to, ParsePortName)
                                    : CheckOtherLine(parser, set.line, &set.listen, check);
  }
  if (scale && software && SameLine(*scale, *software))
    check.Fail(QStringLiteral("%1 is on both sides: give the scale's line and the software's, two different lines")
                   .arg(LineText(*scale)));
  // These run even if no line was found; after a failure they simply come back empty.
  const auto baud = check.Value<std::int32_t>(set.line.baud, CheckBaudRate);
  const auto dataBits = check.Value<DataBitsValue>(set.line.dataBits, CheckDataBits);
  const auto parity = check.Value<ParityValue>(set.line.parity, CheckParity);
  const auto stopBits = check.Value<StopBitsValue>(set.line.stopBits, CheckStopBits);
  if (auto count = CheckPositive(parser, set.count, check)) options.count = *count;
  if (parser.isSet(set.timeout)) {
    if (auto timeout = check.Value<std::int32_t>(set.timeout, [](std::string_view text, std::string& error) {
          return ParseSeconds("--timeout", text, error);
        }))
      options.timeoutMs = *timeout;
  }
  if (auto format = CheckFormat(parser, set.format, check)) options.format = *format;
  options.header = parser.isSet(set.header);
  if (options.header && options.format != RecordFormat::Csv) check.Fail("--header goes with --format csv");
  options.reconnect = parser.isSet(set.reconnect);
  if (parser.isSet(set.capture)) {
    // The name is stored before it is checked, so that --force with an empty --capture is not also
    // taken for --force without one.
    options.capture = parser.value(set.capture);
    if (options.capture->isEmpty()) check.Fail("invalid --capture '': give the name of the pcapng file to write");
  }
  options.force = parser.isSet(set.force);
  if (options.force && !options.capture) check.Fail("--force goes with --capture");
  // Has to stay ahead of the loop, which dereferences both lines and all four settings. They can
  // be empty only after a failure.
  if (check.Failed()) return check.Exit();
  // Both sides take the same settings; a side that is not a serial device records them.
  for (auto [line, port] : {std::pair{&options.scale, &*scale}, std::pair{&options.software, &*software}}) {
    // line and port are pointers into options and the two optionals, so the writes reach the
    // result. With the scale on COM7 and the software on a pty, the ports in the settings become 7
    // and 1.
    line->port = *port;
    line->settings = SerialSettings{*baud, port->comNumber > 0 ? port->comNumber : 1, *dataBits, *parity, *stopBits};
    line->verbose = parser.isSet(set.line.verbose);
  }
  return options;
}

// Builds the bridge's options from either --scale arguments or a configuration file, then the
// HTTP, origin and MQTT parts. The files named here are not read, only their names are checked.
Command CheckServe(QCommandLineParser& parser, const ServeOptionSet& set) {
  Checker check(parser, QStringLiteral("serve"));
  ServeOptions options;
  // The two flags being equal means both were given or neither was; the value of scales then tells
  // which message fits.
  const bool scales = parser.isSet(set.scale);
  if (scales == parser.isSet(set.config))
    check.Fail(scales ? QStringLiteral("give --scale or --config, not both")
                      : QStringLiteral("give the scales: --scale ID=LINE (repeatable) or --config FILE"));
  const auto baud = check.Value<std::int32_t>(set.line.baud, CheckBaudRate);
  const auto dataBits = check.Value<DataBitsValue>(set.line.dataBits, CheckDataBits);
  const auto parity = check.Value<ParityValue>(set.line.parity, CheckParity);
  const auto stopBits = check.Value<StopBitsValue>(set.line.stopBits, CheckStopBits);
  if (parser.isSet(set.config)) {
    // isSet is true only for an option the user typed, so the defaults parsed above don't trip
    // this.
    for (const QCommandLineOption* option : {&set.line.baud, &set.line.dataBits, &set.line.parity, &set.line.stopBits})
      if (parser.isSet(*option))
        check.Fail("--" + option->names().last() + " goes with --scale; a configuration file sets each scale's own");
    options.config = parser.value(set.config);
    if (options.config->isEmpty()) check.Fail(QStringLiteral("invalid --config '': give the configuration file"));
  }
  for (const QString& text : parser.values(set.scale)) {
    // Also guards the settings: if one of them was refused, its optional is empty and must not be
    // dereferenced below.
    if (check.Failed()) break;
    std::string error;
    auto scale = ParseScaleArgument(text.toStdString(), error);
    if (!scale) {
      check.Fail(QString::fromStdString(error));
      break;
    }
    // Identifiers that differ only in case are duplicates, so "Dock" and "dock" can't both be
    // used. The repeated scale is still added, but the next round stops and the options are
    // discarded.
    for (const ScaleConfig& other : options.scales)
      if (SameIgnoringCase(other.id, scale->id))
        check.Fail(QStringLiteral("--scale %1 is given twice").arg(QString::fromStdString(scale->id)));
    scale->settings =
        SerialSettings{*baud, scale->port.comNumber > 0 ? scale->port.comNumber : 1, *dataBits, *parity, *stopBits};
    options.scales.push_back(std::move(*scale));
  }
  // Parsed whether or not --http was given, as the option's default goes the same way; httpGiven
  // records the difference.
  const ParsedAddress http = ParseListenAddress(parser.value(set.http).toStdString());
  if (!http.address) {
    check.Fail(
        QStringLiteral("invalid --http '%1': %2").arg(parser.value(set.http), QString::fromStdString(http.error)));
  } else {
    options.http = *http.address;
    // An address without a host listens on this machine only. Serving other machines takes a host
    // named outright.
    if (options.http.host.empty()) options.http.host = "127.0.0.1";
    options.httpGiven = parser.isSet(set.http);
  }
  if (parser.isSet(set.tokenFile)) {
    options.tokenFile = parser.value(set.tokenFile);
    if (options.tokenFile->isEmpty()) check.Fail(QStringLiteral("invalid --token-file '': give the token's file"));
  }
  for (const QString& origin : parser.values(set.allowOrigin)) {
    if (!IsOrigin(origin.toStdString()))
      check.Fail(QStringLiteral("invalid --allow-origin '%1': give scheme://host[:port], such as "
                                "https://pos.example.com")
                     .arg(origin));
    // The origin is kept exactly as typed, with no change of case or form.
    options.allowedOrigins.push_back(origin.toStdString());
  }
  if (parser.isSet(set.mqtt)) {
    std::string error;
    options.mqtt.broker = ParseMqttUrl(parser.value(set.mqtt).toStdString(), error);
    if (!options.mqtt.broker)
      check.Fail(QStringLiteral("invalid --mqtt '%1': %2").arg(parser.value(set.mqtt), QString::fromStdString(error)));
  }
  // Each name checked as the configuration's keys are; a problem is said as the option's.
  const auto name = [&](const QCommandLineOption& option, std::optional<std::string>& into, auto problemOf) {
    // Leaves the optional empty when the option is absent, so "not given" stays distinct from an
    // empty name, which is handed to problemOf to judge.
    if (!parser.isSet(option)) return;
    into = parser.value(option).toStdString();
    if (const std::optional<std::string> problem = problemOf(*into))
      check.Fail("--" + option.names().first() + ": " + QString::fromStdString(*problem));
  };
  name(set.mqttUser, options.mqtt.user, MqttUserError);
  name(set.mqttPrefix, options.mqtt.prefix, MqttPrefixError);
  name(set.mqttClientId, options.mqtt.clientId, MqttClientIdError);
  // Only an empty file name is refused here; whether the file can be read is not looked at.
  name(set.mqttPasswordFile, options.mqtt.passwordFile, [](const std::string& file) {
    return file.empty() ? std::optional<std::string>("give the password's file") : std::nullopt;
  });
  options.verbose = parser.isSet(set.line.verbose);
  if (check.Failed()) return check.Exit();
  return options;
}

// Runs a command's parser over its own arguments (the command word first, as a program name).
// Only the monitor's --tap takes a word of its own (its second line): the others take none.
template <typename Set, typename Build, typename Check, typename Help>
Command RunCommand(const QStringList& arguments, Build build, Check checkCommand, Help help,
                   bool takesPositional = false) {
  QCommandLineParser parser;
  // The same option objects are added to the parser by build and queried by checkCommand, so the
  // two can't disagree on an option's names.
  const Set set;
  build(parser, set);
  // Needs at least one argument, which ParseCommandLine makes sure of. The parser skips this first
  // word as it would a program's name.
  const QString command = arguments.first();
  if (!parser.parse(arguments)) return UsageError(parser.errorText(), command);
  // Comes before the command's own checks, so "p05a scale --help" works without a --port. An
  // unknown option beside it is still an error, because parsing comes first.
  if (parser.isSet(kHelpOption)) return EarlyExit{kExitOk, help(parser)};
  if (!takesPositional && !parser.positionalArguments().isEmpty())
    return UsageError("unexpected argument '" + parser.positionalArguments().first() + "'", command);
  return checkCommand(parser, set);
}

}  // namespace

// A usage error: the reason, and where the help is.
EarlyExit UsageError(const QString& message, const QString& command) {
  // With "read" as the command the hint is 'p05a read --help'; with none it is 'p05a --help'.
  const QString help =
      command.isEmpty() ? QStringLiteral("p05a --help") : QStringLiteral("p05a %1 --help").arg(command);
  // Both texts go into one arg call, which fills the two places at once. Chained calls would also
  // replace a "%2" that the user's own text brought into the message.
  return {kExitUsage, QStringLiteral("p05a: %1\nTry '%2' for more information.\n").arg(message, help)};
}

// Parses in two stages: a small parser handles what stands before the command word, then
// RunCommand gives the command and all that follows to that command's parser.
Command ParseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // Stops option parsing at the command word. For "p05a read --count 5" the positional arguments
  // become read, --count and 5; otherwise this parser would reject --count as unknown.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  // The descriptions are mere fillers, as the text shown comes from MainHelp.
  const QCommandLineOption help({"h", "help"}, "help");
  const QCommandLineOption version({"v", "version"}, "version");
  parser.addOptions({help, version});
  parser.addPositionalArgument("command", "command");
  if (!parser.parse(arguments)) return UsageError(parser.errorText());
  const QStringList rest = parser.positionalArguments();
  // Tested before the version is printed, so "p05a --version read" is an error rather than a
  // version with the word ignored.
  if (parser.isSet(version) && !rest.isEmpty()) return UsageError("unexpected argument '" + rest.first() + "'");
  if (parser.isSet(version))
    return EarlyExit{kExitOk, QStringLiteral("p05a %1\nLicence: MIT\n").arg(QCoreApplication::applicationVersion())};
  if (parser.isSet(help) && rest.isEmpty()) return EarlyExit{kExitOk, MainHelp()};
  // From here on rest has a first element, which the comparisons below and RunCommand rely on.
  if (rest.isEmpty()) return UsageError(QStringLiteral("no command given"));
  // Command words are compared exactly, so "Scale" is an unknown command although many option
  // values are taken in any case.
  if (rest.first() == "scale") return RunCommand<ScaleOptionSet>(rest, BuildScale, CheckScale, ScaleHelpOf);
  if (rest.first() == "read") return RunCommand<ReadOptionSet>(rest, BuildRead, CheckRead, ReadHelpOf);
  if (rest.first() == "monitor")
    return RunCommand<MonitorOptionSet>(rest, BuildMonitor, CheckMonitor, MonitorHelpOf, true);
  if (rest.first() == "serve") return RunCommand<ServeOptionSet>(rest, BuildServe, CheckServe, ServeHelpOf);
  return UsageError("unknown command '" + rest.first() + "'");
}

}  // namespace p05a
