// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The one integer conversion of both programs: decimal with an optional sign, or hexadecimal
// after "$", "x" or "0x" (also signed), within the signed 32-bit range. No Qt here.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace p05a {

class ConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::optional<std::int32_t> TryStrToInt(std::string_view text);
// Throws ConvertError("'<text>' is not a valid integer value").
std::int32_t StrToInt(std::string_view text);

}  // namespace p05a
