// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// Network lines named as ports are named: "tcp://HOST:PORT" for a raw TCP connection (a
// serial-to-network converter, a listening scale), "rfc2217://HOST:PORT" for one that sets its
// far serial line (RFC 2217), and "[HOST:]PORT" for where a scale listens.
// HOST is a host name, an IPv4 address, or an IPv6 address in brackets ("[::1]"). Each result
// carries either the address or a message that quotes the text (control bytes as \xNN) and says
// what a valid one looks like. No Qt here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p05a {

struct NetworkAddress {
  // Without brackets. Empty only for a listening address that names no host.
  std::string host;
  std::uint16_t port = 0;

  friend bool operator==(const NetworkAddress&, const NetworkAddress&) = default;
};

struct ParsedAddress {
  std::optional<NetworkAddress> address;
  // Empty when address is set.
  std::string error;
};

inline constexpr std::string_view kTcpScheme = "tcp://";
// Telnet with the COM Port Control option (RFC 2217): the far end sets its serial line as told.
inline constexpr std::string_view kRfc2217Scheme = "rfc2217://";
// Every scheme a port may be named with.
inline constexpr std::string_view kLineSchemes[] = {kTcpScheme, kRfc2217Scheme};

// The "word://" that name starts with ("udp://" for "udp://host:1"), known or not; empty when it
// starts with none. A word is a letter, then letters, digits, "+", "-" or ".".
std::string_view SchemeOf(std::string_view name);

// True when name starts with "tcp://" (in any case): it means a network line, valid or not.
bool IsTcpName(std::string_view name);
// "tcp://HOST:PORT", port 1 to 65535.
ParsedAddress ParseTcpName(std::string_view name);
// The same for "rfc2217://HOST:PORT".
bool IsRfc2217Name(std::string_view name);
ParsedAddress ParseRfc2217Name(std::string_view name);
// "HOST:PORT", "[IPv6]:PORT" or "PORT" alone; port 0 to 65535, where 0 lets the system choose.
ParsedAddress ParseListenAddress(std::string_view text);
// "HOST:PORT" again, with brackets around an IPv6 address; ":PORT" when no host is named.
std::string FormatHostPort(const NetworkAddress& address);

}  // namespace p05a
