// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The scale that misbehaves on purpose and the reader that stays, seen from the other end.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>

#include <chrono>
#include <string>

#include "tests/cli/cli_process.h"
#include "tests/support/pty_pair.h"

using namespace std::chrono_literals;
using p05a::test::P05aProcess;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;

namespace {

class PtyPair : public p05a::test::PtyPair {
 public:
  PtyPair() {
    ::fcntl(MasterFd(), F_SETFD, FD_CLOEXEC);
    ::fcntl(SlaveFd(), F_SETFD, FD_CLOEXEC);
  }
};

QString Slave(const PtyPair& pty) { return QString::fromStdString(pty.SlavePath()); }

QString Script(QTemporaryDir& folder, const char* text) {
  QFile file(folder.filePath("steps.txt"));
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(text);
  return file.fileName();
}

TEST(FaultSteps, RawBytesGoOutExactlyBetweenOrdinaryFrames) {
  PtyPair pty;
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--port", Slave(pty), "--script",
                     Script(folder, "raw 0230303103 0\nraw 023031 0\nraw 41424302 0\n00007 0\nRAW 0d0A 0\n")});
  const std::string expected = "\x02" "001\x03" "\x02" "01" "ABC\x02" "\x02" "00007\x03" "\r\n";
  EXPECT_EQ(pty.Read(expected.size(), 5s), expected);
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  const QStringList lines = scale.Lines();
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].endsWith(" \\x02001\\x03 raw")) << lines[0].toStdString();
  EXPECT_TRUE(lines[3].endsWith(" 00007 new-weight")) << lines[3].toStdString();
}

// A request during the silence is never answered: the scale's own mark after the silence comes
// first, then the answer to a request after it.
TEST(FaultSteps, ASilentScaleAnswersNothingUntilTheSilenceEnds) {
  PtyPair pty;
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--port", Slave(pty), "--on-request", "--verbose", "--script",
                     Script(folder, "00005 0\nsilent 1500\nraw 2A 0\n00006 600000\n")});
  ASSERT_TRUE(scale.WaitForOpen());
  pty.Write("ENQ\x05");
  EXPECT_EQ(pty.Read(1, 10s), "*");
  pty.Write("ENQ");
  EXPECT_EQ(pty.Read(7, 5s), "\x02" "00006\x03");
  EXPECT_TRUE(scale.Running());
}

TEST(FaultSteps, AHangupOnASerialDeviceIsRefusedWithItsLine) {
  PtyPair pty;
  QTemporaryDir folder;
  P05aProcess scale({"scale", "--port", Slave(pty), "--script", Script(folder, "00001 10\n# then\nhangup 100\n")});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 2);
  EXPECT_TRUE(scale.Errors().contains("steps.txt:3: hangup needs a line that can be dropped")) << scale.Errors().toStdString();
  EXPECT_EQ(pty.ReadUpToMark(2s), "");
}

TEST(FaultSteps, StandardInputTakesStepsAndSkipsBadLines) {
  PtyPair pty;
  P05aProcess scale({"scale", "--port", Slave(pty)});
  scale.Process().write("raw 4142 0\nhangup 10\n42\n");
  scale.Process().closeWriteChannel();
  EXPECT_EQ(pty.Read(9, 5s), "AB\x02" "00042\x03");
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_TRUE(scale.Errors().contains("standard input:2: hangup needs")) << scale.Errors().toStdString();
}

// Pacing and a late answer change when bytes leave, never which bytes.
TEST(Pacing, PacedAndDelayedAnswersCarryTheSameBytes) {
  PtyPair pty;
  P05aProcess scale({"scale", "--port", Slave(pty), "--on-request", "--weight", "123", "--pace", "--answer-delay",
                     "50", "--baud", "1200", "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen());
  pty.Write("ENQ");
  pty.Write("\x05");
  EXPECT_EQ(pty.Read(14, 10s), "\x02" "00123\x03\x02" "00123\x03");
  ASSERT_TRUE(scale.WaitForLines(2));
  EXPECT_TRUE(scale.Lines()[1].endsWith(" 00123 request"));
}

TEST(Reconnect, RecordsLostAndBackAndReadsOnAcrossADroppedLine) {
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  P05aProcess read({"read", "--port", line.B(), "--reconnect", "--format", "csv", "--count", "2", "--timeout", "60"});
  {
    P05aProcess scale({"scale", "--port", line.A(), "--on-request", "--weight", "1"});
    ASSERT_TRUE(read.WaitForLines(1));
    line.Stop();
    ASSERT_TRUE(read.WaitForLines(2));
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

}  // namespace
