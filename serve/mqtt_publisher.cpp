// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/mqtt_publisher.h"

#include <algorithm>
#include <random>

#include "cli/record_format.h"
#include "core/ascii.h"
#include "core/line_address.h"

namespace p05a {
namespace {

// Control bytes as \xNN, so a message never carries what it quotes onto the terminal.
std::string Quoted(std::string_view text) {
  // Quotes at most 80 bytes and marks a longer text with "...". Each byte outside printable ASCII
  // becomes four characters, so ESC (27) comes out as \x1B.
  std::string out = "'";
  for (const char c : text.substr(0, 80)) {
    // Through unsigned char, as a plain char may be signed: a byte such as 0xC3 would turn
    // negative and index kHex out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) {
      constexpr char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  if (text.size() > 80) out += "...";
  return out + "'";
}

// Printable ASCII without the wildcards and without the characters in also.
std::optional<std::string> NameError(std::string_view what, std::string_view name, std::string_view also) {
  if (name.empty()) return "an empty " + std::string(what);
  if (name.size() > kMaxMqttNameLength)
    return std::string(what) + " " + Quoted(name) + " is longer than " + std::to_string(kMaxMqttNameLength) +
           " characters";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Compared with <= 0x20, not < as in Quoted, because a blank is refused here too.
    if (byte <= 0x20 || byte >= 0x7F || c == '+' || c == '#' || also.find(c) != std::string_view::npos)
      return "invalid " + std::string(what) + " " + Quoted(name) +
             ": use printable characters without blanks, '+' or '#'" +
             (also.empty() ? std::string() : " or '" + std::string(also) + "'");
  }
  return std::nullopt;
}

}  // namespace

std::optional<MqttBroker> ParseMqttUrl(std::string_view text, std::string& error) {
  const std::string_view scheme = SchemeOf(text);
  const std::string usage = "give mqtt://HOST[:PORT], such as mqtt://127.0.0.1:1883";
  if (!SameIgnoringCase(scheme, kMqttScheme)) {
    error = scheme.empty() ? usage : std::string(scheme) + " is not offered: " + usage;
    return std::nullopt;
  }
  // The scheme matched kMqttScheme apart from case, so what follows it is HOST[:PORT]. One closing
  // '/' is tolerated.
  std::string rest(text.substr(scheme.size()));
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  // Without a port, the default's; the rest is read as a listening address is.
  const bool hasPort =
      !rest.empty() && rest.rfind(':') != std::string::npos && (rest.front() != '[' || rest.back() != ']');
  // "broker" is read as "broker:1883" and "[::1]" as "[::1]:1883". "[::1]:1884" does not end in
  // ']', so it keeps its own port.
  const ParsedAddress parsed = ParseListenAddress(hasPort ? rest : rest + ":" + std::to_string(kDefaultMqttPort));
  // An address may parse and still be no use for connecting: an empty host or port 0 gets the
  // usage text as well.
  if (!parsed.address || parsed.address->host.empty() || parsed.address->port == 0) {
    error = usage;
    return std::nullopt;
  }
  return MqttBroker{parsed.address->host, parsed.address->port};
}

// Looser than NameError, since a user name never becomes part of a topic here: blanks, '+', '#'
// and bytes from 0x80 up pass, and only control characters are refused.
std::optional<std::string> MqttUserError(std::string_view user) {
  if (user.empty()) return "an empty MQTT user";
  if (user.size() > kMaxMqttNameLength)
    return "the MQTT user is longer than " + std::to_string(kMaxMqttNameLength) + " characters";
  for (const char c : user)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "invalid MQTT user " + Quoted(user);
  return std::nullopt;
}

std::optional<std::string> MqttPrefixError(std::string_view prefix) {
  // Must come first: it turns away an empty prefix, on which front() and back() below would be
  // undefined.
  if (auto problem = NameError("MQTT prefix", prefix, "")) return problem;
  if (prefix.front() == '$' || prefix.front() == '/' || prefix.back() == '/')
    return "invalid MQTT prefix " + Quoted(prefix) +
           ": it may not start with '$' (the broker's own topics) nor "
           "start or end with '/'";
  return std::nullopt;
}

// '/' is refused on top of the wildcards because the ID forms a single level of BridgeTopic.
std::optional<std::string> MqttClientIdError(std::string_view id) { return NameError("MQTT client ID", id, "/"); }

// Replaces byte by byte, so "Lab PC 2" gives "p05a-Lab-PC-2" and a two-byte UTF-8 letter gives two
// dashes. The result always passes MqttClientIdError.
std::string DefaultMqttClientId(std::string_view machineName) {
  std::string id = "p05a-";
  for (const char c : machineName) {
    // With the five characters of "p05a-", at most 123 bytes of the machine's name fit.
    if (id.size() == kMaxMqttNameLength) break;
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    id += ok ? c : '-';
  }
  if (machineName.empty()) id += "bridge";
  return id;
}

std::string NewRunId() {
  std::random_device random;
  constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    // Four hex digits from the low 16 bits of each draw, lowest digit first: a word ending in
    // 0x12AB adds "ba21".
    auto word = random();
    for (int j = 0; j < 4; ++j, word >>= 4) id += kHex[word & 15];
  }
  return id;
}

MqttPublisher::MqttPublisher(MqttPublisherOptions options, MqttClient& client, Clock& clock, Say say,
                             std::function<void(const std::string&)> refusedAtStart)
    : options_(std::move(options)),
      client_(client),
      clock_(clock),
      say_(std::move(say)),
      refusedAtStart_(std::move(refusedAtStart)),
      retry_(clock.MakeTimer(false, TimerPrecision::Coarse, [this] { Connect(); })) {
  // The handlers capture this, so the destructor takes them back. The client is held by reference
  // and must outlive the publisher.
  client_.SetHandlers({[this] { Connected(); },
                       [this](const std::string& reason, bool refused) { Down(reason, refused); },
                       [this](int id) { Acknowledged(id); }});
}

MqttPublisher::~MqttPublisher() { client_.SetHandlers({}); }

void MqttPublisher::AddScale(const std::string& id) {
  auto scale = std::make_unique<Scale>();
  scale->id = id;
  // The throttle's callback keeps this pointer. It stays valid as scales_ grows because the vector
  // moves the unique_ptr, not the Scale.
  Scale* raw = scale.get();
  scale->throttle = clock_.MakeTimer(false, TimerPrecision::Precise, [this, raw] { SendReading(*raw); });
  scales_.push_back(std::move(scale));
}

std::string MqttPublisher::BridgeTopic() const {
  return options_.prefix + "/bridge/" + options_.clientId + "/availability";
}

std::string MqttPublisher::Topic(const Scale& scale, std::string_view leaf) const {
  return options_.prefix + "/" + scale.id + "/" + std::string(leaf);
}

MqttPublisher::Scale* MqttPublisher::Find(std::string_view id) {
  for (auto& scale : scales_)
    if (scale->id == id) return scale.get();
  return nullptr;
}

void MqttPublisher::Start() { Connect(); }

void MqttPublisher::Connect() {
  if (stopped_) return;
  // The will is a retained "offline" on the topic where Connected publishes "online", so a
  // connection that dies replaces the one with the other.
  client_.Connect({BridgeTopic(), std::string(kOffline), 1, true});
}

void MqttPublisher::Connected() {
  // Set before anything is sent: SendAvailability, SendReading and Pump do nothing while it is
  // false.
  connected_ = true;
  everConnected_ = true;
  retryMs_ = kMqttFirstRetryMs;
  if (saidDown_) say_("MQTT: connected to " + options_.broker + " again");
  saidDown_ = false;
  // Everything retained, afresh: a broker restarted without persistence has it again.
  client_.Publish({BridgeTopic(), std::string(kOnline), 1, true});
  for (auto& scale : scales_) {
    SendAvailability(*scale);
    // Due again even if it went out on the last connection. Clearing sentNs below lifts the
    // interval, so the reading need not wait for it.
    if (scale->latest) scale->readingDue = true;
    scale->sentNs.reset();
    SendReading(*scale);
  }
  Pump();
}

void MqttPublisher::Down(const std::string& reason, bool refused) {
  const bool wasConnected = connected_;
  connected_ = false;
  // What was handed over and not acknowledged goes again on the next connection, in order.
  inFlight_ = 0;
  if (stopped_) return;
  // A refusal before the first connection ends here, with no retry. After one successful
  // connection a refusal is handled like any other failure.
  if (refused && !everConnected_) {
    refusedAtStart_(reason);
    return;
  }
  if (wasConnected) {
    say_("MQTT: lost " + options_.broker + " (" + reason + "); trying again, captured weights wait");
    saidDown_ = true;
  } else if (!saidDown_) {
    say_("MQTT: cannot reach " + options_.broker + " (" + reason + "); trying again every " +
         std::to_string(kMqttFirstRetryMs / 1000) + " to " + std::to_string(kMqttLastRetryMs / 1000) +
         " s, captured weights wait");
    saidDown_ = true;
  }
  // Waits 1, 2, 4, 8, 16 and then 30 s, as 32 is cut to the limit. Connected sets it back to 1 s.
  retry_->Start(retryMs_);
  retryMs_ = std::min(retryMs_ * 2, kMqttLastRetryMs);
}

// Looks only at the first inFlight_ entries, since ids further back are left from an earlier
// connection. Acknowledgements may come out of order: with three in flight and the second
// acknowledged, the third moves up and two remain. An id that is not found, such as that of a
// dropped capture, is ignored.
void MqttPublisher::Acknowledged(int id) {
  for (std::size_t i = 0; i < inFlight_; ++i) {
    if (queue_[i].id != id) continue;
    queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
    --inFlight_;
    Pump();
    return;
  }
}

void MqttPublisher::Take(const ScaleEvent& event) {
  Scale* scale = Find(event.reading.scale);
  // Repeated readings would publish nothing new, and an unknown scale has no topics.
  if (!scale || event.repeated || stopped_) return;
  if (event.kind == EventKind::Captured) {
    if (queue_.size() == options_.maxQueued) {
      // The entries in flight are the queue's first ones, so if there are any, the one dropped is
      // among them and the count must shrink with it.
      if (inFlight_ > 0) --inFlight_;
      queue_.pop_front();
      ++dropped_;
      if (!saidDropping_)
        say_("MQTT: more than " + std::to_string(options_.maxQueued) +
             " captured weights wait for the broker: the oldest are dropped (counted in /metrics)");
      saidDropping_ = true;
    }
    queue_.push_back({Topic(*scale, "captured"), event.reading, std::nullopt});
    Pump();
    return;
  }
  scale->latest = event.reading;
  scale->readingDue = true;
  // Waiting is neither online nor offline and leaves the last known availability as it was.
  std::optional<bool> online = scale->online;
  if (event.reading.Online()) online = true;
  if (event.reading.state == ReadingState::Offline) online = false;
  if (online != scale->online) {
    scale->online = online;
    // Without a connection this sends nothing, but the state is kept and Connected sends it.
    SendAvailability(*scale);
  }
  SendReading(*scale);
}

void MqttPublisher::SendReading(Scale& scale) {
  // While the throttle runs, the reading just stays due. The timer calls back here and sends
  // whatever is latest by then, so readings in between are skipped.
  if (!connected_ || !scale.readingDue || scale.throttle->Active()) return;
  const std::int64_t now = clock_.Nanoseconds();
  const std::int64_t intervalNs = std::int64_t{kMqttReadingIntervalMs} * 1'000'000;
  if (scale.sentNs && now - *scale.sentNs < intervalNs) {
    // Rounded up to whole milliseconds, so the timer is not set short of the interval: with 69.5
    // ms left it waits 70, not 69.
    scale.throttle->Start(static_cast<int>((*scale.sentNs + intervalNs - now + 999'999) / 1'000'000));
    return;
  }
  // A connection that has not taken the last bytes yet gets the newest reading once it has.
  if (client_.Busy()) {
    scale.throttle->Start(kMqttReadingIntervalMs);
    return;
  }
  // readingDue is only set where latest holds a value, so the dereference below is sound.
  scale.readingDue = false;
  scale.sentNs = now;
  client_.Publish({Topic(scale, "reading"), ReadingJson(*scale.latest, now), 0, true});
}

void MqttPublisher::SendAvailability(const Scale& scale) {
  if (!connected_ || !scale.online) return;
  client_.Publish({Topic(scale, "availability"), std::string(*scale.online ? kOnline : kOffline), 1, true});
}

void MqttPublisher::Pump() {
  // inFlight_ is both the count handed over and the index of the next capture to go, which keeps
  // those in flight at the front and in order.
  while (connected_ && inFlight_ < queue_.size() && inFlight_ < kMaxCapturesInFlight) {
    Capture& next = queue_[inFlight_];
    // Its age as it goes: a weight that waited for the broker is not presented as new.
    std::string payload = ReadingJson(next.reading, clock_.Nanoseconds());
    // The run tells a weight from one of an earlier run with the same seq.
    payload.insert(payload.size() - 1, ", \"run\": " + JsonString(options_.run));
    const auto id = client_.Publish({next.topic, std::move(payload), 1, false});
    // The capture stays queued and uncounted. The client reports down after this, and the next
    // connection tries it again.
    if (!id) return;
    queue_[inFlight_++].id = *id;
  }
}

void MqttPublisher::Stop() {
  if (stopped_) return;
  // Set before disconnecting, so that Down returns early and starts no retry.
  stopped_ = true;
  retry_->Stop();
  for (auto& scale : scales_) scale->throttle->Stop();
  // Said outright because a broker discards the will on a regular disconnect. connected_ is
  // cleared only afterwards, as this line depends on it.
  if (connected_) client_.Publish({BridgeTopic(), std::string(kOffline), 1, true});
  client_.Disconnect();
  connected_ = false;
}

std::string MqttPublisher::MetricsText() const {
  std::string text;
  const auto one = [&](const char* name, const char* type, const char* help, std::uint64_t value) {
    text += std::string("# HELP p05a_serve_mqtt_") + name + " " + help + "\n# TYPE p05a_serve_mqtt_" + name + " " +
            type + "\np05a_serve_mqtt_" + name + " " + std::to_string(value) + "\n";
  };
  one("connected", "gauge", "1 while the bridge is connected to its MQTT broker.", connected_ ? 1 : 0);
  // Includes captures in flight, which leave queue_ only when acknowledged or dropped.
  one("queued", "gauge", "Captured weights waiting for the broker to take them.", queue_.size());
  one("dropped_total", "counter", "Captured weights dropped, oldest first, while the queue was full.", dropped_);
  return text;
}

}  // namespace p05a
