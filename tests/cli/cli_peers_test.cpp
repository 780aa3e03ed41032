// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// rfc2217:// against peers nobody here wrote: our client against the system's port server
// (ser2net) serving a pty with a scale on its other end, and our server against pyserial's RFC
// 2217 client. Frames with byte FFh cross both unchanged. scripts/setup installs both peers; a
// test skips only when its peer is missing.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include "tests/cli/cli_process.h"

using p05a::test::P05aProcess;
using p05a::test::SocatPair;
using p05a::test::WaitUntil;

namespace {

const QString kSer2net = QStringLiteral("/usr/sbin/ser2net");
const QString kPython = QStringLiteral("/usr/bin/python3");

// A frame whose field holds FFh twice, and the bytes of a raw step that sends it.
// clang-format off
const char kFrameWithFFh[] = "\x02\xff" "012\xff\x03";
// clang-format on
const QString kFrameWithFFhHex = QStringLiteral("02ff303132ff03");
// How read's csv records it, and the weight that follows it in the script.
const QByteArray kFrameWithFFhRecord = ",frame,\"\\xFF012\\xFF\",\"\\xFF012\\xFF\",false,02FF303132FF03,";

int ListeningPort(P05aProcess& scale) {
  const QRegularExpression notice(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
  if (!WaitUntil([&] { return notice.match(scale.Errors()).hasMatch() || !scale.Running(); })) return 0;
  return notice.match(scale.Errors()).captured(1).toInt();
}

bool PyserialThere() {
  if (!QFileInfo::exists(kPython)) return false;
  QProcess probe;
  probe.start(kPython, {QStringLiteral("-c"), QStringLiteral("import serial.rfc2217")});
  return probe.waitForFinished(p05a::test::kWaitMs) && probe.exitStatus() == QProcess::NormalExit &&
         probe.exitCode() == 0;
}

// A loopback port in the LISTEN state, from the kernel's own table.
bool Listening(int port) {
  QFile table(QStringLiteral("/proc/net/tcp"));
  if (!table.open(QIODevice::ReadOnly)) return false;
  const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
  for (const QByteArray& line : table.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() > 3 && QString::fromLatin1(fields[1]) == local && fields[3] == "0A") return true;
  }
  return false;
}

// ser2net serving device over RFC 2217 on a free loopback port: a port taken meanwhile by
// someone else is seen in its words and another is tried.
class Ser2net {
 public:
  explicit Ser2net(const QString& device) {
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
      QTcpServer probe;
      if (!probe.listen(QHostAddress::LocalHost, 0)) continue;
      const int port = probe.serverPort();
      probe.close();
      QFile config(folder_.filePath(QStringLiteral("ser2net.yaml")));
      if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
      config.write(QStringLiteral("connection: &scale\n"
                                  "  accepter: telnet(rfc2217),tcp,127.0.0.1,%1\n"
                                  "  connector: serialdev,%2,9600n81,local\n")
                       .arg(port)
                       .arg(device)
                       .toUtf8());
      config.close();
      process_.start(kSer2net, {QStringLiteral("-n"), QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
      if (!process_.waitForStarted(p05a::test::kWaitMs)) return;
      const auto taken = [&] { return Errors().contains(QStringLiteral("Address already in use")); };
      WaitUntil([&] { return Listening(port) || taken() || process_.state() == QProcess::NotRunning; });
      if (Listening(port) && !taken() && process_.state() == QProcess::Running) {
        port_ = port;
      } else {
        Stop();
      }
    }
  }
  ~Ser2net() { Stop(); }
  int Port() const { return port_; }
  QString Errors() {
    errors_ += QString::fromLocal8Bit(process_.readAllStandardError());
    return errors_;
  }

 private:
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(p05a::test::kWaitMs)) process_.kill();
  }

  QTemporaryDir folder_;
  QProcess process_;
  QString errors_;
  int port_ = 0;
};

// The termios a pty's slave has now, seen through a descriptor of the test's own.
std::optional<termios> LineSettings(const QString& device) {
  const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  termios settings{};
  const bool got = ::tcgetattr(fd, &settings) == 0;
  ::close(fd);
  return got ? std::optional<termios>(settings) : std::nullopt;
}

class Ser2netPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists(kSer2net))
      GTEST_SKIP() << kSer2net.toStdString() << " is missing (scripts/setup installs ser2net)";
    ASSERT_TRUE(pair.Ready());
    // ser2net holds one end of the null-modem, the scale the other.
    device = QFileInfo(pair.A()).symLinkTarget();
    ASSERT_FALSE(device.isEmpty());
    ser2net = std::make_unique<Ser2net>(device);
    ASSERT_NE(ser2net->Port(), 0) << ser2net->Errors().toStdString();
    name = QStringLiteral("rfc2217://127.0.0.1:%1").arg(ser2net->Port());
  }

  SocatPair pair;
  QString device;
  std::unique_ptr<Ser2net> ser2net;
  QString name;
};

TEST_F(Ser2netPeer, OurClientSetsThePortItServesAndReadsTheScaleBehindIt) {
  P05aProcess scale({"scale", "--port", pair.B(), "--on-request", "--weight", "123", "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen()) << scale.Errors().toStdString();
  // A reader that stays, so the pty is looked at while ser2net holds it set.
  P05aProcess staying({"read", "--port", name, "--baud", "4800", "--parity", "even", "--stop-bits", "2",
                       "--request-every", "100", "--verbose"});
  ASSERT_TRUE(staying.WaitForLines(1)) << staying.Errors().toStdString() << ser2net->Errors().toStdString();
  EXPECT_TRUE(staying.Lines().first().endsWith(QStringLiteral("frame \"00123\" 00123")))
      << staying.Lines().first().toStdString();
  const std::optional<termios> inForce = LineSettings(device);
  ASSERT_TRUE(inForce);
  EXPECT_EQ(cfgetospeed(&*inForce), static_cast<speed_t>(B4800));
  // A pty keeps the data bits and stop bits it is given, but never a parity bit.
  EXPECT_EQ(inForce->c_cflag & (CSIZE | CSTOPB), static_cast<tcflag_t>(CS8 | CSTOPB));
  // ser2net does not answer DTR on a pty: said under --verbose, no failure.
  EXPECT_TRUE(WaitUntil([&] { return staying.Errors().contains(QStringLiteral("did not answer raising DTR")); }))
      << staying.Errors().toStdString();
  EXPECT_TRUE(staying.Running());
  staying.Terminate();
  ASSERT_TRUE(staying.WaitForExit());
  EXPECT_EQ(staying.ExitCode(), 0) << staying.Errors().toStdString();

  // The command the README gives, once the first reader has gone.
  P05aProcess once({"read", "--port", name, "--baud", "4800", "--parity", "even", "--stop-bits", "2", "--count", "1",
                    "--reconnect", "--timeout", "20"});
  ASSERT_TRUE(once.WaitForExit(30000));
  EXPECT_EQ(once.ExitCode(), 0) << once.Errors().toStdString();
  ASSERT_EQ(once.Lines().size(), 1) << once.Output().toStdString();
  EXPECT_TRUE(once.Lines().first().endsWith(QStringLiteral("frame \"00123\" 00123")));
}

TEST_F(Ser2netPeer, AFrameWithFFhFromTheScaleArrivesUnchanged) {
  QTemporaryDir folder;
  QFile script(folder.filePath(QStringLiteral("ffh.txt")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("raw %1 100\n00123 100\n").arg(kFrameWithFFhHex).toLatin1());
  script.close();
  P05aProcess scale(
      {"scale", "--port", pair.B(), "--every", "100", "--script", script.fileName(), "--loop", "--verbose"});
  ASSERT_TRUE(scale.WaitForOpen()) << scale.Errors().toStdString();
  // A frame with FFh is no weight: one comes among the four weights counted (the step's hold and
  // the interval drift apart, so two weights may follow each other without it).
  P05aProcess read(
      {"read", "--port", name, "--no-enq", "--count", "4", "--format", "csv", "--reconnect", "--timeout", "20"});
  ASSERT_TRUE(read.WaitForExit(30000));
  EXPECT_EQ(read.ExitCode(), 0) << read.Errors().toStdString();
  EXPECT_TRUE(read.Output().contains(kFrameWithFFhRecord)) << read.Output().toStdString();
}

// ser2net that cannot open its device says so and closes: its words are the reason our reader
// gives, not the system's for the write that found the connection closed.
TEST(Ser2netRefusal, ItsOwnWordsAreTheReasonOurReaderGives) {
  if (!QFileInfo::exists(kSer2net)) GTEST_SKIP() << kSer2net.toStdString() << " is missing";
  Ser2net server(QStringLiteral("/dev/p05a-no-such-device"));
  ASSERT_NE(server.Port(), 0) << server.Errors().toStdString();
  P05aProcess read({"read", "--port", QStringLiteral("rfc2217://127.0.0.1:%1").arg(server.Port()), "--count", "1"});
  ASSERT_TRUE(read.WaitForExit());
  EXPECT_EQ(read.ExitCode(), 3) << read.Errors().toStdString();
  EXPECT_TRUE(read.Errors().contains(QStringLiteral("closed the connection, saying \"Device open failure: ")))
      << read.Errors().toStdString();
}

class PyserialPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PyserialThere()) GTEST_SKIP() << "pyserial is missing (scripts/setup installs python3-serial)";
  }

  // pyserial's client opens the line with these settings, writes ENQ and prints what it read.
  QByteArray Client(int port, const QString& settings, std::size_t count) {
    QProcess client;
    client.start(kPython, {QStringLiteral("-c"),
                           QStringLiteral("import serial, sys\n"
                                          "line = serial.serial_for_url('rfc2217://127.0.0.1:%1', %2, timeout=10)\n"
                                          "line.write(b'\\x05')\n"
                                          "sys.stdout.write(line.read(%3).hex())\n"
                                          "line.close()\n")
                               .arg(port)
                               .arg(settings)
                               .arg(count)});
    EXPECT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    return client.readAllStandardOutput();
  }
};

TEST_F(PyserialPeer, SetsOurServersLineWhichSaysEachChangeAndAnswers) {
  P05aProcess scale({"scale", "--listen", "0", "--rfc2217", "--baud", "9600", "--parity", "none", "--stop-bits", "1",
                     "--on-request", "--weight", "123"});
  const int port = ListeningPort(scale);
  ASSERT_NE(port, 0) << scale.Errors().toStdString();
  EXPECT_EQ(Client(port, QStringLiteral("baudrate=4800, parity='E', stopbits=2"), 7), QByteArray("02303031323303"));
  for (const char* said : {" set 4800 baud", " set parity even", " set 2 stop bits"})
    EXPECT_TRUE(WaitUntil([&] { return scale.Errors().contains(QString::fromLatin1(said)); }))
        << said << "\n"
        << scale.Errors().toStdString();
  // Settings it already had are no change; the client leaving comes after all it said.
  ASSERT_TRUE(WaitUntil([&] { return scale.Errors().contains(QStringLiteral(" left")); }));
  EXPECT_FALSE(scale.Errors().contains(QStringLiteral(" set 8 data bits"))) << scale.Errors().toStdString();
}

TEST_F(PyserialPeer, ReadsAFrameWithFFhUnchangedAndIsRefusedWhereTheServerRefuses) {
  QTemporaryDir folder;
  QFile script(folder.filePath(QStringLiteral("ffh.txt")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write(QStringLiteral("raw %1 100\n").arg(kFrameWithFFhHex).toLatin1());
  script.close();
  {
    P05aProcess scale(
        {"scale", "--listen", "0", "--rfc2217", "--every", "100", "--script", script.fileName(), "--loop"});
    const int port = ListeningPort(scale);
    ASSERT_NE(port, 0) << scale.Errors().toStdString();
    // Read whole frames' worth from where one starts: the line is looped, so any 14 bytes hold it.
    const QByteArray got = Client(port, QStringLiteral("baudrate=4800, parity='E', stopbits=2"), 14);
    EXPECT_TRUE(got.contains(kFrameWithFFhHex.toLatin1())) << got.toStdString();
  }
  P05aProcess refusing({"scale", "--listen", "0", "--rfc2217", "--refuse-settings", "--on-request", "--weight", "1"});
  const int port = ListeningPort(refusing);
  ASSERT_NE(port, 0) << refusing.Errors().toStdString();
  QProcess client;
  client.start(
      kPython,
      {QStringLiteral("-c"),
       QStringLiteral("import serial\nserial.serial_for_url('rfc2217://127.0.0.1:%1', baudrate=9600)\n").arg(port)});
  ASSERT_TRUE(client.waitForFinished(30000));
  EXPECT_NE(client.exitCode(), 0);
  EXPECT_TRUE(client.readAllStandardError().contains("rejected value")) << "pyserial takes the refusal as one";
  EXPECT_TRUE(WaitUntil([&] { return refusing.Errors().contains(QStringLiteral("asked for 9600 baud: refused")); }))
      << refusing.Errors().toStdString();
}

// pyserial reads the modem lines from what our server tells: the notice when the option is taken,
// and the answer to a poll (poll_modem). A scale's line is there and ready: CTS and DSR raised.
TEST_F(PyserialPeer, ReadsCtsAndDsrFromOurServer) {
  P05aProcess scale({"scale", "--listen", "0", "--rfc2217", "--on-request", "--weight", "1"});
  const int port = ListeningPort(scale);
  ASSERT_NE(port, 0) << scale.Errors().toStdString();
  for (const char* options : {"", "?poll_modem"}) {
    SCOPED_TRACE(options);
    QProcess client;
    client.start(kPython, {QStringLiteral("-c"),
                           QStringLiteral("import serial, sys\n"
                                          "line = serial.serial_for_url('rfc2217://127.0.0.1:%1%2', timeout=10)\n"
                                          "sys.stdout.write('cts=%s dsr=%s' % (line.cts, line.dsr))\n"
                                          "line.close()\n")
                               .arg(port)
                               .arg(QString::fromLatin1(options))});
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
    EXPECT_EQ(client.readAllStandardOutput(), QByteArray("cts=True dsr=True"));
    // One client at a time: the next once this one has left.
    ASSERT_TRUE(WaitUntil([&] { return scale.Errors().count(QStringLiteral(" left")) == (options[0] ? 2 : 1); }))
        << scale.Errors().toStdString();
  }
}

}  // namespace
