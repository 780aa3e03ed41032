// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include "core/ascii.h"
#include "core/line_address.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

namespace p05a {
namespace {

// Turns command-line values into checked settings. Each public function returns the value, or
// returns nothing after writing a message to error that quotes the refused text and says what is
// taken; on success error is left untouched. The line settings are judged by the core parsers and
// only get their message here, while COM numbers, counts and seconds go through Whole. No state is
// kept, so the calls need no order.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// all_of is true for an empty text, so that is refused first. ParseSeconds relies on this to turn
// away "2." and ".5".
bool AllDigits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit); }

// Digits only, as a number no larger than limit.
std::optional<std::int64_t> Whole(std::string_view text, std::int64_t limit) {
  // from_chars would take a leading minus, so this test is what keeps negative numbers out; limit
  // bounds only the top.
  if (!AllDigits(text)) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits too long for 64 bits come back as an error instead of wrapping, and are refused like a
  // value above limit.
  if (error != std::errc() || end != text.data() + text.size() || value > limit) return std::nullopt;
  return value;
}

constexpr std::int64_t kInt32Max = INT32_MAX;

}  // namespace

std::optional<PortName> ParsePortName(std::string_view text, std::string& error) {
  // Must come before the scheme test below, which refuses whatever scheme reaches it. A good
  // address is kept as typed, with comNumber 0 to mark it as a device.
  if (IsTcpName(text) || IsRfc2217Name(text)) {
    const ParsedAddress parsed = IsTcpName(text) ? ParseTcpName(text) : ParseRfc2217Name(text);
    if (parsed.address) return PortName{0, std::string(text)};
    error = "invalid port '" + std::string(text) + "': " + parsed.error;
    return std::nullopt;
  }
  // "udp://..." is a mistyped or unsupported line, not a file of that name.
  if (const std::string_view scheme = SchemeOf(text); !scheme.empty()) {
    std::string known;
    for (const std::string_view each : kLineSchemes) known += (known.empty() ? "" : ", ") + std::string(each);
    error = "invalid port '" + std::string(text) + "': no line is known for " + std::string(scheme) +
            "; the schemes are " + known;
    return std::nullopt;
  }
#ifdef _WIN32
  // \\.\COM12 as Windows names a port, or any other path.
  if (text.find_first_of("/\\") != std::string_view::npos) return PortName{0, std::string(text)};
  constexpr std::string_view kDeviceExample = "a device name such as \\\\.\\COM20";
#else
  // A slash anywhere makes it a path. Whether the path exists is not looked at here.
  if (text.find('/') != std::string_view::npos) return PortName{0, std::string(text)};
  constexpr std::string_view kDeviceExample = "a device path such as /dev/ttyUSB0";
#endif
  const std::string lower = LowerAscii(text);
  if (lower.starts_with("com")) {
    // "COM7" leaves "7" after the prefix, and "COM07" gives 7 as well. "COM" alone, COM0 and
    // numbers above kLastPort fall through to the message.
    const auto number = Whole(std::string_view(lower).substr(3), 99);
    if (number && *number >= 1 && *number <= kLastPort) return PortName{static_cast<int>(*number), {}};
  }
  error = "invalid port '" + std::string(text) + "': give COM1 to COM" + std::to_string(kLastPort) +
          " (through the port map), " + std::string(kDeviceExample) + ", or tcp://HOST:PORT";
  return std::nullopt;
}

std::optional<std::int32_t> CheckBaudRate(std::string_view text, std::string& error) {
  if (const auto baud = ParseBaudRate(text)) return baud;
  // The example is the default of SerialSettings, so the message follows a change of that default.
  error = "invalid baud rate '" + std::string(text) + "': give a whole number of bits per second, such as " +
          std::to_string(SerialSettings{}.baudRate);
  return std::nullopt;
}

std::optional<DataBitsValue> CheckDataBits(std::string_view text, std::string& error) {
  if (const auto bits = ParseDataBits(text)) return bits;
  // Choices builds the list from the names table, so the message follows the table without an edit
  // here.
  error = "invalid data bits '" + std::string(text) + "': give " + Choices(kDataBitsNames);
  return std::nullopt;
}

std::optional<ParityValue> CheckParity(std::string_view text, std::string& error) {
  if (const auto parity = ParseParity(text)) return parity;
  error = "invalid parity '" + std::string(text) + "': give " + Choices(kParityNames);
  return std::nullopt;
}

std::optional<StopBitsValue> CheckStopBits(std::string_view text, std::string& error) {
  if (const auto bits = ParseStopBits(text)) return bits;
  error = "invalid stop bits '" + std::string(text) + "': give " + Choices(kStopBitsNames);
  return std::nullopt;
}

std::optional<std::int32_t> ParsePositive(std::string_view option, std::string_view text, std::string& error) {
  const auto value = Whole(text, kInt32Max);
  // "0" is a well-formed whole number and needs its own test. The limit given to Whole keeps the
  // cast to 32 bits exact.
  if (value && *value > 0) return static_cast<std::int32_t>(*value);
  error = "invalid " + std::string(option) + " '" + std::string(text) + "': give a whole number from 1 to " +
          std::to_string(kInt32Max);
  return std::nullopt;
}

std::optional<std::int32_t> ParseSeconds(std::string_view option, std::string_view text, std::string& error) {
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Without a point the empty fraction is allowed, so "2" passes. A second point ends up in
  // fraction and fails the digit test.
  const bool wellFormed = AllDigits(whole) && (point == std::string_view::npos || AllDigits(fraction));
  // Milliseconds are the finest step: further digits are dropped.
  if (wellFormed && whole.size() <= 7) {
    // Cut or padded to exactly three digits, the fraction reads as milliseconds: "5" becomes
    // "500", "2345" becomes "234".
    std::string millis(fraction.substr(0, std::min<std::size_t>(fraction.size(), 3)));
    millis.resize(3, '0');
    // Both results can be used unchecked: whole is one to seven digits, below the limit, and
    // millis is three digits. The product stays far inside 64 bits.
    const std::int64_t value = *Whole(whole, kInt32Max) * 1000 + *Whole(millis, 999);
    // "0.0004" has been cut to 0 and is refused here. "2147483.647" is the largest value that
    // passes.
    if (value > 0 && value <= kInt32Max) return static_cast<std::int32_t>(value);
  }
  error = "invalid " + std::string(option) + " '" + std::string(text) +
          "': give seconds from 0.001 (one millisecond) to 2147483, such as 2 or 0.5";
  return std::nullopt;
}

}  // namespace p05a
