// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/help_texts.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include "cli/option_sets.h"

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
const QString kStepInputExample =
    QStringLiteral("  printf '00100\\nsilent 5000\\nraw 023031 0\\n00200\\n' | p05a scale --port COM1 --on-request\n");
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

const QString kExitStatuses = QStringLiteral(
                                  "Exit status:\n"
                                  "  0  success: the input or script ended, read's condition was met, %1,\n")
                                  .arg(kStop) +
                              kOutputClosed +
                              QStringLiteral("  1  timeout: read's condition was not met within --timeout\n") +
                              kStatusOpenAndLine;

const QString kScaleExitStatuses = QStringLiteral(
                                       "Exit status:\n"
                                       "  0  success: the input or script ended, %1,\n")
                                       .arg(kStop) +
                                   kOutputClosed + kStatusOpenAndLine;

const QString kReadExitStatuses =
    QStringLiteral(
        "Exit status:\n"
        "  0  success: --count, --until or --stable was met, %1,\n")
        .arg(kStop) +
    kOutputClosed + QStringLiteral("  1  timeout: the condition was not met within --timeout\n") + kStatusOpenAndLine;

const QString kScaleDescription =
    QStringLiteral(
        "Acts as a P05a scale on a serial port: sends STX, the five-character weight field, ETX.\n"
        "With --on-request, --every, or both, it sends until %1; with neither it\n"
        "sends once for each new weight and ends with its input or script. Prints one line per\n"
        "frame sent: time, field, and why (request, interval, new-weight).")
        .arg(kStopWords);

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

}  // namespace

QString ScaleDescription() { return kScaleDescription; }
QString ReadDescription() { return kReadDescription; }

QString ScaleHelpOf(QCommandLineParser& parser) {
  return HelpOf(parser, "scale",
                kSteps +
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

QString MainHelp() {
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

}  // namespace p05a
