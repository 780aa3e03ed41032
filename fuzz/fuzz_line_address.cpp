// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// ParseTcpName and ParseListenAddress against a reference that reads the text from the right
// (the port after the last ':', then the host) where the parser reads it from the left. Input
// layout: byte 0 even for a tcp:// name, odd for a listening address; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/line_address.h"
#include "fuzz/fuzz_check.h"

namespace {

bool HostNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '.' || c == '_';
}

bool Ipv6Char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

std::optional<p05a::NetworkAddress> ReferenceHostPort(std::string_view text, std::uint32_t lowest, bool hostOptional) {
  if (text.find("://") != std::string_view::npos) return std::nullopt;
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos && !hostOptional) return std::nullopt;
  const std::string_view host = colon == std::string_view::npos ? std::string_view() : text.substr(0, colon);
  const std::string_view digits = colon == std::string_view::npos ? text : text.substr(colon + 1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t port = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint64_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  if (port < lowest) return std::nullopt;
  std::string name(host);
  if (!host.empty() && host.front() == '[') {
    if (host.size() < 2 || host.back() != ']') return std::nullopt;
    name = std::string(host.substr(1, host.size() - 2));
    const std::size_t percent = name.find('%');
    const std::string address = name.substr(0, percent);
    if (address.find(':') == std::string::npos) return std::nullopt;
    for (const char c : address) {
      if (!Ipv6Char(c)) return std::nullopt;
    }
    if (percent != std::string::npos) {
      const std::string zone = name.substr(percent + 1);
      if (zone.empty()) return std::nullopt;
      for (const char c : zone) {
        if (!HostNameChar(c)) return std::nullopt;
      }
    }
  } else {
    if (host.empty() && !hostOptional) return std::nullopt;
    if (host.size() > 253) return std::nullopt;
    for (const char c : host) {
      if (!HostNameChar(c)) return std::nullopt;
    }
  }
  return p05a::NetworkAddress{name, static_cast<std::uint16_t>(port)};
}

// Folds the scheme's case itself rather than through core/ascii.h, which the parser uses.
std::optional<p05a::NetworkAddress> ReferenceTcp(std::string_view text) {
  if (text.size() < 6) return std::nullopt;
  for (std::size_t i = 0; i < 6; ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != "tcp://"[i]) return std::nullopt;
  }
  return ReferenceHostPort(text.substr(6), 1, false);
}

void CheckError(const p05a::ParsedAddress& parsed) {
  FUZZ_CHECK(!parsed.error.empty());
  FUZZ_CHECK(parsed.error.front() == '\'');
  // The message is printed as it stands: no byte in it may steer a terminal.
  for (const char c : parsed.error) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool listening = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const p05a::ParsedAddress parsed = listening ? p05a::ParseListenAddress(text) : p05a::ParseTcpName(text);
  const std::optional<p05a::NetworkAddress> expected =
      listening ? ReferenceHostPort(text, 0, true) : ReferenceTcp(text);
  FUZZ_CHECK(parsed.address == expected);
  if (!parsed.address) {
    CheckError(parsed);
    return 0;
  }
  FUZZ_CHECK(parsed.error.empty());
  const std::string again = p05a::FormatHostPort(*parsed.address);
  const p05a::ParsedAddress reread =
      listening ? p05a::ParseListenAddress(again) : p05a::ParseTcpName(std::string(p05a::kTcpScheme) + again);
  FUZZ_CHECK(reread.address == parsed.address);
  if (!listening) FUZZ_CHECK(p05a::IsTcpName(text));
  return 0;
}
