// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a scale --replay as a process: a capture answered request by request on a real line, bad
// files refused before the port opens, and a reader's own records played back to a second reader.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/cli/cli_process.h"
#include "tests/cli/session_files.h"
#include "tests/support/frame_bytes.h"

using namespace std::chrono_literals;
using p05a::Chunk;
using p05a::Direction;
using p05a::test::Framed;
using p05a::test::P05aProcess;
using p05a::test::ProgramLine;
using p05a::test::SocatPair;

namespace {

constexpr std::int64_t kStartUs = 1'797'446'760'000'000;

QString Saved(QTemporaryDir& folder, const char* name, const std::string& content) {
  QFile file(folder.filePath(name));
  if (!file.open(QIODevice::WriteOnly)) return {};
  file.write(content.data(), static_cast<qint64>(content.size()));
  return file.fileName();
}

// A frame answered in two pieces, and stray bytes with an odd frame in one.
// clang-format off
const std::vector<Chunk> kSession = {
    {Direction::ToScale, kStartUs, "ENQ"},
    {Direction::FromScale, kStartUs + 2'000, "\x02" "001"},
    {Direction::FromScale, kStartUs + 3'000, "23\x03"},
    {Direction::ToScale, kStartUs + 100'000, "\x05"},
    {Direction::FromScale, kStartUs + 104'000, "AB\x02" "01\x03"},
};
// clang-format on

// The capture made on Linux and kept with the tests, so that a Windows build replays the same file.
const QString kAnswered = QStringLiteral(P05A_CLI_FIXTURES "/answered.pcapng");

TEST(Replay, TheKeptCaptureIsTheSession) {
  QFile kept(kAnswered);
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll().toStdString(), p05a::test::CaptureOf(kSession))
      << "made again with CaptureOf(kSession) when the session changes";
}

TEST(Replay, AnswersEachRequestAsRecordedAndEndsWhenPlayedOut) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port(), "--replay", kAnswered, "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen()) << scale.Errors().toStdString();
  pty.Write("ENQ");
  EXPECT_EQ(pty.Read(7, 5s), Framed("00123"));
  pty.Write("\x05");
  // clang-format off
  EXPECT_EQ(pty.Read(6, 5s), "AB\x02" "01\x03");
  // clang-format on
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0) << scale.Errors().toStdString();
  ASSERT_TRUE(scale.WaitForLines(3));
  EXPECT_TRUE(scale.Lines()[0].endsWith(" \\x02001 answer")) << scale.Lines()[0].toStdString();
}

struct BadFileCase {
  const char* name;
  const char* file;
  std::string content;
  const char* said;  // after the file's path
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.name; }

class ReplayBadFiles : public ::testing::TestWithParam<BadFileCase> {};

TEST_P(ReplayBadFiles, AreRefusedWithWhereBeforeThePortOpens) {
  const BadFileCase& c = GetParam();
  QTemporaryDir folder;
  ProgramLine pty;
  const QString path = Saved(folder, c.file, c.content);
  P05aProcess scale({"scale", "--port", pty.Port(), "--replay", path});
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 2);
  EXPECT_TRUE(scale.Errors().startsWith("p05a: " + path + c.said)) << scale.Errors().toStdString();
#ifdef Q_OS_LINUX
  EXPECT_EQ(pty.ReadUpToMark(2s), "") << "nothing was sent";
#endif
}

const std::string kCapture = p05a::test::CaptureOf(kSession);

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayBadFiles,
    ::testing::Values(
        BadFileCase{"AScript", "steps.csv", "00123 100\n",
                    ":1: neither a capture nor a record file of p05a monitor or p05a read"},
        BadFileCase{"ATruncatedCapture", "site.pcapng", kCapture.substr(0, kCapture.size() - 1),
                    ": block 9: the capture is cut short"},
        BadFileCase{"NoScaleSide", "quiet.pcapng", p05a::test::CaptureOf({kSession[0], kSession[3]}),
                    ": the session holds nothing the scale sent"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// The records a reader made, played back as recorded to another reader: the same records, field
// for field and byte for byte, times aside.
TEST(Replay, AReadersRecordsPlayedBackGiveTheSameRecords) {
  QTemporaryDir folder;
  QFile script(folder.filePath("steps.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("00100 20\nraw 023031 20\nraw 41424302 20\nIIIII 20\nplace 01234 30\n");
  script.close();
  auto readWhile = [&](const QStringList& scaleArguments, const QString& port, const QString& readPort) {
    P05aProcess read(
        {"read", "--port", readPort, "--no-enq", "--count", "4", "--timeout", "20", "--format", "csv", "--verbose"});
    if (!read.WaitForOpen()) return QStringList{};
    P05aProcess scale(QStringList{"scale", "--port", port} + scaleArguments);
    read.WaitForExit(30000);
    scale.WaitForExit(30000);
    return read.Lines();
  };
  SocatPair first;
  ASSERT_TRUE(first.Ready());
  const QStringList recorded = readWhile({"--script", script.fileName()}, first.A(), first.B());
  // Read ends at the fourth weight, 01234; a broken frame came before.
  ASSERT_GE(recorded.size(), 5) << recorded.join('\n').toStdString();
  EXPECT_TRUE(recorded.last().contains(",frame,\"01234\",")) << recorded.last().toStdString();
  EXPECT_TRUE(recorded.join('\n').contains(",unterminated,")) << recorded.join('\n').toStdString();
  QFile file(folder.filePath("site.csv"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write((recorded.join('\n') + '\n').toUtf8());
  file.close();
  SocatPair second;
  ASSERT_TRUE(second.Ready());
  const QStringList replayed = readWhile({"--replay", file.fileName()}, second.A(), second.B());
  ASSERT_EQ(replayed.size(), recorded.size());
  for (qsizetype i = 0; i < recorded.size(); ++i)
    EXPECT_EQ(replayed[i].section(',', 1, 5), recorded[i].section(',', 1, 5)) << i;
}

}  // namespace
