// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// What p05a serve publishes to MQTT, over a fake client and the fake clock: topics and payloads,
// the readings' throttle, availability, the captured weights' queue across a broker's absence,
// reconnects' back-off, a refused login; and the checks of the options and of [bridge].
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "serve/mqtt_publisher.h"
#include "serve/serve_config.h"
#include "tests/cli/fake_clock.h"

namespace p05a {
namespace {

// Records what is published; the test says when the broker takes the connection or drops it.
class FakeClient final : public MqttClient {
 public:
  // Kept for Accept, Drop and Ack, which call the publisher back at the moment the test chooses.
  void SetHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }
  // Gives no answer of its own: an attempt stays open until the test calls Accept or Drop.
  // attemptClock is read here, so it has to be set before a publisher starts.
  void Connect(const MqttMessage& will) override {
    attempts.push_back(will);
    attemptAt.push_back(attemptClock->Milliseconds());
  }
  // While down nothing is recorded and no ID is used up. A message goes into sent and its ID into
  // ids in the same call, so ids[i] belongs to sent[i].
  std::optional<int> Publish(const MqttMessage& message) override {
    if (!up) return std::nullopt;
    sent.push_back(message);
    ids.push_back(nextId);
    return nextId++;
  }
  // Set by hand through busy; changing it calls no handler, so the publisher has to ask again by
  // itself.
  bool Busy() const override { return busy; }
  // Lowers up without calling handlers_.down: a disconnect the publisher asked for is not reported
  // to it as a loss.
  void Disconnect() override {
    ++disconnects;
    up = false;
  }

  // up is raised before the handler runs because the publisher publishes from inside connected();
  // the other way round those first messages would get no ID and be missing from sent.
  void Accept() {
    up = true;
    handlers_.connected();
  }
  // refused marks a broker that answered and turned the login down, as opposed to one that was
  // unreachable or went away.
  void Drop(const std::string& reason = "connection refused", bool refused = false) {
    up = false;
    handlers_.down(reason, refused);
  }
  void Ack(int id) { handlers_.acknowledged(id); }
  // "topic payload" of what was sent on topics ending in leaf, from index from.
  std::vector<std::string> On(const std::string& leaf, std::size_t from = 0) const {
    // from counts in sent, over all topics, not in the list returned. A test takes sent.size()
    // before a step and passes it here to see what that step alone sent.
    std::vector<std::string> out;
    for (std::size_t i = from; i < sent.size(); ++i)
      if (sent[i].topic.size() >= leaf.size() && sent[i].topic.ends_with(leaf)) out.push_back(sent[i].payload);
    return out;
  }

  // Not owned; the fixture points it at its own clock.
  test::FakeClock* attemptClock = nullptr;
  std::vector<MqttMessage> attempts;
  std::vector<std::int64_t> attemptAt;
  std::vector<MqttMessage> sent;
  std::vector<int> ids;
  // Runs on across connections, so an ID from before a Drop is not given out again after it.
  int nextId = 1;
  bool up = false;
  bool busy = false;
  int disconnects = 0;

 private:
  Handlers handlers_;
};

// The publisher holds on to the clock and the client, so both are declared before publisher_ and
// are destroyed after it.
class PublisherFixture : public ::testing::Test {
 protected:
  // Leaves a started publisher whose first connection attempt is open. A second call in one test
  // builds a new publisher on the same client, which keeps its earlier attempts and messages.
  void Make(std::size_t maxQueued = kMaxQueuedCaptures) {
    // The old publisher goes first, so that it is not destroyed after the new one has put its
    // handlers into the shared client.
    publisher_.reset();
    client_.attemptClock = &clock_;
    MqttPublisherOptions options;
    // Becomes a topic level, as in p05a/bridge/desk/availability. The p05a before it is the
    // default prefix, left alone here.
    options.clientId = "desk";
    options.run = "r1";
    // Text for the messages in said_; the fake client is not told an address.
    options.broker = "127.0.0.1:1883";
    options.maxQueued = maxQueued;
    publisher_ = std::make_unique<MqttPublisher>(
        options, client_, clock_, [this](const std::string& message) { said_.push_back(message); },
        [this](const std::string& reason) { refused_.push_back(reason); });
    // Both scales are added before Start, so the publisher knows them by the time a connection is
    // taken.
    publisher_->AddScale("truck");
    publisher_->AddScale("bench");
    publisher_->Start();
  }
  // Makes an event as a scale reader would tell it. One counter numbers the events of both scales,
  // so a test can work out a seq by counting its calls, Weight and Capture included.
  ScaleEvent Event(EventKind kind, ReadingState state, const std::string& field = "",
                   const std::string& scale = "truck", bool repeated = false) {
    Reading reading;
    reading.scale = scale;
    reading.state = state;
    reading.field = field;
    reading.seq = ++seq_;
    reading.atNs = clock_.Nanoseconds();
    return {kind, reading, repeated};
  }
  void Weight(const std::string& field, const std::string& scale = "truck") {
    publisher_->Take(Event(EventKind::Reading, ReadingState::Stable, field, scale));
  }
  // Tells the capture alone, without the reading event before it, so queue tests have no readings
  // among their messages.
  void Capture(const std::string& field, const std::string& scale = "truck") {
    publisher_->Take(Event(EventKind::Captured, ReadingState::Stable, field, scale));
  }
  // The seq of each captured payload sent, from index from.
  std::vector<std::uint64_t> CapturedSeqs(std::size_t from = 0) const {
    std::vector<std::uint64_t> seqs;
    for (const std::string& payload : client_.On("/captured", from)) {
      // The text searched for is seven characters long, so the number starts at + 7; stoull stops
      // at the first character that is not a digit.
      const std::size_t at = payload.find("\"seq\": ");
      seqs.push_back(std::stoull(payload.substr(at + 7)));
    }
    return seqs;
  }

  test::FakeClock clock_;
  FakeClient client_;
  std::unique_ptr<MqttPublisher> publisher_;
  std::vector<std::string> said_;
  std::vector<std::string> refused_;
  std::uint64_t seq_ = 0;
};

TEST_F(PublisherFixture, PublishesTopicsAndPayloadsWithTheBridgesWillAndItsRetainedValuesAtEachConnection) {
  Make();
  // Start makes the first attempt at once, with no turn of the clock.
  ASSERT_EQ(client_.attempts.size(), 1u);
  // Refers into a vector that grows at the next attempt, so it must not be read after the
  // reconnect further down.
  const MqttMessage& will = client_.attempts[0];
  EXPECT_EQ(will.topic, "p05a/bridge/desk/availability");
  EXPECT_EQ(will.payload, "offline");
  EXPECT_TRUE(will.retain);
  EXPECT_EQ(will.qos, 1);
  // Before the broker: the latest kept, nothing lost.
  publisher_->Take(Event(EventKind::Reading, ReadingState::Waiting));
  // Replaces the waiting reading before it was ever sent, so one reading goes out on connecting
  // and not two.
  publisher_->Take(Event(EventKind::Online, ReadingState::Stable, "00120"));
  client_.Accept();
  // The bridge's availability first, then the truck's, then its latest reading. The bench scale
  // adds nothing.
  ASSERT_EQ(client_.sent.size(), 3u);
  EXPECT_EQ(client_.sent[0].topic, "p05a/bridge/desk/availability");
  EXPECT_EQ(client_.sent[0].payload, "online");
  EXPECT_TRUE(client_.sent[0].retain);
  EXPECT_EQ(client_.sent[1].topic, "p05a/truck/availability");
  EXPECT_EQ(client_.sent[1].payload, "online");
  EXPECT_TRUE(client_.sent[1].retain);
  EXPECT_EQ(client_.sent[2].topic, "p05a/truck/reading");
  EXPECT_TRUE(client_.sent[2].retain);
  // rfind(text, 0) == 0 asks whether the payload starts with the text. The field keeps its leading
  // zeros as a string, while the weight is the plain number 120.
  EXPECT_EQ(
      client_.sent[2].payload.rfind(R"({"scale": "truck", "state": "stable", "field": "00120", "weight": 120)", 0), 0u)
      << client_.sent[2].payload;

  // Half a second with nothing new sends nothing, so the captured weight is the fourth message.
  clock_.Advance(500);
  Capture("00120");
  ASSERT_EQ(client_.sent.size(), 4u);
  EXPECT_EQ(client_.sent[3].topic, "p05a/truck/captured");
  EXPECT_EQ(client_.sent[3].qos, 1);
  // A retained weight would be handed to each later subscriber as if it had just been captured.
  EXPECT_FALSE(client_.sent[3].retain);
  // The third event made in this test: waiting was 1, online 2.
  EXPECT_NE(client_.sent[3].payload.find("\"seq\": 3"), std::string::npos) << client_.sent[3].payload;
  EXPECT_TRUE(client_.sent[3].payload.ends_with(", \"run\": \"r1\"}")) << client_.sent[3].payload;
  client_.Ack(client_.ids[3]);

  // A new connection (a broker that forgot everything) has every retained value again.
  client_.Drop("connection lost");
  // The first step of the back-off is one second, so this is just enough for the second attempt.
  clock_.Advance(1000);
  ASSERT_EQ(client_.attempts.size(), 2u);
  const std::size_t before = client_.sent.size();
  client_.Accept();
  EXPECT_EQ(client_.On("/desk/availability", before), std::vector<std::string>{"online"});
  EXPECT_EQ(client_.On("/truck/availability", before), std::vector<std::string>{"online"});
  EXPECT_EQ(client_.On("/truck/reading", before).size(), 1u);
  EXPECT_TRUE(client_.On("/captured", before).empty()) << "an acknowledged weight is not sent again";
  // The bench scale told nothing yet: nothing of it is made up.
  EXPECT_TRUE(client_.On("/bench/reading").empty());

  // Stop has to publish offline itself: a broker sends the will when a connection breaks, not
  // after an orderly disconnect.
  publisher_->Stop();
  EXPECT_EQ(client_.sent.back().topic, "p05a/bridge/desk/availability");
  EXPECT_EQ(client_.sent.back().payload, "offline");
  EXPECT_EQ(client_.disconnects, 1);
}

// Changes come every 5 ms, twenty times as fast as the throttle lets through, so most of them must
// be overtaken and the last must still arrive.
TEST_F(PublisherFixture, ReadingsAreThrottledToTenASecondPerScaleWithTheLatestAlwaysPublished) {
  Make();
  client_.Accept();
  // 50 changes 5 ms apart on one scale, a repeat of the same field between each, and one change
  // of the other scale.
  for (int i = 0; i < 50; ++i) {
    Weight(std::to_string(10000 + i));
    // The same field with a new seq and the repeated flag set, as a scale sends it while its
    // weight holds.
    publisher_->Take(Event(EventKind::Reading, ReadingState::Stable, std::to_string(10000 + i), "truck", true));
    clock_.Advance(5);
  }
  Weight("00007", "bench");
  // Long enough for whatever the throttle still holds to go out by timer, with no further event to
  // push it.
  clock_.Advance(1000);
  const auto truck = client_.On("/truck/reading");
  // 250 ms of changes: the first at once, then one per 100 ms, then the last.
  EXPECT_GE(truck.size(), 3u);
  // Changes run from 0 to 245 ms. Sends at 0, 100 and 200 ms and the last value at 300 ms make
  // four.
  EXPECT_LE(truck.size(), 4u);
  EXPECT_NE(truck.back().find("\"field\": \"10049\""), std::string::npos) << truck.back();
  EXPECT_EQ(client_.On("/bench/reading").size(), 1u) << "one scale's throttle never holds back another's";
  // A connection that has not taken its bytes yet: the reading waits, and the newest goes.
  client_.busy = true;
  // Overtaken by 00300 while it waits, so it must not turn up later.
  Weight("00200");
  Weight("00300");
  // Ten throttle intervals pass, and the timer must find the client busy each time and keep the
  // reading.
  clock_.Advance(1000);
  EXPECT_EQ(client_.On("/truck/reading").size(), truck.size());
  client_.busy = false;
  // Nothing tells the publisher that the client is free again; its own timer has to notice within
  // one interval.
  clock_.Advance(100);
  const auto after = client_.On("/truck/reading");
  // Exactly one more, which shows that 00200 was replaced and not queued.
  ASSERT_EQ(after.size(), truck.size() + 1);
  EXPECT_NE(after.back().find("\"field\": \"00300\""), std::string::npos) << after.back();
}

// Availability follows the Online and Offline events, not the state of each reading: a waiting
// reading changes nothing, whether it comes before the first frame or after a loss.
TEST_F(PublisherFixture, AScaleIsOnlineFromItsFirstFrameAndOfflineWhileItsReadingIs) {
  Make();
  client_.Accept();
  publisher_->Take(Event(EventKind::Reading, ReadingState::Waiting));
  EXPECT_TRUE(client_.On("/truck/availability").empty()) << "no frame yet: neither online nor offline";
  // An unstable first frame counts as well: what matters is that the scale spoke.
  publisher_->Take(Event(EventKind::Online, ReadingState::Unstable, "IIIII"));
  Weight("00100");
  publisher_->Take(Event(EventKind::Offline, ReadingState::Offline));
  // The line is back but no frame has come, so the scale stays offline until the Online event
  // below.
  publisher_->Take(Event(EventKind::Reading, ReadingState::Waiting));
  clock_.Advance(1000);
  publisher_->Take(Event(EventKind::Online, ReadingState::Stable, "00100"));
  clock_.Advance(1000);
  // Three messages for six events: neither the plain weight nor the waiting readings repeat the
  // value already published.
  EXPECT_EQ(client_.On("/truck/availability"), (std::vector<std::string>{"online", "offline", "online"}));
  EXPECT_NE(client_.On("/truck/reading").back().find("\"state\": \"stable\""), std::string::npos);
}

// Three outages in turn: weights taken before any connection, a connection lost with weights
// unacknowledged, and more weights than the queue holds.
TEST_F(PublisherFixture, CapturedWeightsWaitForTheBrokerAndGoInOrderEachOnceAcknowledged) {
  // Room for the first 25 weights, but not for the 40 taken later.
  Make(/*maxQueued=*/30);
  // The broker cannot be reached: said once, weights wait.
  client_.Drop();
  // The first events of this test, so they have seq 1 to 25.
  for (int i = 0; i < 25; ++i) Capture(std::to_string(10000 + i));
  EXPECT_EQ(publisher_->Queued(), 25u);
  EXPECT_EQ(said_.size(), 1u);
  clock_.Advance(1000);
  client_.Accept();
  // At most so many unacknowledged at once, in order.
  EXPECT_EQ(CapturedSeqs(),
            (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}));
  // The first ID belongs to the bridge's availability, sent before any weight. It is 1, so IDs 2
  // to 6 are the weights with seq 1 to 5.
  for (int id = client_.ids.front() + 1; id <= client_.ids.front() + 5; ++id) client_.Ack(id);  // five of them
  // Queued counts a weight until it is acknowledged, sent or not: 25 less 5.
  EXPECT_EQ(publisher_->Queued(), 20u);
  // Lost before the rest were acknowledged: they go again, in order, the acknowledged never.
  const std::size_t before = client_.sent.size();
  client_.Drop("connection lost");
  clock_.Advance(1000);
  client_.Accept();
  const auto again = CapturedSeqs(before);
  // The 20 left are as many as may be unacknowledged at once, so all go on connecting, without an
  // Ack in between.
  ASSERT_EQ(again.size(), 20u);
  EXPECT_EQ(again.front(), 6u);
  EXPECT_EQ(again.back(), 25u);
  EXPECT_TRUE(std::is_sorted(again.begin(), again.end()));
  // sent.size() is read again on each pass, so a weight sent in answer to an Ack would be
  // acknowledged too.
  for (std::size_t i = before; i < client_.sent.size(); ++i)
    if (client_.sent[i].topic.ends_with("/captured")) client_.Ack(client_.ids[i]);
  EXPECT_EQ(publisher_->Queued(), 0u);
  EXPECT_EQ(publisher_->Dropped(), 0u);

  // Past the bound the oldest go, counted, said once.
  client_.Drop("connection lost");
  // These have seq 26 to 65. The queue is empty and holds 30, so 26 to 35 are pushed out by the
  // ten that come last.
  for (int i = 0; i < 40; ++i) Capture(std::to_string(20000 + i));
  EXPECT_EQ(publisher_->Queued(), 30u);
  EXPECT_EQ(publisher_->Dropped(), 10u);
  const auto dropping = std::count_if(said_.begin(), said_.end(),
                                      [](const std::string& s) { return s.find("oldest are dropped") != s.npos; });
  EXPECT_EQ(dropping, 1);
  // The line break in each text searched for ends the number, so 30 cannot match the start of 300.
  const std::string metrics = publisher_->MetricsText();
  EXPECT_NE(metrics.find("p05a_serve_mqtt_queued 30\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("p05a_serve_mqtt_dropped_total 10\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("p05a_serve_mqtt_connected 0\n"), std::string::npos) << metrics;
  clock_.Advance(1000);
  const std::size_t resumed = client_.sent.size();
  client_.Accept();
  // seq_ is 65 here, so the first weight sent must have seq 65 - 29 = 36.
  EXPECT_EQ(CapturedSeqs(resumed).front(), seq_ - 29) << "the newest 30 are kept, from the oldest of them";
}

// Each pass fails the open attempt and then waits 60 seconds. That is longer than the longest
// delay, and the fake does not answer the new attempt, so each pass makes exactly one.
TEST_F(PublisherFixture, ReconnectsBackOffFromOneSecondToThirtyAndStartOverAfterAConnection) {
  Make();
  for (int i = 0; i < 8; ++i) {
    client_.Drop();
    clock_.Advance(60000);
  }
  // Each attempt's delay after the failure before it.
  std::vector<std::int64_t> delays;
  // The first failure comes before the clock has moved; each later one comes 60000 ms after the
  // one before.
  std::int64_t failedAt = 0;
  // Starts at 1 because attempt 0 is Start's own and follows no failure. Attempt 5, for example,
  // comes at 256000 ms after a failure at 240000, a delay of 16000.
  for (std::size_t i = 1; i < client_.attemptAt.size(); ++i) {
    delays.push_back(client_.attemptAt[i] - failedAt);
    failedAt += 60000;
  }
  // Doubles each time until 32000 would pass the limit and becomes 30000.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
  EXPECT_EQ(said_.size(), 1u) << "an unreachable broker is said once, not at each attempt";
  client_.Accept();
  client_.Drop("connection lost");
  const std::int64_t lostAt = clock_.Milliseconds();
  clock_.Advance(60000);
  // One second again and not 30: a connection that was taken resets the delay.
  EXPECT_EQ(client_.attemptAt.back() - lostAt, 1000);
  // One message for eight failures, one for the connection, one for its loss.
  ASSERT_EQ(said_.size(), 3u);
  EXPECT_EQ(said_[0].rfind("MQTT: cannot reach 127.0.0.1:1883 (connection refused); trying again", 0), 0u) << said_[0];
  EXPECT_EQ(said_[1], "MQTT: connected to 127.0.0.1:1883 again");
  EXPECT_EQ(said_[2].rfind("MQTT: lost 127.0.0.1:1883 (connection lost)", 0), 0u) << said_[2];
  // A broker that cannot be reached is not a refused login and must not end the bridge.
  EXPECT_TRUE(refused_.empty());
}

TEST_F(PublisherFixture, ALoginRefusedBeforeAnyConnectionEndsTheBridgeLaterOnesAreTriedAgain) {
  Make();
  // The fake has taken no connection yet, so this refusal goes to the refused callback, with its
  // reason unchanged.
  client_.Drop("the broker refused the connection: not authorised", true);
  EXPECT_EQ(refused_, std::vector<std::string>{"the broker refused the connection: not authorised"});
  refused_.clear();
  // A new publisher, which has not been connected yet; what the first one went through does not
  // count for it.
  Make();
  client_.Accept();
  client_.Drop("the broker refused the connection: not authorised", true);
  EXPECT_TRUE(refused_.empty());
  // Compared with a count taken here because the client still holds the first publisher's attempt.
  const std::size_t attempts = client_.attempts.size();
  clock_.Advance(1000);
  EXPECT_EQ(client_.attempts.size(), attempts + 1);
}

TEST(MqttOptions, UrlsPrefixesAndClientIdsAreCheckedAndTheDefaultIdComesFromTheMachine) {
  // The port is compared in accepted rows alone. Without a port 1883 is used, the scheme may be in
  // any case, the brackets of an IPv6 address are taken off, and a single slash may end the URL
  // but no path may follow.
  const struct {
    const char* url;
    std::string host;  // empty: refused
    std::uint16_t port;
  } urls[] = {
      {"mqtt://127.0.0.1", "127.0.0.1", 1883},
      {"mqtt://broker.example:1884", "broker.example", 1884},
      {"MQTT://[::1]:2000/", "::1", 2000},
      {"mqtt://[::1]", "::1", 1883},
      {"mqtts://127.0.0.1", "", 0},
      {"http://127.0.0.1", "", 0},
      {"127.0.0.1:1883", "", 0},
      {"mqtt://", "", 0},
      {"mqtt://:1883", "", 0},
      {"mqtt://host:0", "", 0},
      {"mqtt://host:70000", "", 0},
      {"mqtt://host:1883/topic", "", 0},
  };
  for (const auto& c : urls) {
    std::string error;
    const auto broker = ParseMqttUrl(c.url, error);
    EXPECT_EQ(broker.has_value(), !c.host.empty()) << c.url << ": " << error;
    if (broker) {
      EXPECT_EQ(broker->host, c.host) << c.url;
      EXPECT_EQ(broker->port, c.port) << c.url;
    } else {
      // Whatever was wrong, the message has to show the form that is expected.
      EXPECT_NE(error.find("mqtt://HOST[:PORT]"), std::string::npos) << error;
    }
  }
  std::string error;
  ParseMqttUrl("mqtts://h", error);
  EXPECT_NE(error.find("mqtts:// is not offered"), std::string::npos) << error;

  // These checks return something to report when the name is bad, so false means accepted.
  for (const char* good : {"p05a", "site/north", "a-b_c.d"}) EXPECT_FALSE(MqttPrefixError(good)) << good;
  // + and # are MQTT's wildcards and cannot stand in a topic that is published to; a slash at
  // either end would make an empty level. The text with a NUL is built with its length, or it
  // would end at the NUL and be a good prefix.
  for (const std::string& bad :
       std::vector<std::string>{"", "p05a/+", "#", "$SYS", "/p05a", "p05a/", "a b", std::string("a\0b", 3),
                                std::string(kMaxMqttNameLength + 1, 'a')})
    EXPECT_TRUE(MqttPrefixError(bad)) << bad;
  EXPECT_FALSE(MqttClientIdError("p05a-desk"));
  // A slash is refused here though a prefix may have one: the ID is a single level of the bridge's
  // availability topic.
  for (const std::string& bad : std::vector<std::string>{"", "a+b", "a#", "a/b", std::string("a\0", 2)})
    EXPECT_TRUE(MqttClientIdError(bad));
  EXPECT_EQ(DefaultMqttClientId("scales-01.local"), "p05a-scales-01.local");
  // Each character an ID may not have becomes a dash: +, # and the space give three.
  EXPECT_EQ(DefaultMqttClientId("a+b#c d"), "p05a-a-b-c-d");
  // However long the machine's name, the ID made from it has to pass the bridge's own check.
  EXPECT_FALSE(MqttClientIdError(DefaultMqttClientId(std::string(500, 'x'))));
  const std::string run = NewRunId();
  EXPECT_EQ(run.size(), 16u);
  // Two calls must differ, so that weights from two runs can be told apart by their run.
  EXPECT_NE(run, NewRunId());
}

TEST(BridgeSection, TakesTheBridgesOptionsAndRefusesBadOnesWithTheirLine) {
  // Spaces around the = are allowed, and allow-origin may be repeated, its values kept in order.
  // The bridge's section comes before the scale here, so the order of sections is free.
  const ServeConfig good = ReadServeConfig("site.ini",
                                           "[bridge]\n"
                                           "http = 0.0.0.0:8405\n"
                                           "token-file=/etc/p05a/token\n"
                                           "allow-origin=https://a.example\n"
                                           "allow-origin=https://b.example:8443\n"
                                           "mqtt=mqtt://broker.site:1884\n"
                                           "mqtt-user=bridge\n"
                                           "mqtt-password-file=/etc/p05a/mqtt-password\n"
                                           "mqtt-prefix=site/north\n"
                                           "mqtt-client-id=desk-1\n"
                                           "[scale truck]\nport=/dev/ttyUSB0\n");
  ASSERT_EQ(good.error, "");
  ASSERT_EQ(good.scales.size(), 1u);
  const BridgeConfig& bridge = good.bridge;
  ASSERT_TRUE(bridge.http);
  EXPECT_EQ(bridge.http->host, "0.0.0.0");
  EXPECT_EQ(bridge.http->port, 8405);
  EXPECT_EQ(bridge.tokenFile, "/etc/p05a/token");
  EXPECT_EQ(bridge.allowedOrigins, (std::vector<std::string>{"https://a.example", "https://b.example:8443"}));
  ASSERT_TRUE(bridge.mqtt.broker);
  EXPECT_EQ(bridge.mqtt.broker->host, "broker.site");
  EXPECT_EQ(bridge.mqtt.broker->port, 1884);
  EXPECT_EQ(bridge.mqtt.user, "bridge");
  EXPECT_EQ(bridge.mqtt.passwordFile, "/etc/p05a/mqtt-password");
  EXPECT_EQ(bridge.mqtt.prefix, "site/north");
  EXPECT_EQ(bridge.mqtt.clientId, "desk-1");

  const std::string scale = "[scale a]\nport=/dev/ttyS0\n";
  const struct {
    std::string text;
    std::string error;
  } bad[] = {
      {scale + "[bridge]\nmqtt=tcp://x:1\n", "f.ini:4: invalid mqtt 'tcp://x:1': tcp:// is not offered"},
      {scale + "[bridge]\nmqtt-prefix=a/#\n", "f.ini:4: invalid MQTT prefix 'a/#'"},
      {scale + "[bridge]\nmqtt-client-id=a+b\n", "f.ini:4: invalid MQTT client ID 'a+b'"},
      {scale + "[bridge]\nhttp=nowhere\n", "f.ini:4: invalid http 'nowhere'"},
      {scale + "[bridge]\nallow-origin=https://a/b\n", "f.ini:4: invalid allow-origin"},
      {scale + "[bridge]\nmqtt-password=secret\n", "f.ini:4: unknown key 'mqtt-password' in [bridge]"},
      {scale + "[bridge]\nmqtt-user=a\nmqtt-user=b\n", "f.ini:5: mqtt-user is set twice in [bridge]"},
      {"[bridge]\n" + scale + "[Bridge]\n", "f.ini:4: [bridge] is given twice (first at line 1)"},
      {scale + "[bridge]\ntoken-file=\n", "f.ini:4: an empty token-file="},
      {"[bridge]\nmqtt=mqtt://h\n", "f.ini:0: no scale"},
  };
  for (const auto& c : bad) {
    const ServeConfig config = ReadServeConfig("f.ini", c.text);
    EXPECT_EQ(config.error.rfind(c.error, 0), 0u) << config.error << "\nwanted: " << c.error;
    EXPECT_TRUE(config.scales.empty());
    // Holds for the last row too, whose mqtt is good: a file with an error yields none of its
    // settings.
    EXPECT_FALSE(config.bridge.mqtt.broker);
  }
}

// The service's example configuration, each commented key and section taken in: what a user
// who uncomments it gets is a good configuration.
TEST(BridgeSection, TheServicesExampleIsGoodOnceUncommented) {
  std::ifstream file(P05A_SOURCE_DIR "/packaging/systemd/serve.ini");
  ASSERT_TRUE(file) << "packaging/systemd/serve.ini";
  std::string text;
  std::string line;
  int taken = 0;
  while (std::getline(file, line)) {
    // A commented setting has an = and no space after the leading mark, so "# baud=9600" is taken
    // and a sentence such as "# set a=b here" stays a comment.
    const bool setting = line.starts_with("# [") || (line.starts_with("# ") && line.find('=') != std::string::npos &&
                                                     line.find(' ', 2) == std::string::npos);
    if (setting) ++taken;
    // Drops the mark and its space, and puts back the line break that getline removed.
    text += (setting ? line.substr(2) : line) + "\n";
  }
  const ServeConfig config = ReadServeConfig("serve.ini", text);
  EXPECT_EQ(config.error, "");
  // Without this the test would pass with nothing uncommented, should the example's comments
  // change their form.
  EXPECT_GE(taken, 12) << text;
  ASSERT_EQ(config.scales.size(), 1u);
  EXPECT_TRUE(config.bridge.mqtt.broker);
  EXPECT_TRUE(config.bridge.mqtt.passwordFile);
  EXPECT_TRUE(config.bridge.tokenFile);
}

}  // namespace
}  // namespace p05a
