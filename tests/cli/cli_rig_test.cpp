// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The scale that misbehaves on purpose and the reader that stays, seen from the other end.
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/text_pattern.h"

using p05a::test::Captured;
using p05a::test::FirstMatching;
using p05a::test::Framed;
using p05a::test::Matches;
#ifdef Q_OS_LINUX
#include "tests/support/line_end.h"
#endif

using namespace std::chrono_literals;
#ifdef Q_OS_LINUX
using p05a::test::LineEnd;
#endif
using p05a::test::P05aProcess;
using p05a::test::ProgramLine;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;

namespace {

// The port a "--listen 0" scale took, from its notice.
int ListeningPort(P05aProcess& scale) {
  const std::string notice = R"(listening on 127\.0\.0\.1:(\d+))";
  if (!WaitUntil([&] { return Matches(scale.Errors(), notice) || !scale.Running(); })) return 0;
  return Captured(scale.Errors(), notice).toInt();
}

// A raw client: bytes until count came, the peer closed, or the time ran out. A read never
// returns more than count: what else came stays in the socket for the next read.
class Client {
 public:
  explicit Client(int port) { socket_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port)); }
  bool Connected() { return socket_.waitForConnected(5000); }
  void Write(const char* bytes) {
    socket_.write(bytes);
    socket_.flush();
  }
  std::string Read(std::size_t count) {
    WaitUntil([&] {
      return static_cast<std::size_t>(socket_.bytesAvailable()) >= count ||
             socket_.state() == QAbstractSocket::UnconnectedState;
    });
    return socket_.read(static_cast<qint64>(count)).toStdString();
  }
  bool ClosedByPeer() {
    return WaitUntil([&] { return socket_.state() == QAbstractSocket::UnconnectedState; });
  }

 private:
  QTcpSocket socket_;
};

#ifdef Q_OS_LINUX
// The field of each frame the scale printed as sent.
QStringList LoggedFields(P05aProcess& scale) {
  QStringList fields;
  for (const QString& line : scale.Lines()) fields << line.section(' ', 1, 1);
  return fields;
}
#endif

QString Script(QTemporaryDir& folder, const char* text) {
  QFile file(folder.filePath("steps.txt"));
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(text);
  return file.fileName();
}

// What the weighing steps promise, as a reader at the far end records it: each reading in its
// order, the old weight after the new one, the wobble within its reach; and the same records again
// (times aside) from a second run with the same seed.
QStringList WeighedRecords(const QString& script) {
  SocatPair line;
  if (!line.Ready()) return {};
  P05aProcess read(
      {"read", "--port", line.B(), "--no-enq", "--count", "13", "--timeout", "30", "--format", "csv", "--verbose"});
  if (!read.WaitForOpen()) return {};
  P05aProcess scale({"scale", "--port", line.A(), "--script", script});
  if (!read.WaitForExit(30000) || read.ExitCode() != 0) return {read.Errors()};
  QStringList records;
  // kind, field, meaning, weight and hex: all but the times.
  for (const QString& record : read.Lines()) records << record.section(',', 1, 5);
  return records;
}

TEST(WeighingSteps, AReaderSeesWhatEachPromisesAndTheSameAgainWithTheSeed) {
  QTemporaryDir folder;
  const QString script = Script(folder,
                                "seed 11\nplace 01234 100\nflash 05000 100\n00300 0\n00400 0\nstale 1\n00400 0\n"
                                "rebound 100\nremove 100\nwobble 2\n01000 0\n01000 0\n01000 0\n");
  const QStringList first = WeighedRecords(script);
  ASSERT_EQ(first.size(), 13) << first.join('\n').toStdString();
  QStringList fields;
  for (const QString& record : first) fields << record.section(',', 1, 1);
  EXPECT_EQ(fields.mid(0, 10), (QStringList{"\"IIIII\"", "\"01234\"", "\"05000\"", "\"IIIII\"", "\"00300\"",
                                            "\"00400\"", "\"00300\"", "\"NNNNN\"", "\"IIIII\"", "\"00000\""}));
  for (const QString& wobbled : fields.mid(10))
    EXPECT_TRUE(Matches(wobbled, R"re(^"0(0998|0999|1000|1001|1002)"$)re")) << wobbled.toStdString();
  EXPECT_EQ(WeighedRecords(script), first);
}

TEST(FaultSteps, AHangupOnASerialDeviceIsRefusedWithItsLine) {
  ProgramLine pty;
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--port", pty.Port(), "--script", Script(folder, "00001 10\n# then\nhangup 100\n")});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 2);
  EXPECT_TRUE(scale.Errors().contains("steps.txt:3: hangup needs a line that can be dropped"))
      << scale.Errors().toStdString();
#ifdef Q_OS_LINUX
  // Nothing went out: a mark put on the line after the end arrives first.
  EXPECT_EQ(pty.ReadUpToMark(2s), "");
#endif
}

TEST(FaultSteps, StandardInputTakesStepsAndSkipsBadLines) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port()});
  scale.Process().write("raw 4142 0\nhangup 10\n42\n");
  scale.Process().closeWriteChannel();
  // clang-format off
  EXPECT_EQ(pty.Read(9, 5s), "AB\x02" "00042\x03");
  // clang-format on
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_TRUE(scale.Errors().contains("standard input:2: hangup needs")) << scale.Errors().toStdString();
}

// Each line of standard input is played once the step before it has ended: a silence or a raw
// step holds what follows, and the end of the input waits for the last step.
struct InputCase {
  const char* name;
  const char* input;
  std::string sent;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

class StandardInputSteps : public ::testing::TestWithParam<InputCase> {};

TEST_P(StandardInputSteps, EveryLineIsPlayedInOrderAfterTheStepBefore) {
  const InputCase& c = GetParam();
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port()});
  scale.Process().write(c.input);
  scale.Process().closeWriteChannel();
  EXPECT_EQ(pty.Read(c.sent.size(), 10s), c.sent);
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
#ifdef Q_OS_LINUX
  EXPECT_EQ(pty.ReadUpToMark(5s), "");
#endif
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    FaultSteps, StandardInputSteps,
    ::testing::Values(InputCase{"WeightsAfterASilence", "100\nsilent 300\n500\n600\n",
                                Framed("00100") + Framed("00500") + Framed("00600")},
                      InputCase{"AWeightAfterASilenceBeforeAnyWeight", "silent 200\n5", Framed("00005")},
                      InputCase{"RawStepsAndWeightsInTurn", "raw 2A 200\n7\nsilent 100\nraw 2B 0\n",
                                "*\x02" "00007\x03+"}),
    [](const auto& info) { return std::string(info.param.name); });

// Pacing and a late answer change when bytes leave, never which bytes.
TEST(Pacing, PacedAndDelayedAnswersCarryTheSameBytes) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port(), "--on-request", "--weight", "123", "--pace", "--answer-delay", "50",
                     "--baud", "1200", "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen());
  pty.Write("ENQ");
  pty.Write("\x05");
  EXPECT_EQ(pty.Read(14, 10s), Framed("00123") + Framed("00123"));
  ASSERT_TRUE(scale.WaitForLines(2));
  EXPECT_TRUE(scale.Lines()[1].endsWith(" 00123 request"));
}

#ifdef Q_OS_LINUX
// socat stopped and started again on the same links: Wine keeps a COM port's device open.
TEST(Reconnect, RecordsLostAndBackAndReadsOnAcrossADroppedLine) {
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  auto first = std::make_unique<P05aProcess>(
      QStringList{"scale", "--port", line.A(), "--on-request", "--weight", "1", "--verbose"});
  // Open before the reader's ENQ: a port empties what arrived before it was opened.
  ASSERT_TRUE(first->WaitForOpen());
  P05aProcess read({"read", "--port", line.B(), "--reconnect", "--format", "csv", "--count", "2", "--timeout", "60"});
  {
    ASSERT_TRUE(read.WaitForLines(1));
    line.Stop();
    ASSERT_TRUE(read.WaitForLines(2));
    first.reset();
  }
  ASSERT_TRUE(line.Start());
  P05aProcess scale({"scale", "--port", line.A(), "--every", "100", "--weight", "2"});
  ASSERT_TRUE(read.WaitForExit(30000));
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  QStringList kinds;
  for (const QString& record : read.Lines()) kinds << record.section(',', 1, 1) + ":" + record.section(',', 2, 2);
  ASSERT_GE(kinds.size(), 4) << read.Lines().join('\n').toStdString();
  EXPECT_EQ(kinds.mid(0, 3), (QStringList{"frame:\"00001\"", "lost:\"\"", "back:\"\""}));
  EXPECT_EQ(kinds.last(), "frame:\"00002\"");
  EXPECT_EQ(read.Errors().count("opening it again every second"), 1) << read.Errors().toStdString();
}
#endif

// --- network lines and a pty of its own ---------------------------------------------------

// A second client is refused by the system, never taken and closed.
TEST(ListeningScale, AnswersOneClientAtATimeAndTheNextOneAfterIt) {
  P05aProcess scale({"scale", "--listen", "0", "--on-request", "--weight", "123"});
  const int port = ListeningPort(scale);
  ASSERT_GT(port, 0) << scale.Errors().toStdString();
  auto first = std::make_unique<Client>(port);
  ASSERT_TRUE(first->Connected());
  first->Write("ENQ");
  EXPECT_EQ(first->Read(7), Framed("00123"));
  Client second(port);
  EXPECT_FALSE(second.Connected());
  first->Write("\x05");
  EXPECT_EQ(first->Read(7), Framed("00123")) << "the first client is still served";
  first.reset();
  ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(" left"); })) << scale.Errors().toStdString();
  Client third(port);
  ASSERT_TRUE(third.Connected());
  third.Write("ENQ");
  EXPECT_EQ(third.Read(7), Framed("00123"));
  // Its words come through a pipe that may lag behind the answer on a loaded machine.
  EXPECT_TRUE(WaitUntil([&] { return scale.Errors().count(" connected") == 2; })) << scale.Errors().toStdString();
  EXPECT_TRUE(scale.Running());
}

// A port in use is status 3, with the reason, as for a serial port that another program holds.
TEST(ListeningScale, AReaderTurnedAwayWhileItIsBusyEndsWithStatus3) {
  P05aProcess scale({"scale", "--listen", "0", "--on-request", "--weight", "123"});
  const int port = ListeningPort(scale);
  ASSERT_GT(port, 0) << scale.Errors().toStdString();
  Client first(port);
  ASSERT_TRUE(first.Connected());
  ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(" connected"); })) << scale.Errors().toStdString();
  const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
  P05aProcess second({"read", "--port", address, "--count", "1"});
  ASSERT_TRUE(second.WaitForExit());
  EXPECT_EQ(second.ExitCode(), 3);
  EXPECT_TRUE(second.Errors().contains(
      QStringLiteral("cannot open %1: 127.0.0.1:%2 refused the connection: nothing listens there, or it serves one "
                     "client at a time and has one")
          .arg(address)
          .arg(port)))
      << second.Errors().toStdString();
  first.Write("ENQ");
  EXPECT_EQ(first.Read(7), Framed("00123")) << "the first client is still served";
}

TEST(NetworkLine, ReadsRecordsFromATcpPortAndNamesAnAddressItCannotReach) {
  P05aProcess scale({"scale", "--listen", "0", "--on-request", "--weight", "123"});
  const int port = ListeningPort(scale);
  ASSERT_GT(port, 0);
  const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
  P05aProcess read({"read", "--port", address, "--count", "3", "--request-every", "50", "--format", "csv"});
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  EXPECT_EQ(read.Lines().size(), 3);
  scale.Interrupt();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);

  P05aProcess refused({"read", "--port", address, "--count", "1"});
  ASSERT_TRUE(refused.WaitForExit());
  EXPECT_EQ(refused.ExitCode(), 3);
  EXPECT_TRUE(refused.Errors().contains("cannot open " + address + ": 127.0.0.1:" + QString::number(port)))
      << refused.Errors().toStdString();
}

TEST(NetworkLine, AHangupDropsTheClientAndTheScaleComesBack) {
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--listen", "0", "--every", "50", "--script",
                     Script(folder, "00001 300\n00002 0\nhangup 1000\n00002 600000\n")});
  const int port = ListeningPort(scale);
  ASSERT_GT(port, 0);
  {
    Client client(port);
    ASSERT_TRUE(client.Connected());
    EXPECT_EQ(client.Read(7), Framed("00001"));
    EXPECT_TRUE(client.ClosedByPeer());
  }
  // Refused while it is down, then served again.
  std::string frame;
  ASSERT_TRUE(WaitUntil(
      [&] {
        Client again(port);
        if (!again.Connected()) return false;
        frame = again.Read(7);
        return frame.size() == 7;
      },
      20000));
  EXPECT_EQ(frame, Framed("00002"));
}

TEST(Reconnect, ReadsOnAcrossANetworkScaleStoppedAndStartedAgain) {
  auto scale = std::make_unique<P05aProcess>(QStringList{"scale", "--listen", "0", "--every", "50", "--weight", "1"});
  const int port = ListeningPort(*scale);
  ASSERT_GT(port, 0);
  P05aProcess read({"read", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--reconnect", "--until", "2",
                    "--timeout", "60"});
  ASSERT_TRUE(read.WaitForLines(1));
  scale->Interrupt();
  ASSERT_TRUE(scale->WaitForExit());
  ASSERT_TRUE(WaitUntil([&] { return read.Lines().join('\n').contains(" lost"); }));
  scale = std::make_unique<P05aProcess>(
      QStringList{"scale", "--listen", QString::number(port), "--every", "50", "--weight", "2"});
  ASSERT_TRUE(read.WaitForExit(30000));
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  const QStringList lines = read.Lines();
  const auto lost = FirstMatching(lines, ".* lost");
  const auto back = FirstMatching(lines, ".* back");
  ASSERT_GT(lost, 0) << lines.join('\n').toStdString();
  EXPECT_EQ(back, lost + 1);
  EXPECT_TRUE(lines.first().endsWith(" frame \"00001\" 00001"));
  EXPECT_TRUE(lines.last().endsWith(" frame \"00002\" 00002"));
}

// A CI job may start the reader first: the port that is not there yet is waited for, and its first
// open is no "back".
TEST(Reconnect, WaitsForAPortThatIsNotThereYet) {
  auto first = std::make_unique<P05aProcess>(QStringList{"scale", "--listen", "0", "--weight", "1", "--on-request"});
  const int port = ListeningPort(*first);
  ASSERT_GT(port, 0);
  first->Interrupt();
  ASSERT_TRUE(first->WaitForExit());
  const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
  P05aProcess read({"read", "--port", address, "--reconnect", "--count", "1", "--timeout", "60", "--format", "csv"});
  ASSERT_TRUE(WaitUntil([&] { return read.Errors().contains("cannot open " + address + " yet: "); }))
      << read.Errors().toStdString();
  P05aProcess scale({"scale", "--listen", QString::number(port), "--on-request", "--weight", "7"});
  ASSERT_TRUE(read.WaitForExit(30000));
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  // The ENQ written once the line opened was answered; nothing was lost, so nothing came back.
  ASSERT_EQ(read.Lines().size(), 1) << read.Lines().join('\n').toStdString();
  EXPECT_TRUE(read.Lines()[0].contains(",frame,\"00007\",")) << read.Lines()[0].toStdString();
}

// Tried every second, said once; the time-out is the sentinel that comes after several tries.
TEST(Reconnect, APortThatNeverOpensEndsWithStatus1AtTheTimeout) {
  P05aProcess read({"read", "--port", p05a::test::kMissingDevice, "--reconnect", "--timeout", "2.5"});
  ASSERT_TRUE(read.WaitForExit(30000));
  EXPECT_EQ(read.ExitCode(), 1);
  const QString errors = read.Errors();
  EXPECT_EQ(errors.count("cannot open"), 1) << errors.toStdString();
  EXPECT_TRUE(errors.startsWith("p05a: cannot open " + p05a::test::kMissingDevice + " yet: ")) << errors.toStdString();
  EXPECT_TRUE(errors.endsWith("p05a: timeout: " + p05a::test::kMissingDevice + " never opened within 2.5 s" +
                              p05a::test::kLineEnd))
      << errors.toStdString();
  EXPECT_TRUE(read.Lines().isEmpty());
}

// The pulled-cable step: while the scale is hung up it takes no connection, so the reader's
// attempts every second fail and it records one lost and one back, not one pair each second.
TEST(Reconnect, RecordsOneLostAndOneBackAcrossAListeningScalesHangup) {
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--listen", "0", "--every", "50", "--script",
                     Script(folder, "00001 4000\nhangup 3000\n00002 600000\n")});
  const int port = ListeningPort(scale);
  ASSERT_GT(port, 0) << scale.Errors().toStdString();
  P05aProcess read({"read", "--port", QStringLiteral("tcp://127.0.0.1:%1").arg(port), "--reconnect", "--until", "2",
                    "--format", "csv", "--timeout", "60"});
  ASSERT_TRUE(read.WaitForExit(60000));
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  QStringList kinds;
  for (const QString& record : read.Lines()) kinds << record.section(',', 1, 1) + ":" + record.section(',', 2, 2);
  ASSERT_GE(kinds.size(), 4) << read.Lines().join('\n').toStdString();
  EXPECT_EQ(kinds.count("lost:\"\""), 1) << kinds.join(' ').toStdString();
  EXPECT_EQ(kinds.count("back:\"\""), 1) << kinds.join(' ').toStdString();
  const auto lost = kinds.indexOf("lost:\"\"");
  ASSERT_GT(lost, 0) << kinds.join(' ').toStdString();
  EXPECT_EQ(kinds.indexOf("back:\"\""), lost + 1);
  EXPECT_EQ(kinds.first(), "frame:\"00001\"");
  EXPECT_EQ(kinds.at(lost - 1), "frame:\"00001\"");
  EXPECT_EQ(kinds.last(), "frame:\"00002\"");
  // The attempts during the hang-up were refused, and said so once.
  EXPECT_EQ(read.Errors().count("again yet: "), 1) << read.Errors().toStdString();
  EXPECT_TRUE(read.Errors().contains("refused the connection")) << read.Errors().toStdString();
}

#ifdef Q_OS_LINUX
TEST(OwnPty, APlainProgramReadsFramesAtTheLinkWhichGoesAtTheEnd) {
  QTemporaryDir folder;
  const QString link = folder.filePath("scale");
  P05aProcess scale({"scale", "--pty", link, "--every", "100", "--weight", "7"});
  ASSERT_TRUE(WaitUntil([&] {
    return scale.Errors().contains(" is a pseudo-terminal at /dev/pts/") || !scale.Running();
  })) << scale.Errors().toStdString();
  ASSERT_TRUE(QFileInfo(link).isSymLink());
  const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(fd, 0);
  std::string got;
  WaitUntil([&] {
    char buffer[64];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
    return got.size() >= 14;
  });
  ::close(fd);
  // The program's end of a pty is whatever it makes of it; the frames are the scale's.
  EXPECT_NE(got.find(Framed("00007")), std::string::npos) << got;
  scale.Interrupt();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_FALSE(QFileInfo(link).isSymLink() || QFileInfo::exists(link));
}

// The weight that follows a hang-up goes out as the line comes back, and waits there for the
// reader, who can open the link only once it exists again. The input is kept open meanwhile, so
// the scale is still there when the reader comes; its end then ends the scale.
TEST(OwnPty, TheWeightAfterAHangupOnStandardInputReachesTheReaderWhoComesBack) {
  QTemporaryDir folder;
  const QString link = folder.filePath("scale");
  P05aProcess scale({"scale", "--pty", link});
  scale.Process().write("100\nhangup 1000\n500\n");
  ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(" closed for 1000 ms") || !scale.Running(); }))
      << scale.Errors().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink() || !scale.Running(); }));
  // The software under test: it opens LINK raw, keeping what waits for it, and reads when told.
  LineEnd reader(link);
  ASSERT_TRUE(reader.IsOpen()) << scale.Errors().toStdString();
  EXPECT_EQ(reader.ReadUntil("\x02" "00500\x03", 10s), "\x02" "00500\x03");
  ASSERT_TRUE(scale.WaitForLines(1));
  scale.Process().closeWriteChannel();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  // 00100 went out while nobody had the link open: not logged as sent, and counted.
  EXPECT_EQ(LoggedFields(scale), (QStringList{"00500"}));
  EXPECT_TRUE(scale.Errors().contains("1 send went to nobody: no client or reader was on " + link))
      << scale.Errors().toStdString();
}

// A paced frame cut by a hang-up never went out and is not logged; the end of the script waits
// until the last frame has gone out whole.
TEST(OwnPty, AFrameCutByAHangupIsNotLoggedAsSent) {
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--pty", folder.filePath("scale"), "--pace", "--baud", "1200", "--script",
                     Script(folder, "00001 0\nhangup 100\n00002 0\n")});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  ASSERT_EQ(scale.Lines().size(), 1);
  EXPECT_TRUE(scale.Lines()[0].endsWith(" 00002 new-weight")) << scale.Lines()[0].toStdString();
}

// A reader paused in a debugger never ends the scale: what it does not take is dropped, the scale
// says so, and frames reach the reader again once it reads.
TEST(OwnPty, AReaderThatStopsReadingNeverEndsTheScale) {
  QTemporaryDir folder;
  const QString link = folder.filePath("w6");
  P05aProcess scale({"scale", "--pty", link, "--every", "1", "--weight", "9"});
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(link).isSymLink() || !scale.Running(); }));
  LineEnd reader(link);
  ASSERT_TRUE(reader.IsOpen());
  const QString dropped = link + ": the reader takes nothing; what it does not take is dropped";
  // The pty fills at the scale's pace first.
  ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(dropped) || !scale.Running(); }, 60000))
      << scale.Errors().toStdString();
  ASSERT_TRUE(scale.Running()) << scale.Errors().toStdString();
  reader.TakeArrived();
  EXPECT_TRUE(reader.ReadUntil("\x02" "00009\x03", 10s).ends_with("\x02" "00009\x03"));
  scale.Interrupt();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
}

TEST(OwnPty, NeverReplacesAnExistingFile) {
  QTemporaryDir folder;
  const QString name = folder.filePath("mine.txt");
  QFile file(name);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep me\n");
  file.close();
  P05aProcess scale({"scale", "--pty", name, "--weight", "1"});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 2);
  EXPECT_TRUE(scale.Errors().contains("that name exists already")) << scale.Errors().toStdString();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "keep me\n");
  EXPECT_FALSE(QFileInfo(name).isSymLink());
}

// SIGKILL leaves the link behind, pointing to a pty that is gone (here one with a number no pty
// has, as a killed run's would be once its pty is freed): the next run replaces it and says so.
TEST(OwnPty, ReplacesALinkThatAKilledRunLeft) {
  QTemporaryDir folder;
  const QString link = folder.filePath("scale");
  ASSERT_TRUE(QFile::link("/dev/pts/987654321", link));
  P05aProcess scale({"scale", "--pty", link, "--every", "20", "--weight", "1"});
  ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(" is a pseudo-terminal at ") || !scale.Running(); }))
      << scale.Errors().toStdString();
  EXPECT_TRUE(scale.Errors().contains(link + " pointed to /dev/pts/987654321, a pseudo-terminal that is gone (a "
                                             "run that was killed left it): replaced"))
      << scale.Errors().toStdString();
  EXPECT_TRUE(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));
  EXPECT_TRUE(QFileInfo::exists(link));
  scale.Interrupt();
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  EXPECT_FALSE(QFileInfo(link).isSymLink());
}
#endif


// Our rfc2217:// reader against our own RFC 2217 scale: the settings taken and said, a frame with
// FFh unchanged; and a refused setting ends the reader as a device that refuses it.
TEST(Rfc2217Rig, OurReaderSetsOurScalesLineAndReadsAFrameWithFFh) {
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--listen", "0", "--rfc2217", "--every", "100", "--loop", "--pace", "--script",
                     Script(folder, "raw 02ff303132ff03 100\n00123 100\n")});
  const int port = ListeningPort(scale);
  ASSERT_NE(port, 0) << scale.Errors().toStdString();
  const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
  P05aProcess read({"read", "--port", name, "--baud", "9600", "--data-bits", "7", "--parity", "odd", "--no-enq",
                    "--count", "4", "--format", "csv"});
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  // A frame with FFh is no weight: one comes among the four weights counted (the step's hold and
  // the interval drift apart, so two weights may follow each other without it).
  EXPECT_TRUE(read.Output().contains(",frame,\"\\xFF012\\xFF\",\"\\xFF012\\xFF\",false,02FF303132FF03,"))
      << read.Output().toStdString();
  for (const char* said : {" set 9600 baud", " set 7 data bits", " set parity odd"})
    EXPECT_TRUE(WaitUntil([&] { return scale.Errors().contains(QString::fromLatin1(said)); }))
        << said << "\n" << scale.Errors().toStdString();
}

TEST(Rfc2217Rig, ASettingTheScaleRefusesEndsTheReaderWithStatus4) {
  P05aProcess scale({"scale", "--listen", "0", "--rfc2217", "--refuse-settings", "--on-request", "--weight", "1"});
  const int port = ListeningPort(scale);
  ASSERT_NE(port, 0) << scale.Errors().toStdString();
  const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(port);
  P05aProcess read({"read", "--port", name, "--baud", "9600", "--count", "1"});
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 4);
  EXPECT_TRUE(read.Errors().contains(
      QStringLiteral("%1 refused the line settings: 127.0.0.1:%2 was asked for 9600 baud and answered 4800 baud (RFC 2217)")
          .arg(name)
          .arg(port)))
      << read.Errors().toStdString();
  EXPECT_TRUE(WaitUntil([&] { return scale.Errors().contains(QStringLiteral("asked for 9600 baud: refused")); }))
      << scale.Errors().toStdString();
}

// A client that floods requests and never reads holds the scale neither from others nor from a
// signal: it is dropped while its requests still come, the next client is served, and SIGTERM in
// the middle of another such flood ends the scale with status 0.
TEST(ListeningScale, AClientThatFloodsRequestsAndNeverReadsIsDroppedAndHoldsNoSignal) {
  for (const char* server : {"", "--rfc2217"}) {
    SCOPED_TRACE(server[0] ? server : "raw");
    QStringList arguments{"scale", "--listen", "0", "--on-request", "--weight", "123", "--idle-timeout", "60"};
    if (server[0]) arguments << server;
    P05aProcess scale(arguments);
    const int port = ListeningPort(scale);
    ASSERT_GT(port, 0) << scale.Errors().toStdString();
    const QByteArray flood = QByteArray("ENQ").repeated(100000);
    const auto flooding = [&] {
      auto client = std::make_unique<QTcpSocket>();
      // Qt takes one byte from the system and no more: the client reads nothing.
      client->setReadBufferSize(1);
      client->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
      client->waitForConnected(p05a::test::kWaitMs);
      client->write(flood);
      return client;
    };
    const auto first = flooding();
    ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(" ms: dropped"); }, 30000)) << scale.Errors().toStdString();
    {
      Client next(port);
      ASSERT_TRUE(next.Connected());
      next.Write("ENQ");
      EXPECT_EQ(next.Read(7), Framed("00123"));
    }
    ASSERT_TRUE(WaitUntil([&] { return scale.Errors().count(" left") >= 1; })) << scale.Errors().toStdString();
    const auto second = flooding();
    ASSERT_TRUE(WaitUntil([&] { return scale.Errors().count(" connected") == 3; })) << scale.Errors().toStdString();
    scale.Terminate();
    ASSERT_TRUE(scale.WaitForExit()) << scale.Errors().toStdString();
    EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  }
}

// A server that never answers Telnet (a raw TCP port that says nothing): the handshake waits in
// the event loop, so the reader's time-out and a signal end it while the attempt still goes on.
// The attempt's failure ("cannot open ... yet"), due later, is the sentinel that never comes.
TEST(Rfc2217Rig, AServerThatNeverAnswersHoldsNeitherTheTimeOutNorASignal) {
  QTcpServer silent;
  ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
  std::vector<std::unique_ptr<QTcpSocket>> held;
  QObject::connect(&silent, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = silent.nextPendingConnection()) held.emplace_back(socket);
  });
  const QString name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(silent.serverPort());
  {
    P05aProcess read({"read", "--port", name, "--reconnect", "--count", "1", "--timeout", "1"});
    ASSERT_TRUE(read.WaitForExit());
    EXPECT_EQ(read.ExitCode(), 1) << read.Errors().toStdString();
    EXPECT_TRUE(read.Errors().contains("timeout: " + name + " never opened within 1 s")) << read.Errors().toStdString();
    EXPECT_FALSE(read.Errors().contains("cannot open")) << read.Errors().toStdString();
  }
  for (const bool reconnect : {true, false}) {
    SCOPED_TRACE(reconnect ? "--reconnect" : "once");
    const std::size_t before = held.size();
    QStringList arguments{"read", "--port", name, "--count", "1"};
    if (reconnect) arguments << "--reconnect";
    P05aProcess read(arguments);
    // Once the server has the connection, the handshake has begun.
    ASSERT_TRUE(WaitUntil([&] { return held.size() > before; }));
    read.Interrupt();
    ASSERT_TRUE(read.WaitForExit());
    EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
    EXPECT_FALSE(read.Errors().contains("cannot open")) << read.Errors().toStdString();
  }
}

// The monitor between the test, playing the scale, and a reader on a null-modem (on Windows two
// COM ports paired by socat): bytes through both ways, unchanged, and a record of each.
TEST(MonitorRig, ForwardsBothWaysBetweenTwoSerialLinesAndRecordsEachChunk) {
  ProgramLine scaleLine;
  SocatPair pair;
  ASSERT_TRUE(pair.Ready());
  P05aProcess monitor({"monitor", "--port", scaleLine.Port(), "--to", pair.A(), "--format", "csv", "--verbose"});
  ASSERT_TRUE(WaitUntil([&] { return monitor.Errors().count(" open: ") == 2 || !monitor.Running(); }))
      << monitor.Errors().toStdString();
  ASSERT_TRUE(monitor.Running()) << monitor.Errors().toStdString();
  P05aProcess read({"read", "--port", pair.B(), "--count", "1", "--format", "csv"});
  EXPECT_EQ(scaleLine.Read(3, 10s), "ENQ");
  scaleLine.Write(Framed("00123"));
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  EXPECT_TRUE(read.Output().contains(",frame,\"00123\",\"00123\",true,02303031323303,")) << read.Output().toStdString();
  ASSERT_TRUE(monitor.WaitForLines(2)) << monitor.Errors().toStdString();
  monitor.Terminate();
  ASSERT_TRUE(monitor.WaitForExit());
  EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors().toStdString();
  const QStringList lines = monitor.Lines();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains(",software -> scale,,request,\"ENQ\",")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(",scale -> software,")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains(",frame,\"00123\",\"00123\",true,")) << lines[1].toStdString();
  EXPECT_TRUE(monitor.Errors().contains("requests: 1, never answered: 0")) << monitor.Errors().toStdString();
}

}  // namespace
