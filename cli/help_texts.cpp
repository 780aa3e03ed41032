// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/help_texts.h"

#include <QCommandLineParser>

#include "cli/option_sets.h"
#include "cli/weight_script.h"

namespace p05a {
namespace {

// What stops a program that runs until stopped, and what a port is called, on each system.
#ifdef Q_OS_WIN
const QString kStop = QStringLiteral("Ctrl+C, Ctrl+Break or a closed console");
// The short form, for use inside a sentence: it fills %1 in the scale and serve descriptions and
// in serve's statuses. kStop goes into the other status lists, which here name the closed console
// as well.
const QString kStopWords = QStringLiteral("Ctrl+C or Ctrl+Break");
const QString kPortNames = QStringLiteral(
    "Ports: COM1 to COM17 mean the port that the port map\n"
    "(%APPDATA%\\p05a\\ports.ini, section [Ports]) names for them, otherwise\n"
    "\\\\.\\COM1 to \\\\.\\COM17; any name with a \"\\\" or \"/\" is a device name, such as\n"
    "\\\\.\\COM20. Nothing is written to a port that was not named.\n");
// A bare device name without a line end, because ScaleHelpOf sets it in the middle of an example
// line; the other example constants are whole lines that bring their own indent and '\n'.
const QString kSerialDeviceExample = QStringLiteral("\\\\.\\COM20");
const QString kMonitorExample =
    QStringLiteral("  p05a monitor --port COM1 --listen 4001              (the software connects to port 4001)\n");
// PowerShell syntax: the comma makes a list, and each string of it reaches p05a as a line of
// standard input.
const QString kInputExample = QStringLiteral("  \"100\", \"200\" | p05a scale --port COM1\n");
// The raw step's 023031 is the three bytes 02 30 31: STX, then the characters 0 and 1, with no
// ETX, so this example shows a frame left unfinished between two proper weights.
const QString kStepInputExample =
    QStringLiteral("  \"00100\", \"silent 5000\", \"raw 023031 0\", \"00200\" | p05a scale --port COM1 --on-request\n");
#else
const QString kStop = QStringLiteral("SIGINT/SIGTERM/SIGHUP");
// Names the same three signals as kStop, worded for a sentence instead of a list; a signal added
// to one belongs in the other too.
const QString kStopWords = QStringLiteral("SIGINT, SIGTERM or SIGHUP");
// The device numbers start at 0 and the COM numbers at 1, so each name maps to the number one
// below it: COM1 is /dev/ttyS0 and COM17 is /dev/ttyS16.
const QString kPortNames = QStringLiteral(
    "Ports: COM1 to COM17 mean the device that the port map\n"
    "($XDG_CONFIG_HOME/p05a/ports.ini, section [Ports]) names for them, otherwise\n"
    "/dev/ttyS0 to /dev/ttyS16; any name with a \"/\" is a device path. Nothing is\n"
    "written to a port that was not named.\n");
const QString kSerialDeviceExample = QStringLiteral("/dev/ttyUSB0");
// The software's side is a --pty link here and a --listen port in the Windows text. MonitorHelpOf
// puts this line straight after its "Examples:" heading, so the indent and the '\n' have to stay.
const QString kMonitorExample =
    QStringLiteral("  p05a monitor --port /dev/ttyUSB0 --pty ./app        (the software opens ./app)\n");
// The doubled backslash prints as \n for the shell's printf to turn into a line end; a single one
// would break the help text itself in the middle of the command.
const QString kInputExample = QStringLiteral("  printf '100\\n200\\n' | p05a scale --port COM1\n");
const QString kStepInputExample =
    QStringLiteral("  printf '00100\\nsilent 5000\\nraw 023031 0\\n00200\\n' | p05a scale --port COM1 --on-request\n");
#endif

// Each command lists the statuses it can end with.
const QString kStatusUsage = QStringLiteral("  2  usage: a bad option, weight or script line (nothing was opened)\n");
// Kept apart from kStatusUsage because the monitor words its status 2 differently but shares 3 to
// 6. A change here shows in the help of scale, read and monitor and in the main help.
const QString kStatusLine = QStringLiteral(
    "  3  the port cannot be opened: missing, not allowed, or in use\n"
    "  4  the port refused a line setting\n"
    "  5  the port was lost while open (adapter pulled, peer closed)\n"
    "  6  a serial device or tcp:// line took no bytes within the output time-out\n");
// Constants of one source file are initialized from top to bottom, so a text joined from others
// has to stand below them; moved above kStatusUsage or kStatusLine, it would be built from strings
// not yet constructed.
const QString kStatusOpenAndLine = kStatusUsage + kStatusLine;

// A reader that closes standard output ("| head -1") chose to stop: a clean end, as a signal is.
const QString kOutputClosed =
    QStringLiteral("     or the reader of standard output closed it (as \"| head -1\" does)\n");

// The joint list for the main help, covering scale, read and monitor. The call to arg binds
// tighter than +, so %1 is replaced in the first piece alone and the texts added after it are
// taken as they are. That first piece ends with a comma because kOutputClosed carries the sentence
// on with "or the reader...".
const QString kExitStatuses =
    QStringLiteral(
        "Exit status:\n"
        "  0  success: the input or script ended, read's condition was met, the monitor's\n"
        "     --count or --timeout, %1,\n")
        .arg(kStop) +
    kOutputClosed +
    QStringLiteral("  1  timeout: read's condition or the monitor's --count was not met within --timeout\n") +
    kStatusOpenAndLine;

// Whether a passed --timeout is a success depends on --count: by these texts, --timeout 10 alone
// ends with 0, while --count 5 --timeout 10 with four frames seen ends with 1. Status 2 is written
// out here instead of taken from kStatusUsage, since it also covers two lines and a capture file.
const QString kMonitorExitStatuses =
    QStringLiteral(
        "Exit status:\n"
        "  0  success: --count frames were seen, --timeout passed, %1,\n")
        .arg(kStop) +
    kOutputClosed + QStringLiteral("  1  timeout: --count was not met within --timeout\n") +
    QStringLiteral(
        "  2  usage: a bad option, the same line on both sides, a capture file that\n"
        "     exists (without --force), a FIFO with no reader yet, or a file that\n"
        "     cannot be written (nothing was opened)\n") +
    kStatusLine +
    QStringLiteral(
        "     3 to 6 for either side's line; a lost side ends with 5 once the records,\n"
        "     the capture and the summary are complete\n");

// Goes from 0 straight to 2: a scale has no condition to wait for, so the timeout status 1 of read
// and monitor has no place here.
const QString kScaleExitStatuses = QStringLiteral(
                                       "Exit status:\n"
                                       "  0  success: the input or script ended, %1,\n")
                                       .arg(kStop) +
                                   kOutputClosed + kStatusOpenAndLine;

// The pieces are joined in the order of their numbers: 0 with its second line from kOutputClosed,
// then 1, then 2 to 6 from kStatusOpenAndLine. A new status has to go in at its place in that
// order.
const QString kReadExitStatuses =
    QStringLiteral(
        "Exit status:\n"
        "  0  success: --count, --until or --stable was met, %1,\n")
        .arg(kStop) +
    kOutputClosed + QStringLiteral("  1  timeout: the condition was not met within --timeout\n") + kStatusOpenAndLine;

// Built once at start-up with the stop words of the system it was compiled for; a second
// placeholder in this text would need a second argument.
const QString kScaleDescription =
    QStringLiteral(
        "Acts as a P05a scale on a serial port: sends STX, the five-character weight field, ETX.\n"
        "With --on-request, --every, or both, it sends until %1; with neither it\n"
        "sends once for each new weight and ends with its input or script. Prints one line per\n"
        "frame sent: time, field, and why (request, interval, new-weight).")
        .arg(kStopWords);

// The backslash before xHH is doubled because a single one would start a hexadecimal escape in the
// literal, and HH are not digits. The text has no placeholder, so it is stored without a call to
// arg.
const QString kReadDescription = QStringLiteral(
    "Reads a P05a scale on a serial port: writes ENQ (unless --no-enq), then prints one record\n"
    "per frame: time, kind, the field with every byte visible (\\xHH), and its meaning in\n"
    "Pesolente's words. Kinds: frame (five-character field), odd-frame (another length),\n"
    "unterminated (STX without ETX before the next STX, or at the end), outside (bytes outside\n"
    "a frame). Bytes outside a frame are reported when the next STX arrives or at the end.");

// The control bytes are spelled out in angle brackets as plain characters, so the help holds no
// real STX, ETX or ENQ that a terminal would receive.
const QString kMonitorDescription = QStringLiteral(
    "Watches a P05a line: sits between the scale's line (--port) and the software's (--to, --pty\n"
    "or --listen) and forwards every byte both ways at once, unchanged; or, with --tap, reads two\n"
    "lines and writes neither. Prints one record per chunk as it arrived: time (microseconds and\n"
    "the UTC offset), direction, the gap since the previous chunk, the bytes as text (control\n"
    "bytes named: <STX>, <ETX>, <ENQ>) and as hex, and what they mean: a request, a frame with its\n"
    "field, meaning and the time since its request, stray bytes, a broken frame, a frame split\n"
    "over chunks. At the end a summary on standard error: requests, frames by kind, broken\n"
    "frames, stray bytes, requests never answered, answer times (p50, p99, maximum).\n"
    "Records never hold back the line: when standard output or the capture file does not keep\n"
    "up, what they cannot take is left out and counted, and the bytes go through all the same.");

// The quoted start-up line is something a script may wait for on standard error, so this text has
// to change together with the message. Its "p05a: " is the prefix that Printer gives each message.
const QString kServeDescription =
    QStringLiteral(
        "Serves one or more P05a scales to other software: each scale is read as p05a read reads\n"
        "it (polled with ENQ, its frames parsed strictly, its line opened again every second after\n"
        "a loss), and its reading is served as JSON over HTTP, Server-Sent Events and WebSocket,\n"
        "with a live page at /. A scale whose line is lost, or that sends no frame for its\n"
        "silent-after time, is \"offline\" at once, never its last weight. Once listening, it says\n"
        "\"p05a: serving http://HOST:PORT/\" on standard error. Runs until %1.")
        .arg(kStopWords);

// The defaults and bounds are typed in as digits, not filled in from constants as kSteps does with
// its seed, so changing one in the program means changing it here too. Two of the rules in
// numbers: with request-every=200 the least silent-after is 3 x 200 = 600 ms, so the default 1000
// stands; the waits for a broker that cannot be reached run 1, 2, 4, 8, 16 and then 30 s. The
// doubled backslash in the last example prints as the shell's line continuation.
const QString kServeApi = QStringLiteral(
    "A reading: {\"scale\": ID, \"state\": \"stable\"|\"unstable\"|\"negative\"|\"overrange\"|\n"
    "\"offline\"|\"waiting\", \"field\": \"00123\"|null, \"weight\": 123|null, \"seq\": N,\n"
    "\"time\": \"2026-12-18T10:00:00.123+00:00\", \"age_ms\": N}. weight is a number for a stable\n"
    "weight only; seq grows by one with each frame that parsed; waiting: the line is open and\n"
    "no frame came yet; field is null while offline or waiting.\n"
    "A weight is captured once when STABLE frames in a row (default 3) carry the same stable\n"
    "weight above zero, within BAND digits (default 0); the next capture needs zero, another\n"
    "state or a weight outside the band first: one capture per item placed.\n"
    "API (GET, HEAD; OPTIONS for a CORS preflight; errors as {\"error\": \"...\"}):\n"
    "  /api/scales               every scale's reading: {\"scales\": [reading, ...]}\n"
    "  /api/scales/ID            one reading (404: no such scale)\n"
    "  /api/scales/ID/weight?stable=1&timeout=MS\n"
    "                            waits for the next reading, or with stable=1 the next captured\n"
    "                            weight: 200 with it, 504 after MS (default 10000, at most\n"
    "                            60000), 503 while the scale is offline\n"
    "  /api/scales/ID/events     Server-Sent Events: reading (a new state or field), captured,\n"
    "                            offline, online; Last-Event-ID is honoured\n"
    "  /api/ws[?scale=ID]        WebSocket: {\"event\": ..., \"reading\": {...}} messages, first\n"
    "                            one reading per scale; with a token, the header or the first\n"
    "                            message {\"token\": \"TOKEN\"} within 5 s (else closed, 1008)\n"
    "  /healthz                  each scale's online state; 503 while one is offline\n"
    "  /metrics                  Prometheus text: frames, readings, captures, bad frames,\n"
    "                            reconnects per scale, clients; with --mqtt the captured\n"
    "                            weights queued for the broker and those dropped\n"
    "  /                         the live page\n"
    "Bounds: request line and headers 16 KB; a request whole within 5 s; 1000 connections;\n"
    "a stream client more than 256 KB behind is dropped, never waited for. Without a token\n"
    "only a Host of the address served or localhost is answered (DNS rebinding).\n"
    "\n"
    "Configuration (--config FILE; # and ; start comments; byte order mark and CRLF taken):\n"
    "  [scale truck]\n"
    "  port=/dev/ttyUSB0\n"
    "  baud=9600\n"
    "  request-every=200        ms between ENQs (default 200); request=none for a scale\n"
    "                           that sends by itself\n"
    "  silent-after=1000        ms without a frame before offline (default 1000, never\n"
    "                           under three request intervals)\n"
    "  stable=3                 frames in a row for a capture; band=0 digits they may differ\n"
    "  [bridge]                 the bridge's options, for a service's one file: http=,\n"
    "                           token-file=, allow-origin= (repeatable), mqtt=, mqtt-user=,\n"
    "                           mqtt-password-file=, mqtt-prefix=, mqtt-client-id=; an\n"
    "                           option on the command line wins over its key\n"
    "An unknown key, a scale named twice or a bad value is reported as FILE:LINE with status 2\n"
    "before any line opens.\n"
    "\n"
    "MQTT (--mqtt; PREFIX is --mqtt-prefix, CLIENT_ID --mqtt-client-id):\n"
    "  PREFIX/ID/reading        the reading, retained, on each new state or field, at most ten\n"
    "                           a second per scale, the latest always\n"
    "  PREFIX/ID/captured       each captured weight, QoS 1, not retained: the reading with\n"
    "                           \"run\", an ID made at each start (dedup by run and seq)\n"
    "  PREFIX/ID/availability   online from the scale's first frame, offline while it is,\n"
    "                           retained\n"
    "  PREFIX/bridge/CLIENT_ID/availability\n"
    "                           online, retained; offline, set by the broker when the bridge\n"
    "                           dies (its will). A scale's retained values hold only while\n"
    "                           its bridge is online; all are published again at each connection.\n"
    "While the broker cannot be reached, it is tried again after 1 s, then twice as long each\n"
    "time up to 30 s, and captured weights wait (queued and dropped in /metrics).\n"
    "\n"
    "Examples:\n"
    "  p05a serve --scale truck=/dev/ttyUSB0\n"
    "  p05a serve --config scales.ini --http 0.0.0.0:8405 --token-file /etc/p05a/token \\\n"
    "             --allow-origin https://pos.example.com\n"
    "  curl -s http://127.0.0.1:8405/api/scales/truck/weight?stable=1\n");

// Statuses 3 and 4 mean something else here than in kStatusLine (the HTTP address and the broker's
// login), so this list is written on its own and shares no piece with the others. A script that
// tells statuses apart has to know which command it ran.
const QString kServeExitStatuses = QStringLiteral(
                                       "Exit status:\n"
                                       "  0  success: %1\n"
                                       "  2  usage: a bad option, configuration or token file (nothing was opened)\n"
                                       "  3  the HTTP address cannot be listened on\n"
                                       "  4  a scale's port refused a line setting, or the MQTT broker refused the\n"
                                       "     login before the bridge was ever connected\n")
                                       .arg(kStopWords);

// Joins a command's help in a fixed order: the parser's own text with its usage line corrected,
// the command's extra part, the port names, the statuses. The parser has to hold its description
// and options already, because helpText lists what was added before the call.
QString HelpOf(QCommandLineParser& parser, const QString& command, const QString& extra, const QString& statuses) {
  QString text = parser.helpText();
  // Qt names the program file only; the command belongs in the usage line.
  // Plain string work: a pattern here would link a regular-expression engine into p05a for one line.
  const QString usage = QStringLiteral("Usage: ");
  // A text that does not begin with these English words, such as one translated by Qt, is left as
  // it is; the help then lacks the command in its usage line but stays whole.
  if (text.startsWith(usage)) {
    // Skips the seven characters of "Usage: " first, since the space at their end would stop the
    // search at once. In "Usage: p05a [options]" the loop then runs from 7 to 11, the space after
    // the program's name.
    qsizetype end = usage.size();
    while (end < text.size() && !text.at(end).isSpace()) ++end;
    // Replaces the prefix and the program's name together, so a path or another file name gives
    // way to p05a: for read, the first 11 characters of "Usage: p05a [options]" become "Usage:
    // p05a read" and " [options]" stays behind them. When no name follows the prefix, end is still
    // 7 and nothing is replaced.
    if (end > usage.size()) text.replace(0, end, usage + QStringLiteral("p05a ") + command);
  }
  // Each part ends with its own '\n', so the ones added here become the empty lines between
  // sections. An extra text without a final line end would lose the gap before "Ports:".
  return text + "\n" + extra + "\n" + kPortNames + "\n" + statuses;
}

// Every step, as a script line and as a line of standard input.
const QString kSteps =
    QStringLiteral(
        "Steps, one a line of a script or of standard input (MS: milliseconds, 0 to 2147483647):\n"
        "  WEIGHT MS     in a script: the weight becomes current for MS: \"01234 3000\"\n"
        "  WEIGHT        on standard input: the weight becomes current until the next line: \"01234\"\n"
        "  raw HEX MS    sends exactly these bytes (1 to 1024, in hexadecimal pairs), framed or\n"
        "                not, and keeps the current weight: \"raw 023031 200\" (no ETX),\n"
        "                \"raw 41424302 200\" (bytes outside a frame, then an STX)\n"
        "  silent MS     answers no request and sends nothing for MS: \"silent 5000\"\n"
        "  hangup MS     drops the line and brings it back after MS: \"hangup 3000\"; only on\n"
        "                --listen, --pty or a tcp:// port (refused on a serial device)\n"
        "Steps of weighing itself:\n"
        "  place WEIGHT MS  unstable (IIIII) for MS, then WEIGHT: \"place 01234 1500\"\n"
        "  remove MS        unstable for MS, then zero: \"remove 800\"\n"
        "  rebound MS       below zero (NNNNN) for MS, as a platform does when the load comes\n"
        "                   off; written before a remove: \"rebound 200\"\n"
        "  flash DIGITS MS  a stable reading for only MS, then unstable again: \"flash 01234 40\"\n"
        "  wobble N         from now on each frame of a stable reading is off by up to N (0 to\n"
        "                   99999) in its last place, at random; \"wobble 0\" stops it\n"
        "  stale N          the next N frames (0 to 1000000) repeat the newest frame sent that is\n"
        "                   not the current one, as a scale's buffer sends an old weight late\n"
        "  seed N           the random choices from now on are those of seed N (0 to 4294967295);\n"
        "                   without one, those of seed %1, so every run is the same\n"
        "Step words take any case. On standard input each line is played once the step before\n"
        "it has ended (a weight alone at once); every step lasts its MS there too.\n"
        "A script (settle.txt) that is unstable for 1.5 s, then settles:\n"
        "  IIIII 1500\n"
        "  01230 500\n"
        "  01234 3000\n"
        "The same with the weighing steps, wobbling by 2 once settled, then taken off:\n"
        "  place 01234 1500\n"
        "  wobble 2\n"
        "  01234 3000\n"
        "  rebound 200\n"
        "  remove 800\n")
        .arg(kDefaultSeed);

// Playing a recorded session, both ways, with an example each.
const QString kReplay = QStringLiteral(
    "Replay: --replay FILE plays the scale's side of a session that p05a monitor captured or\n"
    "recorded (pcapng, csv, jsonl) or that p05a read recorded (csv, jsonl); the kind is found\n"
    "from the content. Answering (the default when the session holds requests), each request\n"
    "gets what the scale sent after the matching request of the session, byte for byte, in the\n"
    "same chunks, after the same delays, never before the answer to the request before it; what\n"
    "it sent before the first request goes out at its offset from the start. As recorded\n"
    "(--timing recorded), every chunk the scale sent goes out at its offset from the start (on\n"
    "--pty, from when a reader first opens it), whatever the software does. Only what the other\n"
    "side received at the site is played. The scale ends with status 0\n"
    "once the session is played out: after the last answer, or at a request the session has no\n"
    "answer for (said on standard error; --hold answers it with the last chunk instead);\n"
    "--loop plays it again. As recorded, read's records of the line lost and back drop the\n"
    "line for as long where it can be dropped (--listen, --pty, tcp://). A file that is no\n"
    "session is refused before the port opens.\n"
    "  p05a scale --port COM1 --replay site.pcapng\n"
    "  p05a scale --port COM1 --replay site.csv --timing recorded --speed 2 --loop\n");

}  // namespace

// Hands out a constant that is constructed before main runs. A static object of another source
// file must not call this, or the functions below that use such constants, from its constructor:
// the order between files is not fixed, and the string may not exist yet.
QString ScaleDescription() { return kScaleDescription; }
// The returned QString shares its data with the constant until one of them is changed, so a caller
// may edit its copy without touching the help.
QString ServeDescription() { return kServeDescription; }

// Passes no separate examples, as the other commands do, because kServeApi ends with its own.
QString ServeHelpOf(QCommandLineParser& parser) { return HelpOf(parser, "serve", kServeApi, kServeExitStatuses); }

// Makes the help without reading a command line: a fresh parser gets the command's options and is
// never asked to parse, so arguments given to the program do not alter the list of options.
QString ServeHelp() {
  QCommandLineParser parser;
  const ServeOptionSet set;
  // Has to come before ServeHelpOf; with an empty parser the help would still appear, but without
  // the command's options.
  BuildServe(parser, set);
  return ServeHelpOf(parser);
}
// HelpOf adds no description itself: this text shows in a command's help when the parser was given
// it as its application description.
QString MonitorDescription() { return kMonitorDescription; }
QString ReadDescription() { return kReadDescription; }

// Takes the parser from the caller, so a command that has already built one for its arguments can
// print the same help that ScaleHelp makes from a fresh one.
QString ScaleHelpOf(QCommandLineParser& parser) {
  // Neighbouring literals merge before any + is applied, so the "\n" after kReplay and "Examples:"
  // are one piece, and the '\n' gives the empty line above the heading. settle.txt is the script
  // that kSteps spells out: its steps last 1500 + 500 + 3000 = 5000 ms, so with --every 200 one
  // round of the loop is about 25 frames. Rename it in both places.
  return HelpOf(parser, "scale",
                kSteps + "\n" + kReplay +
                    "\n"
                    "Examples:\n"
                    "  p05a scale --port COM1 --on-request --weight 123\n"
                    "  p05a scale --port " +
                    kSerialDeviceExample +
                    " --every 200 --script settle.txt --loop\n"
                    "  p05a scale --listen 2217 --rfc2217 --on-request --weight 123 --pace\n" +
                    kInputExample + kStepInputExample,
                kScaleExitStatuses);
}

// The word "read" ends up in the usage line, so it has to be the command exactly as the user types
// it.
QString ReadHelpOf(QCommandLineParser& parser) {
  // The examples go through the three conditions that kReadExitStatuses counts as success,
  // --count, --until and --stable, each with a --timeout that can end it with status 1; the first
  // example has none and runs until stopped or the line ends it.
  return HelpOf(parser, "read",
                "Examples:\n"
                "  p05a read --port COM2\n"
                "  p05a read --port COM2 --count 1 --timeout 5 --format csv\n"
                "  p05a read --port COM2 --until 1234 --timeout 10 --format csv\n"
                "  p05a read --port COM2 --stable 3 --timeout 10\n"
                "  p05a read --port tcp://127.0.0.1:4001 --reconnect --count 1 --timeout 30 --format csv --header\n",
                kReadExitStatuses);
}

QString MonitorHelpOf(QCommandLineParser& parser) {
  // One side of the first + has to be a QString: "Examples:\n" may stand there because
  // kMonitorExample is one, while two plain literals joined with + would not compile. The example
  // for COM3 is split over two literals but prints as one line.
  return HelpOf(parser, "monitor",
                "Examples:\n" + kMonitorExample +
                    "  p05a monitor --port COM1 --to COM3                 (COM3: one end of a null-modem "
                    "pair)\n"
                    "  p05a monitor --port tcp://192.0.2.7:4001 --listen 4001 --capture site.pcapng\n"
                    "  p05a monitor --tap COM1 COM2 --format csv --header\n",
                kMonitorExitStatuses);
}

// Uses neither a parser nor HelpOf, so its usage line, commands and options are kept by hand: a
// new command shows up here only once it is added to this text.
QString MainHelp() {
  // The literal ends with an empty line of its own, so kPortNames follows without another "\n",
  // unlike in HelpOf. The statuses are the joint list, worded for several commands at once.
  return QStringLiteral(
             "Usage: p05a <command> [options]\n"
             "A P05a scale and a P05a reader without a window, for scripts and automated tests.\n"
             "\n"
             "Commands:\n"
             "  scale    act as a P05a scale: answer requests, send at an interval, play weights\n"
             "  read     read a P05a scale: one record per frame on standard output\n"
             "  monitor  watch a scale and the software under test: forward both ways, record\n"
             "           each chunk, capture for Wireshark\n"
             "  serve    serve scales' weights to other software: HTTP, Server-Sent Events,\n"
             "           WebSocket and a live web page\n"
             "\n"
             "Options:\n"
             "  -h, --help     Displays help; \"p05a <command> --help\" for a command's options.\n"
             "  -v, --version  Displays version information.\n"
             "\n") +
         kPortNames + "\n" + kExitStatuses;
}

// Same steps as ServeHelp, with the scale's option set: build the parser, then describe it.
QString ScaleHelp() {
  QCommandLineParser parser;
  const ScaleOptionSet set;
  // Fills the parser from a default option set, so the help shows the options as they are declared
  // and not values that a user gave.
  BuildScale(parser, set);
  return ScaleHelpOf(parser);
}

QString MonitorHelp() {
  QCommandLineParser parser;
  const MonitorOptionSet set;
  // The monitor's set has to go with the monitor's help: HelpOf cannot tell whose options a parser
  // holds and would print a mismatched pair without complaint.
  BuildMonitor(parser, set);
  return MonitorHelpOf(parser);
}

QString ReadHelp() {
  QCommandLineParser parser;
  const ReadOptionSet set;
  // An option added in BuildRead appears in this help by itself; the examples and statuses that
  // ReadHelpOf adds are fixed texts and have to be brought up to date by hand.
  BuildRead(parser, set);
  return ReadHelpOf(parser);
}

}  // namespace p05a
