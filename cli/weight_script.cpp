// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/weight_script.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "protocol/words.h"

namespace p05a {
namespace {

constexpr std::string_view kBlanks = " \t\r";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The line without its comment and outer blanks.
std::string_view Content(std::string_view line) { return Trim(line.substr(0, line.find('#'))); }

// Printable in a message whatever the line held.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      quoted.push_back(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      quoted += "\\x";
      quoted.push_back(kHex[byte >> 4]);
      quoted.push_back(kHex[byte & 0xF]);
    }
  }
  return quoted + "'";
}

std::optional<std::int32_t> ParseMilliseconds(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
  std::int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> WeightError(std::string_view text) {
  const bool digits = !text.empty() && text.size() <= 5 && std::all_of(text.begin(), text.end(), IsDigit);
  if (digits || StateOf(text)) return std::nullopt;
  return "invalid weight " + Quoted(text) +
         ": give 1 to 5 digits, or IIIII (unstable), NNNNN (negative), SSSSS (above range)";
}

std::variant<std::monostate, std::string, ScriptError> ParseWeightLine(std::string_view line,
                                                                       std::size_t lineNumber) {
  const std::string_view weight = Content(line);
  if (weight.empty()) return std::monostate{};
  if (auto error = WeightError(weight)) return ScriptError{lineNumber, std::move(*error)};
  return std::string(weight);
}

std::string_view WithoutByteOrderMark(std::string_view text) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  return text.starts_with(kMark) ? text.substr(kMark.size()) : text;
}

std::variant<WeightScript, ScriptError> ParseWeightScript(std::string_view text) {
  text = WithoutByteOrderMark(text);
  WeightScript steps;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const auto end = text.find('\n');
    const std::string_view line = Content(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) continue;

    const auto gap = line.find_first_of(kBlanks);
    const std::string_view weight = line.substr(0, gap);
    const std::string_view hold = gap == std::string_view::npos ? std::string_view() : Trim(line.substr(gap));
    if (hold.empty() || hold.find_first_of(kBlanks) != std::string_view::npos)
      return ScriptError{lineNumber, "expected WEIGHT MILLISECONDS, got " + Quoted(line)};
    if (auto error = WeightError(weight)) return ScriptError{lineNumber, std::move(*error)};
    const auto holdMs = ParseMilliseconds(hold);
    if (!holdMs)
      return ScriptError{lineNumber, "invalid duration " + Quoted(hold) + ": give whole milliseconds from 0 to " +
                                         std::to_string(std::numeric_limits<std::int32_t>::max())};
    steps.push_back(ScriptStep{std::string(weight), *holdMs});
  }
  if (steps.empty()) return ScriptError{0, "the script holds no weight line"};
  return steps;
}

}  // namespace p05a
