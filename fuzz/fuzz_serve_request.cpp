// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve's request-head reader, as its connection gate uses it. Input layout: the whole input
// is the bytes a client sent.
//
// Checked: the head ends at the first blank line (CRLF CRLF or LF LF) and nowhere earlier; a head
// that parses has a method of token characters, a target with no blank or control byte that its
// path and query make up again, and headers with lower-case token names and values with no
// control byte but tab and no blank at either end; Host, Origin, Authorization and Upgrade once at most.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "serve/http_rules.h"

namespace {

bool IsToken(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto end = p05a::RequestHeadEnd(bytes);
  // The first blank line, found by hand: a line feed after a line feed, a CR between them allowed.
  std::optional<std::size_t> expected;
  for (std::size_t i = 1; i < bytes.size() && !expected; ++i) {
    if (bytes[i] != '\n') continue;
    if (bytes[i - 1] == '\n') expected = i + 1;
    else if (i >= 3 && bytes.substr(i - 3, 3) == "\r\n\r") expected = i + 1;
  }
  FUZZ_CHECK(end == expected);
  std::string error;
  const auto head = p05a::ParseRequestHead(bytes.substr(0, end.value_or(bytes.size())), error);
  FUZZ_CHECK(head.has_value() == error.empty());
  if (!head) return 0;
  FUZZ_CHECK(!head->method.empty());
  for (const char c : head->method) FUZZ_CHECK(IsToken(c));
  FUZZ_CHECK(!head->target.empty());
  for (const char c : head->target) FUZZ_CHECK(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
  const std::string again =
      std::string(head->Path()) + (head->target.find('?') != std::string::npos ? "?" + std::string(head->Query()) : "");
  FUZZ_CHECK(again == head->target);
  for (const auto& [name, value] : head->headers) {
    FUZZ_CHECK(!name.empty());
    for (const char c : name) FUZZ_CHECK(IsToken(c) && !(c >= 'A' && c <= 'Z'));
    for (const char c : value) FUZZ_CHECK((static_cast<unsigned char>(c) >= 0x20 || c == '\t') && c != 0x7F);
    FUZZ_CHECK(value.empty() || (value.front() != ' ' && value.back() != ' '));
    FUZZ_CHECK(head->Header(name).has_value());
  }
  for (const std::string_view once : {"host", "origin", "authorization", "upgrade"}) {
    std::size_t count = 0;
    for (const auto& [name, value] : head->headers) count += name == once;
    FUZZ_CHECK(count <= 1);
  }
  return 0;
}
