// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a monitor as a process between a real p05a scale (or a line the test plays) and a program on
// the software's side: what the program gets, what the monitor prints, its summary and capture,
// and an output nobody reads.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tests/cli/cli_process.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/line_end.h"

using p05a::test::Framed;
using p05a::test::LineEnd;
using p05a::test::P05aProcess;
using p05a::test::ProgramLine;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;
using namespace std::chrono_literals;

namespace {

class MonitorProcess : public ::testing::Test {
 protected:
  QString Path(const char* name) const { return folder.filePath(name); }
  static bool Appears(const QString& path) {
    return WaitUntil([&] { return QFileInfo::exists(path); });
  }

  QTemporaryDir folder;
};

struct FormatCase {
  const char* format;
  // What the two records (the request, then the frame) hold, as patterns.
  const char* request;
  const char* frame;
};

class MonitorFormats : public MonitorProcess, public ::testing::WithParamInterface<FormatCase> {};

// The program on the monitor's pty writes ENQ and gets the scale's frame byte for byte; the
// records say both, and the summary counts them.
TEST_P(MonitorFormats, AProgramOnItsPtyGetsTheScalesAnswerAndTheRecordsSayIt) {
  P05aProcess scale({"scale", "--pty", Path("scale"), "--on-request", "--weight", "123"});
  ASSERT_TRUE(Appears(Path("scale"))) << scale.Errors().toStdString();
  P05aProcess monitor({"monitor", "--port", Path("scale"), "--pty", Path("app"), "--format", GetParam().format});
  ASSERT_TRUE(Appears(Path("app"))) << monitor.Errors().toStdString();
  LineEnd app(Path("app"));
  ASSERT_TRUE(app.IsOpen());
  ASSERT_TRUE(app.Write("ENQ"));
  EXPECT_EQ(app.Read(7, 10s), Framed("00123"));
  ASSERT_TRUE(monitor.WaitForLines(2)) << monitor.Errors().toStdString();
  monitor.Terminate();
  ASSERT_TRUE(monitor.WaitForExit());
  EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors().toStdString();
  const QStringList lines = monitor.Lines();
  ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[0].contains(QRegularExpression(GetParam().request))) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains(QRegularExpression(GetParam().frame))) << lines[1].toStdString();
  EXPECT_TRUE(monitor.Errors().contains("p05a: requests: 1, never answered: 0")) << monitor.Errors().toStdString();
  EXPECT_TRUE(monitor.Errors().contains(QRegularExpression("answer time: p50 \\d+\\.\\d{3} ms, p99")))
      << monitor.Errors().toStdString();
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Formats, MonitorFormats,
    ::testing::Values(
        FormatCase{"text",
                   R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}[+-]\d\d:\d\d  software -> scale .*  ENQ .*request ENQ .*45 4E 51$)",
                   R"(  scale -> software +\+\d+\.\d{3} ms  <STX>00123<ETX> +frame "00123" 00123 after \d+\.\d{3} ms +02 30 30 31 32 33 03$)"},
        FormatCase{"csv",
                   R"(^[^,]+\.\d{6}[+-]\d\d:\d\d,software -> scale,,request,"ENQ","",false,,false,0,0,454E51,"ENQ"$)",
                   R"(,scale -> software,\d+\.\d{3},frame,"00123","00123",true,\d+\.\d{3},false,0,0,02303031323303,"<STX>00123<ETX>"$)"},
        FormatCase{"jsonl",
                   R"("direction":"software -> scale","gap_ms":null,"kind":"request","field":"ENQ",.*"hex":"454E51")",
                   R"("kind":"frame","field":"00123","meaning":"00123","weight":true,"since_request_ms":\d+\.\d{3},"split":false,"offset":0,"not_forwarded":0,"hex":"02303031323303")"}),
    [](const auto& info) { return std::string(info.param.format); });
// clang-format on

// The scale's faults as the monitor sees them: stray bytes, a frame broken off, a request never
// answered while the scale is silent, and its line hung up (the monitor's scale side lost).
TEST_F(MonitorProcess, ScaleFaultsShowInTheRecordsAndTheSummary) {
  P05aProcess scale({"scale", "--pty", Path("scale"), "--on-request"});
  ASSERT_TRUE(Appears(Path("scale"))) << scale.Errors().toStdString();
  P05aProcess monitor({"monitor", "--port", Path("scale"), "--pty", Path("app")});
  ASSERT_TRUE(Appears(Path("app"))) << monitor.Errors().toStdString();
  LineEnd app(Path("app"));
  ASSERT_TRUE(app.IsOpen());
  scale.Process().write("raw 4142 0\n");
  EXPECT_EQ(app.Read(2, 10s), "AB");
  scale.Process().write("raw 023031 0\n");
  EXPECT_EQ(app.Read(3, 10s),
            "\x02"
            "01");
  // The request goes out while the scale is silent; the Z that comes after the silence is the
  // sentinel: no answer came before it.
  scale.Process().write("silent 1000\nraw 5A 0\n");
  ASSERT_TRUE(monitor.WaitForLines(2));
  ASSERT_TRUE(app.Write("ENQ"));
  EXPECT_EQ(app.Read(1, 10s), "Z");
  scale.Process().write("hangup 60000\n");
  ASSERT_TRUE(monitor.WaitForExit()) << monitor.Errors().toStdString();
  EXPECT_EQ(monitor.ExitCode(), 5) << monitor.Errors().toStdString();
  const QString records = monitor.Lines().join('\n');
  EXPECT_TRUE(records.contains("stray 2 bytes")) << records.toStdString();
  EXPECT_TRUE(records.contains("request ENQ")) << records.toStdString();
  EXPECT_TRUE(records.contains("broken frame \"01Z\"")) << records.toStdString();
  EXPECT_TRUE(records.contains(QRegularExpression("scale side +lost: " + QRegularExpression::escape(Path("scale")))))
      << records.toStdString();
  const QString errors = monitor.Errors();
  EXPECT_TRUE(errors.contains("requests: 1, never answered: 1")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("broken frames: 1")) << errors.toStdString();
  EXPECT_TRUE(errors.contains("stray bytes: 2 from the scale, 0 from the software")) << errors.toStdString();
  // Status 5 comes with its reason, after the summary.
  EXPECT_GT(errors.lastIndexOf("was lost while open"), errors.indexOf("answer time:")) << errors.toStdString();
}

// A capture cut short by SIGKILL is read by tshark with the dissector that ships, up to its last
// block: the request, and the frame's field and meaning.
TEST_F(MonitorProcess, ACaptureCutBySigkillIsReadByTshark) {
  if (QString(P05A_TSHARK).isEmpty()) GTEST_SKIP() << "tshark is not installed (scripts/setup installs it)";
  P05aProcess scale({"scale", "--pty", Path("scale"), "--on-request", "--weight", "IIIII"});
  ASSERT_TRUE(Appears(Path("scale")));
  P05aProcess monitor({"monitor", "--port", Path("scale"), "--pty", Path("app"), "--capture", Path("c.pcapng")});
  ASSERT_TRUE(Appears(Path("app"))) << monitor.Errors().toStdString();
  LineEnd app(Path("app"));
  ASSERT_TRUE(app.IsOpen());
  ASSERT_TRUE(app.Write("ENQ"));
  EXPECT_EQ(app.Read(7, 10s), Framed("IIIII"));
  // Section header (28), interface (20), and a block of 32 + 4 and 32 + 8 bytes per chunk.
  const qint64 whole = 28 + 20 + 36 + 40;
  ASSERT_TRUE(WaitUntil([&] { return QFileInfo(Path("c.pcapng")).size() >= whole; }));
  ::kill(static_cast<pid_t>(monitor.Pid()), SIGKILL);
  ASSERT_TRUE(monitor.WaitForExit());
  QProcess tshark;
  tshark.start(P05A_TSHARK,
               {"-X", "lua_script:" P05A_DISSECTOR, "-r", Path("c.pcapng"), "-T", "fields", "-E", "separator=/t", "-e",
                "p05a.direction", "-e", "p05a.request", "-e", "p05a.field", "-e", "p05a.meaning"});
  ASSERT_TRUE(tshark.waitForFinished(60000));
  EXPECT_EQ(tshark.exitCode(), 0) << tshark.readAllStandardError().toStdString();
  const QStringList rows = QString::fromUtf8(tshark.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(rows.size(), 2) << rows.join('\n').toStdString();
  EXPECT_EQ(rows[0], "software -> scale\tENQ\t\t") << rows[0].toStdString();
  EXPECT_TRUE(rows[1].startsWith("scale -> software\t\tIIIII\t")) << rows[1].toStdString();
}

// Standard output that nobody reads while the scale streams: every frame still reaches the
// program on the pty, and the monitor says that it drops records, and at the end how many.
TEST_F(MonitorProcess, AnOutputNobodyReadsHoldsBackNoFrame) {
  ProgramLine scaleLine;
  int output[2];
  ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
  QProcess monitor;
  monitor.setProgram(P05A_PROGRAM);
  monitor.setArguments({"monitor", "--port", scaleLine.Port(), "--pty", Path("app")});
  const int writeEnd = output[1];
  monitor.setChildProcessModifier([writeEnd] { ::dup2(writeEnd, STDOUT_FILENO); });
  monitor.start();
  ::close(output[1]);
  ASSERT_TRUE(Appears(Path("app"))) << monitor.readAllStandardError().toStdString();
  LineEnd app(Path("app"));
  ASSERT_TRUE(app.IsOpen());
  QString errors;
  const auto dropping = [&] {
    errors += QString::fromUtf8(monitor.readAllStandardError());
    return errors.contains("standard output does not keep up: records are being dropped");
  };
  // One frame a chunk, each through before the next: many records, each a line.
  int frames = 0;
  std::string received;
  for (; frames < 50000 && !dropping(); ++frames) {
    scaleLine.Write(Framed("00007"));
    received += app.Read(7, 10s);
  }
  ASSERT_TRUE(dropping()) << errors.toStdString();
  for (int more = 0; more < 100; ++more, ++frames) {
    scaleLine.Write(Framed("00007"));
    received += app.Read(7, 10s);
  }
  std::string expected;
  for (int i = 0; i < frames; ++i) expected += Framed("00007");
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
  // Reading again: the monitor ends cleanly and says how many records it could not write.
  QFile reader;
  ASSERT_TRUE(reader.open(output[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
  monitor.terminate();
  while (monitor.state() != QProcess::NotRunning && !reader.atEnd()) reader.read(1 << 16);
  ASSERT_TRUE(monitor.waitForFinished(30000));
  errors += QString::fromUtf8(monitor.readAllStandardError());
  EXPECT_EQ(monitor.exitCode(), 0) << errors.toStdString();
  EXPECT_TRUE(errors.contains(QRegularExpression("p05a: \\d+ lines were dropped"))) << errors.toStdString();
}

// A burst of 10 MB without a frame in it goes through whole, byte for byte.
TEST_F(MonitorProcess, ATenMegabyteBurstGoesThroughWhole) {
  SocatPair scalePair;
  SocatPair appPair;
  ASSERT_TRUE(scalePair.Ready() && appPair.Ready());
  P05aProcess monitor({"monitor", "--port", scalePair.A(), "--to", appPair.A(), "--format", "csv", "--verbose"});
  ASSERT_TRUE(WaitUntil([&] { return monitor.Errors().count(" open: ") == 2 || !monitor.Running(); }));
  ASSERT_TRUE(monitor.Running()) << monitor.Errors().toStdString();
  LineEnd scale(scalePair.B());
  LineEnd app(appPair.B());
  ASSERT_TRUE(scale.IsOpen() && app.IsOpen());
  std::string burst(10 * 1024 * 1024, '\0');
  for (std::size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>('A' + i % 26);
  std::string received;
  std::size_t offered = 0;
  // Written and read in turn without waiting, so that neither end of the pipe is ever held up.
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (received.size() < burst.size() && std::chrono::steady_clock::now() < deadline && monitor.Running()) {
    offered += scale.Offer(std::string_view(burst).substr(offered, 65536));
    received += app.TakeArrived();
  }
  EXPECT_EQ(received.size(), burst.size()) << monitor.Errors().toStdString();
  EXPECT_TRUE(received == burst);
  monitor.Terminate();
  ASSERT_TRUE(monitor.WaitForExit());
  EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors().toStdString();
  EXPECT_TRUE(monitor.Errors().contains("stray bytes: 10485760 from the scale, 0 from the software"))
      << monitor.Errors().toStdString();
}

// A site's session brought home: a scale and a reader watched by the monitor with a capture, the
// capture replayed as the scale to a second reader; both readers' records agree field for field
// and byte for byte, times aside.
TEST_F(MonitorProcess, ACapturedSessionReplayedGivesASecondReaderTheSameRecords) {
  QFile script(Path("steps.txt"));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("IIIII 100\n01230 100\n01234 60000\n");
  script.close();
  // Six requests, 40 ms apart: the readers' records, without their times.
  const auto readFrom = [&](const QString& port) {
    P05aProcess read({"read", "--port", port, "--request-every", "40", "--count", "6", "--format", "csv"});
    EXPECT_TRUE(read.WaitForExit(30000));
    EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
    QStringList fields;
    for (const QString& line : read.Lines()) fields << line.section(',', 1, 5);
    return fields;
  };
  QStringList site;
  {
    P05aProcess scale({"scale", "--pty", Path("scale"), "--on-request", "--script", script.fileName()});
    ASSERT_TRUE(Appears(Path("scale"))) << scale.Errors().toStdString();
    P05aProcess monitor({"monitor", "--port", Path("scale"), "--pty", Path("app"), "--capture", Path("site.pcapng")});
    ASSERT_TRUE(Appears(Path("app"))) << monitor.Errors().toStdString();
    site = readFrom(Path("app"));
    monitor.Terminate();
    ASSERT_TRUE(monitor.WaitForExit());
    EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors().toStdString();
  }
  ASSERT_EQ(site.size(), 6) << site.join('\n').toStdString();
  // Which weights the reader met depends on how soon it started; whatever they were, each is a frame.
  for (const QString& record : site) EXPECT_TRUE(record.startsWith("frame,")) << record.toStdString();
  P05aProcess replay({"scale", "--pty", Path("home"), "--replay", Path("site.pcapng")});
  ASSERT_TRUE(Appears(Path("home"))) << replay.Errors().toStdString();
  EXPECT_EQ(readFrom(Path("home")), site);
}

// A tap reads both lines of a Y-cable and writes to neither: the first carries the scale, the
// second the software.
TEST_F(MonitorProcess, ATapRecordsBothLinesAndWritesToNeither) {
  p05a::test::CliPty scaleLine;
  p05a::test::CliPty softwareLine;
  P05aProcess monitor({"monitor", "--tap", scaleLine.Slave(), softwareLine.Slave(), "--verbose"});
  ASSERT_TRUE(WaitUntil([&] { return monitor.Errors().count(" open: ") == 2 || !monitor.Running(); }));
  softwareLine.Write("ENQ");
  ASSERT_TRUE(monitor.WaitForLines(1));
  scaleLine.Write(Framed("00042"));
  ASSERT_TRUE(monitor.WaitForLines(2));
  const QStringList lines = monitor.Lines();
  EXPECT_TRUE(lines[0].contains("software -> scale")) << lines[0].toStdString();
  EXPECT_TRUE(lines[1].contains("scale -> software")) << lines[1].toStdString();
  EXPECT_TRUE(lines[1].contains("frame \"00042\" 00042 after")) << lines[1].toStdString();
  // Marks put behind anything the monitor could have written: only the marks come back.
  EXPECT_EQ(scaleLine.ReadUpToMark(10s), "");
  EXPECT_EQ(softwareLine.ReadUpToMark(10s), "");
  monitor.Terminate();
  ASSERT_TRUE(monitor.WaitForExit());
  EXPECT_EQ(monitor.ExitCode(), 0) << monitor.Errors().toStdString();
}

}  // namespace
