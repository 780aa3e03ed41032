// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// A frame's bytes spelled out by the tests themselves, so an expectation is not built with the code
// it checks, and a field that starts with a digit is not read as part of a hex escape.
#include <string>
#include <string_view>

namespace p05a::test {

inline std::string Framed(std::string_view field) {
  std::string frame(1, '\x02');
  frame.append(field).push_back('\x03');
  return frame;
}

}  // namespace p05a::test
