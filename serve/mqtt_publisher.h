// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// What p05a serve publishes to an MQTT broker, and when: each scale's reading (retained, on each
// change, at most ten a second, the latest always), its captured weights (QoS 1, in order, kept in
// a bounded queue until the broker has them) and its availability, with the bridge's own. The
// client it publishes through is a seam: the program's drives libmosquitto on the event loop
// (serve/mqtt_client.h), a test's records. No Qt here.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/clock.h"
#include "serve/reading.h"

namespace p05a {

inline constexpr std::string_view kMqttScheme = "mqtt://";
inline constexpr std::uint16_t kDefaultMqttPort = 1883;
inline constexpr std::string_view kDefaultMqttPrefix = "p05a";
inline constexpr std::size_t kMaxMqttNameLength = 128;  // a prefix or a client ID
// Captured weights waiting for the broker; past it the oldest are dropped and counted.
inline constexpr std::size_t kMaxQueuedCaptures = 10000;
// At most this many captured weights handed to the client and not yet acknowledged.
inline constexpr std::size_t kMaxCapturesInFlight = 20;
// A scale's readings: at most one per this interval (ten a second).
inline constexpr int kMqttReadingIntervalMs = 100;
// Reconnects: the first after this, then twice as long each time, up to the last.
inline constexpr int kMqttFirstRetryMs = 1000;
inline constexpr int kMqttLastRetryMs = 30000;
inline constexpr std::string_view kOnline = "online";
inline constexpr std::string_view kOffline = "offline";

struct MqttBroker {
  std::string host;  // without brackets
  std::uint16_t port = kDefaultMqttPort;
};
// "mqtt://HOST[:PORT]" (an IPv6 address in brackets); error says what is wrong and what to give.
std::optional<MqttBroker> ParseMqttUrl(std::string_view text, std::string& error);
// A topic prefix or a client ID: 1 to kMaxMqttNameLength characters, printable, none of MQTT's
// wildcards "+" "#"; what is wrong, in words, or none.
std::optional<std::string> MqttPrefixError(std::string_view prefix);
std::optional<std::string> MqttClientIdError(std::string_view id);
// "p05a-" and the machine's name, cut to what a client ID may hold.
std::string DefaultMqttClientId(std::string_view machineName);
// A new bridge run's ID: 16 hex digits from the system's random source.
std::string NewRunId();

// What the bridge publishes with, from the command line or the configuration's [bridge].
struct MqttOptions {
  std::optional<MqttBroker> broker;  // none: nothing published
  std::optional<std::string> user;
  std::optional<std::string> passwordFile;
  std::optional<std::string> password;  // the file's first line
  std::optional<std::string> prefix;    // none: kDefaultMqttPrefix
  std::optional<std::string> clientId;  // none: DefaultMqttClientId of the machine's name
};
// A user name: 1 to kMaxMqttNameLength printable characters; what is wrong, or none.
std::optional<std::string> MqttUserError(std::string_view user);

struct MqttMessage {
  std::string topic;
  std::string payload;
  int qos = 0;
  bool retain = false;
};

// One connection to the broker at a time. Its outcomes come through the handlers, never from
// inside a call of the publisher's.
class MqttClient {
 public:
  struct Handlers {
    std::function<void()> connected;
    // An attempt that failed or a connection that ended, with the reason in words; refused: the
    // broker answered and would not take the login.
    std::function<void(const std::string& reason, bool refused)> down;
    // The broker has a QoS 1 message that Publish numbered so.
    std::function<void(int id)> acknowledged;
  };
  virtual ~MqttClient() = default;
  virtual void SetHandlers(Handlers handlers) = 0;
  // An attempt, with the will the broker publishes should the connection die.
  virtual void Connect(const MqttMessage& will) = 0;
  // The message's number, or none when it could not be handed over (down follows).
  virtual std::optional<int> Publish(const MqttMessage& message) = 0;
  // Bytes wait for the connection to take them: a reading can wait for a newer one.
  virtual bool Busy() const = 0;
  virtual void Disconnect() = 0;
};

struct MqttPublisherOptions {
  std::string prefix{kDefaultMqttPrefix};
  std::string clientId;
  std::string run;
  std::string broker;  // HOST:PORT, for messages
  std::size_t maxQueued = kMaxQueuedCaptures;
};

class MqttPublisher {
 public:
  using Say = std::function<void(const std::string& message)>;
  // say: a message for standard error; refusedAtStart: the broker refused the login before the
  // bridge was ever connected, so the settings are wrong (the program ends).
  MqttPublisher(MqttPublisherOptions options, MqttClient& client, Clock& clock, Say say,
                std::function<void(const std::string& reason)> refusedAtStart);
  ~MqttPublisher();

  // The scales, before Start.
  void AddScale(const std::string& id);
  void Start();
  // A scale's event, as the server takes it.
  void Take(const ScaleEvent& event);
  // The bridge's own "offline", then the connection closed.
  void Stop();

  bool Connected() const { return connected_; }
  std::size_t Queued() const { return queue_.size(); }
  std::uint64_t Dropped() const { return dropped_; }
  // The Prometheus lines for /metrics.
  std::string MetricsText() const;
  std::string BridgeTopic() const;

 private:
  struct Scale {
    std::string id;
    std::optional<Reading> latest;
    bool readingDue = false;  // latest not yet published
    std::optional<std::int64_t> sentNs;
    std::unique_ptr<Timer> throttle;
    std::optional<bool> online;  // none before the first frame or loss
  };
  struct Capture {
    std::string topic;
    Reading reading;
    std::optional<int> id;  // handed to the client as this
  };

  Scale* Find(std::string_view id);
  std::string Topic(const Scale& scale, std::string_view leaf) const;
  void Connect();
  void Connected();
  void Down(const std::string& reason, bool refused);
  void Acknowledged(int id);
  void SendReading(Scale& scale);
  void SendAvailability(const Scale& scale);
  void Pump();

  MqttPublisherOptions options_;
  MqttClient& client_;
  Clock& clock_;
  Say say_;
  std::function<void(const std::string&)> refusedAtStart_;
  std::vector<std::unique_ptr<Scale>> scales_;
  std::deque<Capture> queue_;
  std::size_t inFlight_ = 0;  // the queue's first ones, handed over and not acknowledged
  std::uint64_t dropped_ = 0;
  bool saidDropping_ = false;
  bool connected_ = false;
  bool everConnected_ = false;
  bool saidDown_ = false;
  bool stopped_ = false;
  int retryMs_ = kMqttFirstRetryMs;
  std::unique_ptr<Timer> retry_;
};

}  // namespace p05a
