// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a as a CI job uses it: conditions that end a read, honest records and messages.
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/cli/cli_process.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/text_pattern.h"

using p05a::test::Captured;
using p05a::test::Framed;
using p05a::test::Matches;

using namespace std::chrono_literals;
using p05a::test::kConfigHomeVariable;
using p05a::test::P05aProcess;
using p05a::test::ProgramLine;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;

namespace {

// A time zone three hours behind UTC with no summer time, so every time stamp ends in -03:00.
QProcessEnvironment ThreeHoursBehindUtc() {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#ifdef Q_OS_WIN
  // The C runtime's form of the zone.
  environment.insert("TZ", "BRT3");
#else
  environment.insert("TZ", "America/Sao_Paulo");
#endif
  return environment;
}

// A read that ends on its condition prints the records up to the one that met it, and nothing
// after: not even a part-frame that came in the same chunk. One that times out ends with status 1
// and says what it waited for; one whose peer goes away ends with status 5 and reports what was
// pending as its last record.
enum class Then { Nothing, PeerCloses };

struct EndCase {
  const char* name;
  QStringList condition;
  std::string chunk;
  QStringList fields;  // of the printed records, in order
  int status = 0;
  QString said = {};  // on standard error; DEVICE stands for the line's device
  Then then = Then::Nothing;
  const char* timeout = "30";
  const char* lastKind = "frame";
};

#ifdef Q_OS_LINUX
// What a pseudo-terminal's close looks like to the program.
const QString kPeerLeft = QStringLiteral("DEVICE was lost while open: the peer closed the line");
#else
const QString kPeerLeft = QStringLiteral("DEVICE was lost while open");
#endif

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class ReadEnds : public ::testing::TestWithParam<EndCase> {};

TEST_P(ReadEnds, WithItsStatusAndNothingPrintedAfter) {
  const EndCase& c = GetParam();
  ProgramLine pty;
  P05aProcess read(QStringList{"read", "--port", pty.Port(), "--format", "csv", "--timeout", c.timeout} + c.condition);
  ASSERT_EQ(pty.Read(3, 5s), "ENQ");
  if (!c.chunk.empty()) pty.Write(c.chunk);
  if (c.then == Then::PeerCloses) {
    // Taken by the program first, so that what was pending is its to report: the whole frames are
    // printed (the line passes bytes on a little later, so an empty input queue alone says nothing).
    const bool pending = c.lastKind == std::string("unterminated");
    ASSERT_TRUE(read.WaitForLines(static_cast<int>(c.fields.size()) - (pending ? 1 : 0)));
    ASSERT_TRUE(WaitUntil([&] { return pty.Unread() == 0; }));
    pty.ClosePeer();
  }
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), c.status) << read.Errors().toStdString();
  EXPECT_TRUE(read.Errors().contains(QString(c.said).replace("DEVICE", pty.Device()))) << read.Errors().toStdString();
  QStringList fields;
  const std::string field = R"re(^[^,]*,([^,]*),"((?:[^"]|"")*)",)re";
  QString kind;
  for (const QString& line : read.Lines()) {
    kind = Captured(line, field, 1);
    fields << Captured(line, field, 2);
  }
  EXPECT_EQ(fields, c.fields);
  if (!fields.isEmpty()) {
    EXPECT_EQ(kind, c.lastKind);
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadEnds,
    ::testing::Values(
        EndCase{"CountThenAPartFrame", {"--count", "1"}, "\x02" "00001\x03\x02" "12", {"00001"}},
        EndCase{"CountOnlyWeights", {"--count", "2"},
                "\x02-0012\x03\x02iiiii\x03\x02" "12\"4,\x03\x02" "00005\x03\x02NNNNN\x03\x02" "00009\x03",
                {"-0012", "iiiii", "12\\x224,", "00005", "NNNNN"}},
        EndCase{"UntilZeroFilled", {"--until", "1234"},
                "\x02IIIII\x03\x02" "01230\x03\x02" "01234\x03\x02" "01234\x03\x02", {"IIIII", "01230", "01234"}},
        EndCase{"UntilAState", {"--until", "SSSSS"}, Framed("00001") + Framed("SSSSS"), {"00001", "SSSSS"}},
        EndCase{"StableRunBrokenByAState", {"--stable", "2"},
                Framed("00100") + Framed("IIIII") + Framed("00100") + Framed("00100") + Framed("00100"),
                {"00100", "IIIII", "00100", "00100"}},
        EndCase{"TimeoutWithNothingArrived", {"--count", "1"}, "", {}, 1,
                "timeout: 0 of 1 weights arrived on DEVICE", Then::Nothing, "0.3"},
        // The deadline leaves a loaded machine (or Wine) time to record the frame sent at once.
        EndCase{"TimeoutBeforeTheUntilWeight", {"--until", "01234"}, Framed("01230"), {"01230"}, 1,
                "timeout: no frame with the weight 01234 arrived on DEVICE", Then::Nothing, "3"},
        EndCase{"PeerClosesWithNothingSent", {}, "", {}, 5, kPeerLeft, Then::PeerCloses},
        EndCase{"PeerClosesAfterAFrameAndAPartFrame", {}, "\x02" "00123\x03\x02" "12", {"00123", "12"}, 5, kPeerLeft,
                Then::PeerCloses, "30", "unterminated"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ReadRecords, CsvTimesCarryTheUtcOffsetAndValuesTakeAnyCase) {
  ProgramLine pty;
  const QProcessEnvironment environment = ThreeHoursBehindUtc();
  P05aProcess read({"read", "--port", pty.Port(), "--format", "CSV", "--parity", "EVEN", "--count", "1"}, environment);
  ASSERT_EQ(pty.Read(3, 5s), "ENQ");
  pty.Write(Framed("00123"));
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  ASSERT_EQ(read.Lines().size(), 1);
  EXPECT_TRUE(Matches(read.Lines()[0], R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}-03:00,frame,"00123","00123",true,)"
                                       R"(02303031323303,\d+$)"))
      << read.Lines()[0].toStdString();
}

// The scale's log and every record format carry the same time stamp, offset included.
TEST(ReadRecords, EveryPrintedTimeCarriesTheUtcOffset) {
  const QProcessEnvironment environment = ThreeHoursBehindUtc();
  const std::string time = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}-03:00)";
  SocatPair line;
  ASSERT_TRUE(line.Ready());
  P05aProcess scale({"scale", "--port", line.A(), "--on-request", "--weight", "42", "--verbose"}, environment);
  ASSERT_TRUE(scale.WaitForOpen());
  for (const char* format : {"text", "csv", "jsonl"}) {
    P05aProcess read({"read", "--port", line.B(), "--count", "1", "--format", format}, environment);
    ASSERT_TRUE(read.WaitForExit());
    ASSERT_EQ(read.Lines().size(), 1) << format << ": " << read.Errors().toStdString();
    const QString record = read.Lines()[0];
    EXPECT_TRUE(Matches(record, (format == std::string("jsonl") ? R"(^\{"time":")" : "^") + time))
        << record.toStdString();
  }
  ASSERT_TRUE(scale.WaitForLines(3));
  for (const QString& sent : scale.Lines())
    EXPECT_TRUE(Matches(sent, "^" + time + " 00042 request$")) << sent.toStdString();
}

// A bad line of megabytes is named by its start and its size, not copied to standard error.
TEST(ScaleInput, ALongBadLineIsQuotedShortAndSkipped) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port()});
  scale.Process().write(QByteArray(1'000'000, '0') + "\n42\n");
  scale.Process().closeWriteChannel();
  EXPECT_EQ(pty.Read(7, 5s), Framed("00042"));
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_EQ(scale.Errors(), "p05a: standard input:1: expected a weight or a step, got '" + QString(40, u'0') +
                                "'... (1000000 bytes) (line skipped)" + p05a::test::kLineEnd);
}

TEST(ScaleInput, AByteOrderMarkBeforeTheFirstLineIsNotPartOfIt) {
  ProgramLine pty;
  P05aProcess scale({"scale", "--port", pty.Port()});
  // clang-format off
  scale.Process().write("\xEF\xBB\xBF" "42\r\n7\n");
  // clang-format on
  scale.Process().closeWriteChannel();
  EXPECT_EQ(pty.Read(14, 5s), Framed("00042") + Framed("00007"));
  ASSERT_TRUE(scale.WaitForExit());
  EXPECT_EQ(scale.ExitCode(), 0);
  EXPECT_EQ(scale.Errors(), "");
}

#ifdef Q_OS_LINUX
// Holders named through /proc/locks and links.
// The same port held by one program and asked for by another under a different name.
TEST(PortInUse, SaysSoAndWhoHoldsItWhateverTheName) {
  ProgramLine pty;
  QTemporaryDir folder;
  const QString link = folder.filePath("scale-line");
  ASSERT_TRUE(QFile::link(pty.Port(), link));
  QDir(folder.path()).mkpath("p05a");
  QFile map(folder.filePath("p05a/ports.ini"));
  ASSERT_TRUE(map.open(QIODevice::WriteOnly));
  map.write(("[Ports]\nCOM4=" + link + "\n").toUtf8());
  map.close();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", folder.path());

  P05aProcess holder({"scale", "--port", link, "--on-request", "--weight", "1", "--verbose"});
  ASSERT_TRUE(holder.WaitForOpen());
  const QString expected = QStringLiteral("in use by another program (p05a, process %1)").arg(holder.Pid());
  for (const QString& name : {link, pty.Port(), QStringLiteral("COM4")}) {
    P05aProcess second({"read", "--port", name}, environment);
    ASSERT_TRUE(second.WaitForExit());
    EXPECT_EQ(second.ExitCode(), 3) << name.toStdString();
    EXPECT_TRUE(second.Errors().contains(expected)) << second.Errors().toStdString();
    EXPECT_FALSE(second.Errors().contains("Permission error")) << second.Errors().toStdString();
  }
  EXPECT_TRUE(holder.Running());
}

#endif

// A map that exists but cannot serve is told before anything is opened; --verbose says where a
// COM name led and why.
struct MapCase {
  const char* name;
  const char* content;  // nullptr: the map is a folder, which cannot be read as a file
  int com;
  const char* said;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << c.name; }

class PortMapNotice : public ::testing::TestWithParam<MapCase> {};

#ifdef Q_OS_WIN
const QString kDefault17 = QStringLiteral("\\\\.\\COM17");
#else
const QString kDefault17 = QStringLiteral("/dev/ttyS16");
#endif

TEST_P(PortMapNotice, IsPrintedBeforeTheOpen) {
  const MapCase& c = GetParam();
  ProgramLine pty;
  QTemporaryDir config;
  QDir(config.path()).mkpath("p05a");
  const QString mapPath = config.filePath("p05a/ports.ini");
  if (c.content) {
    QFile map(mapPath);
    ASSERT_TRUE(map.open(QIODevice::WriteOnly));
    map.write(QString::fromLatin1(c.content).replace("PTY", pty.Device()).toUtf8());
  } else {
    QDir(config.path()).mkpath("p05a/ports.ini");
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(kConfigHomeVariable, QDir::toNativeSeparators(config.path()));
  // A read that writes nothing: a default device that happens to exist is opened, never written to.
  P05aProcess scale(
      {"read", "--port", QStringLiteral("COM%1").arg(c.com), "--no-enq", "--timeout", "0.001", "--verbose"},
      environment);
  ASSERT_TRUE(scale.WaitForExit());
  const QString said =
      QString::fromLatin1(c.said).replace("MAP", mapPath).replace("DEFAULT17", kDefault17).replace("PTY", pty.Device());
  const QStringList lines = scale.Errors().split(QLatin1String(p05a::test::kLineEnd));
  ASSERT_GE(lines.size(), 2) << scale.Errors().toStdString();
  EXPECT_EQ(lines[0], "p05a: " + said) << scale.Errors().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PortMapNotice,
    ::testing::Values(MapCase{"Unreadable", nullptr, 17,
                              "the port map MAP cannot be read; COM<n> names take their defaults"},
                      MapCase{"NoPortsSection", "[Port]\n[Other]\nCOM17=PTY\n", 17,
                              "the port map MAP has no [Ports] section; COM<n> names take their defaults"},
                      MapCase{"VerboseEntry", "[Ports]\nCOM2=PTY\n", 2, "COM2 is PTY: entry COM2 of the port map MAP"},
                      MapCase{"VerboseDefault", "[Ports]\nCOM2=PTY\n", 17,
                              "COM17 is DEFAULT17: the default for COM17: the port map MAP has no entry COM17"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
