// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve publishing to a real broker: Debian's mosquitto, started here on a free loopback
// port with a configuration of its own, read with mosquitto_sub. The scales are ptys the test
// writes frames into (request=none, so the bridge waits for them and never asks).
#include <pwd.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "tests/cli/cli_process.h"

namespace p05a::test {
namespace {

// Runs p05a serve as a process against a real broker and checks what subscribers receive. A weight
// enters as a field between the bytes 0x02 and 0x03 on a pty, passes through the bridge to the
// broker and comes back as a line of mosquitto_sub output; the bridge's HTTP pages and error
// output tell its state while the broker is away. Start the broker before a subscriber, call
// WaitForServing before Get, and wait for a retained message before sending weights, since a
// capture published before the subscription stands would be missed.
std::string Frame(const char* field) { return std::string("\x02") + field + "\x03"; }

// Port 0 makes the system choose a free port. The server closes on return, which releases the
// number for the broker to listen on.
quint16 FreePort() {
  QTcpServer server;
  EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
  return server.serverPort();
}

// A bare TCP connection that speaks no MQTT; it waits at most 200 ms and closes on return.
bool Accepting(quint16 port) {
  QTcpSocket probe;
  probe.connectToHost(QHostAddress::LocalHost, port);
  return probe.waitForConnected(200);
}

// A broker of the test's own, in a folder of its own; persistent, so that a subscriber's session
// outlives a stop and start.
class Broker {
 public:
  // The configuration is written once, here, so a later Stop and Start reuses the same port and
  // the same persistence folder. The file is closed when conf goes out of scope, which puts its
  // text on disk before Start can run.
  explicit Broker(const QString& passwordFile = {}) : port_(FreePort()) {
    const passwd* user = getpwuid(geteuid());
    QFile conf(dir_.filePath("mosquitto.conf"));
    EXPECT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("listener " + QByteArray::number(port_) + " 127.0.0.1\n");
    conf.write(passwordFile.isEmpty() ? "allow_anonymous true\n"
                                      : "allow_anonymous false\npassword_file " + passwordFile.toUtf8() + "\n");
    conf.write("persistence true\npersistence_location " + dir_.path().toUtf8() + "/\n");
    // Started as root, mosquitto switches to the user named here, who must be able to write to
    // dir_; naming the current user keeps that possible. The fallback name is used when the user
    // has no passwd entry.
    conf.write("user " + QByteArray(user ? user->pw_name : "mosquitto") + "\n");
    conf.write("log_dest stderr\nlog_type all\n");
  }
  ~Broker() { Stop(); }
  bool Start() {
    process_.setProgram(QStringLiteral(P05A_MOSQUITTO));
    process_.setArguments({"-c", dir_.filePath("mosquitto.conf")});
    // The broker logs to stderr, so merging the channels lets Log() return everything from one
    // stream. Reading drains it: a second call gives just what has come since.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start();
    // The wait ends on either outcome, so that a broker that exits at once does not cost the full
    // timeout; the second check tells the two apart. start() leaves NotRunning at once, so the old
    // state after a Stop is not mistaken for a failure.
    return WaitUntil([&] { return Accepting(port_) || process_.state() == QProcess::NotRunning; }) &&
           process_.state() == QProcess::Running;
  }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    // A terminated mosquitto saves its sessions before it exits, and the restart test depends on
    // that. Killing is the last resort, after kWaitMs.
    process_.terminate();
    if (!process_.waitForFinished(kWaitMs)) process_.kill();
  }
  quint16 Port() const { return port_; }
  QString Url() const { return QStringLiteral("mqtt://127.0.0.1:%1").arg(port_); }
  QString Log() { return QString::fromUtf8(process_.readAll()); }

 private:
  QTemporaryDir dir_;
  quint16 port_;
  QProcess process_;
};

// mosquitto_sub, each message a line "RETAIN TOPIC PAYLOAD".
class Subscriber {
 public:
  Subscriber(const Broker& broker, const QString& topic, const QStringList& more = {}) {
    process_.setProgram(QStringLiteral("mosquitto_sub"));
    // Delivery at QoS 1 lets the broker queue messages for a persistent session whose client is
    // away. The -t option may be repeated, so more can add topics as well as session options.
    process_.setArguments(
        QStringList{"-h", "127.0.0.1", "-p", QString::number(broker.Port()), "-q", "1", "-t", topic, "-F", "%r %t %p"} +
        more);
    process_.start();
  }
  ~Subscriber() {
    process_.kill();
    // Waiting after the kill makes sure the child has ended before its QProcess is destroyed.
    process_.waitForFinished();
  }
  // Returns all whole lines since the start, not just new ones, because the output is gathered in
  // out_. With "0 a x\n1 b" read so far, the result is "0 a x"; "1 b" is held back until its line
  // end arrives. Decoding the whole buffer anew also keeps a character split between two reads
  // intact.
  QStringList Lines() {
    out_ += process_.readAllStandardOutput();
    QStringList lines = QString::fromUtf8(out_).split('\n');
    lines.removeLast();  // not whole yet
    return lines;
  }
  // The whole line must match, retain flag included. The flag is 1 for a value the broker had
  // stored when the subscription was made, and 0 for one passed on live, even if it was published
  // as retained.
  bool WaitFor(const QString& line) {
    return WaitUntil([&] { return Lines().contains(line); });
  }
  bool WaitForStart(const QString& text) {
    return WaitUntil([&] {
      for (const QString& line : Lines())
        if (line.startsWith(text)) return true;
      return false;
    });
  }
  // A message on topic whose payload starts so, retained or not.
  bool WaitForMessage(const QString& topic, const QString& start) {
    return WaitUntil([&] {
      for (const QString& payload : On(topic))
        if (payload.startsWith(start)) return true;
      return false;
    });
  }
  // The payloads of the lines on topic.
  QStringList On(const QString& topic) {
    QStringList payloads;
    // The payload is everything from the third field on, so JSON with spaces stays in one piece.
    for (const QString& line : Lines())
      if (line.section(' ', 1, 1) == topic) payloads.push_back(line.section(' ', 2));
    return payloads;
  }

 private:
  QProcess process_;
  QByteArray out_;
};

// A bridge on its own ptys, each scale given as a section of a configuration file.
class Bridge {
 public:
  // Opens the ptys first, because the configuration needs their port names, then writes the file
  // and starts the process. A scale's place in scales is also its place in lines_, so Send(0, ...)
  // reaches the first one.
  Bridge(const QStringList& scales, const QStringList& arguments, const QByteArray& bridgeSection = {}) {
    QByteArray conf = bridgeSection;
    for (qsizetype i = 0; i < scales.size(); ++i) {
      lines_.push_back(std::make_unique<ProgramLine>());
      conf += "[scale " + scales[i].toUtf8() + "]\nport=" + lines_.back()->Port().toUtf8() +
              "\nrequest=none\nsilent-after=86400000\nstable=1\n";
    }
    QFile file(dir_.filePath("serve.ini"));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(conf);
    // Closed before the process starts, so that it finds the complete text and not what is still
    // in the buffer.
    file.close();
    // HTTP port 0 leaves the choice to the bridge; WaitForServing reads the real number from its
    // error output.
    process_ = std::make_unique<P05aProcess>(
        QStringList{"serve", "--config", file.fileName(), "--http", "127.0.0.1:0"} + arguments);
  }
  // The HTTP port, once it serves.
  bool WaitForServing() {
    return WaitUntil([&] {
      const QString errors = process_->Errors();
      const qsizetype at = errors.indexOf("p05a: serving http://127.0.0.1:");
      if (at < 0) return false;
      // The searched text is 31 characters long. With it at 0 and followed by "8080/", the slash
      // is at 35, and the four characters from 31 on are the port. Without a slash the line may be
      // half written, so the number is not trusted yet and the wait goes on.
      const qsizetype end = errors.indexOf('/', at + 31);
      if (end < 0) return false;
      httpPort_ = static_cast<quint16>(errors.mid(at + 31, end - at - 31).toUInt());
      return true;
    });
  }
  void Send(std::size_t scale, const char* field) { lines_[scale]->Write(Frame(field)); }
  // The body of GET path.
  QByteArray Get(const QString& path) {
    // httpPort_ is 0 until WaitForServing has succeeded, so that call must come first. If no
    // connection comes about, the result is empty.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, httpPort_);
    if (!WaitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; })) return {};
    client.write("GET " + path.toUtf8() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Whole once the body has the length the head gives.
    QByteArray answer;
    QByteArray body;
    WaitUntil([&] {
      answer += client.readAll();
      // A match behind the blank line belongs to the body and is not the header. Lower case is
      // used for the search alone; the offsets fit the original bytes. With "Content-Length: 12",
      // skipping the 15 characters of the name and colon leaves " 12", trimmed to 12.
      const qsizetype end = answer.indexOf("\r\n\r\n");
      const qsizetype length = answer.toLower().indexOf("content-length:");
      if (end < 0 || length < 0 || length > end) return false;
      const qsizetype size =
          answer.mid(length + 15, answer.indexOf("\r\n", length) - length - 15).trimmed().toLongLong();
      body = answer.mid(end + 4);
      return body.size() >= size;
    });
    // After a timeout this is whatever part of the body has arrived, possibly nothing.
    return body;
  }
  bool WaitForHttp(const QString& path, const QByteArray& text, int timeoutMs = kWaitMs) {
    // Each try is a new request, since values such as the queue length change between requests.
    // timeoutMs bounds this outer polling, not the waits inside Get.
    return WaitUntil([&] { return Get(path).contains(text); }, timeoutMs);
  }
  P05aProcess& Process() { return *process_; }

 private:
  QTemporaryDir dir_;
  std::vector<std::unique_ptr<ProgramLine>> lines_;
  std::unique_ptr<P05aProcess> process_;
  quint16 httpPort_ = 0;
};

// The seq of each captured payload.
std::vector<int> Seqs(const QStringList& payloads) {
  std::vector<int> seqs;
  for (const QString& payload : payloads) {
    // The key with its colon and space takes 7 characters. In {"seq": 12, ...} it starts at 1 and
    // the comma is at 10, so the two characters from 8 on are read as 12. The number must be
    // followed by a comma.
    const qsizetype at = payload.indexOf("\"seq\": ");
    seqs.push_back(payload.mid(at + 7, payload.indexOf(',', at) - at - 7).toInt());
  }
  return seqs;
}

// A reconnect comes at most this long after the broker is back: the longest back-off, and more.
constexpr int kReconnectMs = 45000;

TEST(MqttBroker, ReadingsAvailabilityAndCapturesArePublishedAndRetainedValuesReachALateSubscriber) {
  Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  Bridge bridge({"a"}, {"--mqtt", broker.Url(), "--mqtt-client-id", "desk"});
  ASSERT_TRUE(bridge.WaitForServing()) << bridge.Process().Errors().toStdString();
  Subscriber early(broker, "p05a/#");
  // The bridge's own availability, retained: both are there and the subscription stands.
  ASSERT_TRUE(early.WaitFor("1 p05a/bridge/desk/availability online")) << early.Lines().join('\n').toStdString();
  // Sent after the subscription is known to stand: captures are not retained, so an earlier one
  // would be lost to this subscriber.
  for (const char* field : {"00100", "00200", "00300"}) bridge.Send(0, field);
  ASSERT_TRUE(WaitUntil([&] { return early.On("p05a/a/captured").size() == 3; }))
      << early.Lines().join('\n').toStdString();
  const QStringList captured = early.On("p05a/a/captured");
  EXPECT_EQ(Seqs(captured), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(captured[0].contains("\"weight\": 100")) << captured[0].toStdString();
  EXPECT_TRUE(captured[2].contains("\"weight\": 300")) << captured[2].toStdString();
  EXPECT_TRUE(captured[0].contains("\"run\": \"")) << captured[0].toStdString();
  ASSERT_TRUE(early.WaitForStart("0 p05a/a/reading {\"scale\": \"a\", \"state\": \"stable\", \"field\": \"00300\""))
      << early.Lines().join('\n').toStdString();
  // The flag 0 shows that the scale came online after the subscription was made, not before it.
  EXPECT_TRUE(early.Lines().contains("0 p05a/a/availability online"));

  Subscriber late(broker, "p05a/#");
  ASSERT_TRUE(late.WaitForStart("1 p05a/a/reading {\"scale\": \"a\", \"state\": \"stable\", \"field\": \"00300\""))
      << late.Lines().join('\n').toStdString();
  ASSERT_TRUE(late.WaitFor("1 p05a/a/availability online"));
  ASSERT_TRUE(late.WaitFor("1 p05a/bridge/desk/availability online"));
  // Checked last, when the retained values awaited above have already come in.
  EXPECT_TRUE(late.On("p05a/a/captured").isEmpty()) << "a captured weight is an event, not retained";
}

TEST(MqttBroker, WeightsCapturedWhileTheBrokerIsDownArriveInOrderOnceItIsBack) {
  Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  Bridge bridge({"a"}, {"--mqtt", broker.Url()});
  ASSERT_TRUE(bridge.WaitForServing()) << bridge.Process().Errors().toStdString();
  // A consumer with a session the broker keeps across its restart.
  const QStringList session{"-t", "p05a/bridge/+/availability", "-c", "-i", "consumer"};
  auto consumer = std::make_unique<Subscriber>(broker, "p05a/a/captured", session);
  // The bridge's retained availability: the subscription stands.
  ASSERT_TRUE(consumer->WaitForStart("1 p05a/bridge/")) << consumer->Lines().join('\n').toStdString();
  // This weight takes seq 1, so the three sent during the outage are 2, 3 and 4.
  bridge.Send(0, "00050");
  ASSERT_TRUE(consumer->WaitForStart("0 p05a/a/captured")) << bridge.Process().Errors().toStdString();
  // The consumer leaves before the broker stops, so its session is among those the broker saves.
  consumer.reset();

  broker.Stop();
  // The bridge must have noticed the loss before more weights are sent, so that the queue holds
  // exactly those three.
  ASSERT_TRUE(WaitUntil([&] { return bridge.Process().Errors().contains("MQTT: lost 127.0.0.1:"); }))
      << bridge.Process().Errors().toStdString();
  for (const char* field : {"00100", "00200", "00300"}) bridge.Send(0, field);
  // Reading and HTTP go on meanwhile, and the three wait.
  ASSERT_TRUE(bridge.WaitForHttp("/metrics", "p05a_serve_mqtt_queued 3\n")) << bridge.Get("/metrics").toStdString();
  EXPECT_TRUE(bridge.Get("/api/scales/a").contains("\"field\": \"00300\""));
  EXPECT_TRUE(bridge.Get("/metrics").contains("p05a_serve_mqtt_dropped_total 0\n"));
  EXPECT_TRUE(bridge.Get("/metrics").contains("p05a_serve_mqtt_connected 0\n"));

  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  // It does not matter whether the consumer or the bridge reconnects first: what is published
  // before the consumer is back waits in its session.
  consumer = std::make_unique<Subscriber>(broker, "p05a/a/captured", session);
  ASSERT_TRUE(bridge.WaitForHttp("/metrics", "p05a_serve_mqtt_queued 0\n", kReconnectMs))
      << bridge.Process().Errors().toStdString();
  // Distinct numbers are counted, because QoS 1 may deliver a message twice: 2, 3, 3 are two
  // weights, and the wait goes on.
  ASSERT_TRUE(WaitUntil([&] {
    const auto seqs = Seqs(consumer->On("p05a/a/captured"));
    return std::set<int>(seqs.begin(), seqs.end()).size() >= 3;
  })) << consumer->Lines().join('\n').toStdString();
  // In order; one sent again whose acknowledgement was lost would repeat, never go back.
  const auto seqs = Seqs(consumer->On("p05a/a/captured"));
  // is_sorted accepts equal neighbours, so 2, 3, 3, 4 passes while 2, 3, 2, 4 fails.
  EXPECT_TRUE(std::is_sorted(seqs.begin(), seqs.end())) << consumer->Lines().join('\n').toStdString();
  EXPECT_EQ(std::set<int>(seqs.begin(), seqs.end()), (std::set<int>{2, 3, 4}));
  EXPECT_TRUE(bridge.Process().Errors().contains("MQTT: connected to 127.0.0.1:"));
}

TEST(MqttBroker, TwoBridgesPublishTheirOwnScalesAndABridgeKilledIsMadeOfflineByTheBroker) {
  Broker broker;
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  Bridge one({"a"}, {"--mqtt", broker.Url(), "--mqtt-client-id", "one"});
  // The other from its configuration's [bridge] alone.
  Bridge two({"b"}, {}, "[bridge]\nmqtt=" + broker.Url().toUtf8() + "\nmqtt-client-id=two\nmqtt-prefix=site\n");
  ASSERT_TRUE(one.WaitForServing()) << one.Process().Errors().toStdString();
  ASSERT_TRUE(two.WaitForServing()) << two.Process().Errors().toStdString();
  one.Send(0, "00011");
  two.Send(0, "00022");
  Subscriber all(broker, "#");
  ASSERT_TRUE(all.WaitFor("1 p05a/bridge/one/availability online")) << all.Lines().join('\n').toStdString();
  ASSERT_TRUE(all.WaitFor("1 site/bridge/two/availability online")) << all.Lines().join('\n').toStdString();
  // The readings were sent before the subscription was known to stand, so they may come retained
  // or live; this wait ignores the flag.
  ASSERT_TRUE(all.WaitForMessage("p05a/a/reading", R"({"scale": "a", "state": "stable", "field": "00011")"));
  ASSERT_TRUE(all.WaitForMessage("site/b/reading", R"({"scale": "b", "state": "stable", "field": "00022")"));
  EXPECT_TRUE(all.On("p05a/b/reading").isEmpty());
  EXPECT_TRUE(all.On("site/a/reading").isEmpty());

  // A killed process cannot publish anything more. The broker sees the connection drop and
  // publishes the will that the bridge left with it, which reaches this subscriber live, with flag
  // 0.
  one.Process().Process().kill();
  ASSERT_TRUE(all.WaitFor("0 p05a/bridge/one/availability offline")) << all.Lines().join('\n').toStdString();
  // The other stays: a sentinel of its own comes after the will.
  two.Send(0, "00033");
  ASSERT_TRUE(all.WaitForMessage("site/b/reading", R"({"scale": "b", "state": "stable", "field": "00033")"));
  EXPECT_EQ(all.On("site/bridge/two/availability"), QStringList{"online"});
  // A bridge stopped by a signal says so itself.
  two.Process().Terminate();
  ASSERT_TRUE(two.Process().WaitForExit());
  EXPECT_EQ(two.Process().ExitCode(), 0);
  ASSERT_TRUE(all.WaitFor("0 site/bridge/two/availability offline")) << all.Lines().join('\n').toStdString();
}

TEST(MqttBroker, AnUnreachableBrokerIsTriedAgainARefusedLoginEndsTheBridgeWithStatus4) {
  QTemporaryDir dir;
  const QString passwords = dir.filePath("passwords");
  QProcess make;
  // Creates the password file with one user, bridge, whose password is the word right; the two
  // files below hold a wrong and a matching password for the bridges to read.
  make.start(QStringLiteral("mosquitto_passwd"), {"-c", "-b", passwords, "bridge", "right"});
  ASSERT_TRUE(make.waitForFinished(kWaitMs));
  ASSERT_EQ(make.exitCode(), 0) << make.readAllStandardError().toStdString();
  QFile wrong(dir.filePath("wrong"));
  ASSERT_TRUE(wrong.open(QIODevice::WriteOnly));
  wrong.write("wrong-secret\n");
  wrong.close();
  QFile right(dir.filePath("right"));
  ASSERT_TRUE(right.open(QIODevice::WriteOnly));
  right.write("right\n");
  right.close();

  // Constructed but not started: the port and URL are already fixed, while connections to them
  // fail.
  Broker broker(passwords);
  // Nobody listens yet: the bridge serves and says it keeps trying.
  Bridge waiting({"a"}, {"--mqtt", broker.Url(), "--mqtt-user", "bridge", "--mqtt-password-file", right.fileName()});
  ASSERT_TRUE(waiting.WaitForServing()) << waiting.Process().Errors().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return waiting.Process().Errors().contains("MQTT: cannot reach 127.0.0.1:"); }))
      << waiting.Process().Errors().toStdString();
  ASSERT_TRUE(broker.Start()) << broker.Log().toStdString();
  ASSERT_TRUE(waiting.WaitForHttp("/metrics", "p05a_serve_mqtt_connected 1\n", kReconnectMs))
      << waiting.Process().Errors().toStdString();
  // A plain substring search, so the password file's path would fail it too, as its name is the
  // same word.
  EXPECT_FALSE(waiting.Process().Errors().contains("right")) << "the password is never said";

  Bridge refused({"a"}, {"--mqtt", broker.Url(), "--mqtt-user", "bridge", "--mqtt-password-file", wrong.fileName()});
  // The broker is running by now, so the login is really answered. Unlike an unreachable broker, a
  // refusal must end the process by itself, without a signal from the test.
  ASSERT_TRUE(refused.Process().WaitForExit()) << refused.Process().Errors().toStdString();
  EXPECT_EQ(refused.Process().ExitCode(), 4);
  EXPECT_TRUE(refused.Process().Errors().contains("p05a: MQTT: the broker refused the connection: "))
      << refused.Process().Errors().toStdString();
  EXPECT_FALSE(refused.Process().Errors().contains("wrong-secret"));
}

TEST(MqttBroker, BadMqttOptionsEndWithStatus2BeforeAnyLineOpens) {
  QTemporaryDir dir;
  const QString missing = dir.filePath("no-such-line");
  // The fifth row names a missing file as well, yet expects the complaint about the absent user:
  // the pairing of options is judged before the file is read. The last row supplies the user, and
  // then the unreadable file is reported.
  const struct {
    QStringList arguments;
    QString error;
  } cases[] = {
      {{"--mqtt", "mqtts://127.0.0.1"}, "invalid --mqtt 'mqtts://127.0.0.1': mqtts:// is not offered"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-prefix", "p05a/#"}, "--mqtt-prefix: invalid MQTT prefix 'p05a/#'"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-client-id", "a+b"}, "--mqtt-client-id: invalid MQTT client ID"},
      {{"--mqtt-user", "u"}, "the --mqtt-* options go with --mqtt"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-password-file", missing}, "--mqtt-password-file goes with --mqtt-user"},
      {{"--mqtt", "mqtt://127.0.0.1", "--mqtt-user", "u", "--mqtt-password-file", missing}, "cannot read " + missing},
  };
  for (const auto& c : cases) {
    // The scale's line does not exist either, so the status and text expected here must come from
    // the option check and not from an attempt to open the line.
    P05aProcess serve(QStringList{"serve", "--scale", "a=" + missing} + c.arguments);
    ASSERT_TRUE(serve.WaitForExit()) << c.arguments.join(' ').toStdString();
    EXPECT_EQ(serve.ExitCode(), 2) << c.arguments.join(' ').toStdString();
    EXPECT_TRUE(serve.Errors().contains(c.error)) << serve.Errors().toStdString();
  }
}

}  // namespace
}  // namespace p05a::test
