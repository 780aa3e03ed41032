// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// What the network lines do beyond the contract rows: how a tcp:// line fails and ends, and how
// a listening line serves one client at a time without ever stopping the scale. Loopback only.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "seriallink/comm_port_driver.h"
#include "seriallink/line_backends.h"
#include "tests/seriallink/network_line_pairs.h"
#include "tests/support/watched_driver.h"

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace p05a::test {
namespace {

constexpr int kWaitMs = 10000;
// clang-format off
const std::string kFrame("\x02" "00123" "\x03", 7);
// clang-format on

std::string ReadUntil(QTcpSocket& socket, const std::string& end) {
  std::string got;
  (void)QTest::qWaitFor(
      [&] {
        got += socket.readAll().toStdString();
        return got.size() >= end.size() && got.compare(got.size() - end.size(), end.size(), end) == 0;
      },
      kWaitMs);
  return got;
}

std::unique_ptr<QTcpSocket> ConnectedClient(const CommPortDriver& listening) {
  auto client = std::make_unique<QTcpSocket>();
  client->connectToHost(QHostAddress::LocalHost, listening.LineName().section(QLatin1Char(':'), -1).toUShort());
  EXPECT_TRUE(client->waitForConnected(kWaitMs)) << client->errorString().toStdString();
  return client;
}

bool ClosedByTheOtherEnd(QTcpSocket& socket) {
  return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
}

quint16 PortOf(const CommPortDriver& listening) {
  return listening.LineName().section(QLatin1Char(':'), -1).toUShort();
}

// The system itself turns the connection away: nobody listens there now.
bool RefusedBySystem(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  (void)QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs);
  return socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// Nobody else can listen on the port the scale keeps.
bool PortKept(quint16 port) {
  QTcpServer other;
  return !other.listen(QHostAddress::LocalHost, port) && other.serverError() == QAbstractSocket::AddressInUseError;
}

#ifdef Q_OS_LINUX
// A client that is a plain socket, not Qt's, connected to the listening scale: it reads, sends and
// resets only when told. receiveBuffer, when not 0, is set before it connects. -1 when it fails.
int PlainClient(const CommPortDriver& listening, int receiveBuffer = 0) {
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  if (client < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(PortOf(listening));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if ((receiveBuffer > 0 && ::setsockopt(client, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer) != 0) ||
      ::connect(client, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ::close(client);
    return -1;
  }
  return client;
}
#endif

// Whether the scale keeps its port while it does not listen (a client connected, a hang-up). Linux
// can stop a socket listening and keep its address; Windows cannot, so there the scale closes it
// and binds again, and the port is free meanwhile (as the README says).
#ifdef Q_OS_LINUX
constexpr bool kPortKeptWhileNotListening = true;
#else
constexpr bool kPortKeptWhileNotListening = false;
#endif

TEST(TcpLine, AnAddressThatCannotBeReachedFailsToOpenAndIsNamed) {
  const quint16 port = FreeLoopbackPort();
  WatchedDriver refused(QStringLiteral("tcp://127.0.0.1:%1").arg(port));
  EXPECT_FALSE(refused.driver.Connect());
  EXPECT_EQ(refused.driver.LastFailure(), PortFailure::Open);
  EXPECT_EQ(refused.driver.FailureText(),
            QStringLiteral("127.0.0.1:%1 refused the connection: nothing listens there, or it serves one client at "
                           "a time and has one")
                .arg(port));

  WatchedDriver unnamed(QStringLiteral("tcp://127.0.0.1"));
  EXPECT_FALSE(unnamed.driver.Connect());
  EXPECT_EQ(unnamed.driver.LastFailure(), PortFailure::Open);
  EXPECT_EQ(unnamed.driver.FailureText(), QStringLiteral("'tcp://127.0.0.1' names no port: write tcp://HOST:PORT"));
}

TEST(TcpLine, AHostNameIsLookedUpAndEachOfItsAddressesTried) {
  QTcpServer converter;
  ASSERT_TRUE(converter.listen(QHostAddress::LocalHost, 0));
  // "localhost" may name ::1 first, where nothing listens.
  WatchedDriver line(QStringLiteral("tcp://localhost:%1").arg(converter.serverPort()));
  ASSERT_TRUE(line.driver.Connect()) << line.driver.FailureText().toStdString();
  EXPECT_TRUE(line.driver.FramingNotApplied());
  EXPECT_FALSE(line.driver.PseudoTerminal());
  ASSERT_TRUE(QTest::qWaitFor([&] { return converter.hasPendingConnections(); }, kWaitMs));
  std::unique_ptr<QTcpSocket> peer(converter.nextPendingConnection());
  EXPECT_TRUE(line.driver.SendString("ENQ"));
  EXPECT_EQ(ReadUntil(*peer, "ENQ"), "ENQ");
}

// What the peer said is delivered as it came; a port server's refusal in words (ser2net's own)
// is also the reason given for the loss, where data is not.
TEST(TcpLine, WhatThePeerSaidBeforeClosingIsDeliveredThenTheLossIsReportedOnce) {
  const struct {
    const char* name;
    std::string said;
    const char* reason;  // after the address
  } cases[] = {
      {"a frame", kFrame, " closed the connection"},
      {"a refusal", "Port already in use\r\n", " closed the connection, saying \"Port already in use\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QTcpServer converter;
    ASSERT_TRUE(converter.listen(QHostAddress::LocalHost, 0));
    const QString where = QStringLiteral("127.0.0.1:%1").arg(converter.serverPort());
    WatchedDriver line(QStringLiteral("tcp://") + where);
    ASSERT_TRUE(line.driver.Connect());
    ASSERT_TRUE(QTest::qWaitFor([&] { return converter.hasPendingConnections(); }, kWaitMs));
    std::unique_ptr<QTcpSocket> peer(converter.nextPendingConnection());
    peer->write(c.said.data(), static_cast<qint64>(c.said.size()));
    peer->disconnectFromHost();
    ASSERT_TRUE(QTest::qWaitFor([&] { return line.lost > 0; }, kWaitMs));
    EXPECT_EQ(line.received, c.said);
    EXPECT_EQ(line.driver.LastFailure(), PortFailure::Lost);
    EXPECT_EQ(line.driver.FailureText(), where + QString::fromLatin1(c.reason));
    HandleWhatIsQueued();
    EXPECT_EQ(line.lost, 1);
  }
}

#ifdef Q_OS_LINUX
// A port whose queue of connections is full: the system drops each new attempt unanswered, as a
// converter that is switched off behind a router does.
class UnansweringPort {
 public:
  UnansweringPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&at), size) != 0 ||
        ::listen(listener_, 0) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      return;
    // One connection nobody accepts fills a queue of none.
    filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (filler_ >= 0 && ::connect(filler_, reinterpret_cast<const sockaddr*>(&at), size) == 0)
      port_ = ntohs(at.sin_port);
  }
  ~UnansweringPort() {
    if (filler_ >= 0) ::close(filler_);
    if (listener_ >= 0) ::close(listener_);
  }
  UnansweringPort(const UnansweringPort&) = delete;
  UnansweringPort& operator=(const UnansweringPort&) = delete;
  quint16 Port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  quint16 port_ = 0;
};

// A far end that never answers the connection is waited for in the event loop: timers and other
// lines go on meanwhile, and the attempt ends there, with why.
TEST(NetworkLine, AConnectionNeverAnsweredIsWaitedForInTheEventLoop) {
  UnansweringPort port;
  ASSERT_NE(port.Port(), 0);
  for (const char* scheme : {"tcp", "rfc2217"}) {
    SCOPED_TRACE(scheme);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(port.Port());
    WatchedDriver line(QStringLiteral("%1://%2").arg(QLatin1String(scheme), where));
    std::vector<bool> ended;
    QObject::connect(&line.driver, &CommPortDriver::ConnectFinished, [&](bool open) { ended.push_back(open); });
    ASSERT_TRUE(line.driver.BeginConnect()) << line.driver.FailureText().toStdString();
    EXPECT_TRUE(line.driver.Connecting());
    bool ticked = false;
    QTimer::singleShot(100, [&] { ticked = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked; }, kWaitMs));
    EXPECT_TRUE(line.driver.Connecting()) << "the attempt was still going on";
    EXPECT_TRUE(ended.empty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.empty(); }, kWaitMs));
    EXPECT_EQ(ended, std::vector<bool>{false});
    EXPECT_EQ(line.driver.LastFailure(), PortFailure::Open);
    EXPECT_EQ(line.driver.FailureText(),
              QStringLiteral("%1 did not answer within %2 ms").arg(where).arg(kNetworkConnectTimeout));
    // In place, as the windows open, the same.
    EXPECT_FALSE(line.driver.Connect());
    EXPECT_EQ(line.driver.FailureText(),
              QStringLiteral("%1 did not answer within %2 ms").arg(where).arg(kNetworkConnectTimeout));
  }
}

#endif

// Begun in the loop against a converter that answers: open, and bytes go both ways.
TEST(TcpLine, OpensInTheEventLoopAgainstAConverterThatAnswers) {
  QTcpServer converter;
  ASSERT_TRUE(converter.listen(QHostAddress::LocalHost, 0));
  WatchedDriver line(QStringLiteral("tcp://127.0.0.1:%1").arg(converter.serverPort()));
  std::vector<bool> ended;
  QObject::connect(&line.driver, &CommPortDriver::ConnectFinished, [&](bool open) { ended.push_back(open); });
  ASSERT_TRUE(line.driver.BeginConnect()) << line.driver.FailureText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !ended.empty(); }, kWaitMs));
  EXPECT_EQ(ended, std::vector<bool>{true});
  EXPECT_TRUE(line.driver.Connected());
  ASSERT_TRUE(QTest::qWaitFor([&] { return converter.hasPendingConnections(); }, kWaitMs));
  std::unique_ptr<QTcpSocket> peer(converter.nextPendingConnection());
  peer->write("\x05", 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.received == "\x05"; }, kWaitMs)) << line.received;
  EXPECT_TRUE(line.driver.SendString("ENQ"));
  EXPECT_EQ(ReadUntil(*peer, "ENQ"), "ENQ");
}

#ifdef Q_OS_LINUX
// A sender that must not outrun its line asks what the line has not sent yet: what a peer that
// takes nothing leaves with the system, and nothing once the peer has taken it all.
TEST(TcpLine, TellsOfBytesNotYetSentWhileThePeerTakesNothing) {
  QTcpServer converter;
  ASSERT_TRUE(converter.listen(QHostAddress::LocalHost, 0));
  WatchedDriver line(QStringLiteral("tcp://127.0.0.1:%1").arg(converter.serverPort()));
  ASSERT_TRUE(line.driver.Connect());
  ASSERT_TRUE(QTest::qWaitFor([&] { return converter.hasPendingConnections(); }, kWaitMs));
  std::unique_ptr<QTcpSocket> peer(converter.nextPendingConnection());
  EXPECT_EQ(line.driver.BytesNotYetSent(), 0);
  // Qt's buffer of one byte keeps the peer from reading on: its window closes.
  peer->setReadBufferSize(1);
  const std::string chunk(1024, 'x');
  std::size_t written = 0;
  for (int i = 0; i < 100000 && line.driver.BytesNotYetSent() == 0; ++i) {
    ASSERT_TRUE(line.driver.SendString(chunk)) << written;
    written += chunk.size();
  }
  EXPECT_GT(line.driver.BytesNotYetSent(), 0);
  peer->setReadBufferSize(0);
  std::size_t got = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        got += static_cast<std::size_t>(peer->readAll().size());
        return got == written && line.driver.BytesNotYetSent() == 0;
      },
      kWaitMs))
      << got << " of " << written;
  line.driver.Disconnect();
  EXPECT_EQ(line.driver.BytesNotYetSent(), 0);
}
#endif

TEST(ListeningLine, ListensOnTheLoopbackUnlessAHostIsNamed) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  ASSERT_TRUE(scale.driver.Connect()) << scale.driver.FailureText().toStdString();
  EXPECT_TRUE(scale.driver.LineName().startsWith(QStringLiteral("127.0.0.1:")))
      << scale.driver.LineName().toStdString();
  EXPECT_TRUE(scale.driver.FramingNotApplied());
  scale.driver.Disconnect();

  WatchedDriver bad(ListeningLineName(QStringLiteral("scale")));
  EXPECT_FALSE(bad.driver.Connect());
  EXPECT_EQ(bad.driver.LastFailure(), PortFailure::Open);
  EXPECT_EQ(bad.driver.FailureText(), QStringLiteral("'scale': the port is a number from 0 to 65535"));
}

// While it listens, its port is its own: another scale asking for it is told the port is busy.
TEST(ListeningLine, ItsPortIsBusyForAnotherWhileItListens) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("127.0.0.1:0")));
  ASSERT_TRUE(scale.driver.Connect());
  const quint16 port = PortOf(scale.driver);
  WatchedDriver second(ListeningLineName(scale.driver.LineName()));
  EXPECT_FALSE(second.driver.Connect());
  EXPECT_EQ(second.driver.LastFailure(), PortFailure::Busy);
  EXPECT_TRUE(second.driver.FailureText().startsWith(QStringLiteral("cannot listen on 127.0.0.1:%1: ").arg(port)))
      << second.driver.FailureText().toStdString();
  // The holder still serves. Its client leaves first, so that no closing connection of the
  // scale's lingers on the port.
  auto client = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*client, kFrame), kFrame);
  client->disconnectFromHost();
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" left")));
  scale.driver.Disconnect();
  EXPECT_TRUE(second.driver.Connect()) << second.driver.FailureText().toStdString();
  EXPECT_EQ(PortOf(second.driver), port);
}

// While it has a client it does not listen, so the system refuses a second one at once, as a
// busy converter's does; when the client leaves, it listens on the same port again.
TEST(ListeningLine, ServesOneClientAtATimeAndTellsOfEachComingAndGoing) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("127.0.0.1:0")));
  scale.driver.setImmediateDelivery(true);
  ASSERT_TRUE(scale.driver.Connect());
  const quint16 port = PortOf(scale.driver);
  auto first = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  EXPECT_TRUE(RefusedBySystem(port));
  EXPECT_EQ(PortKept(port), kPortKeptWhileNotListening);
  // The first is served all the while.
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*first, kFrame), kFrame);
  first->write("ENQ");
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.received == "ENQ"; }, kWaitMs));

  first->disconnectFromHost();
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" left")));
  EXPECT_EQ(scale.driver.LineName(), QStringLiteral("127.0.0.1:%1").arg(port));
  auto third = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 2; }, kWaitMs));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*third, kFrame), kFrame);
  EXPECT_TRUE(scale.driver.Connected());
  HandleWhatIsQueued();
  EXPECT_EQ(scale.lost, 0);
  EXPECT_EQ(scale.Count(QStringLiteral(", one client at a time")), 0);
}

TEST(ListeningLine, BytesWithNoClientAreDroppedAndTheWriteSucceeds) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  ASSERT_TRUE(scale.driver.Connect());
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(scale.driver.SendString(kFrame));
  auto client = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  // clang-format off
  const std::string sentinel("\x02" "SSSSS" "\x03", 7);
  // clang-format on
  EXPECT_TRUE(scale.driver.SendString(sentinel));
  EXPECT_EQ(ReadUntil(*client, sentinel), sentinel);
}

TEST(ListeningLine, AClientThatStopsReadingIsDroppedAndTheScaleGoesOn) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  scale.driver.setOutputTimeout(100);
  ASSERT_TRUE(scale.driver.Connect());
  auto stalled = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  stalled->setReadBufferSize(1);
  // More than the loopback's buffers hold, so the write must wait for a reader who never comes.
  EXPECT_TRUE(scale.driver.SendString(std::string(std::size_t{32} << 20, 'x')));
  EXPECT_TRUE(scale.driver.Connected());
  EXPECT_EQ(scale.Count(QStringLiteral(" ms: dropped")), 1);
  auto next = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 2; }, kWaitMs));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*next, kFrame), kFrame);
}

// A hang-up is a powered-off converter: no listening, so the system refuses every connection,
// and no connection is taken and closed (which a reader would count as the line coming back).
TEST(ListeningLine, AHangupClosesTheClientAndRefusesOthersUntilItIsOver) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  ASSERT_TRUE(scale.driver.Connect());
  const quint16 port = PortOf(scale.driver);
  auto client = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  // Long enough that it cannot end while the test looks at it; the second hang-up ends it.
  ASSERT_TRUE(scale.driver.Hangup(600000));
  EXPECT_TRUE(ClosedByTheOtherEnd(*client));
  EXPECT_TRUE(RefusedBySystem(port));
  EXPECT_EQ(PortKept(port), kPortKeptWhileNotListening);
  EXPECT_TRUE(scale.driver.SendString(kFrame));

  ASSERT_TRUE(scale.driver.Hangup(1));
  ASSERT_TRUE(scale.Noticed(QStringLiteral("the hang-up is over: a client may connect")));
  auto after = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 2; }, kWaitMs));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*after, kFrame), kFrame);
  EXPECT_EQ(scale.Count(QStringLiteral("refused: the line is hung up")), 0);
  HandleWhatIsQueued();
  EXPECT_EQ(scale.lost, 0);

  // A hang-up with no client, and the scale's own address kept through it.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        after->disconnectFromHost();
        return scale.Count(QStringLiteral(" left")) == 1;
      },
      kWaitMs));
  ASSERT_TRUE(scale.driver.Hangup(600000));
  EXPECT_TRUE(RefusedBySystem(port));
  ASSERT_TRUE(scale.driver.Hangup(1));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return scale.Count(QStringLiteral("the hang-up is over: a client may connect")) == 2; }, kWaitMs));
  EXPECT_EQ(scale.driver.LineName(), QStringLiteral("127.0.0.1:%1").arg(port));
  auto last = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 3; }, kWaitMs));
}

// Clients that take nothing, one after another: each is dropped, with a notice why, and the
// next is served. Written in blocks so that the client's own system buffer fills soon.
//
// Linux: up to 1 MB in 1 kB blocks, several times what the client's own system takes (about
// 140 kB here) and far less than a send buffer that the system lets grow holds (megabytes): the
// scale's bound on what a client has not taken drops it. Windows has no such count, so there the
// client is dropped once a write of the scale stalls for the time-out; and under Wine the send
// buffer size the scale asks for never reaches the host's socket, which grows to megabytes (seen
// with ss: a send queue of 900 kB and a 4 MB buffer after 1 MB), so the blocks are larger and go
// on until that buffer is full too.
#ifdef Q_OS_LINUX
constexpr std::size_t kTakeNothingBlock = 1024;
constexpr std::size_t kTakeNothingAtMost = std::size_t{1} << 20;
#else
constexpr std::size_t kTakeNothingBlock = 64 * 1024;
constexpr std::size_t kTakeNothingAtMost = std::size_t{32} << 20;
#endif

TEST(ListeningLine, AClientThatTakesNothingIsDroppedEveryTime) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  scale.driver.setOutputTimeout(200);
  ASSERT_TRUE(scale.driver.Connect());
  const std::string block(kTakeNothingBlock, 'x');
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    auto client = ConnectedClient(scale.driver);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == round; }, kWaitMs));
    // Qt takes one byte from the system and no more.
    client->setReadBufferSize(1);
    const QString name = QStringLiteral("client 127.0.0.1:%1 ").arg(client->localPort());
    std::size_t written = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (written < kTakeNothingAtMost) {
            EXPECT_TRUE(scale.driver.SendString(block));
            written += block.size();
          }
          return scale.Count(QStringLiteral(" ms: dropped")) == round;
        },
        60000))
        << written;
    EXPECT_TRUE(scale.notices.back().startsWith(name)) << scale.notices.back().toStdString();
    // Reading again, it finds the connection closed behind what it had not taken.
    client->setReadBufferSize(0);
    EXPECT_TRUE(ClosedByTheOtherEnd(*client));
  }
  auto next = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 4; }, kWaitMs));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*next, kFrame), kFrame);
  HandleWhatIsQueued();
  EXPECT_EQ(scale.lost, 0);
}

#ifdef Q_OS_LINUX
// A client whose untaken bytes stay past the bound is dropped once the write time-out has passed
// since it last took something, before any write of the scale has to wait for it. The client is
// a plain socket with a small receive buffer, so what it has not taken is what was written less
// what its system holds.
TEST(ListeningLine, AClientPastTheBoundIsDroppedWhenTheTimeoutPassesWithoutAnotherWrite) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  scale.driver.setOutputTimeout(300);
  ASSERT_TRUE(scale.driver.Connect());
  const int client = PlainClient(scale.driver, 2048);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  // Its system still makes room now and then, which counts as taking: the scale is kept past the
  // bound, a block at a time, until the client's system holds all it will.
  const std::string block(512, 'x');
  const std::size_t past = static_cast<std::size_t>(kClientBacklog) + 1024;
  std::size_t written = 0;
  int held = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        EXPECT_EQ(::ioctl(client, FIONREAD, &held), 0);
        if (written - static_cast<std::size_t>(held) <= past) {
          EXPECT_TRUE(scale.driver.SendString(block));
          written += block.size();
        }
        return scale.Count(QStringLiteral(" ms: dropped")) == 1;
      },
      kWaitMs))
      << written << " written, " << held << " held";
  EXPECT_TRUE(scale.notices.back().contains(QStringLiteral(" has not taken "))) << scale.notices.back().toStdString();
  EXPECT_EQ(scale.Count(QStringLiteral(" ms: dropped")), 1);
  ::close(client);
  auto next = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 2; }, kWaitMs));
}
#endif

#ifdef Q_OS_LINUX
// A client that floods requests and never reads, answered as the scale answers (a frame for each
// request): no write waits for it, what waits for it stays within kClientQueue, and it is dropped
// while it still sends, with the idle time-out on too (its requests do not keep it), after which
// the next client is served.
TEST(ListeningLine, AClientThatSendsButNeverReadsIsDroppedWhateverItSends) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  scale.driver.setImmediateDelivery(true);
  scale.driver.setIdleTimeout(60000);
  qint64 mostWaiting = 0;
  scale.driver.OnReceiveData = [&](CommPortDriver* driver, const char* data, std::uint32_t size) {
    for (std::uint32_t i = 0; i < size; ++i) {
      if (data[i] != 'Q') continue;
      EXPECT_TRUE(driver->SendString(kFrame));
      mostWaiting = std::max(mostWaiting, driver->BytesNotYetSent());
    }
  };
  ASSERT_TRUE(scale.driver.Connect());
  const int client = PlainClient(scale.driver);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  const std::string requests = [] {
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "ENQ";
    return many;
  }();
  std::size_t sent = 0;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const ssize_t written = ::send(client, requests.data(), requests.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (written > 0) sent += static_cast<std::size_t>(written);
        return scale.Count(QStringLiteral(" ms: dropped")) == 1;
      },
      60000))
      << sent << " bytes of requests sent";
  EXPECT_TRUE(scale.notices.back().contains(QStringLiteral(" has not taken "))) << scale.notices.back().toStdString();
  EXPECT_LE(mostWaiting, static_cast<qint64>(kClientQueue));
  EXPECT_EQ(scale.driver.BytesNotYetSent(), 0);
  ::close(client);
  auto next = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 2; }, kWaitMs));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*next, kFrame), kFrame);
  EXPECT_EQ(scale.lost, 0);
}
#endif

#ifdef Q_OS_LINUX
// A client that resets its connection before the scale takes it has no address left: it is said
// to have gone at once, never named ":0", and the next client is served.
TEST(ListeningLine, AClientGoneBeforeItWasTakenIsSaidSoAndTheNextIsServed) {
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  ASSERT_TRUE(scale.driver.Connect());
  const int client = PlainClient(scale.driver);
  ASSERT_GE(client, 0);
  // Closed with a reset, before the scale's loop has run.
  const linger reset{1, 0};
  ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset), 0);
  ::close(client);
  auto next = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  EXPECT_EQ(scale.Count(QStringLiteral("a client connected and was gone at once")), 1);
  for (const QString& notice : scale.notices)
    EXPECT_FALSE(notice.contains(QStringLiteral(":0 "))) << notice.toStdString();
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*next, kFrame), kFrame);
}
#endif

// A client that sends nothing for the idle time-out is dropped, with a notice, and the scale
// listens again; one that keeps talking stays, however long that is.
TEST(ListeningLine, AClientSilentForTheIdleTimeoutIsDropped) {
  constexpr int kIdleMs = 2000;
  WatchedDriver scale(ListeningLineName(QStringLiteral("0")));
  scale.driver.setImmediateDelivery(true);
  scale.driver.setIdleTimeout(kIdleMs);
  ASSERT_TRUE(scale.driver.Connect());
  auto talking = ConnectedClient(scale.driver);
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" connected")));
  // Far more than the time-out in all, a byte at a time, each once the last has arrived: every
  // byte starts the time-out again, so a client that talks is never dropped.
  QElapsedTimer connected;
  connected.start();
  while (connected.elapsed() < 2 * kIdleMs + 500) {
    const std::size_t before = scale.received.size();
    talking->write("\x05");
    ASSERT_TRUE(QTest::qWaitFor([&] { return scale.received.size() > before; }, kWaitMs));
  }
  EXPECT_EQ(talking->state(), QAbstractSocket::ConnectedState);
  EXPECT_EQ(scale.Count(QStringLiteral(": dropped")), 0);
  // Now silent: dropped, and the notice names the time-out.
  ASSERT_TRUE(scale.Noticed(QStringLiteral(" sent nothing for 2 s: dropped")));
  EXPECT_TRUE(ClosedByTheOtherEnd(*talking));
  auto next = ConnectedClient(scale.driver);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scale.Count(QStringLiteral(" connected")) == 2; }, kWaitMs));
  EXPECT_TRUE(scale.driver.SendString(kFrame));
  EXPECT_EQ(ReadUntil(*next, kFrame), kFrame);
  HandleWhatIsQueued();
  EXPECT_EQ(scale.lost, 0);
}

}  // namespace
}  // namespace p05a::test
