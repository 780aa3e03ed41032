// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// TryStrToInt and StrToInt against a reference built on std::strtoull: the reference checks the
// grammar itself (leading spaces, one sign, "$", "x" or "0x" before hex digits, digits to the end) and
// leaves only the arithmetic and the overflow to the C library.
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/integer.h"
#include "fuzz/fuzz_check.h"

namespace {

std::optional<std::int32_t> Reference(std::string_view text) {
  std::size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  int base = 10;
  if (text.substr(i, 1) == "$" || text.substr(i, 1) == "x" || text.substr(i, 1) == "X") {
    base = 16;
    i += 1;
  } else if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") {
    base = 16;
    i += 2;
  }
  const std::string digits(text.substr(i));  // a normalised, zero-terminated copy for strtoull
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    const auto u = static_cast<unsigned char>(c);
    if (base == 16 ? !std::isxdigit(u) : !std::isdigit(u)) return std::nullopt;
  }
  errno = 0;
  char* end = nullptr;
  const unsigned long long magnitude = std::strtoull(digits.c_str(), &end, base);
  FUZZ_CHECK(end == digits.c_str() + digits.size());
  if (errno == ERANGE) return std::nullopt;
  if (magnitude > (negative ? 2147483648ull : 2147483647ull)) return std::nullopt;
  const long long value = negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  return static_cast<std::int32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::optional<std::int32_t> expected = Reference(text);
  FUZZ_CHECK(p05a::TryStrToInt(text) == expected);

  if (expected) {
    FUZZ_CHECK(p05a::StrToInt(text) == *expected);
    FUZZ_CHECK(p05a::TryStrToInt(std::to_string(*expected)) == expected);
  } else {
    bool thrown = false;
    try {
      p05a::StrToInt(text);
    } catch (const p05a::ConvertError& e) {
      thrown = true;
      const std::string message = "'" + std::string(text) + "' is not a valid integer value";
      // what() is a C string and ends at a byte 0 of the text.
      FUZZ_CHECK(std::string_view(e.what()) == std::string_view(message.c_str()));
    }
    FUZZ_CHECK(thrown);
  }
  return 0;
}
