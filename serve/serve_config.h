// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The scales p05a serve reads: each from "--scale ID=LINE" or from a section "[scale ID]" of a
// configuration file read by the INI engine. Every problem is found before any line opens, a
// file's with "file:line: ". No Qt here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"
#include "core/line_address.h"
#include "core/serial_settings.h"
#include "serve/mqtt_publisher.h"

namespace p05a {

inline constexpr std::int32_t kDefaultRequestEveryMs = 200;
inline constexpr std::int32_t kDefaultSilentAfterMs = 1000;
// A scale polled every so often is not silent before it missed this many answers.
inline constexpr std::int32_t kSilentRequestIntervals = 3;
inline constexpr std::int32_t kDefaultStableCount = 3;
inline constexpr std::int32_t kDefaultBandDigits = 0;
// Far more than any site has; bounds what one file can make the server open.
inline constexpr std::size_t kMaxScales = 128;
inline constexpr std::size_t kMaxScaleIdLength = 64;

struct ScaleConfig {
  std::string id;
  PortName port;
  SerialSettings settings;
  bool request = true;  // polled with ENQ; false: the scale streams by itself
  std::int32_t requestEveryMs = kDefaultRequestEveryMs;
  std::int32_t silentAfterMs = kDefaultSilentAfterMs;
  std::int32_t stable = kDefaultStableCount;
  std::int32_t band = kDefaultBandDigits;
};

// The keys a section takes, in the order the help lists them.
inline constexpr std::string_view kScaleKeys[] = {"port",    "baud",          "data-bits",    "parity", "stop-bits",
                                                  "request", "request-every", "silent-after", "stable", "band"};

// Letters, digits, "-" and "_", 1 to kMaxScaleIdLength of them; the message says what is wrong.
std::optional<std::string> ScaleIdError(std::string_view id);
// "ID=LINE", with the default settings.
std::optional<ScaleConfig> ParseScaleArgument(std::string_view text, std::string& error);

// The section [bridge]: the command line's options for the bridge, so that a service has one
// file. An option given on the command line wins over its key here.
struct BridgeConfig {
  std::optional<NetworkAddress> http;
  std::optional<std::string> tokenFile;
  std::vector<std::string> allowedOrigins;  // allow-origin= may be repeated
  MqttOptions mqtt;
};
inline constexpr std::string_view kBridgeSection = "bridge";
inline constexpr std::string_view kBridgeKeys[] = {"http",      "token-file",         "allow-origin", "mqtt",
                                                   "mqtt-user", "mqtt-password-file", "mqtt-prefix",  "mqtt-client-id"};

// An origin as browsers send it: scheme://host[:port], nothing after.
bool IsOrigin(std::string_view text);

struct ServeConfig {
  std::vector<ScaleConfig> scales;
  BridgeConfig bridge;
  // "file:line: what is wrong" (line 0: the file as a whole); empty when scales is good.
  std::string error;
};
// The text of a configuration file named fileName (for messages): byte order mark and CRLF taken.
ServeConfig ReadServeConfig(std::string_view fileName, std::string_view text);

// A scale's time without a frame before it is offline: its own, never under three polls.
std::int32_t SilentAfterOf(const ScaleConfig& scale);

}  // namespace p05a
