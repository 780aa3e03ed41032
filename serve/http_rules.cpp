// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/http_rules.h"

#include <charconv>

#include "core/ascii.h"

namespace p05a {
namespace {

constexpr std::size_t kMaxQueryPairs = 16;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A token character of a method or header name.
bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> Decode(std::string_view text, std::string& error) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%') {
      const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
      const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
      if (high < 0 || low < 0) {
        error = "a bad %-escape in the query";
        return std::nullopt;
      }
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string Shown(std::string_view text) {
  std::string out;
  for (const char c : text.substr(0, 40)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return out;
}

}  // namespace

std::optional<std::size_t> RequestHeadEnd(std::string_view bytes) {
  const std::size_t crlf = bytes.find("\r\n\r\n");
  const std::size_t lf = bytes.find("\n\n");
  std::optional<std::size_t> end;
  if (crlf != std::string_view::npos) end = crlf + 4;
  if (lf != std::string_view::npos && (!end || lf + 2 < *end)) end = lf + 2;
  return end;
}

std::optional<std::string_view> RequestHead::Header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return std::string_view(value);
  return std::nullopt;
}

std::string_view RequestHead::Path() const {
  const std::string_view all(target);
  return all.substr(0, all.find('?'));
}

std::string_view RequestHead::Query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string_view{} : std::string_view(target).substr(mark + 1);
}

std::optional<RequestHead> ParseRequestHead(std::string_view head, std::string& error) {
  RequestHead parsed;
  bool first = true;
  while (!head.empty()) {
    const std::size_t lf = head.find('\n');
    std::string_view line = head.substr(0, lf);
    head = lf == std::string_view::npos ? std::string_view{} : head.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) {
      if (first) continue;  // blank lines before a request are allowed
      break;
    }
    if (first) {
      first = false;
      const std::size_t space1 = line.find(' ');
      const std::size_t space2 = space1 == std::string_view::npos ? space1 : line.find(' ', space1 + 1);
      if (space2 == std::string_view::npos || line.find(' ', space2 + 1) != std::string_view::npos) {
        error = "a request line is METHOD TARGET HTTP/1.1";
        return std::nullopt;
      }
      parsed.method = std::string(line.substr(0, space1));
      parsed.target = std::string(line.substr(space1 + 1, space2 - space1 - 1));
      const std::string_view version = line.substr(space2 + 1);
      if (parsed.method.empty() || parsed.target.empty() || !version.starts_with("HTTP/1.")) {
        error = "a request line is METHOD TARGET HTTP/1.1";
        return std::nullopt;
      }
      for (const char c : parsed.method)
        if (!IsTokenChar(c)) {
          error = "the method is not a word";
          return std::nullopt;
        }
      for (const char c : parsed.target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
          error = "the target holds a control byte";
          return std::nullopt;
        }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      error = "a header line is NAME: VALUE";
      return std::nullopt;
    }
    std::string name = LowerAscii(line.substr(0, colon));
    for (const char c : name)
      if (!IsTokenChar(c)) {
        error = "a header name is not a word";
        return std::nullopt;
      }
    const std::string_view value = Trim(line.substr(colon + 1));
    for (const char c : value)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
        error = "a header value holds a control byte";
        return std::nullopt;
      }
    // Two of these would let one check read one and the library the other.
    if ((name == "host" || name == "origin" || name == "authorization" || name == "upgrade") && parsed.Header(name)) {
      error = "more than one " + name + " header";
      return std::nullopt;
    }
    parsed.headers.emplace_back(std::move(name), std::string(value));
  }
  if (first) {
    error = "no request line";
    return std::nullopt;
  }
  return parsed;
}

std::optional<std::vector<std::pair<std::string, std::string>>> ParseQuery(std::string_view query, std::string& error) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view part = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (part.empty()) continue;
    if (pairs.size() == kMaxQueryPairs) {
      error = "too many query parameters";
      return std::nullopt;
    }
    const std::size_t eq = part.find('=');
    auto key = Decode(part.substr(0, eq), error);
    auto value = Decode(eq == std::string_view::npos ? std::string_view{} : part.substr(eq + 1), error);
    if (!key || !value) return std::nullopt;
    pairs.emplace_back(std::move(*key), std::move(*value));
  }
  return pairs;
}

std::optional<WeightQuery> ParseWeightQuery(std::string_view query, std::string& error) {
  auto pairs = ParseQuery(query, error);
  if (!pairs) return std::nullopt;
  WeightQuery parsed;
  for (const auto& [key, value] : *pairs) {
    if (key == "stable") {
      if (value == "1" || value == "true") parsed.stable = true;
      else if (value == "0" || value == "false") parsed.stable = false;
      else {
        error = "stable is 1 or 0, not '" + Shown(value) + "'";
        return std::nullopt;
      }
    } else if (key == "timeout") {
      std::int32_t ms = 0;
      const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), ms);
      if (value.empty() || result != std::errc{} || end != value.data() + value.size() || ms < 1 || ms > kMaxWaitMs) {
        error = "timeout is milliseconds from 1 to " + std::to_string(kMaxWaitMs) + ", not '" + Shown(value) + "'";
        return std::nullopt;
      }
      parsed.timeoutMs = ms;
    } else {
      error = "unknown parameter '" + Shown(key) + "': this path takes stable and timeout";
      return std::nullopt;
    }
  }
  return parsed;
}

std::optional<std::string> ParseStreamQuery(std::string_view query, std::string& error) {
  auto pairs = ParseQuery(query, error);
  if (!pairs) return std::nullopt;
  std::string scale;
  for (const auto& [key, value] : *pairs) {
    if (key != "scale") {
      error = "unknown parameter '" + Shown(key) + "': this path takes scale";
      return std::nullopt;
    }
    scale = value;
  }
  return scale;
}

bool CheckNoQuery(std::string_view query, std::string& error) {
  auto pairs = ParseQuery(query, error);
  if (!pairs) return false;
  if (pairs->empty()) return true;
  error = "unknown parameter '" + Shown(pairs->front().first) + "': this path takes none";
  return false;
}

bool LoopbackHostAllowed(std::string_view host, std::string_view servedHost, std::uint16_t port) {
  const std::string lower = LowerAscii(host);
  std::string_view name = lower;
  // "[::1]:8405", "127.0.0.1:8405", "localhost"
  const std::size_t close = name.rfind(']');
  const std::size_t colon = name.rfind(':');
  if (colon != std::string_view::npos && (close == std::string_view::npos || colon > close)) {
    if (name.substr(colon + 1) != std::to_string(port)) return false;
    name = name.substr(0, colon);
  }
  const std::string served = LowerAscii(servedHost);
  // Brackets hold an IPv6 address, and nothing else.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
    return served.find(':') != std::string::npos && name.substr(1, name.size() - 2) == served;
  return name == "localhost" || name == served;
}

bool ListHasToken(std::string_view list, std::string_view token) {
  while (true) {
    const std::size_t comma = list.find(',');
    if (SameIgnoringCase(Trim(list.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

std::optional<std::string_view> BearerToken(std::string_view authorization) {
  authorization = Trim(authorization);
  if (authorization.size() < 7 || !SameIgnoringCase(authorization.substr(0, 7), "bearer ")) return std::nullopt;
  return Trim(authorization.substr(7));
}

bool SameSecret(std::string_view a, std::string_view b) {
  // Every byte of the longer one is looked at whatever the other holds.
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    difference = static_cast<unsigned char>(difference | (x ^ y));
  }
  return difference == 0;
}

}  // namespace p05a
