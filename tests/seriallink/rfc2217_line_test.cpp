// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// RFC 2217 lines beyond the contract rows. The client against scripted servers that refuse, stay
// silent, answer another value or send malformed Telnet; the listening line's server mode against
// a test client that speaks the option byte by byte. Loopback only.
#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/telnet_com_port.h"
#include "seriallink/comm_port_driver.h"

namespace p05a::test {
namespace {

using namespace telnet;

// Upper bound for each wait in the event loop, not a delay: qWaitFor returns as soon as its
// condition holds. It must stay above kComPortAnswerTimeout, since one handshake test waits with
// it for an attempt that ends by that timeout (3000 ms in the texts expected below).
constexpr int kWaitMs = 10000;

// Takes ints so that character literals and values above 7Fh mix in one list without narrowing
// errors. The length comes from the list, so a zero byte is kept: Bytes({106, 0}) is two bytes
// long.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (const int value : values) bytes.push_back(static_cast<char>(value));
  return bytes;
}

std::string Byte(std::uint8_t value) { return std::string(1, static_cast<char>(value)); }

// A server whose answers a test writes: it runs on a thread of its own with blocking sockets,
// since the client's open waits for answers on the test's thread. Each event the client sends
// goes to the script, which returns the bytes to answer with; data goes to received.
class ScriptedServer {
 public:
  using Script = std::function<std::string(const Event& event)>;

  // The thread starts in the body, when all members it uses are constructed. The constructor then
  // blocks until Serve has reported its port, so Name() is valid from the first call. The promise
  // lives in this frame, so Serve may use it for that one report and not later.
  explicit ScriptedServer(Script script) : script_(std::move(script)) {
    std::promise<quint16> port;
    std::future<quint16> listening = port.get_future();
    thread_ = std::thread([this, &port] { Serve(port); });
    port_ = listening.get();
  }
  ~ScriptedServer() {
    // Must come before the join: Serve looks at stop_ between short waits, and with a client still
    // connected nothing else would end its loop. Leaving Serve destroys the client's socket, which
    // is how a test closes the connection from the server's side.
    stop_ = true;
    thread_.join();
  }

  QString Name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(port_); }
  // Sent to the client as they are, from the server's thread.
  void Send(std::string bytes) {
    // The bytes are only queued here; Serve picks them up at the start of a later round, so they
    // may leave some 20 ms after this returns.
    const std::lock_guard lock(mutex_);
    outgoing_ += bytes;
  }
  // Returns a copy made under the lock, because the server's thread may append while the test
  // looks at the result.
  std::string Received() {
    const std::lock_guard lock(mutex_);
    return received_;
  }
  std::vector<Event> Events() {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  void Serve(std::promise<quint16>& port) {
    // Made here and not as a member, because Qt sockets belong to the thread that creates them.
    // The waitFor calls drive them, as this thread runs no event loop.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port.set_value(server.serverPort());
    // Waits in slices of 50 ms so that stop_ is noticed even when no client ever comes. In that
    // case the pending connection below is null and the serving loop is skipped.
    while (!stop_ && !server.waitForNewConnection(50)) {
    }
    // The socket is a child of server. Declared after it, the pointer is destroyed first and takes
    // the socket out of its parent, so it is not deleted twice. One connection is served per
    // ScriptedServer; a second client would get no answer.
    std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
    // One decoder for the whole connection, since a Telnet command may be split between two reads.
    Decoder decoder;
    while (!stop_ && client && client->state() == QAbstractSocket::ConnectedState) {
      std::string out;
      {
        // Takes the queued bytes and leaves the queue empty in one step. The lock ends with this
        // block, so a test calling Send is not held up while the thread waits for the socket
        // below.
        const std::lock_guard lock(mutex_);
        out = std::exchange(outgoing_, {});
      }
      // A timeout here is normal: the round goes on with no events, and queued bytes are still
      // written. When both exist, the queued bytes go out ahead of the script's answers.
      if (client->waitForReadyRead(20)) {
        const QByteArray bytes = client->readAll();
        std::string data;
        std::vector<Event> events;
        decoder.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), data, events);
        // Held while the script runs, so a script must not call Send, Received or Events of its
        // own server: the mutex is not recursive and the thread would lock itself out. Data and
        // events of one read are stored under the same lock and before the answers are written, so
        // a client holding an answer can find its request in Events().
        const std::lock_guard lock(mutex_);
        received_ += data;
        for (const Event& event : events) {
          events_.push_back(event);
          out += script_(event);
        }
      }
      if (!out.empty()) {
        client->write(out.data(), static_cast<qint64>(out.size()));
        // Without an event loop on this thread, the written bytes need this wait to be pushed out.
        client->waitForBytesWritten(kWaitMs);
      }
    }
  }

  // Runs on the server's thread, so whatever a script captures must outlive the server and must
  // not be shared with the test without protection.
  Script script_;
  std::thread thread_;
  quint16 port_ = 0;
  // Atomic because the test's thread sets it while Serve reads it without the mutex. The mutex
  // below covers outgoing_, received_ and events_.
  std::atomic<bool> stop_ = false;
  std::mutex mutex_;
  std::string outgoing_;
  std::string received_;
  std::vector<Event> events_;
};

// What a well-behaved server says: the option taken, every command answered with its value; a
// test changes one answer.
std::string Agreeable(const Event& event) {
  // Answers the client's offer and no other option request. Staying silent on the rest matters in
  // the flood test, where the client's refusals would otherwise draw further answers.
  if (event.kind == Event::Kind::Option && event.verb == kWill && event.option == kComPortOption)
    return Negotiation(kDo, kComPortOption);
  if (event.kind != Event::Kind::Subnegotiation || event.option != kComPortOption) return {};
  const auto message = ReadComPort(event.payload);
  // The true marks a message from the server, which RFC 2217 numbers 100 higher than the client's:
  // a rate asked as command 1 comes back as 101 with the same value. A payload that cannot be read
  // as a message gets no answer.
  return message ? ComPortMessage(message->command, message->value, true) : std::string();
}

// A client driver together with a record of what it reports. The callbacks hold this object's
// address, so it has to stay where it was built.
struct Watched {
  explicit Watched(const QString& name) : driver([name](int) { return name; }) {
    driver.setImmediateDelivery(true);
    driver.OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
      received.append(data, size);
    };
    QObject::connect(&driver, &CommPortDriver::DeviceLost, [this] { ++lost; });
    QObject::connect(&driver, &CommPortDriver::LineDetail, [this](const QString& text) { details.push_back(text); });
  }
  CommPortDriver driver;
  std::string received;
  std::vector<QString> details;
  int lost = 0;
};

TEST(Rfc2217Client, FailsToOpenWithWordsThatSayWhyWhenTheServerDoesNotSetTheLine) {
  // The failure kind depends on how the server falls short: a refusal or silence is
  // PortFailure::Open, an answer with a value other than the one asked for is
  // PortFailure::Setting. The words in says are looked up as a part of the text, because the text
  // begins with an address whose port changes from run to run.
  const struct {
    const char* name;
    ScriptedServer::Script script;
    PortFailure failure;
    const char* says;
  } cases[] = {
      {"refuses the option",
       [](const Event& event) {
         return event.kind == Event::Kind::Option && event.option == kComPortOption ? Negotiation(kDont, kComPortOption)
                                                                                    : std::string();
       },
       PortFailure::Open, "does not set the line (RFC 2217): it refused the COM Port Control option"},
      {"takes the option and answers nothing",
       [](const Event& event) {
         // The rate is the first setting the client sends, so with the option taken and nothing
         // else answered, it is the rate that the failure names.
         return event.kind == Event::Kind::Option && event.option == kComPortOption ? Negotiation(kDo, kComPortOption)
                                                                                    : std::string();
       },
       PortFailure::Open, "did not answer 9600 baud within 3000 ms (RFC 2217)"},
      {"answers nothing at all", [](const Event&) { return std::string(); }, PortFailure::Open,
       "did not answer the COM Port Control option within 3000 ms (RFC 2217)"},
      {"answers another rate",
       [](const Event& event) {
         // Option events carry no COM Port message, so the payload is read for subnegotiations
         // alone; for other events message is empty and the event falls through to Agreeable.
         const auto message = event.kind == Event::Kind::Subnegotiation ? ReadComPort(event.payload) : std::nullopt;
         // Changes this one answer and leaves the rest to Agreeable, so the failure can come from
         // nothing but the rate.
         if (message && message->command == ComPortCommand::SetBaudRate)
           return ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(4800), true);
         return Agreeable(event);
       },
       PortFailure::Setting, "was asked for 9600 baud and answered 4800 baud (RFC 2217)"},
      {"answers another parity",
       [](const Event& event) {
         const auto message = event.kind == Event::Kind::Subnegotiation ? ReadComPort(event.payload) : std::nullopt;
         if (message && message->command == ComPortCommand::SetParity)
           return ComPortMessage(ComPortCommand::SetParity, Byte(ParityCode(ParityValue::ptNONE)), true);
         return Agreeable(event);
       },
       PortFailure::Setting, "was asked for parity odd and answered parity none (RFC 2217)"},
      {"answers a stop size that is none",
       [](const Event& event) {
         const auto message = event.kind == Event::Kind::Subnegotiation ? ReadComPort(event.payload) : std::nullopt;
         // 9 stands for no stop size, so there is no setting to name and the expected text shows
         // the raw byte, 09, instead.
         if (message && message->command == ComPortCommand::SetStopSize)
           return ComPortMessage(ComPortCommand::SetStopSize, Byte(9), true);
         return Agreeable(event);
       },
       PortFailure::Setting, "was asked for 1.5 stop bits and answered a value that means no setting (09)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(c.script);
    Watched line(server.Name());
    // Chosen so that each wrong answer in the table differs from what is asked: 9600 against 4800
    // baud, odd parity against none, 1.5 stop bits against 9. With a matching value the open would
    // succeed and the case would prove nothing.
    line.driver.setSettings({9600, 1, DataBitsValue::db7BITS, ParityValue::ptODD, StopBitsValue::sb1HALFBITS});
    EXPECT_FALSE(line.driver.Connect());
    EXPECT_FALSE(line.driver.Connected());
    EXPECT_EQ(line.driver.LastFailure(), c.failure);
    // The text names where the line is.
    EXPECT_TRUE(line.driver.FailureText().startsWith(server.Name().mid(10))) << line.driver.FailureText().toStdString();
    EXPECT_TRUE(line.driver.FailureText().contains(QString::fromUtf8(c.says)))
        << line.driver.FailureText().toStdString();
  }
}

TEST(Rfc2217Client, SendsTheSettingsWithTheModemLinesAndSaysOnceWhenTheModemLinesGoUnanswered) {
  // Answers all but DTR and RTS, as a port server on a pty does.
  ScriptedServer server([](const Event& event) {
    const auto message = event.kind == Event::Kind::Subnegotiation ? ReadComPort(event.payload) : std::nullopt;
    // Lets the flow control request through to Agreeable and swallows the other SET-CONTROL
    // requests, which here are those for the modem lines.
    if (message && message->command == ComPortCommand::SetControl && message->value != Byte(kControlNoFlow))
      return std::string();
    return Agreeable(event);
  });
  Watched line(server.Name());
  line.driver.setSettings({2400, 1, DataBitsValue::db8BITS, ParityValue::ptEVEN, StopBitsValue::sb2BITS});
  ASSERT_TRUE(line.driver.Connect()) << line.driver.FailureText().toStdString();
  EXPECT_FALSE(line.driver.FramingNotApplied());
  const std::vector<std::string> asked = [&] {
    std::vector<std::string> payloads;
    for (const Event& event : server.Events())
      if (event.kind == Event::Kind::Subnegotiation) payloads.push_back(event.payload);
    return payloads;
  }();
  // Comparing the whole list checks order and that nothing extra was asked: the rate, 8 data bits
  // as {2, 8}, even parity as {3, 3}, 2 stop bits as {4, 2}, no flow control as {5, 1}, then the
  // two modem lines. The codes start at 1 and not 101 because these are the client's messages.
  EXPECT_EQ(asked, (std::vector<std::string>{Bytes({1}) + BaudRateValue(2400), Bytes({2, 8}), Bytes({3, 3}),
                                             Bytes({4, 2}), Bytes({5, 1}), Bytes({5, 8}), Bytes({5, 11})}));
  // Has to be waited for: Connect can succeed before the driver has given up on the two modem
  // lines, and the detail then comes through the event loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !line.details.empty(); }, kWaitMs));
  EXPECT_TRUE(line.details.front().contains(QStringLiteral("did not answer raising DTR and RTS")))
      << line.details.front().toStdString();
  EXPECT_TRUE(line.details.front().endsWith(QStringLiteral("; the line is used without them")))
      << line.details.front().toStdString();
  // Once, and the line is used all the same.
  // clang-format off
  server.Send("\x05" "ok");
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.received == "\x05" "ok"; }, kWaitMs)) << line.received;
  // clang-format on
  EXPECT_EQ(line.details.size(), 1u);
  EXPECT_TRUE(line.driver.Connected());
  EXPECT_EQ(line.lost, 0);
}

TEST(Rfc2217Client, MalformedTelnetAndFloodsFromTheServerNeverCostADataByteNorTheLine) {
  ScriptedServer server(Agreeable);
  Watched line(server.Name());
  ASSERT_TRUE(line.driver.Connect()) << line.driver.FailureText().toStdString();
  std::string flood;
  // Gives DO for even i and WILL for odd i, on options 100 to 149: i = 0 is DO 100, i = 1 is WILL
  // 101, i = 50 is DO 100 again. Each of the 50 options is thus requested 100 times with the same
  // verb. Numbers from 100 up keep these apart from the COM Port option when the refusals are
  // counted below.
  for (int i = 0; i < 5000; ++i) flood += Negotiation(i % 2 ? kWill : kDo, static_cast<std::uint8_t>(i % 50 + 100));
  // Data around: an escaped FFh, a two-byte command, IAC before a non-command, an overlong
  // subnegotiation, a flood of option requests, a subnegotiation cut by a command.
  server.Send(Bytes({'a', kIac, kIac, 'b', kIac, 241, 'c', kIac, 0x05, 'd'}) +
              Subnegotiation(kComPortOption, std::string(500, 'x')) + "e" + flood + "f" +
              Bytes({kIac, kSb, kComPortOption, 1, kIac, kDo, kBinary}) + "g" +
              ComPortMessage(ComPortCommand::NotifyModemState, Byte(0x30), true) + "h");
  // The letters mark the gaps between the malformed pieces, so a lost or extra byte shows where it
  // happened. The doubled IAC becomes one FFh, the two-byte command vanishes between b and c, and
  // IAC before the non-command 05h leaves both bytes as data. The overlong and cut
  // subnegotiations, the flood and the modem state leave nothing.
  const std::string expected = Bytes({'a', 0xff, 'b', 'c', 0xff, 0x05, 'd', 'e', 'f', 'g', 'h'});
  // Waits for enough bytes and not for equality, so surplus data fails at once in the comparison
  // below with both strings shown, instead of running into the timeout.
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.received.size() >= expected.size(); }, kWaitMs)) << line.received;
  EXPECT_EQ(line.received, expected);
  EXPECT_TRUE(line.driver.Connected());
  // Each option request got one refusal, never more (no loop); the sentinel comes after them.
  std::string all;
  // clang-format off
  for (const char c : std::string("\xff" "end\xff", 5)) all += c;
  // clang-format on
  ASSERT_TRUE(line.driver.SendString(all));
  // Five bytes after decoding: each FFh of the sentinel is doubled on the wire. TCP keeps the
  // order, so once the sentinel is here, the refusals sent before it are already in Events().
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.Received().size() >= 5; }, kWaitMs));
  EXPECT_EQ(server.Received(), all);
  std::size_t refusals = 0;
  for (const Event& event : server.Events())
    if (event.kind == Event::Kind::Option && event.option >= 100) ++refusals;
  // Exact in both directions: fewer would mean a request left unanswered, more would mean that
  // repeats or refusals set off further replies.
  EXPECT_EQ(refusals, 5000u);
}

TEST(Rfc2217Client, TheServerClosingIsALostLine) {
  // Held by pointer so that the test can end the server while the line is still open.
  auto server = std::make_unique<ScriptedServer>(Agreeable);
  Watched line(server->Name());
  ASSERT_TRUE(line.driver.Connect()) << line.driver.FailureText().toStdString();
  // Returns once the server's thread has ended and its socket is closed; the driver learns of it
  // in the event loop afterwards.
  server.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.lost == 1; }, kWaitMs));
  EXPECT_EQ(line.driver.LastFailure(), PortFailure::Lost);
  EXPECT_TRUE(line.driver.FailureText().contains(QStringLiteral("closed the connection")));
}

// A server on the test's own thread, which it can share with the client now that the client's
// handshake waits in the event loop: each connection gets said (possibly nothing), then is
// closed or kept.
class SameThreadServer {
 public:
  SameThreadServer(std::string said, bool close) {
    // Captures said and close by value, because the constructor's parameters are gone by the time
    // a client connects.
    QObject::connect(&server_, &QTcpServer::newConnection, [this, said, close] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Takes over a socket that is also a child of server_. connections_ is declared after
        // server_ and so destroyed before it, which keeps the sockets from being deleted twice.
        connections_.emplace_back(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { heard_ += socket->readAll().toStdString(); });
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++gone_; });
        if (!said.empty()) socket->write(said.data(), static_cast<qint64>(said.size()));
        // Closes after the pending data has been written, so the client still gets what was said.
        if (close) socket->disconnectFromHost();
      }
    });
    server_.listen(QHostAddress::LocalHost, 0);
  }
  QString Name() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(server_.serverPort()); }
  // What the clients sent, as it came.
  const std::string& Heard() const { return heard_; }
  int Gone() const { return gone_; }

 private:
  QTcpServer server_;
  std::vector<std::unique_ptr<QTcpSocket>> connections_;
  // Joins the bytes of all clients in order of arrival. It needs no lock, unlike ScriptedServer's
  // record, since server and test share one thread.
  std::string heard_;
  int gone_ = 0;
};

// Has to be built before BeginConnect so that no result is missed. Tests compare ended as a whole,
// so a second report for the same attempt fails them just as a wrong one does.
struct Finishes {
  explicit Finishes(CommPortDriver& driver) {
    QObject::connect(&driver, &CommPortDriver::ConnectFinished, [this](bool open) { ended.push_back(open); });
  }
  std::vector<bool> ended;
};

TEST(Rfc2217Handshake, WaitsInTheEventLoopForAServerThatNeverAnswersAndEndsThereWithWhy) {
  SameThreadServer silent("", false);
  Watched line(silent.Name());
  const Finishes finishes(line.driver);
  // True means that the attempt has begun, not that the line is open; the outcome comes later
  // through ConnectFinished.
  ASSERT_TRUE(line.driver.BeginConnect()) << line.driver.FailureText().toStdString();
  EXPECT_TRUE(line.driver.Connecting());
  EXPECT_FALSE(line.driver.Connected());
  // The server on this thread hears the offer, so the loop runs while the handshake waits.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return silent.Heard().find(Negotiation(kWill, kComPortOption)) != std::string::npos; }, kWaitMs));
  EXPECT_TRUE(line.driver.Connecting()) << "the attempt was still going on";
  EXPECT_TRUE(finishes.ended.empty());
  // Ends by the driver's own answer timeout, as this server stays silent and keeps the connection.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !finishes.ended.empty(); }, kWaitMs));
  EXPECT_EQ(finishes.ended, std::vector<bool>{false});
  EXPECT_FALSE(line.driver.Connecting());
  EXPECT_FALSE(line.driver.Connected());
  EXPECT_EQ(line.driver.LastFailure(), PortFailure::Open);
  EXPECT_TRUE(line.driver.FailureText().endsWith(
      QStringLiteral("did not answer the COM Port Control option within %1 ms (RFC 2217)").arg(kComPortAnswerTimeout)))
      << line.driver.FailureText().toStdString();
  // The attempt's connection goes with it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return silent.Gone() == 1; }, kWaitMs));
}

TEST(Rfc2217Handshake, OpensInTheEventLoopAgainstAServerThatAnswers) {
  // Runs on its own thread, yet the same answers must serve the handshake in the event loop as
  // they serve the blocking Connect.
  ScriptedServer server(Agreeable);
  Watched line(server.Name());
  const Finishes finishes(line.driver);
  ASSERT_TRUE(line.driver.BeginConnect()) << line.driver.FailureText().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !finishes.ended.empty(); }, kWaitMs));
  EXPECT_EQ(finishes.ended, std::vector<bool>{true});
  EXPECT_TRUE(line.driver.Connected());
  EXPECT_FALSE(line.driver.Connecting());
  server.Send("\x05");
  ASSERT_TRUE(QTest::qWaitFor([&] { return line.received == "\x05"; }, kWaitMs)) << line.received;
}

// The connection itself is waited for in the loop too: refused, it ends the attempt there.
TEST(Rfc2217Handshake, ARefusedConnectionEndsTheAttemptInTheLoop) {
  quint16 port = 0;
  {
    // Listening and then closing yields a port number where nobody listens; a fixed number might
    // be in use on the machine.
    QTcpServer gone;
    ASSERT_TRUE(gone.listen(QHostAddress::LocalHost, 0));
    port = gone.serverPort();
  }
  Watched line(QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
  const Finishes finishes(line.driver);
  ASSERT_TRUE(line.driver.BeginConnect());
  // Still connecting right after the call: the refusal is not reported until the event loop runs.
  EXPECT_TRUE(line.driver.Connecting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !finishes.ended.empty(); }, kWaitMs));
  EXPECT_EQ(finishes.ended, std::vector<bool>{false});
  EXPECT_TRUE(line.driver.FailureText().contains(QStringLiteral("refused the connection")))
      << line.driver.FailureText().toStdString();
}

TEST(Rfc2217Handshake, ADisconnectEndsTheAttemptWithoutAWord) {
  SameThreadServer silent("", false);
  Watched line(silent.Name());
  const Finishes finishes(line.driver);
  ASSERT_TRUE(line.driver.BeginConnect());
  // Bytes heard prove that the connection stands and the handshake is under way, so the Disconnect
  // below interrupts the wait for an answer and not the connecting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !silent.Heard().empty(); }, kWaitMs));
  line.driver.Disconnect();
  EXPECT_FALSE(line.driver.Connecting());
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.Gone() == 1; }, kWaitMs));
  // The sentinel: a timer started after the attempt's own, as long, fires after it would have.
  bool sentinel = false;
  QTimer::singleShot(kComPortAnswerTimeout, Qt::PreciseTimer, [&] { sentinel = true; });
  // The allowance is added on top of the timer's own length, so a slow machine does not end the
  // wait before the sentinel fires.
  ASSERT_TRUE(QTest::qWaitFor([&] { return sentinel; }, kWaitMs + kComPortAnswerTimeout));
  // Empty even now: neither the Disconnect nor a leftover timer reported a result.
  EXPECT_TRUE(finishes.ended.empty());
  EXPECT_EQ(line.lost, 0);
}

// A port server that cannot serve (ser2net's device missing, its port held) says why and closes:
// its words are the reason, whether it said them before or after taking the option.
TEST(Rfc2217Handshake, AServerThatClosesAfterSayingWhyIsTakenAtItsWord) {
  // Covers words sent before the option is taken and after it, silence, and bytes that are not
  // text. The quoted reason comes without the line end that was sent; {02h, 30h, 03h} contains
  // control characters and is not quoted, so the text falls back to that of a server that said
  // nothing.
  const struct {
    const char* name;
    std::string said;
    const char* reason;
  } cases[] = {
      {"device missing, at once", "Device open failure: Value or file not found\r\n",
       "closed the connection, saying \"Device open failure: Value or file not found\""},
      {"port in use, after the option", Negotiation(kDo, kComPortOption) + "Port already in use\r\n",
       "closed the connection, saying \"Port already in use\""},
      {"nothing said", "", "closed the connection before it answered the COM Port Control option (RFC 2217)"},
      {"data that is no text", Bytes({0x02, 0x30, 0x03}), "closed the connection before it answered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SameThreadServer refusing(c.said, true);
    Watched line(refusing.Name());
    const Finishes finishes(line.driver);
    // The server may close so early that BeginConnect itself fails. Then there is no result to
    // wait for, and the checks below hold for both ways of failing.
    if (line.driver.BeginConnect()) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !finishes.ended.empty(); }, kWaitMs));
    }
    EXPECT_FALSE(line.driver.Connected());
    EXPECT_EQ(line.driver.LastFailure(), PortFailure::Open);
    EXPECT_TRUE(line.driver.FailureText().contains(QString::fromLatin1(c.reason)))
        << line.driver.FailureText().toStdString();
  }
}

// The listening line as a server, and a test client that writes the option by hand.
class Rfc2217Server : public ::testing::Test {
 protected:
  void Start(bool refuseSettings) {
    // Set, like the callbacks below, before Connect, so that the first client already meets the
    // server mode and its first notice is recorded.
    driver.setComPortServer(true, refuseSettings);
    driver.setImmediateDelivery(true);
    driver.OnReceiveData = [this](CommPortDriver*, const char* data, std::uint32_t size) {
      received.append(data, size);
    };
    QObject::connect(&driver, &CommPortDriver::LineNotice, [this](const QString& text) { notices.push_back(text); });
    QObject::connect(&driver, &CommPortDriver::FarEndSettings,
                     [this](const SerialSettings& settings) { farEnd.push_back(settings); });
    ASSERT_TRUE(driver.Connect()) << driver.FailureText().toStdString();
    // The driver listens on port 0, which lets the system choose, so the real port has to be read
    // from the last part of the line's name.
    client.connectToHost(QHostAddress::LocalHost, driver.LineName().section(QLatin1Char(':'), -1).toUShort());
    // May block although the driver shares this thread: the system completes the connection for a
    // listening socket, and the driver accepts it when the event loop next runs.
    ASSERT_TRUE(client.waitForConnected(kWaitMs));
  }
  void Say(const std::string& bytes) {
    client.write(bytes.data(), static_cast<qint64>(bytes.size()));
    // Shows that the bytes were handed to the system, not that the driver has read them; the tests
    // wait separately for their effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.bytesToWrite() == 0; }, kWaitMs));
  }
  // What the server sent, decoded, once count subnegotiations came.
  void Answers(std::size_t count) {
    // The count runs over the whole test, as events is never cleared: a second call has to include
    // the answers already seen by the first.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const QByteArray bytes = client.readAll();
          decoder.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), data, events);
          std::size_t subs = 0;
          for (const Event& event : events) subs += event.kind == Event::Kind::Subnegotiation ? 1 : 0;
          // Accepts more than count, so an extra answer that came along appears in AnswerPayloads
          // and fails the comparison there.
          return subs >= count;
        },
        kWaitMs));
  }
  // Keeps the order of arrival, which the tests compare. Option replies are left out, as they are
  // looked for separately.
  std::vector<std::string> AnswerPayloads() const {
    std::vector<std::string> payloads;
    for (const Event& event : events)
      if (event.kind == Event::Kind::Subnegotiation) payloads.push_back(event.payload);
    return payloads;
  }

  CommPortDriver driver{[](int) { return QStringLiteral("listen://127.0.0.1:0"); }};
  QTcpSocket client;
  std::string received;
  std::vector<QString> notices;
  std::vector<SerialSettings> farEnd;
  Decoder decoder;
  std::string data;
  std::vector<Event> events;
};

TEST_F(Rfc2217Server, TakesTheClientsSettingsSaysEachAndAnswersEveryCommand) {
  Start(false);
  // All in one write, so the driver has to take several commands out of the same data and answer
  // them in order.
  Say(Negotiation(kWill, kComPortOption) + Negotiation(kDo, kEcho) +
      ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(9600), false) +
      ComPortMessage(ComPortCommand::SetDataSize, Byte(7), false) +
      ComPortMessage(ComPortCommand::SetParity, Byte(ParityCode(ParityValue::ptODD)), false) +
      ComPortMessage(ComPortCommand::SetStopSize, Byte(1), false) +
      // Asks: what is in force, changing nothing.
      ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(0), false) +
      ComPortMessage(ComPortCommand::SetControl, Byte(kControlNoFlow), false) +
      ComPortMessage(ComPortCommand::SetControl, Byte(kControlDtrOn), false) +
      ComPortMessage(ComPortCommand::PurgeData, Byte(1), false));
  // Eight commands and the modem state that comes unasked make nine. Each answer carries the
  // command's number plus 100, and the question with rate 0 is answered with the 9600 set before
  // it.
  Answers(9);
  // The modem lines are told once the option is taken: CTS and DSR raised.
  EXPECT_EQ(AnswerPayloads(),
            (std::vector<std::string>{Bytes({107, 0x30}), Bytes({101}) + BaudRateValue(9600), Bytes({102, 7}),
                                      Bytes({103, 2}), Bytes({104, 1}), Bytes({101}) + BaudRateValue(9600),
                                      Bytes({105, 1}), Bytes({105, 8}), Bytes({112, 1})}));
  // The option taken, echo refused.
  EXPECT_NE(std::find(events.begin(), events.end(), Event{Event::Kind::Option, kDo, kComPortOption, {}}), events.end());
  // DO asks the server to perform the option itself, so its refusal is WONT and not DONT.
  EXPECT_NE(std::find(events.begin(), events.end(), Event{Event::Kind::Option, kWont, kEcho, {}}), events.end());
  const SerialSettings set{9600, 1, DataBitsValue::db7BITS, ParityValue::ptODD, StopBitsValue::sb1BITS};
  ASSERT_FALSE(farEnd.empty());
  // Settings arrive one by one, so the last report is the one that holds all four.
  EXPECT_EQ(farEnd.back(), set);
  EXPECT_EQ(driver.Settings(), set);
  // The first notice tells of the client's arrival and has its name as the second word. The
  // client's port differs between runs, so the name is taken from there for the texts expected
  // next.
  const QString who = notices.at(0).section(QLatin1Char(' '), 1, 1);
  // Exactly four notices after the first: the question about the rate, the controls and the purge
  // change no setting and are not announced.
  EXPECT_EQ(
      std::vector<QString>(notices.begin() + 1, notices.end()),
      (std::vector<QString>{
          QStringLiteral("client %1 set 9600 baud").arg(who), QStringLiteral("client %1 set 7 data bits").arg(who),
          QStringLiteral("client %1 set parity odd").arg(who), QStringLiteral("client %1 set 1 stop bits").arg(who)}));
  // Data both ways, FFh escaped on the wire.
  Say(Bytes({'E', 'N', 'Q', kIac, kIac, 0x05}));
  // Six bytes were sent and five are expected, as the doubled IAC stands for one FFh.
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() >= 5; }, kWaitMs));
  EXPECT_EQ(received, Bytes({'E', 'N', 'Q', 0xff, 0x05}));
  ASSERT_TRUE(driver.SendString(Bytes({0x02, 0xff, 0x03})));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Reads and decodes here because Answers counts subnegotiations and would not notice plain
        // data.
        const QByteArray bytes = client.readAll();
        decoder.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), data, events);
        return data.size() >= 3;
      },
      kWaitMs));
  EXPECT_EQ(data, Bytes({0x02, 0xff, 0x03}));
}

TEST_F(Rfc2217Server, RefusingAnswersEachSettingWithTheOneInForce) {
  // Set before the line opens, so these are the settings in force that the refusals must quote.
  driver.setSettings({4800, 1, DataBitsValue::db8BITS, ParityValue::ptEVEN, StopBitsValue::sb2BITS});
  Start(true);
  Say(Negotiation(kWill, kComPortOption) + ComPortMessage(ComPortCommand::SetBaudRate, BaudRateValue(9600), false) +
      ComPortMessage(ComPortCommand::SetParity, Byte(ParityCode(ParityValue::ptNONE)), false) +
      ComPortMessage(ComPortCommand::SetStopSize, Byte(2), false));
  // The unasked modem state and one answer for each of the three requests; a refused setting is
  // still answered.
  Answers(4);
  EXPECT_EQ(AnswerPayloads(), (std::vector<std::string>{Bytes({107, 0x30}), Bytes({101}) + BaudRateValue(4800),
                                                        Bytes({103, 3}), Bytes({104, 2})}));
  EXPECT_TRUE(farEnd.empty());
  EXPECT_EQ(driver.Settings().baudRate, 4800);
  // The client's arrival and two refusals. The request for 2 stop bits matches the setting in
  // force, so it is answered but not announced as refused.
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_TRUE(notices[1].endsWith(QStringLiteral(" asked for 9600 baud: refused, the line keeps its settings")))
      << notices[1].toStdString();
  EXPECT_TRUE(notices[2].endsWith(QStringLiteral(" asked for parity none: refused, the line keeps its settings")));
}

// The modem lines and the controls a scale has: polls answered with a state byte, a mask kept,
// each SET-CONTROL answered with the state the scale keeps, and a value that means nothing refused
// with no state claimed for it. The sentinel after the refused one is answered.
TEST_F(Rfc2217Server, AnswersModemStatePollsAndControlsWithTheStateItKeeps) {
  Start(false);
  // The order matters: the mask is set just before the last poll. The modem state 30h, CTS and
  // DSR, then shrinks under mask 10h to 10h, CTS alone.
  const struct {
    const char* name;
    std::string asked;
    std::string answered;  // empty: no answer
  } cases[] = {
      {"modem state poll", ComPortMessage(ComPortCommand::NotifyModemState, "", false), Bytes({107, 0x30})},
      {"line state poll", ComPortMessage(ComPortCommand::NotifyLineState, "", false), Bytes({106, 0})},
      {"XON/XOFF", ComPortMessage(ComPortCommand::SetControl, Byte(2), false), Bytes({105, 1})},
      {"BREAK on", ComPortMessage(ComPortCommand::SetControl, Byte(5), false), Bytes({105, 6})},
      {"DTR off", ComPortMessage(ComPortCommand::SetControl, Byte(kControlDtrOff), false), Bytes({105, 8})},
      {"RTS asked", ComPortMessage(ComPortCommand::SetControl, Byte(10), false), Bytes({105, 11})},
      {"inbound hardware flow", ComPortMessage(ComPortCommand::SetControl, Byte(16), false), Bytes({105, 14})},
      {"a value that means nothing", ComPortMessage(ComPortCommand::SetControl, Byte(42), false), ""},
      {"CTS alone heard", ComPortMessage(ComPortCommand::SetModemStateMask, Byte(0x10), false), Bytes({111, 0x10})},
      {"poll under the mask", ComPortMessage(ComPortCommand::NotifyModemState, "", false), Bytes({107, 0x10})},
  };
  Say(Negotiation(kWill, kComPortOption));
  // Waits for the unasked modem state first, so that it stands at the head of the answers, where
  // wanted expects it.
  Answers(1);
  std::string all;
  for (const auto& c : cases) all += c.asked;
  Say(all);
  std::vector<std::string> wanted{Bytes({107, 0x30})};
  // A case without an answer adds nothing, so the next case's answer must follow directly. Any
  // reply to the value 42 would shift the list and fail the comparison.
  for (const auto& c : cases)
    if (!c.answered.empty()) wanted.push_back(c.answered);
  Answers(wanted.size());
  EXPECT_EQ(AnswerPayloads(), wanted);
  // Searched by its ending and counted, so the check depends neither on the client's name nor on
  // the notice's place among the others.
  EXPECT_EQ(
      std::count_if(notices.begin(), notices.end(),
                    [](const QString& text) {
                      return text.endsWith(QStringLiteral("SET-CONTROL 42, which means nothing (RFC 2217): refused"));
                    }),
      1);
}

}  // namespace
}  // namespace p05a::test
