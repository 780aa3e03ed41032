// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/option_sets.h"

#include <QCommandLineParser>
#include <string>

#include "cli/help_texts.h"
#include "cli/monitor_records.h"
#include "cli/options.h"
#include "cli/record_format.h"
#include "cli/weight_script.h"
#include "core/serial_settings.h"
#include "files/latin1.h"
#include "seriallink/comm_port_driver.h"
#include "serve/serve_config.h"

namespace p05a {
namespace {

// The line's defaults are SerialSettings{}'s, spelled as the settings tables spell them.
const SerialSettings kDefaultSettings;
// These strings are built at run time, from top to bottom, so they stay below kDefaultSettings and
// above everything that uses them. An option set built while another source file's static objects
// are being initialised could find them still empty; build the sets once main has started.
const QString kDefaultBaud = QString::number(kDefaultSettings.baudRate);
// Serves twice in the option: as words in the help and as the value the parser returns when the
// option is not given. Taking both from one string keeps the help and the behaviour from drifting
// apart, and it means the text must be a spelling that the reader of the option accepts.
const QString kDefaultDataBits = Latin1(DataBitsText(kDefaultSettings.dataBits));
// Beyond its own option, the parity word goes into the help of --pace, where its first letter in
// upper case stands between data bits and stop bits: "even" becomes "E".
const QString kDefaultParity = Latin1(ParityText(kDefaultSettings.parity));
const QString kDefaultStopBits = Latin1(StopBitsText(kDefaultSettings.stopBits));

// Adds the closing full stop itself, so the text handed in ends without one: "Parity: even, odd"
// with the value "even" becomes "Parity: even, odd (default even).".
QString WithDefault(const QString& text, const QString& value) {
  return text + QStringLiteral(" (default ") + value + QStringLiteral(").");
}

// Reads the bytes as UTF-8. The conversion is needed before joining: a literal plus a QString is a
// QString, while a literal plus a std::string stays a std::string, which QCommandLineOption does
// not take.
QString FromStd(const std::string& text) { return QString::fromStdString(text); }

// "Parity: even, mark, odd, none or space (default even)."
template <typename Names>
QString ChoiceHelp(const char* what, const Names& names, const QString& value) {
  // The names are listed from the table passed in, so a choice added to that table appears in the
  // help without a change here. The value is printed as given and not looked up in the table, so
  // the caller has to pass a default that is one of the names.
  return WithDefault(QLatin1String(what) + QStringLiteral(": ") + FromStd(Choices(names)), value);
}

// The help wraps its lines at blanks and cuts a word longer than a line wherever the line ends:
// the header's names, joined by commas alone, were one such word ("sinc e_request_ms").
QString HeaderHelp(const std::string& header) {
  // The replacement works on the QString copy, so the header string itself keeps its bare commas:
  // "a,b,c" reads "a, b, c" in the help while a csv header line made from the same function still
  // has no blanks.
  return QStringLiteral("With --format csv: first a line naming the columns (%1).")
      .arg(QString::fromStdString(header).replace(QLatin1Char(','), QLatin1String(", ")));
}

// Every Build function calls this before adding its own options. The help lists options in the
// order they were added, so --help comes first for each command.
void SetUp(QCommandLineParser& parser, const QString& description) {
  parser.setApplicationDescription(description);
  // An option added this way is an ordinary one to Qt. Unlike with addHelpOption(),
  // QCommandLineParser::process() does not print the help and exit by itself; whoever parses has
  // to ask isSet(kHelpOption) and show the help.
  parser.addOption(kHelpOption);
}

}  // namespace

// Stands outside the unnamed namespace because code beyond this file shares it; SetUp above
// already uses it through its declaration in a header. It is built at run time like the default
// strings, so the Build functions must not run during static initialisation elsewhere.
const QCommandLineOption kHelpOption({"h", "help"}, "Displays this help.");

// An option with a value name ("name", "rate") takes a value; one without, such as verbose, is a
// plain switch. The baud rate and the framing options have a default, so value() returns something
// usable even when they are not given, while isSet() stays false and still tells the two cases
// apart. Port and pty have none: their value is empty unless the user gives one.
LineOptionSet::LineOptionSet()
    : port{{"p", "port"},
           "Serial port: COM<n>, a device path, tcp://HOST:PORT for a network line (a "
           "serial-to-network converter, a networked scale), or rfc2217://HOST:PORT for a port "
           "server or converter that sets its serial line as asked (RFC 2217).",
           "name"},
      pty{"pty",
          "Instead of --port: make a pseudo-terminal and a symbolic link LINK to it (removed "
          "at exit); the software under test opens LINK. Linux only.",
          "link"},
      baud{{"b", "baud"}, WithDefault(QStringLiteral("Baud rate"), kDefaultBaud), "rate", kDefaultBaud},
      dataBits{"data-bits", ChoiceHelp("Data bits", kDataBitsNames, kDefaultDataBits), "n", kDefaultDataBits},
      parity{"parity", ChoiceHelp("Parity", kParityNames, kDefaultParity), "p", kDefaultParity},
      stopBits{"stop-bits", ChoiceHelp("Stop bits", kStopBitsNames, kDefaultStopBits), "n", kDefaultStopBits},
      verbose{{"V", "verbose"}, "Say on standard error when the port is open, so a script knows the line is ready."} {
#ifndef Q_OS_LINUX
  // Still taken, to say what to use instead.
  pty.setFlags(QCommandLineOption::HiddenFromHelp);
#endif
}

// The parser stores copies of the options. A description or flag changed in the set afterwards
// does not reach the parser, so sets that reword an option do it in their constructor, before any
// Build function runs.
void LineOptionSet::AddTo(QCommandLineParser& parser) const {
  // A name can be registered once per parser: addOption() refuses an option of which any name is
  // taken, and the result is not looked at here. A command's own options must therefore keep clear
  // of these names and of -p, -b, -V and -h. Case counts, so -v would be a different option from
  // -V.
  parser.addOptions({port, pty, baud, dataBits, parity, stopBits, verbose});
}

// None of these options has a default value in the parser. The defaults that the help mentions,
// such as 1 for --speed, are words only: value() is empty when the option is not given, and the
// code that reads it has to supply the default. In the --pace text the line settings come from the
// constants but the 15 ms are written out, so new default settings need a new figure there.
ScaleOptionSet::ScaleOptionSet()
    : weight{{"w", "weight"},
             "Current weight: " + FromStd(DigitsText()) + " (123 is sent as 00123), or " +
                 FromStd(StateFieldsText(true)) + ".",
             "weight"},
      script{{"s", "script"},
             "Play a script: one step a line (see Steps), such as \"WEIGHT MILLISECONDS\"; blank "
             "lines and # comments are allowed. Every line is checked first: one bad line refuses "
             "the whole script. Without --weight and --script, steps come from standard input, one "
             "a line, where a weight may also stand alone, each played once the step before it has "
             "ended; a bad line there is reported and skipped, and the scale goes on.",
             "file"},
      loop{"loop", "Play the script, or the --replay session, again and again."},
      listen{"listen",
             "Instead of --port: serve as a networked scale on [HOST:]PORT, one client at a "
             "time (while one is connected, others are refused, as by a busy converter); "
             "without HOST only on the loopback address (give 0.0.0.0 or an interface address "
             "to be reached from the network). A client that stops reading is dropped once a "
             "few kilobytes beyond what its own system holds wait for it and it took nothing "
             "for " +
                 QString::number(CommPortDriver::OutputTimeout) + " ms.",
             "address"},
      idleTimeout{"idle-timeout",
                  "With --listen: drop a client that has sent nothing for this many seconds, or "
                  "that is behind and has taken nothing for as long (its requests do not keep it), so "
                  "that no client can hold the scale (default: never).",
                  "seconds"},
      rfc2217{"rfc2217",
              "With --listen: serve as an RFC 2217 port server (Telnet with the COM Port Control "
              "option), as a reader's rfc2217:// line expects: the client sets the baud rate, data "
              "bits, parity and stop bits, each change is said on standard error and answered, "
              "and --pace then follows the client's settings. Byte FFh is escaped both ways."},
      refuseSettings{"refuse-settings",
                     "With --rfc2217: answer each setting a client asks for with the one in force "
                     "(from --baud and the framing options), so that a client's handling of a "
                     "refused setting can be tested."},
      onRequest{{"r", "on-request"}, "Send the current weight for each request: the letters ENQ or the byte 05h."},
      every{{"e", "every"},
            "Send the current weight every N milliseconds; an interval that falls while the line "
            "still carries what was sent before is skipped.",
            "ms"},
      pace{"pace",
           "Send each byte at the time the line would carry it (start, data, parity and stop "
           "bits at the baud rate: a frame at " +
               kDefaultBaud + " " + kDefaultDataBits + kDefaultParity.left(1).toUpper() + kDefaultStopBits +
               " spans about 15 ms), not all at once. A "
               "frame never queues behind another: requests and a new weight that come while one is "
               "on the line get one frame after it, with the weight of that moment."},
      answerDelay{"answer-delay",
                  "Answer each request N milliseconds after it arrives (with --replay: each answer "
                  "begins then, its chunks keeping their recorded gaps).",
                  "ms"},
      replay{"replay",
             "Play the scale's side of a recorded session (see Replay): a capture or csv/jsonl "
             "records of p05a monitor, or csv/jsonl records of p05a read. The file is read and "
             "checked whole before the port opens.",
             "file"},
      timing{"timing",
             "With --replay: answering (each request gets the scale's answer to the matching "
             "request of the session; the default when the session holds requests) or recorded "
             "(every chunk at its recorded offset from the start, whatever the software does).",
             "timing"},
      speed{"speed", "With --replay: play F times as fast (2 halves the recorded delays; default 1).", "f"},
      hold{"hold",
           "With --replay, answering: once the session's answers are played out, answer each "
           "further request with the scale's last chunk instead of ending."} {}

// Only --format has a default value; for the limits (--count, --until, --stable, --timeout)
// isSet() tells whether the user asked for one. The column names in the --header help come from
// CsvHeader() when the set is built, so they follow a change of the columns.
ReadOptionSet::ReadOptionSet()
    : noEnq{"no-enq", "Do not write ENQ after connecting."},
      requestEvery{"request-every", "Write ENQ every N milliseconds (for hosts that poll).", "ms"},
      count{{"c", "count"},
            "End with status 0 after N weights (frames whose field is five digits "
            "or a weight state).",
            "n"},
      until{{"u", "until"},
            "End with status 0 when a frame with exactly this weight arrives: " + FromStd(DigitsText()) +
                " (123 waits for 00123), or " + FromStd(StateFieldsText(false)) + ".",
            "weight"},
      stable{"stable",
             "End with status 0 after N weights in a row with the same digits (a weight state "
             "breaks the run).",
             "n"},
      timeout{{"t", "timeout"},
              "End with status 1 if --count, --until or --stable is not met within this many "
              "seconds (0.001 at the least). Without any of them: status 0 if any frame arrived "
              "by then, else 1.",
              "seconds"},
      format{{"f", "format"}, "Records as text, csv or jsonl (default text).", "format", "text"},
      reconnect{"reconnect",
                "When the line is lost, record \"lost\", try again every second, record \"back\" "
                "once it is open, write ENQ again (unless --no-enq) and read on. A port that cannot "
                "be opened at the start is tried every second too (no \"back\": nothing was lost). "
                "--count and --timeout still bound the whole run, from its start: status 1 if the "
                "port never opened."},
      header{"header", HeaderHelp(CsvHeader())} {}

// Some names recur from the other sets with another meaning: --count here counts frames from the
// scale, in read it counts weights, and --listen is the software's side here but the scale itself
// in the scale command. This works because each command fills a parser of its own. --tap takes a
// single value, as any QCommandLineOption does, so its second line arrives as a positional
// argument: in "--tap COM3 COM4" the option's value is COM3 and COM4 is positional.
MonitorOptionSet::MonitorOptionSet()
    : to{"to",
         "The software's side: the line the software under test is on (COM<n>, a device path, "
         "tcp://HOST:PORT or rfc2217://HOST:PORT), such as the other end of a virtual null-modem pair.",
         "line"},
      listen{"listen",
             "The software's side: serve on [HOST:]PORT, so that the software connects as to a "
             "networked scale; one client at a time, only on the loopback address unless HOST is given.",
             "address"},
      tap{"tap",
          "Instead of --port and the software's side: --tap LINE_A LINE_B reads two lines and writes "
          "neither (a Y-cable): LINE_A carries what the scale sends, LINE_B what the software sends.",
          "line-a"},
      count{{"c", "count"}, "End with status 0 after N frames from the scale.", "n"},
      timeout{
          {"t", "timeout"}, "End after this many seconds: status 0, or 1 if --count was not met by then.", "seconds"},
      format{{"f", "format"},
             "Records as text (for a person, one aligned line per chunk), csv or jsonl (one line per "
             "item of a chunk) (default text).",
             "format",
             "text"},
      header{"header", HeaderHelp(MonitorCsvHeader())},
      reconnect{"reconnect",
                "When a side's line is lost, record \"lost\", open it again every second (the other "
                "side stays open) and record \"back\"; a line not there at the start is waited for too. "
                "Without it a lost side ends the monitor with status 5, once the records, the capture "
                "and the summary are complete."},
      capture{"capture",
              "Also write every chunk to FILE as pcapng, for Wireshark with the dissector that ships "
              "with p05a; an existing FILE is refused unless --force is given. A FIFO is written "
              "into and must have its reader first (wireshark -k -i FILE), or it is refused.",
              "file"},
      force{"force", "With --capture: write over an existing file."} {
  // The line options are this set's own copy, so rewording them leaves the help of the other
  // commands alone. Only the description changes; the names -p and --port and the value name stay.
  line.port.setDescription(
      "The scale's side: COM<n>, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT, as the other "
      "commands take it.");
  // Flags are untouched by a new description, so outside Linux the option remains hidden from the
  // help, as LineOptionSet's constructor made it.
  line.pty.setDescription(
      "The software's side: make a pseudo-terminal and a symbolic link LINK to it (removed at "
      "exit); the software under test opens LINK. Linux only.");
}

// --scale and --allow-origin may be given several times: values() returns all of them, value()
// just the last. The HTTP address is written twice, in the help and as the default value, and the
// two have to change together. The default client ID depends on the machine, so it is described in
// words and the option's value stays empty unless given.
ServeOptionSet::ServeOptionSet()
    : scale{"scale",
            "A scale to read: ID=LINE, where ID is letters, digits, '-' and '_' and LINE is what --port "
            "takes (COM<n>, a device path, tcp://HOST:PORT, rfc2217://HOST:PORT). Repeatable; polled "
            "with ENQ every " +
                QString::number(kDefaultRequestEveryMs) + " ms.",
            "id=line"},
      config{"config",
             "Read the scales from an INI file instead: one section [scale ID] per scale with port=, "
             "and as needed baud=, data-bits=, parity=, stop-bits=, request=enq|none, request-every=MS, "
             "silent-after=MS, stable=COUNT, band=DIGITS (see Configuration).",
             "file"},
      http{"http",
           "Serve HTTP on [HOST:]PORT; port 0 takes any free port (default 127.0.0.1:8405). Any host "
           "but a loopback address needs --token-file.",
           "[host:]port", "127.0.0.1:8405"},
      tokenFile{"token-file",
                "Every request (but a CORS preflight and the page at /) needs \"Authorization: Bearer "
                "TOKEN\", TOKEN being this file's first line. Never give the token itself on the command line.",
                "file"},
      allowOrigin{"allow-origin",
                  "A web page's origin (scheme://host[:port], exactly) that may read the API from a "
                  "browser; repeatable. Only these get CORS headers, and WebSocket upgrades from any "
                  "other origin are refused.",
                  "origin"},
      mqtt{"mqtt",
           "Also publish every scale to the MQTT broker at mqtt://HOST[:PORT] (default port " +
               QString::number(kDefaultMqttPort) +
               "): its reading (retained, at most ten a second), each captured weight (QoS 1) and its "
               "availability (see MQTT). A broker that cannot be reached is tried again, and up to " +
               QString::number(kMaxQueuedCaptures) + " captured weights wait for it, the oldest dropped beyond.",
           "url"},
      mqttUser{"mqtt-user", "The user name the broker is logged in with.", "name"},
      mqttPasswordFile{"mqtt-password-file",
                       "The broker's password is this file's first line. Never give the password itself on "
                       "the command line.",
                       "file"},
      mqttPrefix{"mqtt-prefix",
                 "The first level of every topic (default " + QString::fromLatin1(kDefaultMqttPrefix) + ").", "prefix",
                 QString::fromLatin1(kDefaultMqttPrefix)},
      mqttClientId{"mqtt-client-id",
                   "The bridge's MQTT client ID, unique on the broker (default p05a- and the machine's name).", "id"} {
  // One switch covers several scales here, so the wording for a single port would mislead.
  line.verbose.setDescription("Say on standard error when each scale's line is open, lost and back.");
}

void BuildScale(QCommandLineParser& parser, const ScaleOptionSet& set) {
  SetUp(parser, ScaleDescription());
  set.line.AddTo(parser);
  // --listen leads the command's own options because it replaces --port, which the line options
  // before it have just shown; the options that depend on it follow directly.
  parser.addOptions({set.listen, set.idleTimeout, set.rfc2217, set.refuseSettings, set.weight, set.script, set.loop,
                     set.onRequest, set.every, set.pace, set.answerDelay, set.replay, set.timing, set.speed, set.hold});
}

void BuildRead(QCommandLineParser& parser, const ReadOptionSet& set) {
  SetUp(parser, ReadDescription());
  // Takes the line options whole, --pty included, ahead of the command's own.
  set.line.AddTo(parser);
  parser.addOptions({set.noEnq, set.requestEvery, set.count, set.until, set.stable, set.timeout, set.format, set.header,
                     set.reconnect});
}

// Names the line options one by one instead of calling AddTo, so that the help can put both sides
// of the monitor next to each other. All seven are still registered, and an option added to
// LineOptionSet::AddTo has to be added here by hand as well.
void BuildMonitor(QCommandLineParser& parser, const MonitorOptionSet& set) {
  SetUp(parser, MonitorDescription());
  parser.addOption(set.line.port);
  // The three ways to name the software's side stand together, straight after --port for the
  // scale's side, and then --tap, which replaces both.
  parser.addOptions({set.to, set.line.pty, set.listen, set.tap});
  parser.addOptions({set.line.baud, set.line.dataBits, set.line.parity, set.line.stopBits, set.line.verbose});
  parser.addOptions({set.format, set.header, set.count, set.timeout, set.reconnect, set.capture, set.force});
  // This only describes the argument in the help. Qt neither requires it nor ties it to --tap; the
  // caller has to read positionalArguments() and check their number, with and without --tap. The
  // brackets in the last string mark it as optional in the usage line.
  parser.addPositionalArgument(QStringLiteral("line-b"),
                               QStringLiteral("With --tap: the line that carries what the software sends."),
                               QStringLiteral("[line-b]"));
}

// Leaves out --port and --pty, since the lines come from --scale or --config; the parser treats
// both names as unknown options. As in BuildMonitor, a new shared line option does not arrive here
// by itself.
void BuildServe(QCommandLineParser& parser, const ServeOptionSet& set) {
  SetUp(parser, ServeDescription());
  parser.addOptions({set.scale, set.config, set.line.baud, set.line.dataBits, set.line.parity, set.line.stopBits,
                     set.http, set.tokenFile, set.allowOrigin, set.mqtt, set.mqttUser, set.mqttPasswordFile,
                     set.mqttPrefix, set.mqttClientId, set.line.verbose});
}

}  // namespace p05a
