// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "core/line_address.h"

#include <cstdio>

#include "core/ascii.h"

namespace p05a {
namespace {

// Takes network addresses apart and writes them out again. The parsers for named schemes check and
// cut the scheme, and then they and the listening one use the same routine, which splits host from
// port under a Form that says whether a host is needed, which port is the lowest and how a message
// words a valid address. The first broken rule ends the parse with a message and no address. The
// whole text travels beside the part being parsed so that the message can quote it as given. Names
// are checked by their characters only, not looked up.
constexpr std::size_t kLongestHostName = 253;

bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsHostNameChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; }

// The text as the user gave it, with control bytes made visible so a message never moves a
// terminal's cursor.
std::string Quote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 80h up stay as they are, so a name typed in UTF-8 remains readable in the
    // message.
    if (byte < 0x20 || byte == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      quoted += hex;
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

struct Form {
  std::string_view written;  // how a valid one looks
  std::string_view ipv6Example;
  std::uint32_t lowestPort;
  bool hostOptional;
};

constexpr Form kTcpForm{"tcp://HOST:PORT", "tcp://[::1]:4001", 1, false};
constexpr Form kRfc2217Form{"rfc2217://HOST:PORT", "rfc2217://[::1]:4001", 1, false};
constexpr Form kListenForm{"[HOST:]PORT", "[::1]:4001", 0, true};

ParsedAddress Fail(std::string_view whole, std::string_view why) {
  return {std::nullopt, Quote(whole) + std::string(why)};
}

std::optional<std::uint16_t> PortNumber(std::string_view digits, std::uint32_t lowest) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing the bound at each digit keeps value at 655359 or less, so it cannot overflow however
    // many digits come. Leading zeros do no harm: "04001" is 4001.
    if (value > 65535) return std::nullopt;
  }
  if (value < lowest) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

ParsedAddress ParseHostPort(std::string_view whole, std::string_view text, const Form& form) {
  const std::string writeIt = ": write " + std::string(form.written);
  std::string_view host;
  std::string_view port;
  bool portNamed = false;
  if (text.find("://") != std::string_view::npos) return Fail(whole, " names a scheme where the host goes" + writeIt);
  if (!text.empty() && text.front() == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string_view::npos) return Fail(whole, " has no ']' after the IPv6 address");
    host = text.substr(1, close - 1);
    const std::string_view after = text.substr(close + 1);
    if (!after.empty() && after.front() != ':') return Fail(whole, ": after the ']' of an IPv6 address comes ':PORT'");
    // "[::1]" names no port and "[::1]:" names an empty one; both end at the same test further
    // down.
    portNamed = !after.empty();
    if (portNamed) port = after.substr(1);
    // In "::1%eth0" the address is "::1" and the zone name is "eth0". They are checked apart, but
    // host keeps both and goes into the result whole.
    const std::size_t zone = host.find('%');
    const std::string_view address = host.substr(0, zone);
    // Asking for a ':' also refuses empty brackets, even in the listening form, where the host may
    // otherwise be left out.
    bool valid = address.find(':') != std::string_view::npos;
    for (const char c : address) valid = valid && (IsHexDigit(c) || c == ':' || c == '.');
    if (zone != std::string_view::npos) {
      const std::string_view name = host.substr(zone + 1);
      valid = valid && !name.empty();
      for (const char c : name) valid = valid && IsHostNameChar(c);
    }
    if (!valid)
      return Fail(whole,
                  ": an IPv6 address in brackets has hexadecimal digits, ':' and '.' only, and at least one ':'");
  } else {
    // The last ':' marks the port, so "::1:4001" leaves "::1" as the host, and its own ':' then
    // brings the advice about brackets instead of the message about host characters.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) {
      // A listening address may be the port alone.
      if (form.hostOptional) {
        port = text;
        portNamed = true;
      } else {
        host = text;
      }
    } else {
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      portNamed = true;
    }
    if (host.find(':') != std::string_view::npos)
      return Fail(whole, ": an IPv6 address goes in brackets, as in " + std::string(form.ipv6Example));
    if (host.size() > kLongestHostName) return Fail(whole, ": a host name has at most 253 characters");
    for (const char c : host) {
      if (!IsHostNameChar(c)) return Fail(whole, ": a host name has letters, digits, '-', '.' and '_' only");
    }
  }
  if (host.empty() && !form.hostOptional) return Fail(whole, " names no host" + writeIt);
  if (!portNamed || port.empty()) return Fail(whole, " names no port" + writeIt);
  const std::optional<std::uint16_t> number = PortNumber(port, form.lowestPort);
  if (!number) return Fail(whole, ": the port is a number from " + std::to_string(form.lowestPort) + " to 65535");
  return {NetworkAddress{std::string(host), *number}, {}};
}

}  // namespace

std::string_view SchemeOf(std::string_view name) {
  const std::size_t end = name.find("://");
  if (end == std::string_view::npos || end == 0) return {};
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!isLetter(name.front())) return {};
  for (const char c : name.substr(0, end))
    if (!IsAsciiAlnum(c) && c != '+' && c != '-' && c != '.') return {};
  return name.substr(0, end + 3);
}

// substr stops at the end of a shorter name, which then differs in length and does not match.
bool IsTcpName(std::string_view name) { return SameIgnoringCase(name.substr(0, kTcpScheme.size()), kTcpScheme); }

ParsedAddress ParseTcpName(std::string_view name) {
  if (!IsTcpName(name)) return Fail(name, " is not a network line: write tcp://HOST:PORT");
  return ParseHostPort(name, name.substr(kTcpScheme.size()), kTcpForm);
}

bool IsRfc2217Name(std::string_view name) {
  return SameIgnoringCase(name.substr(0, kRfc2217Scheme.size()), kRfc2217Scheme);
}

ParsedAddress ParseRfc2217Name(std::string_view name) {
  if (!IsRfc2217Name(name)) return Fail(name, " is not an RFC 2217 line: write rfc2217://HOST:PORT");
  return ParseHostPort(name, name.substr(kRfc2217Scheme.size()), kRfc2217Form);
}

ParsedAddress ParseListenAddress(std::string_view text) { return ParseHostPort(text, text, kListenForm); }

std::string FormatHostPort(const NetworkAddress& address) {
  // The parser lets a ':' into a host only from inside brackets, so it is enough to tell that the
  // brackets must be put back.
  const bool ipv6 = address.host.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
  return host + ":" + std::to_string(address.port);
}

}  // namespace p05a
