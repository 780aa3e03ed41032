// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/serve_config.h"

#include <algorithm>
#include <charconv>

#include "core/ascii.h"
#include "core/byte_order_mark.h"
#include "core/profile_text.h"

namespace p05a {
namespace {

// Turns ID=LINE text from the command line, or a whole configuration file, into checked scale and
// bridge settings, or into one message saying what is wrong. ReadServeConfig walks the lines
// itself, for section order, repeated keys and line numbers, but asks FindProfileValue for the
// values of keys other than allow-origin, so both must mean the same section. Apply and
// ApplyBridge then convert one value at a time and expect a key that was already found in the key
// lists. The first problem ends the reading and empties what was gathered.
constexpr std::string_view kSectionWord = "scale";

// Without the cast, where char is signed, a byte of 0x80 or above would be negative and count as
// blank, and Trim would eat the ends of UTF-8 text.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Control bytes as \xNN, so a message never carries what it quotes onto the terminal.
std::string Quoted(std::string_view text) {
  std::string out = "'";
  for (const char c : text.substr(0, 80)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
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

std::optional<std::int32_t> Milliseconds(std::string_view key, std::string_view text, std::int32_t least,
                                         std::string& error) {
  std::int32_t value = 0;
  const auto [end, result] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it can't use, so end must reach the end of the text:
  // 200ms parses as 200 and is still refused. A leading blank or plus sign is refused too, and a
  // number too large for 32 bits shows in result.
  if (text.empty() || result != std::errc{} || end != text.data() + text.size() || value < least ||
      value > 86'400'000) {
    error = "invalid " + std::string(key) + " " + Quoted(text) + ": give a whole number from " + std::to_string(least) +
            " to 86400000";
    return std::nullopt;
  }
  return value;
}

// A checked value put where it goes; false when the check failed.
template <typename T>
bool Put(T& target, const std::optional<T>& value) {
  if (value) target = *value;
  return value.has_value();
}

// One key's value put into the scale; false with error set when the value is bad.
bool Apply(ScaleConfig& scale, std::string_view key, std::string_view value, std::string& error) {
  if (key == "port") {
    auto port = ParsePortName(value, error);
    // Only a port number above 0 is copied into the serial settings; otherwise settings.port keeps
    // its default. scale.port takes the parsed name either way.
    if (port && port->comNumber > 0) scale.settings.port = port->comNumber;
    return Put(scale.port, port);
  }
  if (key == "baud") return Put(scale.settings.baudRate, CheckBaudRate(value, error));
  if (key == "data-bits") return Put(scale.settings.dataBits, CheckDataBits(value, error));
  if (key == "parity") return Put(scale.settings.parity, CheckParity(value, error));
  if (key == "stop-bits") return Put(scale.settings.stopBits, CheckStopBits(value, error));
  if (key == "request") {
    const std::string lower = LowerAscii(value);
    if (lower != "enq" && lower != "none") {
      error = "invalid request " + Quoted(value) + ": give enq (poll the scale) or none (it sends by itself)";
      return false;
    }
    scale.request = lower == "enq";
    return true;
  }
  // At most one of these keys matches. Number stays empty for a bad value, but also for a key
  // missing from this list, which would return false with no message; that is why the key is
  // checked before Apply is called.
  std::optional<std::int32_t> number;
  if (key == "request-every" && (number = Milliseconds(key, value, 1, error))) scale.requestEveryMs = *number;
  if (key == "silent-after" && (number = Milliseconds(key, value, 1, error))) scale.silentAfterMs = *number;
  // A larger count is lowered, not refused: 5000 is kept as 1000. The band on the next line is
  // lowered to 99999 in the same way, and may be 0.
  if (key == "stable" && (number = Milliseconds(key, value, 1, error))) scale.stable = std::min(*number, 1000);
  if (key == "band" && (number = Milliseconds(key, value, 0, error))) scale.band = std::min(*number, 99999);
  return number.has_value();
}

// IDs that differ only in case count as one, so [scale truck] and [scale Truck] can't stand in the
// same file.
bool SameId(const ScaleConfig& scale, std::string_view id) { return SameIgnoringCase(scale.id, id); }

// One key of [bridge] put into it; false with error set when the value is bad.
bool ApplyBridge(BridgeConfig& bridge, std::string_view key, const std::string& value, std::string& error) {
  const auto path = [&](std::optional<std::string>& into) {
    if (value.empty()) error = "an empty " + std::string(key) + "=: give the file's path";
    else into = value;
    return !value.empty();
  };
  const auto checked = [&](std::optional<std::string>& into, std::optional<std::string> problem) {
    if (problem) error = *problem;
    else into = value;
    return !problem;
  };
  if (key == "http") {
    const ParsedAddress http = ParseListenAddress(value);
    if (!http.address) error = "invalid http " + Quoted(value) + ": " + http.error;
    else bridge.http = *http.address;
    // An address without a host listens on loopback, so other machines reach the bridge only when
    // the file names a host.
    if (bridge.http && bridge.http->host.empty()) bridge.http->host = "127.0.0.1";
    return http.address.has_value();
  }
  if (key == "token-file") return path(bridge.tokenFile);
  if (key == "allow-origin") {
    if (!IsOrigin(value)) {
      error = "invalid allow-origin " + Quoted(value) + ": give scheme://host[:port], such as https://pos.example.com";
      return false;
    }
    bridge.allowedOrigins.push_back(value);
    return true;
  }
  if (key == "mqtt") {
    const auto broker = ParseMqttUrl(value, error);
    if (!broker) error = "invalid mqtt " + Quoted(value) + ": " + error;
    else bridge.mqtt.broker = *broker;
    return broker.has_value();
  }
  if (key == "mqtt-user") return checked(bridge.mqtt.user, MqttUserError(value));
  if (key == "mqtt-password-file") return path(bridge.mqtt.passwordFile);
  if (key == "mqtt-prefix") return checked(bridge.mqtt.prefix, MqttPrefixError(value));
  // Whatever key is left is taken as mqtt-client-id, so a key added to kBridgeKeys needs its own
  // branch above this line.
  return checked(bridge.mqtt.clientId, MqttClientIdError(value));
}

template <std::size_t N>
std::string KeyList(const std::string_view (&keys)[N]) {
  std::string known;
  for (const std::string_view each : keys) known += (known.empty() ? "" : ", ") + std::string(each);
  return known;
}

}  // namespace

bool IsOrigin(std::string_view text) {
  const std::size_t scheme = text.find("://");
  // The last test keeps rest from being empty, which rest.back() below depends on.
  if (scheme == std::string_view::npos || scheme == 0 || text.size() == scheme + 3) return false;
  const std::string_view rest = text.substr(scheme + 3);
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F) return false;
  return rest.find_first_of("/?#") == std::string_view::npos && rest.back() != ':';
}

// The ranges are plain ASCII whatever the locale, so an ID needs no escapes in a URL path, where
// the server compares it as it came.
std::optional<std::string> ScaleIdError(std::string_view id) {
  if (id.empty()) return "a scale needs an ID: letters, digits, '-' and '_'";
  if (id.size() > kMaxScaleIdLength)
    return "scale ID " + Quoted(id) + " is longer than " + std::to_string(kMaxScaleIdLength) + " characters";
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return "invalid scale ID " + Quoted(id) + ": use letters, digits, '-' and '_'";
  }
  return std::nullopt;
}

std::optional<ScaleConfig> ParseScaleArgument(std::string_view text, std::string& error) {
  // Only the first '=' splits, so the line's name may hold more of them. For truck=/dev/ttyUSB0
  // the ID is truck, and the rest passes the same check as a file's port key.
  const std::size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    error = "invalid --scale " + Quoted(text) + ": give ID=LINE, such as truck=/dev/ttyUSB0";
    return std::nullopt;
  }
  ScaleConfig scale;
  scale.id = std::string(text.substr(0, eq));
  if (auto problem = ScaleIdError(scale.id)) {
    error = "--scale: " + *problem;
    return std::nullopt;
  }
  if (!Apply(scale, "port", text.substr(eq + 1), error)) {
    error = "--scale " + scale.id + ": " + error;
    return std::nullopt;
  }
  return scale;
}

// With the defaults, three polls of 200 ms make 600, so the scale's own 1000 stands; at 500 ms a
// poll, 1500 wins. The polls' share is capped at 86400000, the largest silent-after a file can
// give. A streaming scale has no polls to miss, so its own value is used alone.
std::int32_t SilentAfterOf(const ScaleConfig& scale) {
  if (!scale.request) return scale.silentAfterMs;
  const std::int64_t polls = std::int64_t{scale.requestEveryMs} * kSilentRequestIntervals;
  return static_cast<std::int32_t>(
      std::max<std::int64_t>(scale.silentAfterMs, std::min<std::int64_t>(polls, 86'400'000)));
}

ServeConfig ReadServeConfig(std::string_view fileName, std::string_view text) {
  ServeConfig config;
  // Where each scale's section starts, and which keys it has set, for messages.
  std::vector<std::size_t> headerLines;
  // headerLines, keysSet and config.scales grow together, one entry per [scale ID], so one index
  // fits all three.
  std::vector<std::vector<std::string>> keysSet;
  std::string sectionName;  // as the INI engine names the current section
  bool inBridge = false;
  std::size_t bridgeLine = 0;  // its header's, once seen
  std::vector<std::string> bridgeKeys;
  std::size_t lineNumber = 0;
  // Clearing both parts first means that a config with an error never carries half-read settings.
  const auto fail = [&](std::size_t line, const std::string& message) {
    config.scales.clear();
    config.bridge = {};
    // The checks of settings quote what they were given as it came: shown here, never passed on.
    std::string shown;
    for (const char c : message) {
      const auto byte = static_cast<unsigned char>(c);
      shown += byte < 0x20 || byte == 0x7F ? std::string("?") : std::string(1, c);
    }
    config.error = std::string(fileName) + ":" + std::to_string(line) + ": " + shown;
    return config;
  };
  std::string_view rest = WithoutByteOrderMark(text);
  // A final line without a line feed is still read; text that ends in one gives an empty last
  // line, which is skipped. An empty file never enters the loop and fails below for having no
  // scale.
  bool more = !rest.empty();
  while (more) {
    ++lineNumber;
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    more = lf != std::string_view::npos;
    rest = more ? rest.substr(lf + 1) : std::string_view{};
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view body = Trim(line);
    if (body.empty() || body.front() == '#' || body.front() == ';') continue;
    if (body.front() == '[') {
      // A lone '[' fails here too, so the body holds both brackets and size() - 2 can't wrap
      // around.
      if (body.back() != ']') return fail(lineNumber, "a section header ends with ']': " + Quoted(body));
      const std::string_view name = Trim(body.substr(1, body.size() - 2));
      if (SameIgnoringCase(name, kBridgeSection)) {
        if (bridgeLine)
          return fail(lineNumber, "[bridge] is given twice (first at line " + std::to_string(bridgeLine) + ")");
        bridgeLine = lineNumber;
        inBridge = true;
        sectionName = std::string(name);
        continue;
      }
      inBridge = false;
      // [scale truck] splits at index 5 into the word and the ID; [scale] has no blank and is
      // refused as an unknown section.
      const std::size_t space = name.find_first_of(" \t");
      if (space == std::string_view::npos || !SameIgnoringCase(name.substr(0, space), kSectionWord))
        return fail(lineNumber, "unknown section " + Quoted(body) +
                                    ": each scale is a section [scale ID], and the "
                                    "bridge's options are in [bridge]");
      const std::string_view id = Trim(name.substr(space));
      if (auto problem = ScaleIdError(id)) return fail(lineNumber, *problem);
      for (std::size_t i = 0; i < config.scales.size(); ++i)
        if (SameId(config.scales[i], id))
          return fail(lineNumber, "scale " + std::string(id) + " is named twice (first at line " +
                                      std::to_string(headerLines[i]) + ")");
      if (config.scales.size() == kMaxScales)
        return fail(lineNumber, "more than " + std::to_string(kMaxScales) + " scales");
      config.scales.emplace_back();
      config.scales.back().id = std::string(id);
      // The whole name as written, not just the ID, because FindProfileValue looks the section up
      // by it.
      sectionName = std::string(name);
      headerLines.push_back(lineNumber);
      keysSet.emplace_back();
      continue;
    }
    const std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) return fail(lineNumber, "not a key=value line: " + Quoted(body));
    // Past this test a key outside [bridge] belongs to the last scale, so the back() calls below
    // never meet an empty vector.
    if (config.scales.empty() && !inBridge) return fail(lineNumber, "a key before any [scale ID] section");
    const std::string key = LowerAscii(Trim(body.substr(0, eq)));
    if (inBridge) {
      if (std::find(std::begin(kBridgeKeys), std::end(kBridgeKeys), key) == std::end(kBridgeKeys))
        return fail(lineNumber, "unknown key " + Quoted(Trim(body.substr(0, eq))) + " in [bridge]; its keys are " +
                                    KeyList(kBridgeKeys));
      if (key != "allow-origin" && std::find(bridgeKeys.begin(), bridgeKeys.end(), key) != bridgeKeys.end())
        return fail(lineNumber, key + " is set twice in [bridge]");
      bridgeKeys.push_back(key);
      // allow-origin may come again, which the INI engine would not find: its value is the line's.
      const std::string value = key == "allow-origin" ? std::string(Trim(body.substr(eq + 1)))
                                                      : FindProfileValue(text, sectionName, key).value_or("");
      std::string error;
      if (!ApplyBridge(config.bridge, key, value, error)) return fail(lineNumber, error);
      continue;
    }
    if (std::find(std::begin(kScaleKeys), std::end(kScaleKeys), key) == std::end(kScaleKeys))
      return fail(lineNumber,
                  "unknown key " + Quoted(Trim(body.substr(0, eq))) + "; the keys are " + KeyList(kScaleKeys));
    auto& keys = keysSet.back();
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
      return fail(lineNumber, key + " is set twice in [scale " + config.scales.back().id + "]");
    keys.push_back(key);
    // The value as the INI engine reads it: trimmed, and cut where it cuts.
    const std::string value = FindProfileValue(text, sectionName, key).value_or("");
    std::string error;
    if (!Apply(config.scales.back(), key, value, error)) return fail(lineNumber, error);
  }
  if (config.scales.empty()) return fail(0, "no scale: give one section [scale ID] with port=LINE for each");
  // The port may stand anywhere in its section, so its absence is known only now; the message
  // points at the section's header.
  for (std::size_t i = 0; i < config.scales.size(); ++i) {
    const auto& keys = keysSet[i];
    if (std::find(keys.begin(), keys.end(), "port") == keys.end())
      return fail(headerLines[i], "[scale " + config.scales[i].id + "] has no port=");
  }
  return config;
}

}  // namespace p05a
