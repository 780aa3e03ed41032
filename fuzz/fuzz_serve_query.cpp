// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// p05a serve's query readers and request guards. Input layout: byte 0 picks the reader (its value
// modulo 4: the pairs, /weight's parameters, the stream's, none allowed), byte 1 the length of a
// second text; then that text, then the query.
//
// Checked: pairs at most 16, each written again with every byte %-escaped reads back the same;
// /weight's time-out within 1 to 60000 ms; a refusal always says why; the token comparison equals
// plain equality; a Host is allowed only for the served address or localhost with its port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "serve/http_rules.h"

namespace {

std::string Escaped(std::string_view text) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::string_view other = input.substr(0, data[1]);
  input.remove_prefix(other.size());
  std::string error;
  switch (data[0] % 4) {
    case 0: {
      const auto pairs = p05a::ParseQuery(input, error);
      FUZZ_CHECK(pairs.has_value() == error.empty());
      if (!pairs) break;
      FUZZ_CHECK(pairs->size() <= 16);
      std::string again;
      for (const auto& [key, value] : *pairs) again += (again.empty() ? "" : "&") + Escaped(key) + "=" + Escaped(value);
      std::string againError;
      const auto reread = p05a::ParseQuery(again, againError);
      FUZZ_CHECK(reread.has_value());
      // A pair with an empty key and value ("=") is written as one and read back as one.
      FUZZ_CHECK(*reread == *pairs);
      break;
    }
    case 1: {
      const auto wait = p05a::ParseWeightQuery(input, error);
      FUZZ_CHECK(wait.has_value() == error.empty());
      if (wait) FUZZ_CHECK(wait->timeoutMs >= 1 && wait->timeoutMs <= p05a::kMaxWaitMs);
      break;
    }
    case 2: {
      const auto scale = p05a::ParseStreamQuery(input, error);
      FUZZ_CHECK(scale.has_value() == error.empty());
      break;
    }
    default:
      FUZZ_CHECK(p05a::CheckNoQuery(input, error) == error.empty());
      break;
  }
  FUZZ_CHECK(p05a::SameSecret(other, input) == (other == input));
  std::string lower(input);
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  const bool expected =
      lower == "127.0.0.1" || lower == "127.0.0.1:8405" || lower == "localhost" || lower == "localhost:8405";
  FUZZ_CHECK(p05a::LoopbackHostAllowed(input, "127.0.0.1", 8405) == expected);
  return 0;
}
