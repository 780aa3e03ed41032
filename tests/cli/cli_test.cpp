// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a as a real process on real lines (pseudo-terminals on Linux, COM ports under Wine): the
// scale's answers byte for byte at the far end, the reader's records, the two commands against
// each other over socat, exit statuses and messages. Every wait ends on a condition (a line, the
// end of the process, bytes at the far end).
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/serial_settings.h"
#include "core/version.h"
#include "tests/cli/cli_process.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/text_pattern.h"

using p05a::test::Captured;
using p05a::test::Escaped;
using p05a::test::Framed;

using namespace std::chrono_literals;
using p05a::test::kConfigHomeVariable;
using p05a::test::kLineEnd;
using p05a::test::kMissingDevice;
using p05a::test::Matches;
using p05a::test::P05aProcess;
using p05a::test::ProgramLine;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;

namespace {

// Seven bytes on the line: 02, the five characters 00123, then 03. The reads of 7 bytes below rest
// on this length, and 21 bytes make three frames.
const std::string kFrame123 = Framed("00123");

// --- the scale ------------------------------------------------------------------------------

class ScaleOnRequest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so each test starts with a scale that
  // already holds the port. The scale's own error text goes into the failure message.
  void SetUp() override { ASSERT_TRUE(scale.WaitForOpen()) << scale.Errors().toStdString(); }
  // Declared before the scale because members are built in declaration order and the scale's
  // arguments call pty.Port(). Destruction runs the other way, so the process object goes before
  // its line does.
  ProgramLine pty;
  // With --on-request the weight given here waits for an ENQ, so a test that writes none can
  // expect a quiet line.
  P05aProcess scale{{"scale", "--port", pty.Port(), "--on-request", "--weight", "00123", "--verbose"}};
};

// The bytes written first hold the right letters in lower case, a whole frame, and the letters
// parted by spaces, but nowhere an unbroken ENQ. The literal is split after \x02 because a hex
// escape takes in every hex digit that follows, and the zeros of 00001 would become part of it.
TEST_F(ScaleOnRequest, IgnoresOtherBytesAndEndsCleanlyOnSigint) {
  // clang-format off
  pty.Write("enq \x02" "00001\x03 E N Q");
  // clang-format on
  ASSERT_TRUE(WaitUntil([&] { return pty.Unread() == 0; }));
  // Sent once the scale has taken the earlier bytes off the line, so the single answer belongs to
  // this request and the noise has had its chance to cause one.
  pty.Write("ENQ");
  ASSERT_EQ(pty.Read(7, 5s), kFrame123);
  scale.Interrupt();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  // One printed line for one frame sent. An answer to the noise would show up here as a second
  // line, and at the far end as bytes left over after the seven already read.
  EXPECT_EQ(scale.Lines().size(), 1);
  EXPECT_EQ(pty.Waiting(), "");
}

// Losing the line after a good open is a different end from failing to open it: status 5 here,
// status 3 in the next test.
TEST_F(ScaleOnRequest, EndsWithStatus5WhenThePeerGoesAway) {
  pty.ClosePeer();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 5);
  EXPECT_TRUE(scale.Errors().contains(pty.Device() + " was lost while open")) << scale.Errors().toStdString();
}

// Relies on SetUp having waited for the first scale to open, since otherwise the second could win
// the port. The second has a weight and no --on-request, so it would send at once if it got in,
// while the first has no ENQ to answer. Any byte at the far end would therefore come from the
// program that was refused.
TEST_F(ScaleOnRequest, ASecondProgramOnTheSamePortGetsStatus3) {
  P05aProcess second({"scale", "--port", pty.Port(), "--weight", "1"});
  ASSERT_TRUE(second.WaitForExit());
  EXPECT_EQ(second.ExitCode(), 3);
  // The check stops after the colon, so the reason that follows the device name is left open.
  EXPECT_TRUE(second.Errors().startsWith("p05a: cannot open " + pty.Device() + ": ")) << second.Errors().toStdString();
  EXPECT_EQ(pty.Waiting(), "");
}

// Five input lines give three frames: 100 is padded to 00100, abc is refused, the blank third line
// is passed over, the spaces before SSSSS are dropped, and 200 counts although no newline ends it.
TEST(Scale, TakesEachLineOfStandardInputAsTheNewWeight) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port(), "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen());
  scale.Process().write("100\nabc\n\n  SSSSS\n200");
  // The channel closes once the pending bytes are written, so the scale sees the whole text and
  // then the end of its input. That end is what lets it finish by itself, and it is also what
  // completes the last line, 200.
  scale.Process().closeWriteChannel();
  EXPECT_EQ(pty.Read(21, 5s), Framed("00100") + Framed("SSSSS") + Framed("00200"));
  ASSERT_TRUE(scale.WaitForExit());
  // A refused line is reported with its number and skipped; it neither stops the lines after it
  // nor changes the exit status.
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_TRUE(scale.Errors().contains("standard input:2: invalid weight 'abc'")) << scale.Errors().toStdString();
  EXPECT_EQ(scale.Lines().size(), 3);
}

// The number of frames is not fixed, because more intervals may pass between the third line and
// the signal. The test therefore asks for at least three and takes the real count from the output.
TEST(Scale, SendsAtEachIntervalUntilSigterm) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port(), "--every", "20", "--weight", "NNNNN"});
  ASSERT_TRUE(scale.WaitForLines(3));
  scale.Terminate();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  // Taken after the process has ended, so the count is final and can be compared with the bytes on
  // the line.
  const QStringList lines = scale.Lines();
  for (const QString& line : lines) EXPECT_TRUE(line.endsWith(" NNNNN interval")) << line.toStdString();
  // Every printed line stands for one frame that reached the far end, whole.
  std::string expected;
  // No split is needed in this literal, unlike the ones with digits: N is not a hex digit, so \x02
  // ends by itself.
  for (int i = 0; i < lines.size(); ++i) expected += "\x02NNNNN\x03";
  EXPECT_EQ(pty.Read(expected.size(), 5s), expected);
}

TEST(Scale, EndsWithStatus6WhenTheLineTakesNothing) {
  ProgramLine pty;
  // Stalled before the scale starts, so even its first frame finds no room and the write has to
  // run into its time limit.
  pty.StallOutput();
  P05aProcess scale({"scale", "--port", pty.Port(), "--weight", "123"});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 6);
  EXPECT_TRUE(scale.Errors().contains("could not write to " + pty.Device() + " within 500 ms"))
      << scale.Errors().toStdString();
  // A line on standard output stands for a frame that went out, so a failed write must leave none.
  EXPECT_TRUE(scale.Lines().isEmpty());
}

// The port is given as com3 and the map says COM3, so the lookup has to ignore case. The map is
// the file p05a/ports.ini below the folder that the environment variable names.
TEST(Scale, FindsComPortsThroughThePortMap) {
  QTemporaryDir config;
  ProgramLine pty;
  // Opening a file for writing does not create its folder, so this has to come first.
  QDir(config.path()).mkpath("p05a");
  QFile map(config.filePath("p05a/ports.ini"));
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  map.write(("[Ports]\nCOM3=" + pty.Device().toStdString() + "\n").c_str());
  // Closing flushes the text to disk; the scale reads the file from another process and must find
  // it complete.
  map.close();
  // Starts from a copy of the test's own environment so that the child keeps what it needs to run,
  // with just the configuration folder redirected away from the user's own map.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kConfigHomeVariable, QDir::toNativeSeparators(config.path()));
  P05aProcess scale({"scale", "--port", "com3", "--weight", "42"}, environment);
  // 42 is padded to five digits. With a weight and no interval, request mode or script, the scale
  // sends one frame and ends with status 0.
  EXPECT_EQ(pty.Read(7, 5s), Framed("00042"));
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
}

TEST(Scale, CannotOpenAMissingDevice) {
  P05aProcess scale({"scale", "--port", kMissingDevice, "--weight", "1"});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 3);
  EXPECT_TRUE(scale.Errors().startsWith("p05a: cannot open " + kMissingDevice + ": ")) << scale.Errors().toStdString();
  // A device that cannot be opened is no mistake in the command line, so there is no second line
  // pointing to the help, as there is with status 2.
  EXPECT_EQ(scale.Errors().count(u'\n'), 1) << "one line";
}

// --- usage ----------------------------------------------------------------------------------

struct UsageCase {
  // Becomes the last part of the test's name, so it must be unique in the table and made of
  // letters and digits.
  const char* name;
  // SCRIPT and EMPTY are placeholders too, replaced by the paths of two files the test writes. A
  // placeholder counts only as a whole argument; it is not looked for inside a longer one.
  QStringList arguments;  // the pty's path is appended after --port where "PORT" stands
  // Must follow "p05a: " directly at the start of stderr. It is a prefix, so the rest of the line
  // may say more.
  const char* message;
  // Looked for anywhere in stderr. For most cases it is the hint that names the right help; for a
  // faulty file it is the place and the reason, such as "empty.txt: the script holds no step".
  const char* usage;
};

// GoogleTest finds this by the type of its argument, so it has to stay in the same namespace as
// UsageCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

class BadCommandLine : public ::testing::TestWithParam<UsageCase> {};

// Status 2, the reason and where the help is on stderr (two lines), and not a byte on the named port.
TEST_P(BadCommandLine, PrintsTheReasonAndTheUsageAndSendsNothing) {
  const UsageCase& c = GetParam();
  // Fresh for each case, and declared before the process so that the files are still there while
  // it runs.
  QTemporaryDir folder;
  QFile script(folder.filePath("bad.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("00100 10\n# fine so far\n00200\n");
  script.close();
  QFile empty(folder.filePath("empty.txt"));
  ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
  // A comment is not a step, so this file can be read and parsed but still has nothing to play.
  empty.write("# nothing yet\n");
  empty.close();
  ProgramLine pty;
  // A copy, because the table is const and shared; the placeholders are filled in here. Where PORT
  // stands twice, both get the same path, which is how a case puts one line on both sides of the
  // monitor.
  QStringList arguments = c.arguments;
  for (QString& argument : arguments) {
    if (argument == "PORT") argument = pty.Port();
    if (argument == "SCRIPT") argument = script.fileName();
    if (argument == "EMPTY") argument = empty.fileName();
  }
  P05aProcess p05a(arguments);
  ASSERT_TRUE(p05a.WaitForExit());
  EXPECT_EQ(p05a.ExitCode(), 2);
  EXPECT_TRUE(p05a.Errors().startsWith(QStringLiteral("p05a: ") + c.message)) << p05a.Errors().toStdString();
  EXPECT_TRUE(p05a.Errors().contains(c.usage)) << p05a.Errors().toStdString();
  // One line for the reason and one for the hint. A message that wrapped, or a full usage text,
  // would fail here.
  EXPECT_EQ(p05a.Errors().count(u'\n'), 2) << p05a.Errors().toStdString();
  EXPECT_TRUE(p05a.Lines().isEmpty());
  EXPECT_EQ(pty.Waiting(), "");
}

// Each row should hold a single mistake, with the other arguments valid, or another check may
// speak first. Values sit just past a limit where there is one: --timeout 0.0001 is a tenth of a
// millisecond and the smallest accepted is 0.001. New rows need the "Try" hint of their own
// command.
const UsageCase kUsageCases[] = {
    UsageCase{"NoCommand", {}, "no command given", "Try 'p05a --help'"},
    UsageCase{"UnknownCommand", {"weigh", "--port", "PORT"}, "unknown command 'weigh'", "Try 'p05a --help'"},
    UsageCase{
        "UnknownOption", {"scale", "--port", "PORT", "--bogus"}, "Unknown option 'bogus'", "Try 'p05a scale --help'"},
    UsageCase{"NoPort", {"scale", "--weight", "1"}, "--port is required", "Try 'p05a scale --help'"},
    UsageCase{"LettersAsWeight",
              {"scale", "--port", "PORT", "--weight", "abc"},
              "invalid weight 'abc'",
              "Try 'p05a scale --help'"},
    UsageCase{"NegativeWeight",
              {"scale", "--port", "PORT", "--weight", "-5"},
              "invalid weight '-5'",
              "Try 'p05a scale --help'"},
    UsageCase{"BadBaud",
              {"scale", "--port", "PORT", "--baud", "fast"},
              "invalid baud rate 'fast'",
              "Try 'p05a scale --help'"},
    UsageCase{"BadParity", {"read", "--port", "PORT", "--parity", "e"}, "invalid parity 'e'", "Try 'p05a read --help'"},
    UsageCase{"BadDataBits",
              {"read", "--port", "PORT", "--data-bits", "9"},
              "invalid data bits '9'",
              "Try 'p05a read --help'"},
    UsageCase{"BadStopBits",
              {"scale", "--port", "PORT", "--stop-bits", "3"},
              "invalid stop bits '3'",
              "Try 'p05a scale --help'"},
    UsageCase{"BadPortName", {"read", "--port", "COM99"}, "invalid port 'COM99'", "Try 'p05a read --help'"},
    UsageCase{
        "BadFormat", {"read", "--port", "PORT", "--format", "xml"}, "invalid format 'xml'", "Try 'p05a read --help'"},
    UsageCase{"BadTimeout",
              {"read", "--port", "PORT", "--timeout", "soon"},
              "invalid --timeout 'soon'",
              "Try 'p05a read --help'"},
    UsageCase{"ZeroCount", {"read", "--port", "PORT", "--count", "0"}, "invalid --count '0'", "Try 'p05a read --help'"},
    UsageCase{"BadInterval",
              {"scale", "--port", "PORT", "--every", "-1", "--weight", "1"},
              "invalid --every '-1'",
              "Try 'p05a scale --help'"},
    UsageCase{"WeightAndScript",
              {"scale", "--port", "PORT", "--weight", "1", "--script", "SCRIPT"},
              "give --weight or --script",
              "Try 'p05a scale --help'"},
    UsageCase{"LoopWithoutScript",
              {"scale", "--port", "PORT", "--loop", "--weight", "1"},
              "--loop plays a --script",
              "Try 'p05a scale --help'"},
    UsageCase{"ReplayAndScript",
              {"scale", "--port", "PORT", "--replay", "SCRIPT", "--script", "SCRIPT"},
              "--replay plays a recorded session; it takes no --script",
              "Try 'p05a scale --help'"},
    UsageCase{"SpeedWithoutReplay",
              {"scale", "--port", "PORT", "--weight", "1", "--speed", "2"},
              "--speed applies to --replay only",
              "Try 'p05a scale --help'"},
    UsageCase{"BadSpeed",
              {"scale", "--port", "PORT", "--replay", "SCRIPT", "--speed", "0"},
              "--speed: give a number from 0.001 to 1000, not '0'",
              "Try 'p05a scale --help'"},
    UsageCase{"BadTiming",
              {"scale", "--port", "PORT", "--replay", "SCRIPT", "--timing", "soon"},
              "--timing: give answering or recorded, not 'soon'",
              "Try 'p05a scale --help'"},
    UsageCase{"HoldAsRecorded",
              {"scale", "--port", "PORT", "--replay", "SCRIPT", "--timing", "recorded", "--hold"},
              "--hold answers requests; --timing recorded answers none",
              "Try 'p05a scale --help'"},
    UsageCase{"ReplayOfAScript",
              {"scale", "--port", "PORT", "--replay", "SCRIPT"},
              "",
              "bad.txt:1: neither a capture nor a record file of p05a monitor or p05a read"},
    UsageCase{"BadScriptLine",
              {"scale", "--port", "PORT", "--script", "SCRIPT", "--on-request"},
              "",
              ":3: expected WEIGHT MILLISECONDS"},
    UsageCase{"MissingScript",
              {"scale", "--port", "PORT", "--script", "/nonexistent/script"},
              "cannot read script /nonexistent/script",
              "Try 'p05a scale --help'"},
    UsageCase{
        "StrayArgument", {"read", "--port", "PORT", "extra"}, "unexpected argument 'extra'", "Try 'p05a read --help'"},
    UsageCase{"StrayArgumentAfterVersion", {"--version", "extra"}, "unexpected argument 'extra'", "Try 'p05a --help'"},
    UsageCase{"UnknownScheme",
              {"read", "--port", "udp://127.0.0.1:4001"},
              "invalid port 'udp://127.0.0.1:4001': no line is known for udp://; the schemes are tcp://, rfc2217://",
              "Try 'p05a read --help'"},
    UsageCase{"HeaderWithoutCsv",
              {"read", "--port", "PORT", "--header", "--format", "jsonl"},
              "--header goes with --format csv",
              "Try 'p05a read --help'"},
    // Qt's --help-all is not offered, so it opens nothing either.
    UsageCase{"HelpAll", {"--help-all"}, "Unknown option 'help-all'", "Try 'p05a --help'"},
    UsageCase{"ScaleHelpAll", {"scale", "--help-all"}, "Unknown option 'help-all'", "Try 'p05a scale --help'"},
    UsageCase{
        "ReadHelpAll", {"read", "--port", "PORT", "--help-all"}, "Unknown option 'help-all'", "Try 'p05a read --help'"},
    UsageCase{
        "EmptyScript", {"scale", "--port", "PORT", "--script", "EMPTY"}, "", "empty.txt: the script holds no step"},
    UsageCase{"TimeoutBelowAMillisecond",
              {"read", "--port", "PORT", "--timeout", "0.0001"},
              "invalid --timeout '0.0001'",
              "from 0.001"},
    UsageCase{"BadUntil",
              {"read", "--port", "PORT", "--until", "12a"},
              "--until: invalid weight '12a'",
              "Try 'p05a read --help'"},
    UsageCase{
        "ZeroStable", {"read", "--port", "PORT", "--stable", "0"}, "invalid --stable '0'", "Try 'p05a read --help'"},
    UsageCase{"IdleTimeoutWithoutListen",
              {"scale", "--port", "PORT", "--idle-timeout", "5", "--weight", "1"},
              "--idle-timeout applies to --listen only",
              "Try 'p05a scale --help'"},
    UsageCase{"BadIdleTimeout",
              {"scale", "--listen", "0", "--idle-timeout", "soon", "--weight", "1"},
              "invalid --idle-timeout 'soon'",
              "Try 'p05a scale --help'"},
    UsageCase{"Rfc2217WithoutListen",
              {"scale", "--port", "PORT", "--rfc2217", "--weight", "1"},
              "--rfc2217 applies to --listen only",
              "Try 'p05a scale --help'"},
    UsageCase{"RefuseSettingsWithoutRfc2217",
              {"scale", "--listen", "0", "--refuse-settings", "--weight", "1"},
              "--refuse-settings applies to --rfc2217 only",
              "Try 'p05a scale --help'"},
    UsageCase{"MonitorNoPort", {"monitor", "--to", "PORT"}, "--port is required", "Try 'p05a monitor --help'"},
    UsageCase{"MonitorNoSoftwareSide",
              {"monitor", "--port", "PORT"},
              "give the software's side",
              "Try 'p05a monitor --help'"},
    UsageCase{"MonitorTwoSoftwareSides",
              {"monitor", "--port", "PORT", "--to", "COM3", "--listen", "0"},
              "give one of --to, --pty or --listen",
              "Try 'p05a monitor --help'"},
    UsageCase{"MonitorSameLineOnBothSides", {"monitor", "--port", "PORT", "--to", "PORT"}, "", "is on both sides"},
    UsageCase{"MonitorSameComPortOnBothSides",
              {"monitor", "--port", "com3", "--to", "COM3"},
              "COM3 is on both sides",
              "Try 'p05a monitor --help'"},
    UsageCase{
        "MonitorTapWithOneLine", {"monitor", "--tap", "PORT"}, "--tap takes two lines", "Try 'p05a monitor --help'"},
    UsageCase{"MonitorTapWithPort",
              {"monitor", "--tap", "PORT", "COM3", "--port", "COM4"},
              "--tap reads two lines of its own",
              "Try 'p05a monitor --help'"},
    UsageCase{"MonitorStrayArgument",
              {"monitor", "--port", "PORT", "--to", "COM3", "extra"},
              "unexpected argument 'extra'",
              "Try 'p05a monitor --help'"},
    UsageCase{"MonitorBadFormat",
              {"monitor", "--port", "PORT", "--to", "COM3", "--format", "xml"},
              "invalid format 'xml'",
              "Try 'p05a monitor --help'"},
    UsageCase{"MonitorForceWithoutCapture",
              {"monitor", "--port", "PORT", "--to", "COM3", "--force"},
              "--force goes with --capture",
              "Try 'p05a monitor --help'"},
    // The capture is checked before any line opens: an existing file is never written over.
    UsageCase{"MonitorCaptureExists",
              {"monitor", "--port", "PORT", "--to", "COM3", "--capture", "SCRIPT"},
              "--capture ",
              "the file exists; give --force to write over it"},
    UsageCase{"MonitorCaptureCannotBeWritten",
              {"monitor", "--port", "PORT", "--to", "COM3", "--capture", "/nonexistent/folder/c.pcapng"},
              "--capture /nonexistent/folder/c.pcapng: cannot write it",
              "Try 'p05a monitor --help'"},
#ifdef Q_OS_LINUX
    // An empty link names nothing to make: a usage error, before any pty is made.
    UsageCase{"EmptyPty", {"scale", "--pty", "", "--weight", "1"}, "invalid --pty ''", "Try 'p05a scale --help'"},
    UsageCase{"ReadEmptyPty", {"read", "--pty", ""}, "invalid --pty ''", "Try 'p05a read --help'"},
#else
    // Taken, only to say what to use instead.
    UsageCase{"PtyElsewhere",
              {"scale", "--pty", "x", "--weight", "1"},
              "--pty is not available on this system: use --listen",
              "Try 'p05a scale --help'"},
    UsageCase{
        "ReadPtyElsewhere", {"read", "--pty", "x"}, "--pty is not available on this system", "Try 'p05a read --help'"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Cases, BadCommandLine, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The options each help lists, the same on every system but for --pty, which is Linux's alone.
QStringList OptionsOf(const QString& help) {
  QStringList names;
  for (const QString& line : help.split(u'\n')) {
    // Takes a line that starts with exactly two spaces, an optional short form and a long name: "
    // -h, --help" gives "--help". Wrapped text that is indented further does not match, so an
    // option mentioned in a description is not counted.
    const QString name = Captured(line, R"(^  (?:-\w, )?(--[\w-]+))");
    if (!name.isEmpty()) names << name;
  }
  // Names stay in the order of the help and repeats are kept, so comparing the result also catches
  // an option listed twice or out of place.
  return names;
}

#ifdef Q_OS_LINUX
const QStringList kPty{"--pty"};
#else
// Empty rather than left out, so the sums below compile and keep their order on every system.
const QStringList kPty{};
#endif
// The order is that of the help text and is compared as such. It must stay below kPty, which has
// to be initialised first. The monitor does not use this list, since its --to comes between --port
// and --pty.
const QStringList kLineOptions = QStringList{"--help", "--port"} + kPty +
                                 QStringList{"--baud", "--data-bits", "--parity", "--stop-bits", "--verbose"};

// Each command lists the statuses it can end with: the scale never times out.
TEST(Help, DocumentsCommandsOptionsAndTheirExitStatuses) {
  struct Help {
    QStringList arguments;
    // Whether status 1 must be in the command's table of exit statuses.
    bool timesOut;
    QStringList options;
  };
  const Help helps[] = {
      {{"--help"}, true, {"--help", "--version"}},
      {{"scale", "--help"},
       false,
       kLineOptions + QStringList{"--listen", "--idle-timeout", "--rfc2217", "--refuse-settings", "--weight",
                                  "--script", "--loop", "--on-request", "--every", "--pace", "--answer-delay",
                                  "--replay", "--timing", "--speed", "--hold"}},
      {{"read", "--help"},
       true,
       kLineOptions + QStringList{"--no-enq", "--request-every", "--count", "--until", "--stable", "--timeout",
                                  "--format", "--header", "--reconnect"}},
      {{"monitor", "--help"},
       true,
       QStringList{"--help", "--port", "--to"} + kPty +
           QStringList{"--listen", "--tap", "--baud", "--data-bits", "--parity", "--stop-bits", "--verbose", "--format",
                       "--header", "--count", "--timeout", "--reconnect", "--capture", "--force"}}};
  for (const auto& [arguments, timesOut, options] : helps) {
    P05aProcess p05a(arguments);
    ASSERT_TRUE(p05a.WaitForExit());
    EXPECT_EQ(p05a.ExitCode(), 0);
    // Joined again with a plain newline, so the patterns below need not care how the system ends
    // its lines.
    const QString help = p05a.Lines().join(u'\n');
    // The usage line names the command, not the program file (p05a.exe on Windows).
    const QString command = arguments.size() > 1 ? arguments.front() : QStringLiteral("<command>");
    EXPECT_TRUE(help.startsWith(QStringLiteral("Usage: p05a ") + command + QStringLiteral(" [")))
        << help.left(80).toStdString();
    // A row of the table is two spaces, the number, two spaces and some text. For every status but
    // 1 the right side is true, so the row must be there. For status 1 it equals timesOut: the
    // scale's help must lack the row and the reader's must have it.
    for (int status = 0; status <= 6; ++status)
      EXPECT_EQ(Matches(help, "\\n  " + std::to_string(status) + "  \\S"), status != 1 || timesOut)
          << arguments.join(' ').toStdString() << ": status " << status;
    EXPECT_FALSE(help.contains("help-all")) << arguments.join(' ').toStdString();
    EXPECT_EQ(OptionsOf(help), options) << arguments.join(' ').toStdString();
  }
  P05aProcess version({"--version"});
  ASSERT_TRUE(version.WaitForExit());
  // The whole output is compared, so a further line would fail the test.
  EXPECT_EQ(version.Lines(), (QStringList{QStringLiteral("p05a ") + QLatin1String(p05a::kVersion), "Licence: MIT"}));
}

// The defaults the help names are the ones the windows start with, in the words the options take.
TEST(Help, NamesTheDefaultSettingsAsTheOptionsSpellThem) {
  const p05a::SerialSettings defaults;
  // The expected texts come from the settings type itself, through the same functions that spell
  // its values, so a changed default needs no change here.
  const std::pair<const char*, std::string> lines[] = {
      {"--baud", std::to_string(defaults.baudRate)},
      {"--data-bits", std::string(p05a::DataBitsText(defaults.dataBits))},
      {"--parity", std::string(p05a::ParityText(defaults.parity))},
      {"--stop-bits", std::string(p05a::StopBitsText(defaults.stopBits))}};
  for (const char* command : {"scale", "read"}) {
    P05aProcess p05a({command, "--help"});
    ASSERT_TRUE(p05a.WaitForExit());
    // An option's text may wrap onto the next lines.
    const QString help = p05a.Lines().join(u' ').simplified();
    for (const auto& [option, text] : lines) {
      std::string line = option;
      // The option must be followed by its value name and then by text without parentheses up to
      // "(default ". Barring parentheses keeps the match inside one option's text; otherwise
      // --baud could be satisfied by the default of a later option.
      line += R"( <\w+> [^()]*\(default )";
      // Escaped so that a character such as a dot in the value stands for itself in the pattern.
      line += Escaped(text);
      // The closing parenthesis, a full stop and a space. The space needs something after the
      // sentence, which the joined help supplies from the following line.
      line += R"(\)\. )";
      EXPECT_TRUE(Matches(help, line)) << command << " " << option << ": " << text;
    }
  }
}

// --- the reader -----------------------------------------------------------------------------

TEST(Read, WritesEnqAndReportsEveryRecordAsJsonLines) {
  // One write carries five cases: stray bytes, a full frame, a frame of two characters, a state
  // code, and a frame with no end. Four can be reported as they arrive. The last, 02 39, is still
  // open and becomes a record only when the reader ends, hence four lines before the signal and
  // five after it.
  ProgramLine pty;
  P05aProcess read({"read", "--port", pty.Port(), "--format", "jsonl"});
  // Waiting for the request first means the records come after it, so each can carry a number in
  // since_request_ms.
  ASSERT_EQ(pty.Read(3, 5s), "ENQ");
  // clang-format off
  pty.Write("noise\x02" "00123\x03\x02" "12\x03\x02IIIII\x03\x02" "9");
  // clang-format on
  ASSERT_TRUE(read.WaitForLines(4));
  read.Terminate();
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0);
  const QStringList lines = read.Lines();
  // Fatal, because the loop below indexes five lines.
  ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
  // ISO 8601 with milliseconds and the offset from UTC; the time since the ENQ it wrote.
  const std::string time = R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d",)";
  // The hex column holds the bytes as received, delimiters included: the field 12 gives 02 31 32
  // 03. That field is framed but not five characters long, so it is an odd-frame and no weight,
  // while IIIII is five long and counts as one.
  const char* const rest[] = {
      "\"kind\":\"outside\",\"field\":\"noise\",\"meaning\":null,\"weight\":false,\"hex\":\"6E6F697365\"",
      "\"kind\":\"frame\",\"field\":\"00123\",\"meaning\":\"00123\",\"weight\":true,\"hex\":\"02303031323303\"",
      "\"kind\":\"odd-frame\",\"field\":\"12\",\"meaning\":\"12\",\"weight\":false,\"hex\":\"02313203\"",
      "\"kind\":\"frame\",\"field\":\"IIIII\",\"meaning\":\"Peso inst\u00e1vel\",\"weight\":true,"
      "\"hex\":\"02494949494903\"",
      // Pending at the end: reported, not dropped.
      "\"kind\":\"unterminated\",\"field\":\"9\",\"meaning\":null,\"weight\":false,\"hex\":\"0239\"",
  };
  // Every line ends as the system's files do, and nothing else ends a line.
  EXPECT_EQ(read.Output().count(kLineEnd), 5);
  // Together with the count before it, this shows that each newline is part of a proper line end.
  // Where that is a carriage return and a newline, a bare newline would make this count the larger
  // one.
  EXPECT_EQ(read.Output().count('\n'), 5);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(Matches(lines[i], "^" + time + Escaped(rest[i]) + R"(,"since_request_ms":\d+\}$)"))
        << lines[i].toStdString();
}

// --- the two commands against each other ------------------------------------------------------

TEST(ScaleAndRead, ThreeCsvRecordsFromAScaleSendingEvery100Ms) {
  // The pair joins two ports, A and B, so that what one command writes the other reads. It must be
  // ready before either command tries to open its end.
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  // Neither command waits for the other to open. The scale repeats its frame every 100 ms, so a
  // reader that comes late still gets its three records from later frames.
  P05aProcess scale({"scale", "--port", line.A(), "--every", "100", "--weight", "00123"});
  P05aProcess read({"read", "--port", line.B(), "--count", "3", "--format", "csv", "--timeout", "30"});
  ASSERT_TRUE(read.WaitForExit(30000));
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  const QStringList lines = read.Lines();
  ASSERT_EQ(lines.size(), 3);
  for (const QString& record : lines)
    EXPECT_TRUE(record.contains(",frame,\"00123\",\"00123\",true,02303031323303,")) << record.toStdString();
  // The reader leaving after its third record must not end the scale, which has been told to send
  // until it is stopped.
  EXPECT_TRUE(scale.Running());
}

TEST(ScaleAndRead, TheReadersEnqIsAnsweredByTheScale) {
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  P05aProcess scale({"scale", "--port", line.A(), "--on-request", "--weight", "SSSSS", "--verbose"});
  // Needed here, unlike in the test before: this scale sends nothing unasked, so it should be
  // listening before the reader starts and writes its ENQ.
  ASSERT_TRUE(scale.WaitForOpen());
  P05aProcess read({"read", "--port", line.B(), "--count", "1"});
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  ASSERT_EQ(read.Lines().size(), 1);
  // The default text format gives the field in quotes and then its meaning, here for the state
  // code SSSSS.
  EXPECT_TRUE(read.Lines()[0].endsWith(" frame \"SSSSS\" Peso acima")) << read.Lines()[0].toStdString();
  // The reader can have its frame and be gone before the scale's own line arrives here, so that
  // line gets a wait of its own.
  ASSERT_TRUE(scale.WaitForLines(1));
  // The last word tells why the frame was sent: "request" for an answered ENQ, where the timed
  // frames above end in "interval".
  EXPECT_TRUE(scale.Lines()[0].endsWith(" SSSSS request"));
}

}  // namespace
