// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The parts of a request p05a serve reads itself: the head of a request as it arrives (bounded,
// looked at before the HTTP library takes it), the query parameters of the API, and the checks a
// local service makes (the Host against DNS rebinding, the Origin, the token). No Qt here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace p05a {

// Request line and headers together, at most.
inline constexpr std::size_t kMaxRequestHead = 16 * 1024;
inline constexpr std::int32_t kDefaultWaitMs = 10'000;
inline constexpr std::int32_t kMaxWaitMs = 60'000;

// Where the head ends (after its blank line) in what has arrived; none while it goes on.
std::optional<std::size_t> RequestHeadEnd(std::string_view bytes);

struct RequestHead {
  std::string method;
  std::string target;                                        // as sent: path and query
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, values trimmed
  // The value of the first header of that name (lower case); none when absent.
  std::optional<std::string_view> Header(std::string_view name) const;
  std::string_view Path() const;
  std::string_view Query() const;
};
// A head up to its blank line; none, with error, when it is not one, or names the Host, Origin,
// Authorization or Upgrade twice.
std::optional<RequestHead> ParseRequestHead(std::string_view head, std::string& error);

// "a=1&b=%20x": the pairs, decoded; none, with error, for a bad escape or too many of them.
std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query, std::string& error);

// /api/scales/ID/weight?stable=1&timeout=MS
struct WeightQuery {
  bool stable = false;
  std::int32_t timeoutMs = kDefaultWaitMs;
};
std::optional<WeightQuery> ParseWeightQuery(std::string_view query, std::string& error);
// /api/ws?scale=ID: the scale, or empty for all.
std::optional<std::string> ParseStreamQuery(std::string_view query, std::string& error);
// A path with no query but its own: "/api/scales" takes none.
bool CheckNoQuery(std::string_view query, std::string& error);

// Whether a list header ("keep-alive, Upgrade") holds token, in any case.
bool ListHasToken(std::string_view list, std::string_view token);
// Whether a Host header names this loopback server: the address served, or localhost, with its
// port or none.
bool LoopbackHostAllowed(std::string_view host, std::string_view servedHost, std::uint16_t port);
// The token of "Bearer TOKEN"; none for another scheme.
std::optional<std::string_view> BearerToken(std::string_view authorization);
// Compares in a time that depends on the lengths only, never on where they differ.
bool SameSecret(std::string_view a, std::string_view b);

}  // namespace p05a
