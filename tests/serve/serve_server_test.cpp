// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve's server against real sockets in one process: a scale on the fake line and clock
// behind it, and clients of our own on the other side (raw TCP for HTTP, so that broken requests
// can be sent; Qt's WebSocket client). Every wait is on a condition, with a generous bound.
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "serve/scale_reader.h"
#include "serve/server.h"
#include "tests/cli/fake_clock.h"
#include "tests/cli/fake_line.h"

namespace p05a {
namespace {

constexpr int kWaitMs = 30'000;

std::string Frame(const std::string& field) { return "\x02" + field + "\x03"; }

struct Answer {
  int status = 0;
  std::string head;
  std::string body;
  bool closed = false;
};

// A raw HTTP client: sends bytes, reads an answer with its Content-Length, or what came before the close.
class RawClient {
 public:
  explicit RawClient(quint16 port) {
    socket_.connectToHost(QHostAddress::LocalHost, port);
    // Waited for on the loop: the server in this thread must go on accepting meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, kWaitMs));
  }
  void Send(const std::string& bytes) {
    socket_.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket_.flush();
  }
  // Waits until an answer is whole (or the connection closed) and takes it.
  Answer Read() {
    Answer answer;
    const bool whole = QTest::qWaitFor(
        [&] {
          received_ += socket_.readAll().toStdString();
          if (socket_.state() == QAbstractSocket::UnconnectedState) {
            received_ += socket_.readAll().toStdString();
            answer.closed = true;
            return true;
          }
          return Whole();
        },
        kWaitMs);
    EXPECT_TRUE(whole) << "no whole answer; so far: " << received_;
    const std::size_t end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return answer;
    answer.head = received_.substr(0, end + 2);
    answer.status = std::stoi(received_.substr(9, 3));
    const std::size_t length = Length(answer.head);
    answer.body = received_.substr(end + 4, length == std::string::npos ? std::string::npos : length);
    received_.erase(0, std::min(received_.size(), end + 4 + answer.body.size()));
    return answer;
  }
  // Reads until text has arrived (a stream's event).
  std::string ReadUntil(const std::string& text) {
    const bool arrived = QTest::qWaitFor(
        [&] {
          received_ += socket_.readAll().toStdString();
          return received_.find(text) != std::string::npos || socket_.state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs);
    EXPECT_TRUE(arrived) << "waited for " << text << "; so far: " << received_;
    return received_;
  }
  bool WaitClosed() {
    return QTest::qWaitFor(
        [&] {
          socket_.readAll();
          return socket_.state() == QAbstractSocket::UnconnectedState;
        },
        kWaitMs);
  }
  QTcpSocket& Socket() { return socket_; }

 private:
  static std::size_t Length(const std::string& head) {
    const std::size_t at = head.find("Content-Length: ");
    return at == std::string::npos ? std::string::npos : std::stoul(head.substr(at + 16));
  }
  bool Whole() const {
    const std::size_t end = received_.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::size_t length = Length(received_.substr(0, end + 2));
    return length != std::string::npos && received_.size() >= end + 4 + length;
  }

  QTcpSocket socket_;
  std::string received_;
};

std::string Get(const std::string& target, const std::string& headers = {}) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

class ServerFixture : public ::testing::Test {
 protected:
  void Start(ServerOptions options = {}) {
    options.port = 0;
    ScaleConfig config;
    config.id = "truck";
    config.stable = 2;
    server_ = std::make_unique<Server>(options, clock_);
    reader_ = std::make_unique<ScaleReader>(config, line_, clock_,
                                            [this](const ScaleEvent& event) { server_->Publish(event); });
    server_->AddScale(*reader_);
    QString error;
    ASSERT_TRUE(server_->Listen(error)) << error.toStdString();
    reader_->Start();
  }
  quint16 Port() const { return server_->Port(); }
  Answer Ask(const std::string& request) {
    RawClient client(Port());
    client.Send(request);
    return client.Read();
  }
  void Send(const std::string& field) { line_.Receive(Frame(field)); }
  // The scale is read and answered for: a frame goes in, the next GET sees it.
  void ExpectStillServing(const std::string& field) {
    SCOPED_TRACE("serving " + field);
    Send(field);
    const Answer answer = Ask(Get("/api/scales/truck"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("\"field\": \"" + field + "\""), std::string::npos) << answer.body;
  }

  test::FakeClock clock_;
  test::FakeLine line_{clock_};
  std::unique_ptr<Server> server_;
  std::unique_ptr<ScaleReader> reader_;
};

TEST_F(ServerFixture, RoutesAnswerReadingsAndErrorsAsJson) {
  Start();
  Send("00123");
  const struct {
    std::string request;
    int status;
    std::string body;  // a part of it
  } cases[] = {
      {Get("/api/scales"), 200, "{\"scales\": [{\"scale\": \"truck\", \"state\": \"stable\", \"field\": \"00123\""},
      {Get("/api/scales/truck"), 200, "\"weight\": 123, \"seq\": 1"},
      {Get("/api/scales/lorry"), 404, "{\"error\": \"no scale lorry\"}"},
      {Get("/api/nothing"), 404, "no such path"},
      {Get("/api/scales?x=1"), 400, "unknown parameter 'x'"},
      {Get("/api/scales/truck/weight?timeout=abc"), 400, "timeout is milliseconds"},
      {"POST /api/scales HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405, "GET, HEAD and OPTIONS"},
      {"DELETE /api/scales/truck HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405, "error"},
      {Get("/healthz"), 200, "\"online\": true"},
      {Get("/metrics"), 200, "p05a_serve_frames_total{scale=\"truck\"} 1"},
      {Get("/api/ws"), 400, "WebSocket"},
  };
  for (const auto& c : cases) {
    const Answer answer = Ask(c.request);
    EXPECT_EQ(answer.status, c.status) << c.request << answer.head;
    EXPECT_NE(answer.body.find(c.body), std::string::npos) << c.request << " -> " << answer.body;
  }
  // HEAD: the GET's headers, no body; the next request on the connection is answered after it.
  RawClient client(Port());
  client.Send("HEAD /api/scales/truck HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + Get("/healthz"));
  Answer head = client.Read();
  EXPECT_EQ(head.status, 200);
  EXPECT_NE(head.head.find("Content-Length: 1"), std::string::npos);
  // Read() took the Content-Length bytes of the next answer for this one's body: HEAD has none.
  EXPECT_EQ(head.body.rfind("HTTP/1.1 200", 0), 0u) << head.body;
}

TEST_F(ServerFixture, WeightWaitsForTheNextReadingOrCaptureAndSaysOfflineAndTimeOut) {
  Start();
  Send("00100");
  RawClient next(Port());
  next.Send(Get("/api/scales/truck/weight"));
  RawClient stable(Port());
  stable.Send(Get("/api/scales/truck/weight?stable=1"));
  // Both are waiting once the gate counts their connections as streams; a sentinel request shows it.
  EXPECT_EQ(Ask(Get("/healthz")).status, 200);
  EXPECT_NE(Ask(Get("/metrics")).body.find("p05a_serve_clients{kind=\"waiting\"} 2"), std::string::npos);
  Send("IIIII");
  Answer answer = next.Read();
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"state\": \"unstable\""), std::string::npos) << answer.body;
  Send("00250");
  Send("00250");
  answer = stable.Read();
  EXPECT_EQ(answer.status, 200);
  EXPECT_NE(answer.body.find("\"weight\": 250"), std::string::npos) << answer.body;

  EXPECT_EQ(Ask(Get("/api/scales/truck/weight?timeout=50")).status, 504);

  RawClient waiting(Port());
  waiting.Send(Get("/api/scales/truck/weight?stable=1"));
  EXPECT_EQ(Ask(Get("/healthz")).status, 200);
  line_.Lose();
  answer = waiting.Read();
  EXPECT_EQ(answer.status, 503);
  EXPECT_EQ(Ask(Get("/api/scales/truck/weight")).status, 503);
  const Answer health = Ask(Get("/healthz"));
  EXPECT_EQ(health.status, 503);
  EXPECT_NE(health.body.find("\"online\": false"), std::string::npos);
}

TEST_F(ServerFixture, EventsCarryEachChangeInOrderAndLastEventIdResumes) {
  Start();
  RawClient events(Port());
  events.Send(Get("/api/scales/truck/events"));
  std::string text = events.ReadUntil("event: reading");
  EXPECT_NE(text.find("Content-Type: text/event-stream"), std::string::npos);
  Send("IIIII");
  Send("00123");
  Send("00123");
  line_.Lose();
  text = events.ReadUntil("event: offline");
  const std::vector<std::string> order{"event: online", "event: reading", "event: captured", "event: offline"};
  std::size_t at = 0;
  for (const std::string& each : order) {
    at = text.find(each, at);
    ASSERT_NE(at, std::string::npos) << each << " missing or out of order in:\n" << text;
  }
  // The id of the "online" event: a client back with it gets what came after, never it again.
  const std::size_t online = text.find("event: online");
  const std::size_t idAt = text.rfind("id: ", online);
  const std::string id = text.substr(idAt + 4, text.find('\n', idAt) - idAt - 4);
  RawClient back(Port());
  back.Send(Get("/api/scales/truck/events", "Last-Event-ID: " + id + "\r\n"));
  text = back.ReadUntil("event: offline");
  EXPECT_EQ(text.find("event: online"), std::string::npos) << text;
  EXPECT_NE(text.find("event: captured"), std::string::npos) << text;
}

TEST_F(ServerFixture, HeadOnAStreamIsItsHeadersAndTheConnectionGoesOn) {
  Start();
  Send("00123");
  RawClient client(Port());
  client.Send("HEAD /api/scales/truck/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + Get("/healthz"));
  // The sentinel: the next request's answer, which must follow the headers at once.
  const std::string text = client.ReadUntil("\"status\": \"ok\"}");
  const std::size_t end = text.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << text;
  EXPECT_EQ(text.rfind("HTTP/1.1 200", 0), 0u) << text;
  EXPECT_NE(text.substr(0, end).find("Content-Type: text/event-stream"), std::string::npos) << text;
  EXPECT_EQ(text.substr(end + 4).rfind("HTTP/1.1 200", 0), 0u) << "a body after the head:\n" << text;
  EXPECT_EQ(server_->EventClients(), 0);
}

TEST_F(ServerFixture, WebSocketStartsWithTheReadingsThenCarriesEvents) {
  Start();
  Send("00042");
  QWebSocket socket;
  std::vector<QString> messages;
  QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& m) { messages.push_back(m); });
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws?scale=truck").arg(Port())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 1; }, kWaitMs));
  EXPECT_TRUE(
      messages[0].startsWith("{\"event\": \"reading\", \"reading\": {\"scale\": \"truck\", \"state\": \"stable\""))
      << messages[0].toStdString();
  Send("00043");
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages.size() == 2; }, kWaitMs));
  EXPECT_TRUE(messages[1].contains("\"field\": \"00043\""));
  // Its connection counts no more once it is gone.
  socket.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() == 0; }, kWaitMs)) << server_->HttpClients();
}

TEST_F(ServerFixture, ATokenGuardsEveryRequestButThePreflightAndThePage) {
  ServerOptions options;
  options.token = "s3cret";
  options.allowedOrigins = {"https://pos.example.com"};
  options.tokenWaitMs = 500;
  Start(options);
  EXPECT_EQ(Ask(Get("/api/scales")).status, 401);
  EXPECT_EQ(Ask(Get("/api/scales", "Authorization: Bearer wrong\r\n")).status, 401);
  EXPECT_EQ(Ask(Get("/api/scales", "Authorization: Bearer s3cret\r\n")).status, 200);
  // With a token, the token is the guard: any Host is answered.
  EXPECT_EQ(Ask("GET /healthz HTTP/1.1\r\nHost: scales.example\r\nAuthorization: Bearer s3cret\r\n\r\n").status, 200);
  EXPECT_EQ(Ask(Get("/")).status, 200);
  const Answer preflight =
      Ask("OPTIONS /api/scales HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://pos.example.com\r\n"
          "Access-Control-Request-Method: GET\r\nAccess-Control-Request-Private-Network: true\r\n\r\n");
  EXPECT_EQ(preflight.status, 204);
  EXPECT_NE(preflight.head.find("Access-Control-Allow-Origin: https://pos.example.com"), std::string::npos);
  EXPECT_NE(preflight.head.find("Access-Control-Allow-Private-Network: true"), std::string::npos);
  const Answer cors = Ask(Get("/api/scales", "Origin: https://pos.example.com\r\nAuthorization: Bearer s3cret\r\n"));
  EXPECT_EQ(cors.status, 200);
  EXPECT_NE(cors.head.find("Access-Control-Allow-Origin: https://pos.example.com"), std::string::npos);
  const Answer other = Ask(Get("/api/scales", "Origin: https://evil.example\r\nAuthorization: Bearer s3cret\r\n"));
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(other.head.find("Access-Control-Allow-Origin"), std::string::npos);
  EXPECT_EQ(Ask("OPTIONS /api/scales HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: https://evil.example\r\n\r\n").status, 403);

  // A WebSocket brings the token as its first message; until then it gets nothing.
  QWebSocket good;
  std::vector<QString> messages;
  QObject::connect(&good, &QWebSocket::textMessageReceived, [&](const QString& m) { messages.push_back(m); });
  QObject::connect(&good, &QWebSocket::connected, [&] { good.sendTextMessage("{\"token\": \"s3cret\"}"); });
  good.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(Port())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, kWaitMs));
  EXPECT_TRUE(messages[0].contains("\"scale\": \"truck\""));

  for (const char* token : {"{\"token\": \"wrong\"}", ""}) {
    QWebSocket bad;
    QObject::connect(&bad, &QWebSocket::connected, [&] {
      if (*token) bad.sendTextMessage(QString::fromLatin1(token));
    });
    bool said = false;
    QObject::connect(&bad, &QWebSocket::textMessageReceived, [&] { said = true; });
    bad.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(Port())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return bad.state() == QAbstractSocket::UnconnectedState; }, kWaitMs)) << token;
    EXPECT_EQ(bad.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated) << token;
    EXPECT_FALSE(said) << token;
  }
}

TEST_F(ServerFixture, WebSocketUpgradesFromAnotherOriginOrHostAreRefused) {
  Start();
  const std::string upgrade =
      "GET /api/ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  Answer answer = Ask(upgrade + "Host: 127.0.0.1\r\nOrigin: https://evil.example\r\n\r\n");
  EXPECT_EQ(answer.status, 403);
  answer = Ask(upgrade + "Host: evil.example\r\n\r\n");
  EXPECT_EQ(answer.status, 403);
  answer = Ask(Get("/api/scales").replace(Get("/api/scales").find("Host: 127.0.0.1"), 15, "Host: evil.example"));
  EXPECT_EQ(answer.status, 403);
  // A second Host, which one check might read and another not, is no request.
  answer = Ask(upgrade + "Host: 127.0.0.1\r\nHost: evil.example\r\n\r\n");
  EXPECT_EQ(answer.status, 400);
  EXPECT_NE(answer.body.find("more than one host header"), std::string::npos) << answer.body;
  answer = Ask("GET /elsewhere HTTP/1.1\r\nUpgrade: websocket\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(answer.status, 404);
  // The page's own origin is allowed.
  QWebSocket own;
  QNetworkRequest request(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(Port())));
  request.setRawHeader("Origin", QStringLiteral("http://127.0.0.1:%1").arg(Port()).toLatin1());
  bool said = false;
  QObject::connect(&own, &QWebSocket::textMessageReceived, [&] { said = true; });
  own.open(request);
  EXPECT_TRUE(QTest::qWaitFor([&] { return said; }, kWaitMs));
}

TEST_F(ServerFixture, BrokenAndHostileClientsAreAnsweredOrClosedAndTheScaleGoesOnBeingRead) {
  ServerOptions options;
  options.requestTimeoutMs = 300;
  Start(options);
  // Malformed request line, header line, and a head over 16 KB.
  EXPECT_EQ(Ask("GARBAGE\r\n\r\n").status, 400);
  EXPECT_EQ(Ask("GET / HTTP/1.1\r\nno colon here\r\n\r\n").status, 400);
  {
    RawClient big(Port());
    big.Send("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: " + std::string(17 * 1024, 'a'));
    const Answer answer = big.Read();
    EXPECT_EQ(answer.status, 431);
    EXPECT_TRUE(big.WaitClosed());
  }
  ExpectStillServing("00001");
  // A client that sends a byte now and then never completes a request: it is closed.
  {
    RawClient slow(Port());
    const std::string request = Get("/api/scales");
    int sent = 0;
    const bool closed = QTest::qWaitFor(
        [&] {
          if (slow.Socket().state() == QAbstractSocket::UnconnectedState) return true;
          if (sent < static_cast<int>(request.size()) - 1) slow.Send(request.substr(sent++, 1));
          QTest::qWait(20);
          return false;
        },
        kWaitMs);
    EXPECT_TRUE(closed);
    EXPECT_LT(sent, static_cast<int>(request.size()) - 1) << "the whole request went out before the close";
  }
  ExpectStillServing("00002");
  // A thousand connections opened and dropped at once.
  {
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 1000; ++i) {
      sockets.push_back(std::make_unique<QTcpSocket>());
      sockets.back()->connectToHost(QHostAddress::LocalHost, Port());
      if (i % 3 == 0) sockets.back()->write("GET /api/sca");
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() > 0; }, kWaitMs));
    for (auto& socket : sockets) socket->abort();
  }
  // The backlog takes them all, so the server holds as many as it serves until it sees them gone:
  // a client before then is one too many.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() == 0; }, kWaitMs)) << server_->HttpClients();
  ExpectStillServing("00003");
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() <= 1; }, kWaitMs)) << server_->HttpClients();
}

TEST_F(ServerFixture, AnUpgradeThatIsNoHandshakeLeavesNothingBehind) {
  Start();
  const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
  const struct {
    std::string version;
    std::string fields;
    int status;  // 0: the library's to refuse
  } cases[] = {
      {"1.1", "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n", 400},
      {"1.1", "Connection: Upgrade\r\nSec-WebSocket-Version: 7\r\n" + key, 400},
      {"1.1", "Sec-WebSocket-Version: 13\r\n" + key, 400},
      {"1.0", "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\n" + key, 0},
  };
  for (const auto& c : cases) {
    RawClient client(Port());
    client.Send("GET /api/ws HTTP/" + c.version + "\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n" + c.fields + "\r\n");
    if (c.status != 0) {
      const Answer answer = client.Read();
      EXPECT_EQ(answer.status, c.status) << c.fields;
      EXPECT_NE(answer.body.find("Sec-WebSocket-Version: 13"), std::string::npos) << answer.body;
    } else {
      EXPECT_EQ(client.ReadUntil("\r\n\r\n").find(" 101 "), std::string::npos) << c.fields;
    }
  }
  // Each connection is freed once its client has gone, and so is its note.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() == 0 && server_->PendingUpgrades() == 0; }, kWaitMs))
      << server_->HttpClients() << " connections, " << server_->PendingUpgrades() << " upgrades noted";
  ExpectStillServing("00001");
}

TEST_F(ServerFixture, WebSocketFramesWithBadLengthsCloseTheClientOnly) {
  Start();
  RawClient raw(Port());
  raw.Send(
      "GET /api/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  EXPECT_NE(raw.ReadUntil("\r\n\r\n").find("101"), std::string::npos);
  // A masked text frame claiming 2^63 bytes, then one over the message bound.
  raw.Send(std::string("\x81\xFF\x7F\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 10) + "mask");
  EXPECT_TRUE(raw.WaitClosed());
  RawClient large(Port());
  large.Send(
      "GET /api/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
  large.ReadUntil("\r\n\r\n");
  large.Send(std::string("\x81\xFE\x40\x00mask", 8) + std::string(0x4000, 'x'));
  EXPECT_TRUE(large.WaitClosed());
  ExpectStillServing("00777");
}

TEST_F(ServerFixture, AClientPastItsQueueBoundIsDroppedAndTheOthersGoOn) {
  ServerOptions options;
  options.maxQueuedBytes = 4096;
  Start(options);
  RawClient stalled(Port());
  stalled.Send(Get("/api/scales/truck/events"));
  stalled.ReadUntil("event: reading");
  QWebSocket socket;
  socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(Port())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->WebSocketClients() == 1; }, kWaitMs));
  // Many changes in one turn of the loop: nothing reaches either client meanwhile, so both queues
  // grow past the bound, and both are dropped rather than waited for.
  for (int i = 0; i < 200; ++i) Send(i % 2 ? "00001" : "00002");
  EXPECT_TRUE(stalled.WaitClosed());
  EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, kWaitMs));
  EXPECT_EQ(reader_->Counters().frames, 200u);
  ExpectStillServing("00003");
}

TEST_F(ServerFixture, AClientThatAsksAndNeverReadsItsAnswersIsDropped) {
  ServerOptions options;
  options.maxQueuedBytes = 4096;
  Start(options);
  RawClient flood(Port());
  // It takes a byte and no more: the answers to its requests, 20 KB each, pile up at the server.
  flood.Socket().setReadBufferSize(1);
  std::string requests;
  for (int i = 0; i < 2000; ++i) requests += Get("/");
  flood.Send(requests);
  // Still open on its side: only the server can have ended it.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() == 0; }, kWaitMs)) << server_->HttpClients();
  ExpectStillServing("00001");
}

TEST_F(ServerFixture, ClientsPastTheLimitAreTurnedAway) {
  ServerOptions options;
  options.maxClients = 3;
  Start(options);
  std::vector<std::unique_ptr<RawClient>> held;
  for (int i = 0; i < 3; ++i) {
    held.push_back(std::make_unique<RawClient>(Port()));
    held.back()->Send(Get("/api/scales/truck/events"));
    held.back()->ReadUntil("event:");
  }
  const Answer refused = Ask(Get("/api/scales"));
  EXPECT_EQ(refused.status, 503);
  EXPECT_NE(refused.body.find("too many clients"), std::string::npos);
  held.clear();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server_->HttpClients() == 0; }, kWaitMs));
  EXPECT_EQ(Ask(Get("/api/scales")).status, 200);
}

}  // namespace
}  // namespace p05a
